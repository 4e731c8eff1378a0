// The Super I/O chip's watchdog timer as tests, the board's power-on and the
// host tool see it.
//
// Registers (configuration space of the chip):
//   device 0x08 register 0x30 bit 4  the watchdog is active (the register's
//                                    other bits enable GPIO groups 0 and 1)
//   device 0x08 register 0xF9        the count: a write loads it, a read
//                                    gives what is left
//   device 0x0D register 0xF0 bit 3  expiry resets the board
//   device 0x0D register 0xF0 bit 4  the count is in minutes, else seconds
// The timer runs on the board clock while it is active with a count above
// 0, one count per unit. At 0 it stops; when bit 3 is set it records a board
// reset, which the next power-on (boardsim::PowerOn) reports and consumes.
//
// The timer is the machine's: it counts on the one board clock and runs out
// in whichever process lets the time pass. Real hardware also counts while
// no tool runs: each open takes the real time since the timer last looked
// that board time has not covered off a running count (a timer that ran
// out meanwhile has reset the board by then). The reset record is kept
// across a power cycle, for the power-on to report.
#ifndef SIM_DEVICES_WATCHDOG_BOARD_H
#define SIM_DEVICES_WATCHDOG_BOARD_H

#include <stdint.h>

#include <string>

#include "sim/device.h"

namespace boardsim {
namespace watchdog {

struct Status {
  bool running = false;         // active with a count left
  bool resetsBoard = false;     // register 0xF0 bit 3
  uint32_t unitSeconds = 1;     // 1 or 60
  uint64_t remainingUs = 0;     // while running
  bool resetRecorded = false;   // a reset the next power-on has not seen
  int64_t resetWallMs = 0;      // when it happened (Unix time, milliseconds)
  uint64_t resets = 0;          // resets by the watchdog so far
};

BOARDSIM_API Status Current(DeviceContext& board);

// The power-on: takes the reset record (true when there was one) and puts
// the watchdog's registers back to their power-on values.
BOARDSIM_API bool TakeResetAtPowerOn(DeviceContext& board, Status* before);

// As if `milliseconds` of real time had passed since the timer last looked
// at the real clock (tests: a wait between two runs without waiting); the
// next open takes it off a running count.
BOARDSIM_API void LetRealTimePass(DeviceContext& board, uint64_t milliseconds);

}  // namespace watchdog
}  // namespace boardsim

#endif  // SIM_DEVICES_WATCHDOG_BOARD_H
