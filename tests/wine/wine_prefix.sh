# Sourced by the Wine test scripts. wine_prefix WINE BUILD_DIR sets up the
# build tree's own prefix (no display, no Mono/Gecko prompts, no menu entries
# written into the user's home), boots it once, and sets `wineserver`.
# WINEDEBUG keeps a value the script set before (default -all).
wine_prefix() {
  wineserver=$(dirname "$1")/wineserver
  command -v "$1" >/dev/null || { echo "wine not found: run scripts/setup-debian.sh"; exit 1; }
  export WINEPREFIX=$2/wineprefix
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export WINEARCH=win64
  unset DISPLAY WAYLAND_DISPLAY
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    WINEDEBUG=-all "$1" wineboot -i >/dev/null 2>&1 || true
    "$wineserver" -w || true
  fi
}
