// Kept physical buffers (see physical_buffer.h).
#include "romflash/physical_buffer.h"

bool AllocateBuffer(PhysicalBuffer& buffer, uint32_t size, AddressReach reach) {
  ReleaseBuffer(buffer);
  HwacHandle handle = nullptr;
  const HwacPhysicalAddress address = AllocatePhysMemory(size, &handle);
  if (address == 0) return false;
  buffer.address = address;
  buffer.size = size;
  buffer.allocated = true;
  buffer.allocation = handle;
  // A 64-bit driver may hand out memory above 4 GiB, which a 32-bit address
  // field cannot carry: that is no buffer for such a request.
#if UINTPTR_MAX > 0xFFFFFFFFu
  if (reach == AddressReach::Below4GiB && address > 0xFFFFFFFFu) {
    ReleaseBuffer(buffer);
    return false;
  }
#endif
  return true;
}

bool UseFirmwareBuffer(PhysicalBuffer& buffer, HwacPhysicalAddress address, uint32_t size) {
  ReleaseBuffer(buffer);
  buffer.address = address;
  buffer.size = size;
  return address != 0;
}

bool MapBuffer(PhysicalBuffer& buffer) {
  if (buffer.Mapped()) return true;
  HwacHandle handle = nullptr;
  void* linear = MapPhysToLin(buffer.address, buffer.size, &handle);
  if (linear == nullptr) return false;
  buffer.mapping = handle;
  buffer.bytes = static_cast<uint8_t*>(linear);
  return true;
}

void ReleaseBuffer(PhysicalBuffer& buffer) {
  if (buffer.bytes != nullptr) UnmapPhysicalMemory(buffer.mapping, buffer.bytes);
  if (buffer.allocated) FreePhysMemory(buffer.allocation);
  buffer = PhysicalBuffer{};
}
