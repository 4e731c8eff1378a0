// The processor MSRs the power items use beyond the ratio registers of
// items/cpu/cpu_msrs.h, each a register type with the fields they read or
// write (Intel SDM volume 4 names; 64-bit registers read and written whole
// through hwac). A read the driver refuses gives 0: the power items report
// no MSR errors.
#ifndef ITEMS_POWER_POWER_MSRS_H
#define ITEMS_POWER_POWER_MSRS_H

#include <stdint.h>

#include "items/cpu/cpu_msrs.h"
#include "platform/msr.h"
#include "platform/register_field.h"

constexpr uint32_t MSR_RAPL_POWER_UNIT = 0x606;
struct RaplPowerUnitRegister : RegisterAt<RaplPowerUnitRegister, MsrSpace, MSR_RAPL_POWER_UNIT> {
  using RegisterAt::RegisterAt;
};
using RaplPowerUnit = RegisterField<RaplPowerUnitRegister, 3, 0>;
using RaplEnergyStatusUnit = RegisterField<RaplPowerUnitRegister, 12, 8>;

constexpr uint32_t MSR_PKG_POWER_LIMIT = 0x610;
struct PkgPowerLimit : RegisterAt<PkgPowerLimit, MsrSpace, MSR_PKG_POWER_LIMIT> {
  using RegisterAt::RegisterAt;
};
using PkgPowerLimit1 = RegisterField<PkgPowerLimit, 14, 0>;
using PkgPowerLimit1Enable = RegisterBit<PkgPowerLimit, 15>;
using PkgPowerLimit2 = RegisterField<PkgPowerLimit, 46, 32>;
using PkgPowerLimit2Enable = RegisterBit<PkgPowerLimit, 47>;

constexpr uint32_t MSR_PKG_ENERGY_STATUS = 0x611;
struct PkgEnergyStatus : RegisterAt<PkgEnergyStatus, MsrSpace, MSR_PKG_ENERGY_STATUS> {
  using RegisterAt::RegisterAt;
};
using PkgEnergyCounter = RegisterField<PkgEnergyStatus, 31, 0>;

constexpr uint32_t MSR_PKG_POWER_INFO = 0x614;
struct PkgPowerInfo : RegisterAt<PkgPowerInfo, MsrSpace, MSR_PKG_POWER_INFO> {
  using RegisterAt::RegisterAt;
};
using PkgPowerInfoThermalDesignPower = RegisterField<PkgPowerInfo, 14, 0>;
using PkgPowerInfoMinimumPower = RegisterField<PkgPowerInfo, 30, 16>;
using PkgPowerInfoMaximumPower = RegisterField<PkgPowerInfo, 46, 32>;

#endif  // ITEMS_POWER_POWER_MSRS_H
