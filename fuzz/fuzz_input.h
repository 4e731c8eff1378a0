// The reader every fuzz target takes its input with: bytes and little-endian
// words from the front, zeros once the input is used up (so any input,
// however short, is a valid program for the target).
#ifndef FUZZ_FUZZ_INPUT_H
#define FUZZ_FUZZ_INPUT_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return at_ >= size_; }
  size_t Left() const { return Empty() ? 0 : size_ - at_; }

  uint8_t Byte() { return Empty() ? 0 : data_[at_++]; }
  uint16_t Word16() {
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | Byte() << 8);
  }
  uint32_t Word32() {
    const uint32_t low = Word16();
    return low | static_cast<uint32_t>(Word16()) << 16;
  }

  // Up to `count` bytes (fewer at the end of the input).
  std::string Take(size_t count) {
    const size_t taken = count < Left() ? count : Left();
    std::string bytes(reinterpret_cast<const char*>(data_ + at_), taken);
    at_ += taken;
    return bytes;
  }
  // The rest of the input.
  std::string Rest() { return Take(Left()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace fuzz

#endif  // FUZZ_FUZZ_INPUT_H
