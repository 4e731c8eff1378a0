// CMOS RAM behind the index/data pair 0x70/0x71 (index bit 7 is the NMI
// mask and not part of the index): 128 bytes that read back what was
// written, and every write in order for tests and tools.
#ifndef SIM_DEVICES_CMOS_H
#define SIM_DEVICES_CMOS_H

#include <stdint.h>

#include <vector>

#include "sim/device.h"

namespace boardsim {
namespace cmos {

constexpr uint16_t IndexPort = 0x70;
constexpr uint16_t DataPort = 0x71;
constexpr uint32_t Bytes = 128;

struct Write {
  uint8_t index;
  uint8_t value;
  uint64_t timeUs;
};

BOARDSIM_API uint8_t Read(DeviceContext& board, uint8_t index);
// Data writes since the board was built, oldest first.
BOARDSIM_API std::vector<Write> History(DeviceContext& board);

}  // namespace cmos
}  // namespace boardsim

#endif  // SIM_DEVICES_CMOS_H
