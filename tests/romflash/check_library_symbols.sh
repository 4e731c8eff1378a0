#!/usr/bin/env bash
# The shipped update library's dynamic symbols: only the ROMX_ interface is
# defined, and nothing of the heap or of libstdc++ is imported.
set -euo pipefail
library=$1
# The sanitizer flavours add an ODR indicator (__odr_asan.NAME) per item.
defined=$(nm -D --defined-only "$library" | awk '{print $NF}' | sed 's/@.*//' | grep -v '^__odr_asan\.' | sort -u)
others=$(echo "$defined" | grep -v '^ROMX_' || true)
if [ -n "$others" ]; then echo "exports more than ROMX_: $(echo $others)"; exit 1; fi
# __cxa_finalize is glibc's, weakly referenced by every shared object's
# start-up code.
forbidden=$(nm -D --undefined-only "$library" | awk '{print $NF}' | sed 's/@.*//' | grep -vx '__cxa_finalize' |
  grep -E '^(malloc|calloc|realloc|free|memalign|posix_memalign|aligned_alloc|strdup|_Zn|_Zd|__cxa_|_ZSt|_ZNSt)|GLIBCXX|CXXABI' || true)
if [ -n "$forbidden" ]; then echo "imports heap or C++ runtime symbols:"; echo "$forbidden"; exit 1; fi
if readelf -d "$library" | grep NEEDED | grep -q 'libstdc++'; then echo "links libstdc++"; exit 1; fi
# The data items' widths.
expected="ROMX_A_S5_Pkg 4
ROMX_Model_String 20
ROMX_block_count 4
ROMX_boot_block_version 4
ROMX_caller_id 4
ROMX_customer 8
ROMX_date 12
ROMX_flash_size 4
ROMX_hardware_compatible_version 4
ROMX_logo 4
ROMX_major_version 4
ROMX_mb 20
ROMX_message 128
ROMX_minor_version 4
ROMX_pmbase 4
ROMX_product 1
ROMX_systemflag 4"
sizes=$(nm -D -S --defined-only "$library" | awk 'NF == 4 && $3 ~ /[BDbdRr]/ && $4 !~ /^__odr_asan/ {print $4, $2}' | sed 's/@[^ ]*//' |
  while read -r name size; do echo "$name $((16#$size))"; done | sort)
if [ "$sizes" != "$expected" ]; then echo "data items differ:"; diff <(echo "$expected") <(echo "$sizes") || true; exit 1; fi
echo "symbols ok: $(echo "$defined" | wc -l) ROMX_ exports"
