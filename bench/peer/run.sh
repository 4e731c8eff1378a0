#!/usr/bin/env bash
# Builds what the peer benchmark needs in both Linux flavours and runs it:
#   bench/peer/run.sh [X64_BUILD_DIR [I386_BUILD_DIR]] [PEER_BENCH_OPTIONS...]
# The build directories default to build/linux-x64 and build/linux-i386 (made
# from their presets when absent); options such as --repetitions 9 or --keep
# go to peer_bench (peer_bench --help lists them).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
x64=$root/build/linux-x64
i386=$root/build/linux-i386
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then x64=$1; shift; fi
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then i386=$1; shift; fi

build() {  # DIR PRESET TARGETS...
  local dir=$1 preset=$2
  shift 2
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    if [ "$dir" != "$root/build/$preset" ]; then
      echo "run.sh: $dir is not a configured build directory" >&2
      exit 2
    fi
    (cd "$root" && cmake --preset "$preset" >/dev/null)
  fi
  cmake --build "$dir" -j8 --target "$@" >/dev/null
}
build "$x64" linux-x64 peer_bench romflash firmware_images
build "$i386" linux-i386 romflash boardtune boardtune32
exec "$x64/bin/peer_bench" --x64 "$x64" --i386 "$i386" "$@"
