// Bounded reads of little-endian data the library does not own: records and
// volume headers in the flash window or the caller's image, the capsule
// header, the firmware's answers. Every read names the span it reads from,
// so a field past the end is refused instead of read; values are copied
// out, never read through a cast pointer into unaligned memory.
#ifndef ROMFLASH_BYTE_SPAN_H
#define ROMFLASH_BYTE_SPAN_H

#include <stdint.h>
#include <string.h>

#include <type_traits>

struct ByteSpan {
  const uint8_t* bytes;
  uint32_t size;

  // Whether `length` bytes at `offset` lie inside the span.
  constexpr bool Holds(uint64_t offset, uint64_t length) const {
    return offset <= size && length <= size - offset;
  }

  // Copies a T (an integer or a packed record, both little-endian as the
  // processor is) from `offset`; false, and *value untouched, when it does
  // not fit.
  template <typename T>
  bool Read(uint64_t offset, T* value) const {
    static_assert(std::is_trivially_copyable<T>::value, "records are plain bytes");
    if (!Holds(offset, sizeof(T))) return false;
    memcpy(value, bytes + offset, sizeof(T));
    return true;
  }

  // The span from `offset` on (empty past the end).
  constexpr ByteSpan From(uint32_t offset) const {
    return offset <= size ? ByteSpan{bytes + offset, size - offset} : ByteSpan{bytes + size, 0};
  }
};

#endif  // ROMFLASH_BYTE_SPAN_H
