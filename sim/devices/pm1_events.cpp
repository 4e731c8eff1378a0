// The chipset's PM1a event block at 0x1800: PM1 status (+0) and enable (+2),
// 16-bit each, with the global-lock bits (bit 5), and the byte at +0x30 whose
// bit 7 is the release signal to the firmware. Option "pm1.global_lock_enable
// = never" keeps the enable bit clear whatever is written.
#include "sim/board.h"
#include "sim/devices/acpi_board.h"

namespace boardsim {
namespace acpi {
namespace {

constexpr uint16_t GlobalLockBit = 0x20;
constexpr uint8_t ReleaseBit = 0x80;

constexpr const char* DeviceName = "pm1-events";

uint32_t ReadBlock(const Pm1State& state, uint16_t port, uint32_t size) {
  // Bytes +0..+3 as one little-endian dword: status, then enable.
  const uint32_t dword = state.status | static_cast<uint32_t>(state.enable) << 16;
  const uint32_t shift = (port - Pm1aEventBlock) * 8;
  const uint32_t value = dword >> shift;
  return size >= 4 ? value : value & ((1u << (size * 8)) - 1);
}

void WriteBlock(Pm1State& state, uint16_t port, uint32_t value, uint32_t size) {
  uint32_t dword = state.status | static_cast<uint32_t>(state.enable) << 16;
  const uint32_t shift = (port - Pm1aEventBlock) * 8;
  const uint32_t mask = (size >= 4 ? 0xFFFFFFFFu : (1u << (size * 8)) - 1) << shift;
  dword = (dword & ~mask) | ((value << shift) & mask);
  state.status = static_cast<uint16_t>(dword);
  state.enable = static_cast<uint16_t>(dword >> 16);
  if (state.enableNeverSet) state.enable &= static_cast<uint16_t>(~GlobalLockBit);
}

void Install(Board& board, const BoardOptions& options) {
  Pm1State* state = &board.Device<Pm1State>(DeviceName);
  state->enableNeverSet = options.Get("pm1.global_lock_enable", "set") == "never";
  // The operating system has enabled the global-lock interrupt.
  state->enable = state->enableNeverSet ? 0 : GlobalLockBit;

  board.AddPorts(Pm1aEventBlock, 4, "pm1a-event-block",
                 [state](uint16_t port, uint32_t size) { return ReadBlock(*state, port, size); },
                 [state](uint16_t port, uint32_t value, uint32_t size) {
                   WriteBlock(*state, port, value, size);
                 });
  Board* owner = &board;
  board.AddPorts(Pm1ReleasePort, 1, "pm1-global-lock-release",
                 [](uint16_t, uint32_t) -> uint32_t { return 0; },
                 [state, owner](uint16_t, uint32_t value, uint32_t) {
                   // The bit clears itself once the firmware has taken the signal.
                   if (value & ReleaseBit) {
                     state->releaseSignals.push_back(ReleaseSignal{
                         owner->NowUs(), (state->status & GlobalLockBit) != 0,
                         (state->enable & GlobalLockBit) != 0});
                   }
                 });
}

DeviceRegistration registration("pm1-events", 110, Install);

}  // namespace

Pm1State Pm1() {
  Board& board = Current();
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return board.Device<Pm1State>(DeviceName);
}

}  // namespace acpi
}  // namespace boardsim
