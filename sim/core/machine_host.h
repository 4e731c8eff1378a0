// What the machine file needs of the host it runs on (machine_linux.cpp,
// machine_windows.cpp): the process's name in the lock word, whether a
// holder still lives, a short pause and a monotonic clock.
#ifndef SIM_CORE_MACHINE_HOST_H
#define SIM_CORE_MACHINE_HOST_H

#include <stdint.h>

namespace boardsim {
namespace machine_host {

// The byte the open lock covers: 2^62, past any file (a lock needs no data).
constexpr uint64_t OpenLockOffset = 1ull << 62;

// This process's name in the lock word (MachineHolderWindows).
uint32_t HolderName();
bool Alive(uint32_t holder);
void Pause(uint32_t round);
uint64_t MonotonicUs();

}  // namespace machine_host
}  // namespace boardsim

#endif  // SIM_CORE_MACHINE_HOST_H
