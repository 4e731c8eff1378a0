#!/usr/bin/env bash
# Builds every flavour, runs the tests of both Linux flavours and the Wine
# smoke tests of both PE flavours.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh linux-i386 linux-x64 mingw-i686 mingw-x64
status=0
for flavour in linux-i386 linux-x64; do
  echo "== test $flavour"
  ctest --preset "$flavour" --no-tests=error || status=1
done
for flavour in mingw-i686 mingw-x64; do
  echo "== wine smoke $flavour"
  ctest --test-dir "build/$flavour" --output-on-failure --no-tests=error || status=1
done
exit $status
