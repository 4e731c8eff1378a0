#!/usr/bin/env bash
# Builds the i386 flavour and runs the host tool on the built-in default
# board: the registered items with their current values.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh linux-i386
build/linux-i386/bin/boardtune list "$@"
