// POST code port 0x80 and port 0xE0 with their histories (see debug_ports.h).
// Wired after the board core, whose plain POST sink this takes over.
#include "sim/devices/debug_ports.h"

namespace boardsim {
namespace debug_ports {
namespace {

constexpr const char* DeviceName = "debug-ports";

// The last codes of one port, in the machine: every process sees the codes
// of all since the power-on (the oldest go once the ring is full).
struct Ring {
  static constexpr uint32_t Capacity = 4096;
  struct Entry {
    MachineU64 timeUs;
    uint8_t value;
  };
  MachineU64 count;  // codes written since the power-on
  Entry entries[Capacity];

  void Add(uint8_t value, uint64_t timeUs) {
    Entry& entry = entries[count % Capacity];
    entry.value = value;
    entry.timeUs = timeUs;
    ++count;
  }
  std::vector<Code> Codes() const {
    std::vector<Code> codes;
    const uint64_t kept = count < Capacity ? count : Capacity;
    for (uint64_t i = count - kept; i < count; ++i)
      codes.push_back(Code{entries[i % Capacity].value, entries[i % Capacity].timeUs});
    return codes;
  }
};

struct State {
  Ring post;
  Ring request;
  Ring& Of(uint16_t port) { return port == PostCodePort ? post : request; }
};

void Wire(DeviceContext& board, const BoardOptions&) {
  State* state = &board.Hardware<State>(DeviceName);
  DeviceContext* owner = &board;
  for (uint16_t port : {PostCodePort, RequestPort}) {
    board.AddPorts(port, 1, port == PostCodePort ? "post-code" : "flash-request-code",
                   [state](uint16_t at, uint32_t) -> uint32_t {
                     const Ring& codes = state->Of(at);
                     return codes.count == 0 ? 0 : codes.entries[(codes.count - 1) % Ring::Capacity].value;
                   },
                   [state, owner](uint16_t at, uint32_t value, uint32_t) {
                     state->Of(at).Add(static_cast<uint8_t>(value), owner->NowUs());
                   });
  }
}

DeviceRegistration registration{"debug-ports", {"board-core"}, Wire, nullptr};

}  // namespace

std::vector<Code> History(DeviceContext& board, uint16_t port) {
  if (port != PostCodePort && port != RequestPort) return {};
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  return board.Hardware<State>(DeviceName).Of(port).Codes();
}

std::vector<uint8_t> Values(DeviceContext& board, uint16_t port) {
  std::vector<uint8_t> values;
  for (const Code& code : History(board, port)) values.push_back(code.value);
  return values;
}

}  // namespace debug_ports
}  // namespace boardsim
