// The ports on which firmware and tools leave progress codes: the POST code
// port 0x80 and port 0xE0, on which the update library announces each flash
// request. Each reads back the last byte written and keeps every write in
// order for tests and tools.
#ifndef SIM_DEVICES_DEBUG_PORTS_H
#define SIM_DEVICES_DEBUG_PORTS_H

#include <stdint.h>

#include <vector>

#include "sim/device.h"

namespace boardsim {
namespace debug_ports {

constexpr uint16_t PostCodePort = 0x80;
constexpr uint16_t RequestPort = 0xE0;

struct Code {
  uint8_t value;
  uint64_t timeUs;
};

// Writes to `port` (0x80 or 0xE0) since the board was built, oldest first.
BOARDSIM_API std::vector<Code> History(DeviceContext& board, uint16_t port);
// Only the values.
BOARDSIM_API std::vector<uint8_t> Values(DeviceContext& board, uint16_t port);

}  // namespace debug_ports
}  // namespace boardsim

#endif  // SIM_DEVICES_DEBUG_PORTS_H
