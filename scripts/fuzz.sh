#!/usr/bin/env bash
# Runs one fuzz target for a bounded time: builds what it needs (the fuzz
# project in fuzz/, with Debian's clang: build/fuzz-i386 for the item
# library's targets, build/fuzz-x64 for the others), fuzzes from the
# target's seeds in fuzz/corpus/TARGET plus what earlier runs found
# (build/fuzz-corpus/TARGET, kept between runs), and stops after SECONDS.
#
#   scripts/fuzz.sh TARGET SECONDS [LIBFUZZER-OPTION...]
#   scripts/fuzz.sh --all SECONDS  every target at once, each for SECONDS (CI)
#   scripts/fuzz.sh --list         the targets
#   scripts/fuzz.sh --build        builds every target, runs none
#
# A crash, sanitizer report, leak or time-out saves the input under
# build/fuzz-findings/TARGET/ (the path is printed), and the script exits 1;
# 2 when it could not run. Re-run one saved input with
#   build/fuzz-x64/bin/fuzz_TARGET FILE   (or build/fuzz-i386/bin/...).
# The log of the run is build/fuzz-logs/TARGET.log; its last lines give the
# executions and the coverage (cov:, ft:). FUZZ_TIMEOUT sets the seconds
# after which one input counts as a hang (60).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# target word-size
targets=(
  "capsule x64"
  "capsule32 i386"
  "acpi_tables i386"
  "variable_replies i386"
  "item_buffers i386"
  "state_files x64"
  "run_script i386"
)

usage() {
  echo "usage: scripts/fuzz.sh TARGET SECONDS [LIBFUZZER-OPTION...] | --all SECONDS | --list | --build" >&2
  exit 2
}

word_size_of() {
  local entry
  for entry in "${targets[@]}"; do
    if [ "${entry% *}" = "$1" ]; then
      echo "${entry#* }"
      return 0
    fi
  done
  return 1
}

# Configures (once) and builds the fuzz project of one word size; the
# build's own output goes to its log, and only a failure shows it.
build() {
  local bits=$1 dir=build/fuzz-$1 log
  shift
  mkdir -p build/fuzz-logs
  log=build/fuzz-logs/build-$bits.log
  if ! command -v clang++ >/dev/null; then
    echo "fuzz: clang++ not found (scripts/setup-debian.sh installs clang)" >&2
    return 2
  fi
  local toolchain=()
  if [ "$bits" = i386 ]; then toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/fuzz/toolchain-clang-i386.cmake"); fi
  if ! {
    if [ ! -f "$dir/build.ninja" ]; then
      cmake -S fuzz -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${toolchain[@]}"
    fi
    cmake --build "$dir" "$@"
  } >"$log" 2>&1; then
    cat "$log" >&2
    echo "fuzz: building $dir failed ($log)" >&2
    return 2
  fi
}

case ${1:-} in
  --list)
    for entry in "${targets[@]}"; do echo "${entry% *}"; done
    exit 0
    ;;
  --build)
    build x64 && build i386
    exit $?
    ;;
  --all)
    [[ ${2:-} =~ ^[0-9]+$ ]] || usage
    build x64 && build i386 || exit 2
    # Each target in a job of its own; the status is 1 when any found
    # something, else 2 when any could not run.
    pids=()
    for entry in "${targets[@]}"; do
      FUZZ_BUILT=1 "$0" "${entry% *}" "$2" &
      pids+=($!)
    done
    worst=0
    for pid in "${pids[@]}"; do
      code=0
      wait "$pid" || code=$?
      if [ $code -eq 1 ] || { [ $code -ne 0 ] && [ $worst -eq 0 ]; }; then worst=$code; fi
    done
    exit $worst
    ;;
  ""|-*) usage ;;
esac
[ $# -ge 2 ] || usage
target=$1
seconds=$2
shift 2
[[ $seconds =~ ^[0-9]+$ ]] || usage
bits=$(word_size_of "$target") || {
  echo "fuzz: no target $target (scripts/fuzz.sh --list)" >&2
  exit 2
}
# (--all has built everything before it starts the targets.)
if [ -z "${FUZZ_BUILT:-}" ]; then build "$bits" --target "fuzz_$target" fuzz_firmware_images || exit 2; fi

program=$root/build/fuzz-$bits/bin/fuzz_$target
# capsule32 is capsule in the other word size: the same seeds.
seeds=$root/fuzz/corpus/${target%32}
corpus=$root/build/fuzz-corpus/$target
findings=$root/build/fuzz-findings/$target
log=$root/build/fuzz-logs/$target.log
mkdir -p "$corpus" "$findings"
dictionary=()
if [ -f "fuzz/dictionaries/$target.dict" ]; then dictionary=(-dict="$root/fuzz/dictionaries/$target.dict"); fi

# New inputs go to the kept corpus; the seeds in the tree are only read.
# A single run slower than FUZZ_TIMEOUT seconds (60; more on a machine that
# is busy with other work) counts as a hang; leaks count as findings. A
# small allocator quarantine keeps several targets at once in memory.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:malloc_context_size=10}
status=0
"$program" "$corpus" "$seeds" \
  -max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-60}" -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$findings/" "${dictionary[@]}" "$@" >"$log" 2>&1 || status=$?

grep -E '^#[0-9]+[[:space:]]+DONE|^stat::number_of_executed_units' "$log" | sed "s/^/fuzz $target: /" || true
# libFuzzer also writes the slowest input so far (slow-unit-*, past 10 s) as
# a hint, not a finding; on a busy machine that says little.
saved=$(grep -oE "Test unit written to .*" "$log" | sed 's/Test unit written to //' | grep -v '/slow-unit-' || true)
grep -E '^stat::slowest_unit_time_sec' "$log" | sed "s/^/fuzz $target: /" || true
if [ $status -ne 0 ] || [ -n "$saved" ]; then
  grep -E 'ERROR|SUMMARY|runtime error|#[0-9]+ in ' "$log" | head -30 >&2 || true
  echo "fuzz $target: FINDING (status $status), log $log" >&2
  for file in $saved; do echo "fuzz $target: input saved as $file" >&2; done
  exit 1
fi
echo "fuzz $target: no finding in $seconds s"
