// Real-time cost of the stand-in hwac over the virtual board: port reads and
// writes, MSR reads and writes, and map+unmap pairs of RAM and of MMIO, with
// the trace on and off (and the MSR read with a fault set, which the driver
// looks up on every read). Usage: sim_bench [iterations]
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <functional>

#include "seam/seam.h"
#include "sim/board.h"

namespace {

double Measure(const char* what, long iterations, const std::function<void()>& step) {
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < iterations; ++i) step();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double perSecond = iterations / seconds;
  printf("%-34s %12.0f per second  %8.1f ns each\n", what, perSecond, 1e9 / perSecond);
  return perSecond;
}

void Run(long iterations) {
  boardsim::Board& board = boardsim::Current();
  board.AddPorts(0x600, 4, "bench-device", [](uint16_t, uint32_t) -> uint32_t { return 0x5A; },
                 [](uint16_t, uint32_t, uint32_t) {});
  board.SetMsr(0x199, 0x2A00);
  board.AddMmio(0x60000000, 0x1000, "bench-mmio",
                [](uint64_t, uint8_t* data, uint32_t length) {
                  for (uint32_t i = 0; i < length; ++i) data[i] = 0;
                },
                [](uint64_t, uint8_t) {});
  uint32_t value = 0;
  uint32_t msr[2] = {0, 0};
  Measure("GetPortVal (size 1)", iterations, [&] { GetPortVal(0x600, &value, 1); });
  Measure("SetPortVal (size 1)", iterations, [&] { SetPortVal(0x600, 1, 1); });
  Measure("HWAC_ReadMSR", iterations, [&] { HWAC_ReadMSR(0x199, msr); });
  Measure("HWAC_WriteMSR", iterations, [&] { HWAC_WriteMSR(0x199, msr); });
  Measure("MapPhysToLin+Unmap RAM 36 bytes", iterations / 4, [&] {
    HwacHandle handle;
    void* p = MapPhysToLin(0x10000000, 36, &handle);
    UnmapPhysicalMemory(handle, p);
  });
  Measure("MapPhysToLin+Unmap MMIO 4 bytes", iterations / 4, [&] {
    HwacHandle handle;
    auto* p = static_cast<volatile uint32_t*>(MapPhysToLin(0x60000000, 4, &handle));
    *p = 1;
    UnmapPhysicalMemory(handle, const_cast<uint32_t*>(p));
  });
  board.ClearTrace();
  board.SetTraceEnabled(false);
  Measure("GetPortVal, trace off", iterations, [&] { GetPortVal(0x600, &value, 1); });
  Measure("HWAC_ReadMSR, trace off", iterations, [&] { HWAC_ReadMSR(0x199, msr); });
  // With a fault set the driver's check is a real lookup, not the empty set's.
  board.SetFault("msr.read_fails.0x1AD", 1);
  Measure("HWAC_ReadMSR, trace off, a fault set", iterations, [&] { HWAC_ReadMSR(0x199, msr); });
  board.ClearFaults();
}

}  // namespace

int main(int argc, char** argv) {
  long iterations = argc > 1 ? atol(argv[1]) : 2000000;
  // Text that atol cannot parse gives 0 and also ends up as 4, which leaves the map loops 4 / 4 =
  // 1 iteration.
  if (iterations < 4) iterations = 4;
  // Has to come before Run, which takes the current board.
  boardsim::OpenEphemeral(boardsim::BoardOptions());
  Run(iterations);
  return 0;
}
