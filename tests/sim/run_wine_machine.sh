#!/usr/bin/env bash
# The machine under Wine: a setting one boardtune.exe process makes shows in
# the next until a power cycle, and the board's time follows the real clock,
# so "PPT Value[W]" answers the package's power across the library's real
# Sleep(1000) as it does on Linux.
set -euo pipefail
wine=$1 build=$2
source "$(dirname "$0")/../wine/wine_prefix.sh"
wine_prefix "$wine" "$build"
state=$(mktemp -d "$build/machine-wine.XXXXXX")
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$state"' EXIT
export BOARDSIM_STATE=$state/board
export BOARDSIM_STRICT=1
"$wineserver" -p
cd "$build/bin"
# The first run starts Wine's services, which keep the standard output they
# were given: not a pipe that a reader below waits on.
"$wine" ./boardtune.exe board >"$state/first" 2>&1 || { cat "$state/first"; exit 1; }
run() { "$wine" ./boardtune.exe "$@" 2>&1 | tr -d '\r'; }
run set 'PPT Limit[W]' 200 >/dev/null
run power | grep -F 'PL1:             200.000 W' >/dev/null || { echo "the limit did not reach the next process"; exit 1; }
run board power-cycle >/dev/null
run power | grep -F 'PL1:             125.000 W' >/dev/null || { echo "the power cycle did not reset the limit"; exit 1; }
# The package draws 125 W at its limits (the item answers 1250, in 0.1 W).
value=$(run get 'PPT Value[W]' | sed -n 's/^value: *\([0-9]*\)\.[0-9] W.*/\1/p')
[ -n "$value" ] && [ "$value" -ge 100 ] && [ "$value" -le 150 ] ||
  { echo "PPT Value[W] answered '$value' W, expected about 125 W"; exit 1; }
echo "machine under wine: ok (PPT Value[W] $value W)"
