#!/usr/bin/env bash
# Builds boardtune in the linux-i386 flavour (or the build directory given)
# and runs the serve benchmark against it:
#   bench/serve/run.sh [I386_BUILD_DIR] [--requests N] [--skip-page]
# Needs node, Debian's chromium and the npm packages of scripts/setup-npm.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/linux-i386
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build=$1; shift; fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  if [ "$build" != "$root/build/linux-i386" ]; then
    echo "run.sh: $build is not a configured build directory" >&2
    exit 2
  fi
  (cd "$root" && cmake --preset linux-i386 >/dev/null)
fi
cmake --build "$build" --target boardtune boardtune32 >/dev/null
export BOARDTUNE=$build/bin/boardtune SERVE_TEST_OUTPUT=$build/serve-bench CHROMIUM=${CHROMIUM:-$(command -v chromium || echo chromium)}
exec node "$root/bench/serve/serve_bench.mjs" "$@"
