// PCI configuration space of bus 0 behind the memory-mapped window at
// 0xC0000000 (256 MiB, 4 KiB per function). Modelled functions: the host
// bridge 0:0.0 (graphics control 0x50, device enable 0x54), the integrated
// graphics 0:2.0 (option "igd = absent" removes it and disables it in the
// host bridge) and the SMBus controller 0:31.4 (I/O base at 0x20). Absent
// functions read all ones and ignore writes; present ones keep what is
// written.
#include <string.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include "sim/device.h"

namespace boardsim {
namespace {

constexpr uint64_t WindowBase = 0xC0000000;
constexpr uint64_t WindowSize = 0x10000000;
constexpr uint32_t FunctionSpace = 0x1000;

using ConfigSpace = std::array<uint8_t, FunctionSpace>;
// Function number within the window: bus << 8 | device << 3 | function.
using Functions = std::map<uint32_t, ConfigSpace>;

constexpr uint32_t FunctionIndex(uint32_t bus, uint32_t device, uint32_t function) {
  return bus << 8 | device << 3 | function;
}

void Put16(ConfigSpace& space, uint32_t offset, uint16_t value) { memcpy(&space[offset], &value, 2); }
void Put32(ConfigSpace& space, uint32_t offset, uint32_t value) { memcpy(&space[offset], &value, 4); }

ConfigSpace Header(uint16_t vendor, uint16_t device, uint32_t classCode, uint8_t headerType) {
  ConfigSpace space{};
  Put16(space, 0x00, vendor);
  Put16(space, 0x02, device);
  Put16(space, 0x04, 0x0007);  // I/O, memory, bus master
  Put32(space, 0x08, classCode << 8 | 0x01);
  space[0x0E] = headerType;
  return space;
}

void Wire(DeviceContext& board, const BoardOptions& options) {
  auto functions = std::make_shared<Functions>();
  const bool graphics = options.Get("igd", "present") != "absent";

  ConfigSpace hostBridge = Header(0x8086, 0x1A10, 0x060000, 0x00);
  // Graphics control: bit 1 set disables the graphics device (VGA decode);
  // graphics memory size in 15:8. Device enable: bit 4 = device 2.
  Put32(hostBridge, 0x50, graphics ? 0x000001C0 : 0x00000002);
  Put32(hostBridge, 0x54, graphics ? 0x000000B9 : 0x000000A9);
  (*functions)[FunctionIndex(0, 0, 0)] = hostBridge;

  if (graphics) (*functions)[FunctionIndex(0, 2, 0)] = Header(0x8086, 0x1A20, 0x030000, 0x00);

  ConfigSpace smbus = Header(0x8086, 0x1A34, 0x0C0500, 0x00);
  Put32(smbus, 0x20, options.GetNumber("pci.smbus_base", 0xEFA1));  // I/O BAR
  Put16(smbus, 0x2C, 0x8086);
  smbus[0x40] = 0x01;  // host enable
  (*functions)[FunctionIndex(0, 31, 4)] = smbus;

  board.AddMmio(
      WindowBase, WindowSize, "pci-configuration",
      [functions](uint64_t address, uint8_t* data, uint32_t length) {
        uint64_t offset = address - WindowBase;
        uint32_t done = 0;
        while (done < length) {
          const uint32_t index = static_cast<uint32_t>(offset / FunctionSpace);
          const uint32_t within = static_cast<uint32_t>(offset % FunctionSpace);
          const uint32_t chunk = std::min<uint32_t>(FunctionSpace - within, length - done);
          auto found = functions->find(index);
          if (found == functions->end()) {
            memset(data + done, 0xFF, chunk);
          } else {
            memcpy(data + done, found->second.data() + within, chunk);
          }
          done += chunk;
          offset += chunk;
        }
      },
      [functions](uint64_t address, uint8_t value) {
        const uint64_t offset = address - WindowBase;
        auto found = functions->find(static_cast<uint32_t>(offset / FunctionSpace));
        if (found != functions->end()) found->second[offset % FunctionSpace] = value;
      });
}

DeviceRegistration registration{"pci-configuration", {}, Wire, nullptr};

}  // namespace
}  // namespace boardsim
