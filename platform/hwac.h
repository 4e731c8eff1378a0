// Thin typed wrappers over the hwac operations of the seam: byte and dword
// port access and a physical-memory mapping that ends itself, so that no
// path of a caller can leave a mapping behind.
#ifndef PLATFORM_HWAC_H
#define PLATFORM_HWAC_H

#include <stdint.h>
#include <string.h>

#include "seam/seam.h"

// Reads one byte from an I/O port.
inline uint8_t PortRead8(uint16_t port) {
  uint32_t value = 0;
  GetPortVal(port, &value, 1);
  return static_cast<uint8_t>(value);
}

// Reads a 32-bit value from an I/O port.
inline uint32_t PortRead32(uint16_t port) {
  uint32_t value = 0;
  GetPortVal(port, &value, 4);
  return value;
}

// Writes one byte to an I/O port.
inline void PortWrite8(uint16_t port, uint8_t value) { SetPortVal(port, value, 1); }

// One mapping of physical memory for the length of one operation. Mapped()
// tells whether MapPhysToLin succeeded; the destructor (or Unmap) ends it.
// The accessors take offsets the caller has checked against Size().
class PhysicalMapping {
 public:
  PhysicalMapping(HwacPhysicalAddress physical, uint32_t size)
      : handle_(nullptr), linear_(MapPhysToLin(physical, size, &handle_)), size_(size) {}
  ~PhysicalMapping() { Unmap(); }
  PhysicalMapping(const PhysicalMapping&) = delete;
  PhysicalMapping& operator=(const PhysicalMapping&) = delete;

  bool Mapped() const { return linear_ != nullptr; }
  uint32_t Size() const { return size_; }
  uint8_t* Bytes() const { return static_cast<uint8_t*>(linear_); }

  uint16_t Read16(uint32_t offset) const {
    uint16_t value;
    memcpy(&value, Bytes() + offset, sizeof value);
    return value;
  }
  uint32_t Read32(uint32_t offset) const {
    uint32_t value;
    memcpy(&value, Bytes() + offset, sizeof value);
    return value;
  }

  void Unmap() {
    if (linear_ != nullptr) {
      UnmapPhysicalMemory(handle_, linear_);
      linear_ = nullptr;
    }
  }

 private:
  HwacHandle handle_;
  void* linear_;
  uint32_t size_;
};

#endif  // PLATFORM_HWAC_H
