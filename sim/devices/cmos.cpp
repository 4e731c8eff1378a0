// CMOS RAM at 0x70/0x71 (see cmos.h).
#include "sim/devices/cmos.h"

namespace boardsim {
namespace cmos {
namespace {

constexpr const char* DeviceName = "cmos";
constexpr uint8_t IndexMask = 0x7F;  // bit 7 masks NMIs

struct State {
  uint8_t index = 0;
  uint8_t ram[Bytes] = {};
};
// The writes this process made (for tests; not hardware).
struct WriteLog {
  std::vector<Write> writes;
};

void Wire(DeviceContext& board, const BoardOptions&) {
  State* state = &board.Hardware<State>(DeviceName);
  WriteLog* history = &board.Device<WriteLog>(DeviceName);
  DeviceContext* owner = &board;
  board.AddPorts(IndexPort, 2, "cmos",
                 [state](uint16_t port, uint32_t) -> uint32_t {
                   // The index register is write-only; a read sees the last index.
                   return port == IndexPort ? state->index : state->ram[state->index];
                 },
                 [state, history, owner](uint16_t port, uint32_t value, uint32_t) {
                   if (port == IndexPort) {
                     state->index = static_cast<uint8_t>(value & IndexMask);
                     return;
                   }
                   state->ram[state->index] = static_cast<uint8_t>(value);
                   history->writes.push_back(Write{state->index, static_cast<uint8_t>(value), owner->NowUs()});
                 });
}

DeviceRegistration registration{"cmos", {}, Wire, nullptr};

}  // namespace

uint8_t Read(DeviceContext& board, uint8_t index) {
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  return board.Hardware<State>(DeviceName).ram[index & IndexMask];
}

std::vector<Write> History(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  return board.Device<WriteLog>(DeviceName).writes;
}

}  // namespace cmos
}  // namespace boardsim
