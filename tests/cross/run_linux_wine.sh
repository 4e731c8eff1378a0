#!/usr/bin/env bash
# A native Linux process and a Wine process on one state directory exclude
# each other through the machine's one lock:
#   - boardtune and boardtune.exe each write a thousand variables of their
#     own at the same time (the variable store is rewritten whole at every
#     write, so writes that are not kept apart lose entries); every one is
#     there afterwards;
#   - a holder of the lock of either kind keeps the other kind out, and once
#     it is killed (kill -9) the other kind takes the lock over, counted in
#     the machine's `recoveries`.
# Usage: run_linux_wine.sh LINUX_BUILD PE_BUILD (build/linux-i386 and
# build/mingw-i686: both hold boardtune and lock_holder in bin/).
set -euo pipefail
linux=$(cd "$1" && pwd)/bin pe=$(cd "$2" && pwd)/bin
for program in "$linux/boardtune" "$linux/lock_holder" "$pe/boardtune.exe" "$pe/lock_holder.exe"; do
  [ -e "$program" ] || { echo "missing $program"; exit 1; }
done
wine=$(command -v wine || echo wine)
source "$(dirname "$0")/../wine/wine_prefix.sh"
wine_prefix "$wine" "$(dirname "$pe")"
root=$(mktemp -d /tmp/boardsim-cross-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
trap 'echo "FAILED: line $LINENO: $BASH_COMMAND"' ERR
export BOARDSIM_STATE=$root/board
"$wineserver" -p 2>/dev/null || true  # (one may be running already)
guid=EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9
writes=1000
fail() {
  echo "FAILED: $*"
  exit 1
}
# The PE programs find their libraries beside them; Wine takes a Unix path
# for a file given to one when the current folder is outside its prefix.
cd "$pe"
native=("$linux/boardtune")
windows=("$wine" ./boardtune.exe)
native() { "${native[@]}" "$@"; }
windows() { "${windows[@]}" "$@"; }
# The machine header's u32 at offset 24 (the lock's holder) and u64 at
# offset 32 (holders taken over).
holder() { od -An -t u4 -j 24 -N 4 "$BOARDSIM_STATE/machine.bin" | tr -d ' '; }
recoveries() { od -An -t u8 -j 32 -N 8 "$BOARDSIM_STATE/machine.bin" | tr -d ' '; }
native board var list >/dev/null || fail "the state directory does not open"

echo "== boardtune and boardtune.exe write $writes variables each at once"
for n in $(seq 1 $writes); do echo "board var set Linux$n $guid 0 4 $n"; done >"$root/linux.run"
for n in $(seq 1 $writes); do echo "board var set Wine$n $guid 0 4 $n"; done >"$root/wine.run"
windows -q run "$root/wine.run" >"$root/wine.out" 2>&1 &
writer=$!
pids+=("$writer")
# The Linux writer starts once the Wine one writes (Wine takes a while to
# start), so that the two overlap.
for _ in $(seq 1 1000); do
  native -q board var get Wine1 $guid 0 4 >/dev/null 2>&1 && break
  kill -0 "$writer" 2>/dev/null || break
  sleep 0.01
done
native -q run "$root/linux.run" >"$root/linux.out" 2>&1 || { cat "$root/linux.out"; fail "the Linux writer failed"; }
wait "$writer" || { cat "$root/wine.out"; fail "the Wine writer failed"; }
native board var list >"$root/list" || fail "the variables do not list"
for kind in Linux Wine; do
  kept=$(grep -cE "^$guid  $kind[0-9]+ " "$root/list" || true)
  [ "$kept" = "$writes" ] || fail "$kind: $kept of $writes variables kept"
done
[ "$(native -q board var get Linux$writes $guid 0 4)" = "0x$(printf %X $writes)" ] || fail "a value is wrong"

# Starts a lock holder (its command), waits until it says "held".
hold() {
  "$@" >"$root/holder.out" 2>&1 &
  holding=$!
  pids+=("$holding")
  for _ in $(seq 1 300); do
    grep -q held "$root/holder.out" && return 0
    kill -0 "$holding" 2>/dev/null || break
    sleep 0.05
  done
  cat "$root/holder.out"
  fail "the lock holder did not take the lock"
}
# The other kind waits while the holder lives, and takes over once it is
# killed.
kept_out_then_takes_over() {
  local what=$1 unix_pid=$2
  shift 2
  local before
  before=$(recoveries)
  # (The shell's note of the killed command goes nowhere.)
  if { timeout -s KILL 2 "$@" board var list >/dev/null 2>&1; } 2>/dev/null; then
    fail "$what: the other kind ran while it held the lock"
  fi
  kill -9 "$unix_pid"
  { wait "$holding" || true; } 2>/dev/null
  timeout -s KILL 20 "$@" board var get Linux1 $guid 0 4 >/dev/null 2>&1 || fail "$what: not taken over once killed"
  [ "$(recoveries)" = "$((before + 1))" ] || fail "$what: recoveries $(recoveries), was $before"
}

echo "== a killed Linux holder, and boardtune.exe"
hold "$linux/lock_holder"
[ "$(holder)" = "$holding" ] || fail "the lock names $(holder), not the Linux holder $holding"
kept_out_then_takes_over "a Linux holder" "$holding" "${windows[@]}"

echo "== a killed Wine holder, and boardtune"
hold "$wine" ./lock_holder.exe
named=$(holder)
# Named by its Unix process id: that of the Wine process itself.
[ "$named" != 0 ] && tr '\0' ' ' <"/proc/$named/cmdline" 2>/dev/null | grep -q lock_holder.exe ||
  fail "the lock names $named, not the Wine holder's Unix process"
kept_out_then_takes_over "a Wine holder" "$named" "${native[@]}"
echo "Linux and Wine processes on one machine: ok"
