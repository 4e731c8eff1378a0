// Whole pages from the system (see pages.h).
#include "tools/common/pages.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <sys/mman.h>
#endif

namespace tools {

// Takes zeroed pages straight from the system, after giving back what the buffer held, so a failed
// or zero-sized request leaves it empty with a null pointer.
bool PageBuffer::Allocate(size_t size) {
  Release();
  if (size == 0) return true;
#if defined(_WIN32)
  void* memory = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (memory == nullptr) return false;
#else
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return false;
#endif
  data_ = static_cast<uint8_t*>(memory);
  size_ = size;
  return true;
}

void PageBuffer::Release() {
  if (data_ == nullptr) return;
#if defined(_WIN32)
  // With MEM_RELEASE the size must be 0; munmap below needs the length, hence size_ is cleared
  // last.
  VirtualFree(data_, 0, MEM_RELEASE);
#else
  munmap(data_, size_);
#endif
  data_ = nullptr;
  size_ = 0;
}

}  // namespace tools
