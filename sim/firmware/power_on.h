// What the board's firmware does at power-on, as a board operation for tests
// and the host tool ("boardtune board boot"): it reports and consumes a reset
// by the watchdog (the chip's watchdog comes up stopped), acts on a setup
// screen request (OsIndications byte 0 bit 0x01: it enters setup and clears
// the bit), and lights the RGB LEDs as SetupLedData says.
#ifndef SIM_FIRMWARE_POWER_ON_H
#define SIM_FIRMWARE_POWER_ON_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/device.h"

namespace boardsim {

struct PowerOnReport {
  bool watchdogReset = false;       // the last reset came from the watchdog
  int64_t watchdogResetWallMs = 0;  // when (Unix time, milliseconds)
  bool watchdogWasRunning = false;  // stopped by this power-on
  bool enteredSetup = false;        // OsIndications asked for the setup screen
  bool ledS0On = true, ledS5On = true;
  bool ledS0Held = false;           // "GLIMT WDL" 1 holds the S0 switch
  std::vector<std::string> lines;   // what happened, one line each
};

BOARDSIM_API PowerOnReport PowerOn(DeviceContext& board);

}  // namespace boardsim

#endif  // SIM_FIRMWARE_POWER_ON_H
