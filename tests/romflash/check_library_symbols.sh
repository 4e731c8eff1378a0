#!/usr/bin/env bash
# The shipped update library's dynamic symbols: only the ROMX_ interface is
# defined, and nothing of the heap or of libstdc++ is imported.
set -euo pipefail
library=$1
defined=$(nm -D --defined-only "$library" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
# AddressSanitizer adds an __odr_asan.NAME marker beside every exported variable.
others=$(echo "$defined" | grep -v '^ROMX_' | grep -v '^__odr_asan\.ROMX_' || true)
if [ -n "$others" ]; then echo "exports more than ROMX_: $(echo $others)"; exit 1; fi
# __cxa_finalize is glibc's, weakly referenced by every shared object's
# start-up code.
forbidden=$(nm -D --undefined-only "$library" | awk '{print $NF}' | sed 's/@.*//' | grep -vx '__cxa_finalize' |
  grep -E '^(malloc|calloc|realloc|free|memalign|posix_memalign|aligned_alloc|strdup|_Zn|_Zd|__cxa_|_ZSt|_ZNSt)|GLIBCXX|CXXABI' || true)
if [ -n "$forbidden" ]; then echo "imports heap or C++ runtime symbols:"; echo "$forbidden"; exit 1; fi
if readelf -d "$library" | grep NEEDED | grep -q 'libstdc++'; then echo "links libstdc++"; exit 1; fi
echo "symbols ok: $(echo "$defined" | wc -l) ROMX_ exports"
