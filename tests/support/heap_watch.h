// The heap watch of the programs that check a shipped library makes no heap
// call (the item library's test, the update library's benchmark): the
// program that compiles heap_watch.cpp in interposes the allocator for the
// whole process and, while watching, records each caller's address; the
// caller then counts those inside the library's loaded segments.
//
// Under AddressSanitizer the allocator belongs to the sanitizer runtime: it
// interposes malloc and operator new itself, and a second interposer that
// goes straight to glibc would take the blocks away from it (the process
// crashes at start-up). The sanitizer flavours therefore build without the
// watch (HEAP_WATCH 0): Start and Stop do nothing and no caller is recorded.
#ifndef TESTS_SUPPORT_HEAP_WATCH_H
#define TESTS_SUPPORT_HEAP_WATCH_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#  define HEAP_WATCH 0
#else
#  define HEAP_WATCH 1
#endif

namespace heap_watch {

struct AddressRange {
  uintptr_t begin = 0, end = 0;
};

// Records the callers of malloc, calloc, realloc and operator new from now on
// (forgetting earlier ones) until Stop.
void Start();
void Stop();
// Heap calls since Start, and the callers recorded (at most the first 65536).
size_t Calls();
std::vector<uintptr_t> Callers();
// Recorded calls whose caller lies inside one of `ranges`.
size_t CallsFrom(const std::vector<AddressRange>& ranges);
// The loaded segments of the shared library whose path ends in `suffix`.
std::vector<AddressRange> LoadedSegments(const char* suffix);

}  // namespace heap_watch

#endif  // TESTS_SUPPORT_HEAP_WATCH_H
