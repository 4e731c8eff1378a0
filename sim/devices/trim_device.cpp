// The trim device at SMBus address 0x10: 16 byte registers, of which 1, 2
// and 3 trim the processor input, PLL termination and DRAM rails (a
// sign-magnitude step count relative to the rail's default, 0 at power-on).
// A register beyond the 16 is not acknowledged.
#include "sim/device.h"
#include "sim/devices/smbus_board.h"
#include "sim/devices/smbus_layout.h"

namespace boardsim {
namespace smbus {
namespace {

constexpr const char* DeviceName = "trim-device";

struct TrimState {
  uint8_t registers[TrimRegisters] = {};
};

TrimState& State(DeviceContext& board) { return board.Hardware<TrimState>(DeviceName); }

void Wire(DeviceContext& board, const BoardOptions&) {
  TrimState* state = &State(board);
  AttachDevice(board, TrimAddress,
               BusDevice{"trim-device",
                         [state](uint8_t command, uint8_t* value) {
                           if (command >= TrimRegisters) return false;
                           *value = state->registers[command];
                           return true;
                         },
                         [state](uint8_t command, uint8_t value) {
                           if (command >= TrimRegisters) return false;
                           state->registers[command] = value;
                           return true;
                         }});
}

DeviceRegistration registration{"trim-device", {"smbus-controller"}, Wire, nullptr};

}  // namespace

uint8_t TrimRegister(DeviceContext& board, uint8_t index) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return index < TrimRegisters ? State(board).registers[index] : 0;
}

void SetTrimRegister(DeviceContext& board, uint8_t index, uint8_t value) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  if (index < TrimRegisters) State(board).registers[index] = value;
}

}  // namespace smbus
}  // namespace boardsim
