// The base-clock item of group 0x03 and the load-line items of group 0x0E:
// the core and graphics load-line calibration levels and the power phase
// control of the voltage regulator controller (SMBus device 0x20). The
// load-line items program the controller under the ACPI global lock and
// remember the last level set; they never write their variable field.
#ifndef ITEMS_CPU_LOAD_LINE_ITEMS_H
#define ITEMS_CPU_LOAD_LINE_ITEMS_H

#include <stdint.h>

#include "itemcore/variable_item.h"

// Load-line code of each level 0..7, written to both core registers (0x0D,
// 0x0E) or to the graphics register (0x2E).
extern const uint8_t LlcCodeTable[8];

// Per phase-control level: register 0x1D bit 5, register 0x1E bit 4,
// registers 1..4, register 5 bits 6:4, registers 6, 0x0B and 0x0C.
constexpr uint32_t PhaseControlLevels = 2;
extern const uint8_t PhaseControlTable[PhaseControlLevels][10];

// "BCLK Frequency": the overclocking variable's 4 bytes at
// offset 1 are its field, but it neither reads nor stores them: a get
// answers the caller's value, a set is accepted and ignored.
class __attribute__((packed)) C_OCMR_ITEM_BCLK : public C_OCMR_ITEM {
 public:
  C_OCMR_ITEM_BCLK(const ItemDescriptor& descriptor, uint32_t size, uint32_t offset);
  void GetItem(ItemStatus* status) override;
  void SetItem(ItemStatus* status) override;
};

// "CPU Load-line Calibration" (0x0E080020), "CPU Power Phase Control"
// (0x0E080026) and "CPU Graphics Load-line Calibration" (0x0E08002A). The
// variable field holds level + 1 (0: never set) and is read once, at load.
class __attribute__((packed)) C_LOAD_LINE_ITEM : public C_VARIABLE_ITEM {
 public:
  // `storedPlusOne` non-zero: the field holds level + 1.
  C_LOAD_LINE_ITEM(const ItemDescriptor& descriptor, uint32_t size, uint32_t offset, const char16_t* name,
                   const FirmwareGuid* guid, uint32_t storedPlusOne);
  // The level the controller reports (the last one set when it matches no
  // level; phase control always the last one set). Leaves status at -1
  // without the lock; 0, level kept, when the controller cannot be read.
  void GetItem(ItemStatus* status) override;
  // Programs the level; the operation bits are not consulted.
  void SetItem(ItemStatus* status) override;

 private:
  void SetLoadLine(ItemStatus* status, bool graphics);
  void SetPhaseControl(ItemStatus* status);

  uint32_t currentLevel_;
};

#if defined(__i386__)
static_assert(sizeof(C_OCMR_ITEM_BCLK) == 64, "no members");
static_assert(sizeof(C_LOAD_LINE_ITEM) == 68, "variable item + current level");
#endif

#endif  // ITEMS_CPU_LOAD_LINE_ITEMS_H
