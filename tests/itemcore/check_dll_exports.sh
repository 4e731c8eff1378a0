#!/usr/bin/env bash
# The PE library exports main, mainA and mainW and nothing else, and imports
# from kernel32, hwac and itemhub (and the C runtime).
set -euo pipefail
objdump=$1 library=$2
exports=$("$objdump" -p "$library" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | tail -n +2 |
  grep -oE '\] [A-Za-z_@0-9]+' | awk '{print $2}' | sort | tr '\n' ' ')
if [ "$exports" != "main mainA mainW " ]; then
  echo "exports: $exports (expected: main mainA mainW)"; exit 1
fi
imports=$("$objdump" -p "$library" | awk '/DLL Name:/ {print tolower($3)}' | sort | tr '\n' ' ')
for needed in hwac.dll itemhub.dll kernel32.dll; do
  case " $imports" in *" $needed "*) ;; *) echo "does not import $needed: $imports"; exit 1 ;; esac
done
if echo "$imports" | grep -qE 'libstdc|libgcc'; then echo "imports a C++ runtime: $imports"; exit 1; fi
echo "exports ok: $exports; imports $imports"
