// The package power registers as the board models them (Intel SDM volume 4,
// the RAPL interface of the package domain), with literal numbers and bit
// positions, high bit first. The board never shares these with the library
// that drives them.
#ifndef SIM_DEVICES_PACKAGE_POWER_LAYOUT_H
#define SIM_DEVICES_PACKAGE_POWER_LAYOUT_H

#include <stdint.h>

#include "sim/devices/processor_layout.h"

namespace boardsim {
namespace package_power {

using processor::Bits;

// MSR_RAPL_POWER_UNIT (read-only): power in 1/2^PU W, energy in 1/2^ESU J,
// time in 1/2^TU s.
constexpr uint32_t MsrRaplPowerUnit = 0x606;
constexpr Bits PowerUnitPower{3, 0};
constexpr Bits PowerUnitEnergy{12, 8};
constexpr Bits PowerUnitTime{19, 16};

// MSR_PKG_POWER_LIMIT: two limits in power units with their enable, clamp
// and time-window fields; bit 63 locks the whole register until reset.
constexpr uint32_t MsrPkgPowerLimit = 0x610;
constexpr Bits PowerLimit1{14, 0};
constexpr Bits PowerLimit1Enable{15, 15};
constexpr Bits PowerLimit1Clamp{16, 16};
constexpr Bits PowerLimit1Window{23, 17};
constexpr Bits PowerLimit2{46, 32};
constexpr Bits PowerLimit2Enable{47, 47};
constexpr Bits PowerLimit2Clamp{48, 48};
constexpr Bits PowerLimit2Window{55, 49};
constexpr Bits PowerLimitLock{63, 63};

// MSR_PKG_ENERGY_STATUS (read-only): energy used, in energy units, wrapping
// at 2^32.
constexpr uint32_t MsrPkgEnergyStatus = 0x611;
constexpr Bits EnergyCounter{31, 0};

// MSR_PKG_POWER_INFO (read-only), in power units.
constexpr uint32_t MsrPkgPowerInfo = 0x614;
constexpr Bits PowerInfoThermalDesignPower{14, 0};
constexpr Bits PowerInfoMinimumPower{30, 16};
constexpr Bits PowerInfoMaximumPower{46, 32};
constexpr Bits PowerInfoMaximumWindow{53, 48};

}  // namespace package_power
}  // namespace boardsim

#endif  // SIM_DEVICES_PACKAGE_POWER_LAYOUT_H
