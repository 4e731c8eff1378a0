// Memory taken from the system in whole pages, each made resident only when
// first touched: a 16 MiB flash image of which the library fills 11 MiB
// holds 11 MiB, and a file read into it is not cleared first.
#ifndef TOOLS_COMMON_PAGES_H
#define TOOLS_COMMON_PAGES_H

#include <stddef.h>
#include <stdint.h>

namespace tools {

class PageBuffer {
 public:
  PageBuffer() = default;
  ~PageBuffer() { Release(); }
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  // `size` bytes reading as zero; false when the system refuses them.
  bool Allocate(size_t size);
  void Release();

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace tools

#endif  // TOOLS_COMMON_PAGES_H
