#!/usr/bin/env bash
# The romflash end-to-end test with the PE tools and libraries under Wine,
# in the build tree's own prefix (as the Wine smoke test sets it up).
# Usage: run_wine_end_to_end.sh WINE BUILD_DIR UEFIEXTRACT
set -euo pipefail
wine=$1 build=$2 uefiextract=$3
source "$(dirname "$0")/../wine/wine_prefix.sh"
wine_prefix "$wine" "$build"
# One wineserver for all the runs of the test: a server that exits between
# two runs can drop the next one as it connects ("Connection reset by peer").
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
cd "$build/bin"
"$(dirname "$0")/update_end_to_end.sh" "$build/bin" "$uefiextract" "$wine"
