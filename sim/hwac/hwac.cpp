// The stand-in hwac library: the ten hardware-access operations of the seam,
// answered by the process's virtual board through its bus
// (boardsim::CurrentBus()).
//
// Conventions of this stand-in:
// - Physical addresses and handles are pointer-sized; handles are the
//   board's mapping and allocation numbers.
// - GetPortVal/SetPortVal accept sizes 1, 2 and 4; a read of size 1 or 2
//   stores the value zero-extended into the whole word.
// - SetPortValReg loads registers[0..6] as EAX, EBX, ECX, EDX, ESI, EDI, EBP
//   for an SMI the write raises, and stores back what the SMI handler left
//   in them.
// - SEG32_CALLBACK calls the callback value as
//   `void __cdecl callback(const HwacCallbackRecord* record)` with a pointer
//   to a copy of the record, synchronously; null does nothing.
// - Every operation returns 1 when it did its work, 0 otherwise.
// - HWAC_ReadMSR fails (returns 0, leaves the buffer) for an MSR named by
//   the board fault "msr.read_fails.<index>" (e.g. "msr.read_fails.0x1AD"),
//   as the driver reports a read the processor refused.
#include <string.h>

#include "seam/seam.h"
#include "sim/bus.h"

namespace {
bool ValidSize(uint32_t size) { return size == 1 || size == 2 || size == 4; }
}  // namespace

extern "C" {

HWAC_API uint32_t SEAM_WINAPI GetPortVal(uint32_t port, uint32_t* value, uint32_t size) {
  if (!value) return 0;
  uint32_t read = boardsim::CurrentBus().PortRead(static_cast<uint16_t>(port), size);
  if (!ValidSize(size)) return 0;
  *value = read;
  return 1;
}

HWAC_API uint32_t SEAM_WINAPI SetPortVal(uint32_t port, uint32_t value, uint32_t size) {
  boardsim::CurrentBus().PortWrite(static_cast<uint16_t>(port), value, size, nullptr);
  return ValidSize(size) ? 1 : 0;
}

HWAC_API void* SEAM_WINAPI MapPhysToLin(HwacPhysicalAddress physical, uint32_t size,
                                        HwacHandle* handle) {
  uint64_t id = 0;
  void* linear = boardsim::CurrentBus().Map(physical, size, &id);
  if (handle) *handle = reinterpret_cast<HwacHandle>(static_cast<uintptr_t>(id));
  return linear;
}

HWAC_API uint32_t SEAM_WINAPI UnmapPhysicalMemory(HwacHandle handle, void* linear) {
  return boardsim::CurrentBus().Unmap(reinterpret_cast<uintptr_t>(handle), linear) ? 1 : 0;
}

HWAC_API uint32_t SEAM_WINAPI HWAC_ReadMSR(uint32_t index, uint32_t* value) {
  if (!value) return 0;
  uint64_t read = 0;
  if (!boardsim::CurrentBus().MsrRead(index, &read)) return 0;
  value[0] = static_cast<uint32_t>(read);
  value[1] = static_cast<uint32_t>(read >> 32);
  return 1;
}

HWAC_API uint32_t SEAM_WINAPI HWAC_WriteMSR(uint32_t index, uint32_t* value) {
  if (!value) return 0;
  boardsim::CurrentBus().MsrWrite(index, uint64_t(value[0]) | (uint64_t(value[1]) << 32));
  return 1;
}

HWAC_API HwacPhysicalAddress SEAM_WINAPI AllocatePhysMemory(uint32_t size, HwacHandle* handle) {
  uint64_t id = 0;
  uint64_t physical = boardsim::CurrentBus().Allocate(size, &id);
  if (handle) *handle = reinterpret_cast<HwacHandle>(static_cast<uintptr_t>(id));
  return static_cast<HwacPhysicalAddress>(physical);
}

HWAC_API uint32_t SEAM_WINAPI FreePhysMemory(HwacHandle handle) {
  return boardsim::CurrentBus().Free(reinterpret_cast<uintptr_t>(handle)) ? 1 : 0;
}

HWAC_API uint32_t SEAM_WINAPI SetPortValReg(uint32_t port, uint32_t value, uint32_t size,
                                            uint32_t* registers) {
  boardsim::CurrentBus().PortWrite(static_cast<uint16_t>(port), value, size, registers);
  return ValidSize(size) ? 1 : 0;
}

HWAC_API uint32_t SEAM_WINAPI SEG32_CALLBACK(uintptr_t callback, HwacCallbackRecord record) {
  if (!callback) return 0;
  HwacCallbackRecord copy;
  memcpy(&copy, &record, sizeof copy);
  reinterpret_cast<HwacToolCallback>(callback)(&copy);
  boardsim::CurrentBus().ToolCallbackReturned();
  return 1;
}

}  // extern "C"
