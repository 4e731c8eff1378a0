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
struct RaplPowerUnitRegister : MsrRegister<RaplPowerUnitRegister, MSR_RAPL_POWER_UNIT> {
  using MsrRegister::MsrRegister;
};
using RaplPowerUnit = RegisterField<RaplPowerUnitRegister, 3, 0>;
using RaplEnergyStatusUnit = RegisterField<RaplPowerUnitRegister, 12, 8>;

constexpr uint32_t MSR_PKG_POWER_LIMIT = 0x610;
struct PkgPowerLimit : MsrRegister<PkgPowerLimit, MSR_PKG_POWER_LIMIT> {
  using MsrRegister::MsrRegister;
};
using PkgPowerLimit1 = RegisterField<PkgPowerLimit, 14, 0>;
using PkgPowerLimit1Enable = RegisterBit<PkgPowerLimit, 15>;
using PkgPowerLimit2 = RegisterField<PkgPowerLimit, 46, 32>;
using PkgPowerLimit2Enable = RegisterBit<PkgPowerLimit, 47>;

constexpr uint32_t MSR_PKG_ENERGY_STATUS = 0x611;
struct PkgEnergyStatus : MsrRegister<PkgEnergyStatus, MSR_PKG_ENERGY_STATUS> {
  using MsrRegister::MsrRegister;
};
using PkgEnergyCounter = RegisterField<PkgEnergyStatus, 31, 0>;

constexpr uint32_t MSR_PKG_POWER_INFO = 0x614;
struct PkgPowerInfo : MsrRegister<PkgPowerInfo, MSR_PKG_POWER_INFO> {
  using MsrRegister::MsrRegister;
};
using PkgPowerInfoThermalDesignPower = RegisterField<PkgPowerInfo, 14, 0>;
using PkgPowerInfoMinimumPower = RegisterField<PkgPowerInfo, 30, 16>;
using PkgPowerInfoMaximumPower = RegisterField<PkgPowerInfo, 46, 32>;

#endif  // ITEMS_POWER_POWER_MSRS_H
