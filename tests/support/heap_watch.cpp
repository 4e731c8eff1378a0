// The heap watch (see heap_watch.h): allocator interposers that note their
// caller while watching.
#include "tests/support/heap_watch.h"

#include <link.h>
#include <string.h>

#include <atomic>
#include <new>

namespace {
std::atomic<bool> Watching{false};
constexpr size_t CallerCapacity = 1 << 16;
// A fixed array, because storage that grew on the heap would call the allocator from inside the
// allocator.
void* CallerSlots[CallerCapacity];
std::atomic<size_t> CallCount{0};

#if HEAP_WATCH
// fetch_add gives each thread its own slot. Past the capacity calls are still counted but their
// callers are dropped, so CallCount can exceed the number of filled slots.
void NoteCaller(void* caller) {
  if (!Watching.load(std::memory_order_relaxed)) return;
  const size_t index = CallCount.fetch_add(1);
  if (index < CallerCapacity) CallerSlots[index] = caller;
}
#endif
}  // namespace

#if HEAP_WATCH
// glibc's own entry points, which reach the real allocator without coming back through the
// replacements below.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

extern "C" void* malloc(size_t size) {
  // The address must be taken here: inside NoteCaller it would point into this function.
  NoteCaller(__builtin_return_address(0));
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  NoteCaller(__builtin_return_address(0));
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, size_t size) {
  NoteCaller(__builtin_return_address(0));
  return __libc_realloc(pointer, size);
}
void* operator new(size_t size) {
  NoteCaller(__builtin_return_address(0));
  // new must return a non-null pointer even for size 0, which malloc need not do. Going straight
  // to __libc_malloc also keeps one new from being noted twice.
  void* memory = __libc_malloc(size != 0 ? size : 1);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
void* operator new[](size_t size) {
  NoteCaller(__builtin_return_address(0));
  void* memory = __libc_malloc(size != 0 ? size : 1);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
// Frees are not noted; these pair with the __libc_malloc used by new.
void operator delete(void* pointer) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer) noexcept { __libc_free(pointer); }
void operator delete(void* pointer, size_t) noexcept { __libc_free(pointer); }
void operator delete[](void* pointer, size_t) noexcept { __libc_free(pointer); }
#endif  // HEAP_WATCH

namespace heap_watch {

void Start() {
  // Cleared before watching begins, so no call of the new run is lost.
  CallCount = 0;
  Watching = HEAP_WATCH != 0;
}

void Stop() { Watching = false; }

size_t Calls() { return CallCount.load(); }

std::vector<uintptr_t> Callers() {
  const size_t recorded = CallCount.load() < CallerCapacity ? CallCount.load() : CallerCapacity;
  std::vector<uintptr_t> callers;
  // Growing this vector uses the heap, so call Stop first or these calls are counted too.
  for (size_t index = 0; index < recorded; ++index) callers.push_back(reinterpret_cast<uintptr_t>(CallerSlots[index]));
  return callers;
}

size_t CallsFrom(const std::vector<AddressRange>& ranges) {
  size_t inside = 0;
  for (uintptr_t caller : Callers()) {
    // The end is exclusive. A caller inside two overlapping ranges would count twice.
    for (const AddressRange& range : ranges) inside += caller >= range.begin && caller < range.end;
  }
  return inside;
}

std::vector<AddressRange> LoadedSegments(const char* suffix) {
  struct Search {
    const char* suffix;
    std::vector<AddressRange> ranges;
  } search{suffix, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        Search* s = static_cast<Search*>(data);
        const size_t length = strlen(info->dlpi_name), suffixLength = strlen(s->suffix);
        // The length check keeps the comparison from starting before the name. Returning 0 moves
        // on to the next object; the 1 below ends the search at the first match.
        if (length < suffixLength || strcmp(info->dlpi_name + length - suffixLength, s->suffix) != 0) return 0;
        for (int index = 0; index < info->dlpi_phnum; ++index) {
          const ElfW(Phdr)& header = info->dlpi_phdr[index];
          if (header.p_type != PT_LOAD) continue;
          // Segment addresses are relative to the load base: base 0x70000000 and p_vaddr 0x1000
          // give 0x70001000.
          const uintptr_t begin = info->dlpi_addr + header.p_vaddr;
          s->ranges.push_back({begin, begin + header.p_memsz});
        }
        return 1;
      },
      &search);
  // Empty when no library matches, and CallsFrom then gives 0, so callers should check for that.
  return search.ranges;
}

}  // namespace heap_watch
