// POST code port 0x80 and port 0xE0 with their histories (see debug_ports.h).
// Installed after the board core, whose plain POST sink this takes over.
#include "sim/devices/debug_ports.h"

namespace boardsim {
namespace debug_ports {
namespace {

constexpr const char* DeviceName = "debug-ports";

struct State {
  std::vector<Code> post;
  std::vector<Code> request;
  std::vector<Code>& Of(uint16_t port) { return port == PostCodePort ? post : request; }
};

void Install(Board& board, const BoardOptions&) {
  State* state = &board.Device<State>(DeviceName);
  Board* owner = &board;
  for (uint16_t port : {PostCodePort, RequestPort}) {
    board.AddPorts(port, 1, port == PostCodePort ? "post-code" : "flash-request-code",
                   [state](uint16_t at, uint32_t) -> uint32_t {
                     const std::vector<Code>& codes = state->Of(at);
                     return codes.empty() ? 0 : codes.back().value;
                   },
                   [state, owner](uint16_t at, uint32_t value, uint32_t) {
                     state->Of(at).push_back(Code{static_cast<uint8_t>(value), owner->NowUs()});
                   });
  }
}

DeviceRegistration registration("debug-ports", 140, Install);

}  // namespace

std::vector<Code> History(Board& board, uint16_t port) {
  if (port != PostCodePort && port != RequestPort) return {};
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  return board.Device<State>(DeviceName).Of(port);
}

std::vector<uint8_t> Values(Board& board, uint16_t port) {
  std::vector<uint8_t> values;
  for (const Code& code : History(board, port)) values.push_back(code.value);
  return values;
}

}  // namespace debug_ports
}  // namespace boardsim
