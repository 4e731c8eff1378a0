// The rails the board's regulators make, in volts, as the hardware monitor
// and tests see them:
//
//   core, graphics  the regulator controller at SMBus 0x20. Offset mode
//                   (mode register 1 bit 4 clear): the processor's request
//                   (the graphics rail: a fixed 1.10 V) plus the offset
//                   register's two's-complement count of 5 mV while mode
//                   register 2 bit 5 is set. VID mode: 600 mV at code 71,
//                   5 mV a code, plus the offset likewise. Less the
//                   load-line droop: the load current (from the modelled
//                   load) through a resistance that the load-line code sets
//                   (code / 0x88 x 1.1 mOhm; code 0 is flat).
//   DRAM, CPU input, PLL termination  the trim device at SMBus 0x10
//                   (registers 3, 1, 2): the rail's nominal voltage
//                   (1.20 V, 1.80 V, 1.05 V) moved by a sign-magnitude
//                   step count (5, 10 and 10 mV a step).
//   the four pad rails  nominal (1.80, 0.82, 1.05, 1.80 V) while their
//                   chipset pad is an input; 100 mV higher while it drives
//                   high (group 0 pads 20, 19, 21; group 17 pad 21).
#ifndef SIM_DEVICES_VOLTAGE_RAILS_BOARD_H
#define SIM_DEVICES_VOLTAGE_RAILS_BOARD_H

#include <stdint.h>

#include "sim/device.h"

namespace boardsim {
namespace rails {

enum PadRail : uint8_t { CpuSmall18 = 0, PchCore = 1, Pch105 = 2, Pch18 = 3 };

// `loadPercent` 0..100: the processor's modelled load.
BOARDSIM_API double CoreVolts(DeviceContext& board, double loadPercent);
BOARDSIM_API double GraphicsVolts(DeviceContext& board, double loadPercent);
BOARDSIM_API double DramVolts(DeviceContext& board);
BOARDSIM_API double CpuInputVolts(DeviceContext& board);
BOARDSIM_API double PllTerminationVolts(DeviceContext& board);
BOARDSIM_API double PadRailVolts(DeviceContext& board, PadRail rail);

}  // namespace rails
}  // namespace boardsim

#endif  // SIM_DEVICES_VOLTAGE_RAILS_BOARD_H
