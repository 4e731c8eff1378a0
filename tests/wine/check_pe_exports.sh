#!/usr/bin/env bash
# A stand-in DLL exports exactly the given names, undecorated (no _Name@N of
# __stdcall), as the hosts and libraries that load it by name expect.
# Usage: check_pe_exports.sh OBJDUMP LIBRARY NAME...
set -euo pipefail
objdump=$1 library=$2
command -v "$objdump" >/dev/null || { echo "$objdump not found: the PE tables cannot be read (binutils-mingw-w64, run scripts/setup-debian.sh)"; exit 1; }
shift 2
expected=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
exports=$("$objdump" -p "$library" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | tail -n +2 |
  grep -oE '\] [^ ]+' | awk '{print $2}' | sort | tr '\n' ' ')
if [ "$exports" != "$expected" ]; then
  echo "$(basename "$library") exports: $exports"
  echo "expected: $expected"
  exit 1
fi
echo "$(basename "$library") exports ok: $exports"
