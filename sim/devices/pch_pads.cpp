// The chipset's GPIO pad registers (pch_pads_board.h): the private register
// space of the six GPIO communities (port IDs 0x69 to 0x6E), 64 KiB each.
// Pad configuration bytes hold what is written, except the input state
// bit, which follows the board's level while the input buffer is on. Other
// offsets of a community read all ones; a write there is unmodelled.
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "sim/device.h"
#include "sim/devices/pch_pads_board.h"

namespace boardsim {
namespace pads {
namespace {

constexpr const char* DeviceName = "pch-pads";
constexpr uint64_t CommunitiesBase = PrivateSpaceBase | 0x69ull << 16;
constexpr uint64_t CommunitiesSize = 6ull << 16;
constexpr uint8_t InputStateBit = 0x02;
constexpr uint8_t InputBufferDisableBit = 0x02;  // in byte 1
// Reset value of word 0: a GPIO input (output buffer off), with the pad's
// reset configuration in the top byte.
constexpr uint32_t PadReset = 0x44000100;

struct PadState {
  uint8_t bytes[PadBytes];
  bool input;  // the level the board drives in
};

// The pads in group order, in the machine.
constexpr uint32_t MaxPads = 512;
struct PadsState {
  PadState pads[MaxPads];
};
// Where each pad's registers are: address of word 0 -> index into PadsState.
struct PadIndex {
  std::map<uint64_t, uint32_t> byAddress;
};

struct Pads {
  PadsState* state;
  PadIndex* index;
};

PadState* PadAt(const Pads& pads, uint64_t address, uint32_t* within) {
  auto found = pads.index->byAddress.upper_bound(address);
  if (found == pads.index->byAddress.begin()) return nullptr;
  --found;
  if (address - found->first >= PadBytes) return nullptr;
  *within = static_cast<uint32_t>(address - found->first);
  return &pads.state->pads[found->second];
}

Pads PadsOf(DeviceContext& board) {
  return Pads{&board.Hardware<PadsState>(DeviceName), &board.Device<PadIndex>(DeviceName)};
}

uint8_t ReadByte(const PadState& pad, uint32_t within) {
  uint8_t value = pad.bytes[within];
  if (within == 0) {
    const bool sensing = (pad.bytes[1] & InputBufferDisableBit) == 0;
    value = static_cast<uint8_t>((value & ~InputStateBit) | (sensing && pad.input ? InputStateBit : 0));
  }
  return value;
}

// The fan mode-sense pads: 1 for a PWM fan (or none, by the pull-up), 0 for DC.
bool ModeSenseLevel(const BoardOptions& options, const char* key, const char* fallback) {
  return options.Get(key, fallback) != "dc";
}

void Reset(DeviceContext& board, const BoardOptions& options) {
  const Pads state = PadsOf(board);
  for (const auto& entry : state.index->byAddress) {
    PadState fresh{};
    memcpy(fresh.bytes, &PadReset, 4);
    fresh.input = false;
    state.state->pads[entry.second] = fresh;
  }
  uint32_t within = 0;
  PadAt(state, PadAddress(11, 13), &within)->input = ModeSenseLevel(options, "fan.chassis1", "pwm");
  PadAt(state, PadAddress(7, 17), &within)->input = ModeSenseLevel(options, "fan.chassis2", "dc");
}

void Wire(DeviceContext& board, const BoardOptions&) {
  const Pads state = PadsOf(board);
  uint32_t next = 0;
  for (uint32_t group = 0; group < GroupCount; ++group) {
    for (uint32_t pad = 0; pad < Groups[group].pads && next < MaxPads; ++pad)
      state.index->byAddress[PadAddress(group, pad)] = next++;
  }

  DeviceContext* owner = &board;
  board.AddMmio(
      CommunitiesBase, CommunitiesSize, "pch-gpio-communities",
      [state](uint64_t address, uint8_t* data, uint32_t length) {
        for (uint32_t index = 0; index < length; ++index) {
          uint32_t within;
          const PadState* pad = PadAt(state, address + index, &within);
          data[index] = pad != nullptr ? ReadByte(*pad, within) : 0xFF;
        }
      },
      [state, owner](uint64_t address, uint8_t value) {
        uint32_t within;
        PadState* pad = PadAt(state, address, &within);
        if (pad == nullptr) {
          owner->RecordUnmodelled(address, value, "pch-pads: write outside the pad registers at " + Hex(address));
          return;
        }
        if (within == 0) value = static_cast<uint8_t>((value & ~InputStateBit) | (pad->bytes[0] & InputStateBit));
        pad->bytes[within] = value;
      });
}

DeviceRegistration registration{"pch-pads", {}, Wire, Reset};

PadState* Find(DeviceContext& board, uint32_t group, uint32_t pad) {
  if (group >= GroupCount || pad >= Groups[group].pads) return nullptr;
  uint32_t within = 0;
  PadState* found = PadAt(PadsOf(board), PadAddress(group, pad), &within);
  return found != nullptr && within == 0 ? found : nullptr;
}

}  // namespace

uint16_t PadWord(DeviceContext& board, uint32_t group, uint32_t pad) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  const PadState* state = Find(board, group, pad);
  if (state == nullptr) return 0xFFFF;
  return static_cast<uint16_t>(ReadByte(*state, 0) | state->bytes[1] << 8);
}

void SetPadWord(DeviceContext& board, uint32_t group, uint32_t pad, uint16_t word) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  PadState* state = Find(board, group, pad);
  if (state == nullptr) return;
  state->bytes[0] = static_cast<uint8_t>(word & ~InputStateBit);
  state->bytes[1] = static_cast<uint8_t>(word >> 8);
}

void SetPadInput(DeviceContext& board, uint32_t group, uint32_t pad, bool level) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  if (PadState* state = Find(board, group, pad)) state->input = level;
}

}  // namespace pads
}  // namespace boardsim
