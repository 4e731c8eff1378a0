// The package power limit items of the power group: "PPT Ctrl" (the
// power-saving switch), "PPT Limit[W]" (both running-average limits at
// once), "PPT Value[W]" (the package power measured from the energy
// counter, in 0.1 W) and "PPT PS Flag" (whether the limits are the
// power-saving or the firmware's ones), with the helpers over the RAPL MSRs
// and the table of power-saving limits by processor.
#ifndef ITEMS_POWER_PACKAGE_POWER_H
#define ITEMS_POWER_PACKAGE_POWER_H

#include <stdint.h>

#include "itemcore/item.h"

// Power divisor of a power-unit field (MSR 0x606 bits 3:0): 2^PU for PU 1
// to 7; 0 for PU 0 and for PU 8 and above, whose units do not fit the
// 8-bit divisor.
uint32_t PowerDivisor(uint32_t powerUnit);
// Energy divisor of an energy-unit field (MSR 0x606 bits 12:8): 2^ESU for
// ESU 1 to 15, else 0.
uint32_t EnergyDivisor(uint32_t energyUnit);

// The package's thermal design power in W (MSR 0x614 over the power unit;
// PU 0 counts whole watts); 0 when the divisor is 0 (PU 8 and above).
uint16_t GetPackageTdp();
// PL1 and PL2 of MSR 0x610 in W; both 0 when the divisor is 0.
void GetPackagePowerLimits(uint32_t* powerLimit1, uint32_t* powerLimit2);
// Sets PL1 and PL2 to the given watts, each held between the package's
// minimum and maximum power (MSR 0x614; 0x7FFF units when it reports no
// maximum), and enables both; every other bit of MSR 0x610 is kept. Writes
// nothing when the divisor is 0.
void SetPackagePowerLimits(uint32_t powerLimit1, uint32_t powerLimit2);
// The power-saving limit in W for this processor (unlocked or not, refresh
// or not, core counts and TDP) into *value; *value is left as it is for a
// generation other than 1 or 2 and for a processor not in the table.
void GetCtdpOptimizeValue(uint32_t generation, uint32_t isRplRefresh, uint32_t cores,
                          uint32_t atomCores, uint32_t tdp, uint32_t* value);

// One row of the power-saving table (watts).
struct __attribute__((packed)) CtdpOptimizeRow {
  uint8_t cores;
  uint8_t atomCores;
  uint16_t tdp;
  uint32_t value;
};
static_assert(sizeof(CtdpOptimizeRow) == 8, "cores, atom cores, TDP, value");

// The four PPT items (control, limit, value, power-save flag), one class;
// each object examines the saved power-saving mode in its constructor
// (resets it when no table value matches or the user set a limit of their
// own, applies it otherwise).
class __attribute__((packed)) C_PPT_ITEM : public C_ITEM {
 public:
  explicit C_PPT_ITEM(const ItemDescriptor& descriptor);
  void GetItem(ItemStatus* status) override;
  void SetItem(ItemStatus* status) override;

 private:
  void MeasurePower(ItemStatus* status);

  uint8_t PowerSavingFlag;
  uint64_t PrevData;   // energy counter at the last sample
  uint32_t PrevCount;  // tick count (ms) at the last sample
  uint32_t LastPower;  // the last answer, 0.1 W
  uint32_t CtdpPowerLimit1;
  uint32_t CtdpPowerLimit2;
  uint32_t CtdpOptimizeValue;
};

#if defined(__i386__)
static_assert(sizeof(C_PPT_ITEM) == 73, "descriptor item + packed members");
#endif

#endif  // ITEMS_POWER_PACKAGE_POWER_H
