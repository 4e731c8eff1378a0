// The processor MSRs the power items use beyond the ratio registers of
// items/cpu/cpu_msrs.h, with the fields they read or
// write (Intel SDM volume 4 names; 64-bit registers read and written whole
// through hwac), and the read and write of a whole register.
#ifndef ITEMS_POWER_POWER_MSRS_H
#define ITEMS_POWER_POWER_MSRS_H

#include <stdint.h>

#include "items/cpu/cpu_msrs.h"
#include "platform/register_field.h"
#include "seam/seam.h"

constexpr uint32_t MSR_RAPL_POWER_UNIT = 0x606;
using RaplPowerUnit = RegisterField<uint64_t, 3, 0>;
using RaplEnergyStatusUnit = RegisterField<uint64_t, 12, 8>;

constexpr uint32_t MSR_PKG_POWER_LIMIT = 0x610;
using PkgPowerLimit1 = RegisterField<uint64_t, 14, 0>;
using PkgPowerLimit1Enable = RegisterBit<uint64_t, 15>;
using PkgPowerLimit2 = RegisterField<uint64_t, 46, 32>;
using PkgPowerLimit2Enable = RegisterBit<uint64_t, 47>;

constexpr uint32_t MSR_PKG_ENERGY_STATUS = 0x611;
using PkgEnergyCounter = RegisterField<uint64_t, 31, 0>;

constexpr uint32_t MSR_PKG_POWER_INFO = 0x614;
using PkgPowerInfoThermalDesignPower = RegisterField<uint64_t, 14, 0>;
using PkgPowerInfoMinimumPower = RegisterField<uint64_t, 30, 16>;
using PkgPowerInfoMaximumPower = RegisterField<uint64_t, 46, 32>;

// The whole register; a read the driver refuses gives 0 (the power items
// report no MSR errors).
inline uint64_t ReadMsr64(uint32_t index) {
  uint32_t halves[2] = {0, 0};
  HWAC_ReadMSR(index, halves);
  return static_cast<uint64_t>(halves[1]) << 32 | halves[0];
}

inline void WriteMsr64(uint32_t index, uint64_t value) {
  uint32_t halves[2] = {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
  HWAC_WriteMSR(index, halves);
}

#endif  // ITEMS_POWER_POWER_MSRS_H
