// The chipset's PM1a event block at 0x1800: PM1 status (+0) and enable (+2),
// 16-bit each, with the global-lock bits (bit 5), and the byte at +0x30 whose
// bit 7 is the release signal to the firmware. The registers are the
// machine's. Option "pm1.global_lock_enable = never" keeps the enable bit
// clear whatever is written.
#include <vector>

#include "sim/device.h"
#include "sim/devices/acpi_board.h"

namespace boardsim {
namespace acpi {
namespace {

constexpr uint16_t GlobalLockBit = 0x20;
constexpr uint8_t ReleaseBit = 0x80;

constexpr const char* DeviceName = "pm1-events";

// The registers, in the machine.
struct Registers {
  uint16_t status = 0;
  uint16_t enable = 0;
};

// What this process's board keeps: the option and the signals it saw.
struct Log {
  bool enableNeverSet = false;
  std::vector<ReleaseSignal> releaseSignals;
};

uint32_t ReadBlock(const Registers& state, uint16_t port, uint32_t size) {
  // Bytes +0..+3 as one little-endian dword: status, then enable.
  const uint32_t dword = state.status | static_cast<uint32_t>(state.enable) << 16;
  const uint32_t shift = (port - Pm1aEventBlock) * 8;
  const uint32_t value = dword >> shift;
  return size >= 4 ? value : value & ((1u << (size * 8)) - 1);
}

void WriteBlock(Registers& state, bool enableNeverSet, uint16_t port, uint32_t value, uint32_t size) {
  uint32_t dword = state.status | static_cast<uint32_t>(state.enable) << 16;
  const uint32_t shift = (port - Pm1aEventBlock) * 8;
  const uint32_t mask = (size >= 4 ? 0xFFFFFFFFu : (1u << (size * 8)) - 1) << shift;
  dword = (dword & ~mask) | ((value << shift) & mask);
  state.status = static_cast<uint16_t>(dword);
  state.enable = static_cast<uint16_t>(dword >> 16);
  if (enableNeverSet) state.enable &= static_cast<uint16_t>(~GlobalLockBit);
}

void Wire(DeviceContext& board, const BoardOptions& options) {
  Registers* state = &board.Hardware<Registers>(DeviceName);
  Log* log = &board.Device<Log>(DeviceName);
  log->enableNeverSet = options.Get("pm1.global_lock_enable", "set") == "never";
  // The operating system enables the global-lock interrupt when it starts
  // (at every open: the option is a fault of the open, not of the machine).
  DeviceContext* owner = &board;
  board.AfterOpen([state, log] {
    if (log->enableNeverSet) {
      state->enable &= static_cast<uint16_t>(~GlobalLockBit);
    } else {
      state->enable |= GlobalLockBit;
    }
  });

  board.AddPorts(Pm1aEventBlock, 4, "pm1a-event-block",
                 [state](uint16_t port, uint32_t size) { return ReadBlock(*state, port, size); },
                 [state, log](uint16_t port, uint32_t value, uint32_t size) {
                   WriteBlock(*state, log->enableNeverSet, port, value, size);
                 });
  board.AddPorts(Pm1ReleasePort, 1, "pm1-global-lock-release",
                 [](uint16_t, uint32_t) -> uint32_t { return 0; },
                 [state, log, owner](uint16_t, uint32_t value, uint32_t) {
                   // The bit clears itself once the firmware has taken the signal.
                   if (value & ReleaseBit) {
                     log->releaseSignals.push_back(ReleaseSignal{
                         owner->NowUs(), (state->status & GlobalLockBit) != 0,
                         (state->enable & GlobalLockBit) != 0});
                   }
                 });
}

DeviceRegistration registration{"pm1-events", {}, Wire, nullptr};

}  // namespace

Pm1State Pm1() {
  DeviceContext& board = CurrentBoard();
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  const Registers& registers = board.Hardware<Registers>(DeviceName);
  const Log& log = board.Device<Log>(DeviceName);
  Pm1State state;
  state.status = registers.status;
  state.enable = registers.enable;
  state.enableNeverSet = log.enableNeverSet;
  state.releaseSignals = log.releaseSignals;
  return state;
}

}  // namespace acpi
}  // namespace boardsim
