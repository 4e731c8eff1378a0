#!/usr/bin/env bash
# Runs a PE check program of the build under Wine in the build tree's
# prefix (no display, strict board) and passes its exit status on.
set -euo pipefail
wine=$1 build=$2 program=$3
wineserver=$(dirname "$wine")/wineserver
command -v "$wine" >/dev/null || { echo "wine not found: run scripts/setup-debian.sh"; exit 1; }
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
export BOARDSIM_STRICT=1
state=$(mktemp -d "$build/check-state.XXXXXX")
trap 'rm -rf "$state"' EXIT
export BOARDSIM_STATE=$state/board
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot -i >/dev/null 2>&1 || true
  "$wineserver" -w || true
fi
cd "$build/bin"
status=0
"$wine" "./$program" || status=$?
"$wineserver" -w || true
exit $status
