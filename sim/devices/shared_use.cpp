// The parties of the shared chips and the counts of their interleavings
// (shared_use.h).
#include "sim/devices/shared_use.h"

#include <stdio.h>

#include <functional>
#include <thread>

#if defined(_WIN32)
#  include <process.h>
#else
#  include <unistd.h>
#endif

#include "sim/devices/super_io_board.h"

namespace boardsim {

namespace {
// Names the party behind the current thread and gathers the interleaving counts that the devices
// keep. No totals are stored here: SharedUse asks each device afresh, and SharedUseLines formats
// one such result followed by the mutexes. The only state is this flag, one per thread, so a
// thread acting as the other program does not change the identity of the threads beside it.
thread_local bool ActingProgram = false;
}  // namespace

uint64_t CallingParty() {
  if (ActingProgram) return ProgramParty;
#if defined(_WIN32)
  const uint64_t process = static_cast<uint64_t>(_getpid());
#else
  const uint64_t process = static_cast<uint64_t>(getpid());
#endif
  // The shift binds before the XOR, so the process id lands from bit 40 up: process 0x1234
  // contributes 0x12340000000000. Threads with equal hashes in two processes thus still differ.
  const uint64_t party =
      static_cast<uint64_t>(std::hash<std::thread::id>()(std::this_thread::get_id())) ^ process << 40;
  // Moves 0 and 1 to 2 and 3, so a real thread is never taken for ProgramParty and 0 is never
  // returned.
  return party <= ProgramParty ? party + 2 : party;
}

ActingAsProgram::ActingAsProgram() { ActingProgram = true; }
// Clears the flag instead of restoring its former value, so scopes must not nest on one thread:
// the inner one's end would end the outer one too.
ActingAsProgram::~ActingAsProgram() { ActingProgram = false; }

SharedUseCounts SharedUse(DeviceContext& board) {
  SharedUseCounts counts;
  const superio::Violations chip = superio::ViolationCount(board);
  counts.superIoInterleaved = chip.interleaved;
  counts.superIoUnlocked = chip.unlocked;
  counts.superIoOutside = chip.outside;
  counts.smbusInterleaved = smbus::Interleavings(board);
  const processor::MailboxInterleavings mailbox = processor::MailboxSharing(board);
  counts.mailboxInterleaved = mailbox.interleaved;
  counts.mailboxLostUpdates = mailbox.lostUpdates;
  program::ProgramCounts(board, &counts.programTurns, &counts.programWaits);
  return counts;
}

// The other program's turns and waits are not reset here; they keep counting and Total() leaves
// them out.
void ClearSharedUse(DeviceContext& board) {
  superio::ClearViolations(board);
  smbus::ClearInterleavings(board);
  processor::ClearMailboxSharing(board);
}

std::vector<std::string> SharedUseLines(DeviceContext& board) {
  const SharedUseCounts counts = SharedUse(board);
  std::vector<std::string> lines;
  char text[256];
  // Output beyond 255 characters is cut, here and in the lines below, so a very long mutex name
  // loses the end of its line.
  snprintf(text, sizeof text,
           "shared use: Super I/O %llu interleaved, %llu without the global lock, %llu outside configuration mode; "
           "SMBus %llu interleaved; mailbox %llu interleaved, %llu lost updates",
           static_cast<unsigned long long>(counts.superIoInterleaved),
           static_cast<unsigned long long>(counts.superIoUnlocked),
           static_cast<unsigned long long>(counts.superIoOutside),
           static_cast<unsigned long long>(counts.smbusInterleaved),
           static_cast<unsigned long long>(counts.mailboxInterleaved),
           static_cast<unsigned long long>(counts.mailboxLostUpdates));
  lines.push_back(text);
  if (counts.programTurns != 0 || counts.programWaits != 0) {
    snprintf(text, sizeof text, "other program: %llu turns, %llu waits",
             static_cast<unsigned long long>(counts.programTurns),
             static_cast<unsigned long long>(counts.programWaits));
    lines.push_back(text);
  }
  for (const DeviceContext::MutexInfo& mutex : board.Mutexes()) {
    // Owner kinds other than 0 and 2 are reported by process and thread.
    const std::string owner = mutex.ownerKind == 0   ? std::string("free")
                              : mutex.ownerKind == 2 ? std::string("held by the other program")
                                                     : "held by process " + std::to_string(mutex.ownerProcess) +
                                                           " thread " + std::to_string(mutex.ownerThread);
    snprintf(text, sizeof text, "mutex %s: %s; %llu takes, %llu waited, %llu timed out, %llu abandoned",
             mutex.name.c_str(), owner.c_str(), static_cast<unsigned long long>(mutex.acquisitions),
             static_cast<unsigned long long>(mutex.contended), static_cast<unsigned long long>(mutex.timeouts),
             static_cast<unsigned long long>(mutex.abandonments));
    lines.push_back(text);
  }
  return lines;
}

}  // namespace boardsim
