// Host time and board time of the platform operations the items repeat most:
// a firmware variable get and set, a global-lock acquire/release pair and a
// PCI configuration read, and an SMBus byte read. Prints one line per
// operation.
#include <chrono>
#include <cstdio>
#include <functional>

#include "platform/acpi.h"
#include "platform/pci.h"
#include "platform/smbus.h"
#include "platform/variables.h"
#include "sim/board.h"

namespace {

const FirmwareGuid SetupGuid = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};

void Time(const char* name, int rounds, const std::function<void()>& operation) {
  boardsim::Board& board = boardsim::Current();
  operation();  // first use finds and caches the addresses
  const uint64_t boardStart = board.NowUs();
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < rounds; ++round) operation();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const double hostUs = std::chrono::duration<double, std::micro>(elapsed).count() / rounds;
  const double boardUs = static_cast<double>(board.NowUs() - boardStart) / rounds;
  std::printf("%-28s %10.2f us host  %10.1f us board\n", name, hostUs, boardUs);
}

}  // namespace

int main() {
  boardsim::OpenEphemeral(boardsim::BoardOptions());
  boardsim::Current().SetTraceEnabled(false);
  volatile uint32_t sink = 0;
  Time("GetVariable", 20000, [&] { sink = sink + GetVariable(u"Setup", &SetupGuid, 2, 1); });
  Time("SetVariable", 20000, [&] { SetVariable(u"Setup", &SetupGuid, 0x100, 1, 1); });
  Time("Acquire+ReleaseGlobalLock", 20000, [&] {
    if (AcquireGlobalLock(3000)) ReleaseGlobalLock();
  });
  Time("PciRead32", 20000, [&] {
    uint32_t value = 0;
    PciRead32(0, 0, 0, 0x54, &value).Ignore("timed only; a failed read adds 0");
    sink = sink + value;
  });
  // A transaction looks up the controller's faults as it ends.
  Time("SmbusReadByte", 20000, [&] { sink = sink + SmbusReadByte(0x10, 0x02); });
  return 0;
}
