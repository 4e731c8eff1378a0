#!/usr/bin/env bash
# Configures and builds the given flavours (default: the four shipped ones;
# the sanitizer flavours linux-i386-asan and linux-x64-asan on request).
set -euo pipefail
cd "$(dirname "$0")/.."
flavours=("$@")
if [ ${#flavours[@]} -eq 0 ]; then flavours=(linux-i386 linux-x64 mingw-i686 mingw-x64); fi
for flavour in "${flavours[@]}"; do
  echo "== build $flavour"
  cmake --preset "$flavour" >/dev/null
  cmake --build --preset "$flavour"
done
