#!/usr/bin/env bash
# The shipped library's dynamic symbols: main, mainA and mainW are the only
# definitions, and nothing of the heap or of libstdc++ is imported.
set -euo pipefail
library=$1
defined=$(nm -D --defined-only "$library" | awk '{print $NF}' | sed 's/@.*//' | sort | tr '\n' ' ')
if [ "$defined" != "main mainA mainW " ]; then
  echo "exported: $defined (expected: main mainA mainW)"; exit 1
fi
# __cxa_finalize is glibc's, weakly referenced by every shared object's
# start-up code.
forbidden=$(nm -D --undefined-only "$library" | awk '{print $NF}' | sed 's/@.*//' | grep -vx '__cxa_finalize' |
  grep -E '^(malloc|calloc|realloc|free|memalign|posix_memalign|aligned_alloc|strdup|_Zn|_Zd|__cxa_|_ZSt|_ZNSt)|GLIBCXX|CXXABI' || true)
if [ -n "$forbidden" ]; then
  echo "imports heap or C++ runtime symbols:"; echo "$forbidden"; exit 1
fi
needed=$(readelf -d "$library" | grep NEEDED || true)
if echo "$needed" | grep -q 'libstdc++'; then
  echo "links libstdc++"; exit 1
fi
echo "symbols ok: exports $defined"
