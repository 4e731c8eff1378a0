// Physical-memory accessors, PCI configuration reads and the graphics queries.
#include "platform/pci.h"

#include <string.h>

#include "debuglog/debug_log.h"
#include "platform/hwac.h"
#include "seam/seam.h"


namespace {

constexpr uint32_t PageSize = 0x1000;
constexpr uint32_t PageMask = ~(PageSize - 1);

template <typename Value>
Status MmioRead(uint32_t address, Value* result) {
  // Address 0xE0001054 maps 0xE0001000 and is read at offset 0x54. The value must end inside that
  // page, so a 32-bit read can start no later than offset 0xFFC.
  PhysicalMapping page(address & PageMask, PageSize);
  // *result stays untouched here, which lets callers preset a fallback.
  if (!page.Mapped()) return Status(PlatformErrorNotMapped);
  memcpy(result, page.Bytes() + (address & ~PageMask), sizeof(Value));
  return Status::Ok();
}

}  // namespace

Status MmioRead8(uint32_t address, uint8_t* result) { return MmioRead(address, result); }
Status MmioRead16(uint32_t address, uint16_t* result) { return MmioRead(address, result); }
Status MmioRead32(uint32_t address, uint32_t* result) { return MmioRead(address, result); }

Status MmioWrite8(uint32_t address, uint8_t value) {
  PhysicalMapping page(address & PageMask, PageSize);
  if (!page.Mapped()) return Status(PlatformErrorNotMapped);
  page.Bytes()[address & ~PageMask] = value;
  return Status::Ok();
}

Status PciRead16(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint16_t* result) {
  return MmioRead16(PciConfigurationAddress(bus, device, function, offset), result).ok()
             ? Status::Ok()
             : Status(PlatformErrorNotMapped);
}

Status PciRead32(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint32_t* result) {
  return MmioRead32(PciConfigurationAddress(bus, device, function, offset), result).ok()
             ? Status::Ok()
             : Status(PlatformErrorNotMapped);
}

void QueryHostBridgeGraphics(uint8_t* enabled) {
  // A failed read counts as 0, which reads as "device 2 not enabled".
  uint32_t graphicsControl = 0;
  uint32_t deviceEnable = 0;
  PciRead32(0, 0, 0, 0x50, &graphicsControl).Ignore("a failed read stays 0");
  DebugLog("Reg50 = 0x%x.\n", graphicsControl);
  PciRead32(0, 0, 0, 0x54, &deviceEnable).Ignore("a failed read stays 0");
  DebugLog("Reg54 = 0x%x.\n", deviceEnable);
  // With 0x0 in Reg50 and 0x10 in Reg54 the answer is 1. Bit 1 of Reg50 forces 0 whatever Reg54
  // holds.
  const bool disabled = (graphicsControl & 0x2) != 0 || (deviceEnable & 0x10) == 0;
  *enabled = disabled ? 0 : 1;
}

void QueryIgdPresent(uint16_t* vendor) {
  // *vendor must be initialised by the caller, since it is logged even after a failed read.
  PciRead16(0, 2, 0, 0x00, vendor).Ignore("a failed read leaves the caller's preset");
  DebugLog("IGD Present = 0x%x.\n", *vendor);
}

CpuidResult Cpuid(uint32_t leaf) {
  uint32_t registers[4];
  SeamCpuid(leaf, registers);
  return CpuidResult{registers[0], registers[1], registers[2], registers[3]};
}
