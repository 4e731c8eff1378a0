// The firmware's flash functions behind SMIs 0x20 (enable), 0x21 (read, and
// the ClearNV request), 0x22 (erase), 0x23 (write) and 0x24 (disable) on
// port 0xB2, each with the physical address of a 17-byte request block in
// EBX (sim/firmware/update_layout.h). Erases and writes are refused while
// the flash is not enabled. The firmware's own faults are board options:
// flash.unwritten_prefix, flash.failing_erases, flash.failing_writes,
// flash.power_cut_after (docs/board-state.md); the part's are the SPI
// flash device's (sim/devices/spi_flash.h).
#ifndef SIM_FIRMWARE_FLASH_FUNCTIONS_H
#define SIM_FIRMWARE_FLASH_FUNCTIONS_H

#include <stdint.h>

#include <vector>

#include "sim/device.h"

namespace boardsim {
namespace flash_functions {

// A power cut ends the process at once with this status, leaving the state
// directory as the part holds it.
constexpr int PowerCutExitStatus = 4;

// One request as the firmware saw and answered it.
struct Request {
  uint8_t function;        // 0x20..0x24
  uint64_t bufferAddress;  // the request's 64-bit field as written
  uint32_t flashOffset;
  uint32_t byteCount;
  uint8_t status;          // as written back: 0 done, 1 refused or failed
  bool clearNv;            // a read whose buffer held "ClearNV" with offset and count 0
  bool recordStoreMark;    // bit 31 of the buffer address's high half
  uint64_t timeUs;
};

struct State {
  bool enabled;
  uint32_t clearNvRequests;
  std::vector<Request> requests;
};

BOARDSIM_API State Flash(DeviceContext& board);

}  // namespace flash_functions
}  // namespace boardsim

#endif  // SIM_FIRMWARE_FLASH_FUNCTIONS_H
