// The voltage regulator controller of the core and graphics rails at SMBus
// address 0x20: a file of 256 byte registers, all acknowledged, with the
// mode, VID, offset, load-line and phase registers of both rails at their
// power-on values (offset mode, no offset, VID 1.20 V, load-line code 0x88,
// standard phase control). Mode register 1's bit 6 reports the mode that
// its bit 4 selects.
#include "sim/device.h"
#include "sim/devices/smbus_board.h"
#include "sim/devices/smbus_layout.h"

namespace boardsim {
namespace smbus {
namespace {

constexpr const char* DeviceName = "voltage-regulator";
// VID code of 1.20 V: code 71 is 600 mV, 5 mV a step.
constexpr uint8_t Vid1200 = 71 + (1200 - 600) / 5;
constexpr uint8_t LoadLineDefault = 0x88;

struct RegulatorState {
  uint8_t registers[256] = {};
};

RegulatorState& State(DeviceContext& board) { return board.Hardware<RegulatorState>(DeviceName); }

bool IsModeRegister1(uint8_t index) { return index == RegulatorCoreMode1 || index == RegulatorGraphicsMode1; }

uint8_t ReadRegister(const RegulatorState& state, uint8_t index) {
  uint8_t value = state.registers[index];
  if (IsModeRegister1(index)) {
    value = static_cast<uint8_t>((value & ~ModeVidActive) | ((value & ModeSelectVid) ? ModeVidActive : 0));
  }
  return value;
}

void Reset(DeviceContext& board, const BoardOptions&) {
  uint8_t* r = State(board).registers;
  r[RegulatorPhaseB] = 0x33;
  r[RegulatorPhaseC] = 0x33;
  r[RegulatorCoreLoadLine0] = LoadLineDefault;
  r[RegulatorCoreLoadLine1] = LoadLineDefault;
  r[RegulatorCoreVid] = Vid1200;
  r[RegulatorCoreMode2] = ModeOffsetAddsToVid;
  r[RegulatorGraphicsLoadLine] = LoadLineDefault;
  r[RegulatorGraphicsVid] = Vid1200;
  r[RegulatorGraphicsMode2] = ModeOffsetAddsToVid;
}

void Wire(DeviceContext& board, const BoardOptions&) {
  RegulatorState* state = &State(board);
  AttachDevice(board, RegulatorAddress,
               BusDevice{"voltage-regulator",
                         [state](uint8_t command, uint8_t* value) {
                           *value = ReadRegister(*state, command);
                           return true;
                         },
                         [state](uint8_t command, uint8_t value) {
                           state->registers[command] = value;
                           return true;
                         }});
}

DeviceRegistration registration{"voltage-regulator", {"smbus-controller"}, Wire, Reset};

}  // namespace

uint8_t RegulatorRegister(DeviceContext& board, uint8_t index) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return ReadRegister(State(board), index);
}

void SetRegulatorRegister(DeviceContext& board, uint8_t index, uint8_t value) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  State(board).registers[index] = value;
}

}  // namespace smbus
}  // namespace boardsim
