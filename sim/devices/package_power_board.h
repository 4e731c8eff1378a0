// The processor package's power as tests and other devices see it: the
// part's power profile (from board options), the power the package draws
// under the running limits, ratios and load, and the energy counter that
// integrates it over board time. The device lives in package_power.cpp, the
// register map in package_power_layout.h.
#ifndef SIM_DEVICES_PACKAGE_POWER_BOARD_H
#define SIM_DEVICES_PACKAGE_POWER_BOARD_H

#include <stdint.h>

#include "sim/device.h"

namespace boardsim {
namespace package_power {

// The part's power figures, from the options (docs/board-state.md):
// power.unit, power.energy_unit, power.tdp, power.minimum, power.maximum,
// power.pl2, power.limit_locked, power.load. A part with cpu.locked set is
// the 65 W part unless the power keys say otherwise.
struct Profile {
  uint32_t powerUnit = 3;         // MSR 0x606 bits 3:0: 1/2^PU W
  uint32_t energyUnit = 14;       // MSR 0x606 bits 12:8: 1/2^ESU J
  uint32_t timeUnit = 10;         // MSR 0x606 bits 19:16
  uint32_t tdpWatts = 125;
  uint32_t minimumWatts = 35;
  uint32_t maximumWatts = 0;      // 0: the part reports no maximum
  uint32_t powerLimit2Watts = 253;
  bool limitLocked = false;       // MSR 0x610 bit 63 set at reset
  uint32_t loadPercent = 100;     // the workload at start
};
BOARDSIM_API Profile ReadProfile(const BoardOptions& options);

// What the package would draw without limits at the load and the cores'
// effective ratio, in W.
BOARDSIM_API double DemandWatts(DeviceContext& board);
// The lower of the enabled limits of MSR 0x610 in W (never below the
// package's floor); a very large number when neither is enabled.
BOARDSIM_API double LimitWatts(DeviceContext& board);
// What the package draws now: the demand, held to the limits.
BOARDSIM_API double PackageWatts(DeviceContext& board);
// The workload from now on, 0 to 100 %.
BOARDSIM_API void SetLoad(DeviceContext& board, uint32_t percent);
// Sets the energy counter (MSR 0x611 bits 31:0) to `value` now; it counts on
// from there (tests start it near the wrap).
BOARDSIM_API void SetEnergyCounter(DeviceContext& board, uint32_t value);

}  // namespace package_power
}  // namespace boardsim

#endif  // SIM_DEVICES_PACKAGE_POWER_BOARD_H
