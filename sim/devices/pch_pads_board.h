// The chipset's GPIO pad registers in its private register space at
// 0xE0000000 | port ID << 16 | offset, as tests and other devices see them.
// Each pad has 16 bytes of configuration; in word 0 bit 0 is the output
// state, bit 1 the input state (read-only: what the board drives in while
// the input buffer is on), bit 8 disables the output buffer and bit 9 the
// input buffer.
//
// The board drives the fan mode-sense pads from the chassis fans' types
// (options "fan.chassis1" and "fan.chassis2": a PWM fan reads 1, a DC fan
// 0, an absent one 1 from its pull-up): group 11 pad 13 (chassis fan 1) and
// group 7 pad 17 (chassis fan 2).
#ifndef SIM_DEVICES_PCH_PADS_BOARD_H
#define SIM_DEVICES_PCH_PADS_BOARD_H

#include <stdint.h>

#include "sim/device.h"

namespace boardsim {
namespace pads {

constexpr uint64_t PrivateSpaceBase = 0xE0000000;
constexpr uint32_t GroupCount = 20;
constexpr uint32_t PadBytes = 16;

struct GroupRow {
  uint8_t portId;
  uint16_t firstPad;  // offset of pad 0's configuration
  uint8_t pads;
};
// The chipset's pad groups.
constexpr GroupRow Groups[GroupCount] = {
    {0x6E, 0x700, 25}, {0x6E, 0x890, 23}, {0x6E, 0xA00, 12}, {0x6E, 0xAC0, 27}, {0x6E, 0xC70, 8},
    {0x6D, 0x700, 24}, {0x6D, 0x880, 8},  {0x6D, 0x900, 24}, {0x6C, 0x700, 17}, {0x6B, 0x700, 9},
    {0x6B, 0x790, 16}, {0x6B, 0x890, 24}, {0x6B, 0xA10, 84}, {0x6A, 0x700, 8},  {0x6A, 0x780, 23},
    {0x6A, 0x8F0, 15}, {0x6A, 0x9E0, 24}, {0x69, 0x700, 25}, {0x69, 0x890, 9},  {0x69, 0x920, 14},
};

// Physical address of a pad's configuration word 0.
constexpr uint64_t PadAddress(uint32_t group, uint32_t pad) {
  return PrivateSpaceBase | static_cast<uint64_t>(Groups[group].portId) << 16 |
         static_cast<uint64_t>(Groups[group].firstPad + pad * PadBytes);
}

// The low 16 bits of the pad's word 0 as software reads them.
BOARDSIM_API uint16_t PadWord(DeviceContext& board, uint32_t group, uint32_t pad);
// Sets the low 16 bits (the input state bit is the board's, not set here).
BOARDSIM_API void SetPadWord(DeviceContext& board, uint32_t group, uint32_t pad, uint16_t word);
// The level the board drives into the pad.
BOARDSIM_API void SetPadInput(DeviceContext& board, uint32_t group, uint32_t pad, bool level);

}  // namespace pads
}  // namespace boardsim

#endif  // SIM_DEVICES_PCH_PADS_BOARD_H
