// Port 0xED, the chipset's classic I/O delay port: nothing decodes it, a
// read takes one bus cycle and answers all ones, a write goes nowhere.
// Polling loops (the SMBus host controller's) read it to pace themselves.
#include "sim/device.h"

namespace boardsim {
namespace {

constexpr uint16_t IoDelayPort = 0xED;

void Wire(DeviceContext& board, const BoardOptions&) {
  board.AddPorts(IoDelayPort, 1, "io-delay", [](uint16_t, uint32_t) -> uint32_t { return 0xFF; },
                 [](uint16_t, uint32_t, uint32_t) {});
}

DeviceRegistration registration{"io-delay", {}, Wire, nullptr};

}  // namespace
}  // namespace boardsim
