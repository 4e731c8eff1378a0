#!/usr/bin/env bash
# boardtune.exe under Wine beside another PE program holding the Super I/O's
# named mutex through the real kernel32: while it is held a fan-speed read
# fails and names the cause; once it is released, or its holder ended
# without releasing it, the read works.
set -euo pipefail
wine=$1 build=$2
source "$(dirname "$0")/../wine/wine_prefix.sh"
wine_prefix "$wine" "$build"
state=$(mktemp -d "$build/bus-held.XXXXXX")
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$state"' EXIT
export BOARDSIM_STATE=$state/board
"$wineserver" -p
cd "$build/bin"
mutex='Global\Access_ISABUS.HTP.Method'
"$wine" ./boardtune.exe get 0x06040013 >/dev/null 2>&1 || { echo "the fan speed does not answer alone"; exit 1; }

# Starts the holder; returns once it holds the mutex.
hold() {
  "$wine" ./mutex_holder.exe "$mutex" "$1" "$2" >"$state/holder" 2>&1 &
  holder=$!
  for _ in $(seq 1 300); do
    grep -q held "$state/holder" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "the holder did not take the mutex"; cat "$state/holder"; exit 1
}

hold 8000 release
if "$wine" ./boardtune.exe get 0x06040013 >"$state/out" 2>&1; then
  echo "the fan speed answered while another program held the Super I/O"; cat "$state/out"; exit 1
fi
tr -d '\r' <"$state/out" | grep -F 'cause: the Super I/O is held by another program' >/dev/null ||
  { echo "no cause named"; cat "$state/out"; exit 1; }
wait "$holder"
"$wine" ./boardtune.exe get 0x06040013 >/dev/null 2>&1 || { echo "the fan speed fails after the release"; exit 1; }

hold 0 abandon
wait "$holder"
"$wine" ./boardtune.exe get 0x06040013 >"$state/out" 2>&1 ||
  { echo "the fan speed fails after its holder ended holding it"; cat "$state/out"; exit 1; }
echo "boardtune.exe beside a holder of $mutex: ok"
