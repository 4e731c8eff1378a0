#!/usr/bin/env bash
# The romflash end-to-end test with the PE tools and libraries under Wine,
# in the build tree's own prefix (as the Wine smoke test sets it up).
# Usage: run_wine_end_to_end.sh WINE BUILD_DIR UEFIEXTRACT
set -euo pipefail
wine=$1 build=$2 uefiextract=$3
command -v "$wine" >/dev/null || { echo "wine not found: run scripts/setup-debian.sh"; exit 1; }
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot -i >/dev/null 2>&1 || true
  "$(dirname "$wine")/wineserver" -w || true
fi
# One wineserver for all the runs of the test: a server that exits between
# two runs can drop the next one as it connects ("Connection reset by peer").
"$(dirname "$wine")/wineserver" -p
trap '"$(dirname "$wine")/wineserver" -k 2>/dev/null || true' EXIT
cd "$build/bin"
"$(dirname "$0")/update_end_to_end.sh" "$build/bin" "$uefiextract" "$wine"
