// One-register physical-memory accessors, PCI configuration reads through
// the memory-mapped window at 0xC0000000, the two integrated-graphics
// queries and processor identification.
#ifndef PLATFORM_PCI_H
#define PLATFORM_PCI_H

#include <stdint.h>

#include "platform/status.h"

// Result of an accessor whose page could not be mapped.
constexpr uint32_t PlatformErrorNotMapped = 0x80000002;

constexpr uint32_t PciConfigurationBase = 0xC0000000;

// Physical address of a configuration register (device < 32, function < 8,
// offset < 0x1000).
constexpr uint32_t PciConfigurationAddress(uint8_t bus, uint8_t device, uint8_t function,
                                           uint16_t offset) {
  return PciConfigurationBase | static_cast<uint32_t>(bus) << 20 |
         static_cast<uint32_t>(device) << 15 | static_cast<uint32_t>(function) << 12 | offset;
}

// Each maps the page of `address`, accesses one naturally aligned value and
// unmaps. Success, or PlatformErrorNotMapped with *result untouched.
Status MmioRead8(uint32_t address, uint8_t* result);
Status MmioRead16(uint32_t address, uint16_t* result);
Status MmioRead32(uint32_t address, uint32_t* result);
Status MmioWrite8(uint32_t address, uint8_t value);

// Configuration reads; success or PlatformErrorNotMapped as above.
Status PciRead16(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint16_t* result);
Status PciRead32(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint32_t* result);

// 1 when the host bridge enables the integrated graphics device (register
// 0x50 bit 1 clear and register 0x54 bit 4 set), else 0; logs both registers.
void QueryHostBridgeGraphics(uint8_t* enabled);

// The vendor ID of PCI 0:2.0 (0xFFFF when absent); a failed read leaves the
// word as the caller preset it.
void QueryIgdPresent(uint16_t* vendor);

struct CpuidResult {
  uint32_t eax, ebx, ecx, edx;
};
// CPUID `leaf`, sub-leaf 0.
CpuidResult Cpuid(uint32_t leaf);

// IGD_OR_OGD, 1 when the processor's graphics device is enabled, is kept in
// ItemLibrary (itemcore/library_state.h): written by the callers of
// QueryHostBridgeGraphics, read by the load-line items.

#endif  // PLATFORM_PCI_H
