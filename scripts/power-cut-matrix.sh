#!/usr/bin/env bash
# The long power-cut run: a full update of the default board cut after
# every erase or write request K (not the CI sample), and a block that
# never reads back in each programmed region, each recovered as a user
# will (the saved image written back by an external programmer, then the
# update again) and compared byte for byte with a clean update.
# Prints one line per K and a summary; the lines are kept in
# build/PRESET/power-cut-matrix.txt. Exit status 1 when any run failed.
# Usage: scripts/power-cut-matrix.sh [PRESET [JOBS]]   (default linux-x64, nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-linux-x64}
jobs=${2:-$(nproc)}
shards=4
build=build/$preset
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target romflash_power_cut_tests -j "$jobs" >/dev/null
binary=$build/bin/romflash_power_cut_tests
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# One job per stage and shard, plus the failing blocks.
{
  for stage in $(seq 0 13); do
    for shard in $(seq 0 $((shards - 1))); do
      echo "Stages/PowerCutTest.ACutAfterAnyRequestIsRecoveredToACleanUpdate/${stage}_* $shard"
    done
  done
  echo "FailingBlockTest.* 0"
} | xargs -P "$jobs" -L 1 sh -c '
  logs=$0 shards=$1 binary=$2 filter=$3 shard=$4
  log="$logs/$(echo "$filter.$shard" | tr "/*" "__").log"
  POWER_CUT_EVERY_K=1 POWER_CUT_SHARD="$shard/$shards" BOARDSIM_STRICT=1 "$binary" --gtest_filter="$filter" \
    >"$log" 2>&1 || echo "FAILED: $filter shard $shard" >>"$log"' "$logs" "$shards" "$binary" || true

results=$build/power-cut-matrix.txt
grep -h '^K=' "$logs"/*.log | sort -t= -k2 -n >"$results" || true
grep -h '^sector=' "$logs"/*.log >>"$results" || true
cat "$results"
total=$(grep -c '^K=' "$results" || true)
equal=$(grep '^K=' "$results" | grep -c 'recovered=equal' || true)
sectors=$(grep -c '^sector=' "$results" || true)
sectorsEqual=$(grep '^sector=' "$results" | grep -c 'recovered=equal' || true)
echo "== cuts: $total K run, $equal recovered byte for byte"
echo "== failing blocks: $sectors regions, $sectorsEqual recovered byte for byte"
echo "== updates without the programmer after a cut:"
grep '^K=' "$results" | grep -o 'plain-update=0x[0-9A-F]* plain-equal=[a-z]*' | sort | uniq -c
if grep -l 'FAILED\|Failure' "$logs"/*.log >/dev/null 2>&1; then
  grep -h -B2 -A8 'Failure\|FAILED' "$logs"/*.log | head -200
  exit 1
fi
