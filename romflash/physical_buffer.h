// A buffer of physical memory the library keeps mapped across requests:
// either the firmware's (its address given) or one the library allocated,
// which only then is freed. Release undoes whatever was done, so a failed
// set-up leaves nothing behind.
#ifndef ROMFLASH_PHYSICAL_BUFFER_H
#define ROMFLASH_PHYSICAL_BUFFER_H

#include <stdint.h>

#include "seam/seam.h"

// Where a buffer's physical address must lie: requests that carry only
// 32 bits of it need it below 4 GiB.
enum class AddressReach { Any, Below4GiB };

struct PhysicalBuffer {
  HwacPhysicalAddress address;
  uint32_t size;
  bool allocated;         // by the library: freed on release
  HwacHandle allocation;
  HwacHandle mapping;
  uint8_t* bytes;         // the mapped view; null when not mapped

  bool Mapped() const { return bytes != nullptr; }
  uint32_t Low32() const { return static_cast<uint32_t>(address); }
  uint32_t High32() const { return static_cast<uint32_t>(static_cast<uint64_t>(address) >> 32); }
};

// Takes `size` bytes from AllocatePhysMemory. False when none was given, or
// when it lies where `reach` does not allow (it is freed again).
[[nodiscard]] bool AllocateBuffer(PhysicalBuffer& buffer, uint32_t size, AddressReach reach);

// Names the firmware's buffer at `address` (0: none, false).
[[nodiscard]] bool UseFirmwareBuffer(PhysicalBuffer& buffer, HwacPhysicalAddress address, uint32_t size);

// Maps the buffer's whole size. False when MapPhysToLin gives nothing.
[[nodiscard]] bool MapBuffer(PhysicalBuffer& buffer);

// Unmaps the buffer when mapped and frees it when allocated; it is then
// empty (all zero) again.
void ReleaseBuffer(PhysicalBuffer& buffer);

#endif  // ROMFLASH_PHYSICAL_BUFFER_H
