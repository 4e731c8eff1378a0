// The core of the default board: the
// allocation pool, the SMI command port and a sink for the POST port. The
// processor (CPUID, MSRs) and the chipset's ports are devices of their own.
#include "sim/device.h"

namespace boardsim {
namespace {

// AllocatePhysMemory takes its blocks from here: 256 MiB of RAM well below
// 4 GiB and clear of the firmware's reserved areas near 2 GiB.
constexpr uint64_t AllocationPoolBase = 0x10000000;
constexpr uint64_t AllocationPoolSize = 0x10000000;

void Wire(DeviceContext& board, const BoardOptions&) {
  board.SetAllocationPool(AllocationPoolBase, AllocationPoolSize);
  board.AddSmiPort(0xB2);

  // POST codes: the last byte written reads back.
  auto post = std::make_shared<uint32_t>(0);
  board.AddPorts(0x80, 1, "post-code", [post](uint16_t, uint32_t) { return *post; },
                 [post](uint16_t, uint32_t value, uint32_t) { *post = value; });
}

DeviceRegistration registration{"board-core", {}, Wire, nullptr};

}  // namespace
}  // namespace boardsim
