// The graphics frequency registers of the memory controller hub's page at
// 0xFEDC5000: the ratio limit at 0x994 (byte 0, 0xFF = no limit; software
// writes it) and the capabilities at 0x998 (RP0, RP1, RPn in bytes 0..2,
// read-only). Without integrated graphics the capabilities read 0. Other
// registers of the page read 0; a write to them is unmodelled.
#include <string.h>

#include <algorithm>

#include "sim/device.h"
#include "sim/devices/processor_board.h"
#include "sim/devices/processor_layout.h"

namespace boardsim {
namespace processor {
namespace {

constexpr const char* DeviceName = "graphics-ratio";
constexpr uint64_t PageSize = 0x1000;

struct GraphicsRatioState {
  uint8_t limit = GraphicsNoLimit;
  uint32_t capabilities = 0;
};

GraphicsRatioState& State(DeviceContext& board) { return board.Hardware<GraphicsRatioState>(DeviceName); }

void Reset(DeviceContext& board, const BoardOptions& options) {
  if (ReadProfile(options).graphics) {
    State(board).capabilities = GraphicsRp0 | uint32_t(GraphicsRp1) << 8 | uint32_t(GraphicsRpn) << 16;
  }
}

void Wire(DeviceContext& board, const BoardOptions&) {
  GraphicsRatioState* state = &State(board);
  DeviceContext* owner = &board;
  board.AddMmio(
      GraphicsRegistersPage, PageSize, "graphics-frequency",
      [state](uint64_t address, uint8_t* data, uint32_t length) {
        uint8_t page[PageSize] = {};
        page[GraphicsRatioLimit - GraphicsRegistersPage] = state->limit;
        memcpy(page + (GraphicsCapabilities - GraphicsRegistersPage), &state->capabilities, 4);
        memcpy(data, page + (address - GraphicsRegistersPage), length);
      },
      [owner, state](uint64_t address, uint8_t value) {
        if (address == GraphicsRatioLimit) {
          state->limit = value;
          return;
        }
        owner->RecordUnmodelled(address, value, "graphics frequency register " + Hex(address) + " write");
      });
}

DeviceRegistration registration{"graphics-ratio", {}, Wire, Reset};

}  // namespace

uint8_t GraphicsRatioLimitRegister(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return State(board).limit;
}

uint32_t EffectiveGraphicsRatio(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  const Profile part = PartProfile(board);
  if (!part.graphics) return 0;
  const DomainState graphics = Domain(board, DomainGraphics);
  const uint8_t limit = State(board).limit;
  uint32_t ratio = graphics.maxRatio != 0 ? graphics.maxRatio : limit != GraphicsNoLimit ? limit : GraphicsRp0;
  return std::min<uint32_t>(ratio, part.unlocked ? graphics.maxRatioLimit : GraphicsRp0);
}

}  // namespace processor
}  // namespace boardsim
