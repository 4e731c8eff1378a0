#!/usr/bin/env bash
# Runs a PE check program of the build under Wine in the build tree's
# prefix (no display, strict board) and passes its exit status on.
set -euo pipefail
wine=$1 build=$2 program=$3
source "$(dirname "$0")/../wine/wine_prefix.sh"
wine_prefix "$wine" "$build"
export BOARDSIM_STRICT=1
state=$(mktemp -d "$build/check-state.XXXXXX")
trap 'rm -rf "$state"' EXIT
export BOARDSIM_STATE=$state/board
cd "$build/bin"
status=0
"$wine" "./$program" || status=$?
"$wineserver" -w || true
exit $status
