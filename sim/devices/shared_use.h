// Who drives the board's shared chips, and how often two drivers got in each
// other's way. A party is one thread of a process on the machine, the
// firmware, or the other monitoring program the board can model (option
// "other_program.period_ms", other_program.cpp): it uses the Super I/O, its
// hardware monitor and the SMBus as such tools do, under the hardware tools'
// named mutexes ("Global\Access_ISABUS.HTP.Method", "Global\Access_SMBUS.HTP.Method")
// unless "other_program.ignores_mutexes" is set.
//
// The counts: the Super I/O chip's protocol violations (super_io_board.h);
// SMBus transactions that another party touched between the claim of the
// in-use semaphore and its release (a read of host status, the semaphore's
// own poll, does not count); mailbox commands whose result another party
// read before the sender, or that another party's command overwrote, and
// lost updates: a domain's settings written back by a party whose read of
// them came before another party's write.
#ifndef SIM_DEVICES_SHARED_USE_H
#define SIM_DEVICES_SHARED_USE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/device.h"

namespace boardsim {

// The calling thread as a party (process id in the top bits), or
// ProgramParty while the other program acts on this thread.
constexpr uint64_t ProgramParty = 1;
BOARDSIM_API uint64_t CallingParty();
// Marks the calling thread as the other program for its lifetime.
class BOARDSIM_API ActingAsProgram {
 public:
  ActingAsProgram();
  ~ActingAsProgram();
  ActingAsProgram(const ActingAsProgram&) = delete;
  ActingAsProgram& operator=(const ActingAsProgram&) = delete;
};

struct SharedUseCounts {
  uint64_t superIoInterleaved = 0, superIoUnlocked = 0, superIoOutside = 0;
  uint64_t smbusInterleaved = 0;
  uint64_t mailboxInterleaved = 0, mailboxLostUpdates = 0;
  uint64_t programTurns = 0, programWaits = 0;  // the other program's sequences, and its waits for a mutex
  uint64_t Total() const {
    return superIoInterleaved + superIoUnlocked + superIoOutside + smbusInterleaved + mailboxInterleaved +
           mailboxLostUpdates;
  }
};
BOARDSIM_API SharedUseCounts SharedUse(DeviceContext& board);
BOARDSIM_API void ClearSharedUse(DeviceContext& board);
// The counts and the named mutexes as lines for a tool to print.
BOARDSIM_API std::vector<std::string> SharedUseLines(DeviceContext& board);

namespace smbus {
BOARDSIM_API uint64_t Interleavings(DeviceContext& board);
BOARDSIM_API void ClearInterleavings(DeviceContext& board);
}  // namespace smbus
namespace processor {
struct MailboxInterleavings {
  uint64_t interleaved = 0, lostUpdates = 0;
};
BOARDSIM_API MailboxInterleavings MailboxSharing(DeviceContext& board);
BOARDSIM_API void ClearMailboxSharing(DeviceContext& board);
}  // namespace processor
namespace program {
BOARDSIM_API void ProgramCounts(DeviceContext& board, uint64_t* turns, uint64_t* waits);
}  // namespace program

}  // namespace boardsim

#endif  // SIM_DEVICES_SHARED_USE_H
