#!/usr/bin/env bash
# The PE update library exports the ROMX_ interface, imports hwac, takes no
# heap memory (no allocator or exit-handler import, start-up code included),
# imports no port or sleep call (it takes no global lock) and has no entry
# point for the loader to call.
set -euo pipefail
objdump=$1 library=$2
command -v "$objdump" >/dev/null || { echo "$objdump not found: the PE tables cannot be read (binutils-mingw-w64, run scripts/setup-debian.sh)"; exit 1; }
dump=$("$objdump" -p "$library")
for name in ROMX_check_bios_image ROMX_check_bios_sw_version ROMX_get_bios_image \
            ROMX_platform_specific_update_pre_check ROMX_update_bios_firmware \
            ROMX_caller_id ROMX_block_count ROMX_message; do
  grep -qE "\] $name\$" <<<"$dump" || { echo "missing export $name"; exit 1; }
done
grep -qi "DLL Name: hwac.dll" <<<"$dump" || { echo "does not import hwac.dll"; exit 1; }
entry=$(echo "$dump" | awk '$1 == "AddressOfEntryPoint" {print $2}')
[ -n "$entry" ] && [ $((16#$entry)) -eq 0 ] || { echo "has an entry point at ${entry:-?}"; exit 1; }
functions=$(echo "$dump" | sed -n '/The Import Tables/,/The Export Tables/p' |
  awk 'NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ {print $3}' | sort -u)
heap=$(echo "$functions" |
  grep -xE 'malloc|calloc|realloc|free|_aligned_malloc|HeapAlloc|HeapReAlloc|LocalAlloc|GlobalAlloc|_onexit|__dllonexit|atexit' || true)
if [ -n "$heap" ]; then echo "imports allocation or exit-handler functions: $(echo $heap)"; exit 1; fi
unused=$(echo "$functions" | grep -xE 'GetPortVal|Sleep' || true)
if [ -n "$unused" ]; then echo "imports functions it never calls: $(echo $unused)"; exit 1; fi
echo "romflash PE imports ok: $(echo $functions)"
