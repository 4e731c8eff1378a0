// The named mutexes that serialise multi-step sequences on shared hardware
// with the library's other threads, its other processes and other programs
// on the machine. Two follow the hardware tools' convention for the shared
// buses; the others are the library's own (docs/shared-locks.md lists
// them, what each covers and the order they are taken in):
//
//   IsaBus            "Global\Access_ISABUS.HTP.Method": every Super I/O
//                     configuration session and hardware-monitor sequence
//   Smbus             "Global\Access_SMBUS.HTP.Method": every SMBus
//                     transaction
//   GlobalLockHolder  held by whoever holds (or is taking) the ACPI global
//                     lock, so that a holder that died can be told apart
//   GlobalLockWordHeld  held only while the FACS word is ours
//   OcMailbox         a whole exchange with the overclocking mailbox,
//                     read-change-write of a domain included
//   Variables         a request, its SMI and its reply on the variable
//                     channel's shared buffer
//
// Order: a bus mutex, then GlobalLockHolder (then the FACS lock and
// GlobalLockWordHeld), then OcMailbox, then Variables (and the debug
// buffer's mutex last); released in the reverse order.
// Each mutex is opened (or made, with a DACL that lets every user and
// service open it) on first use and kept for the life of the process. They
// are recursive for the thread that holds one. Waits are bounded.
#ifndef PLATFORM_SHARED_LOCKS_H
#define PLATFORM_SHARED_LOCKS_H

#include <stdint.h>

enum class SharedLock : uint8_t { IsaBus, Smbus, GlobalLockHolder, GlobalLockWordHeld, OcMailbox, Variables, Count };

// Longest waits, in milliseconds.
// A bus's holder may itself be queued for the ACPI global lock behind the
// library's other threads and the firmware: three quarters of a second, so
// that such a queue on a busy machine does not fail an item, and a bus held
// for ever still fails it within a second.
constexpr uint32_t SharedBusWaitMs = 750;
constexpr uint32_t OcMailboxWaitMs = 3000;
constexpr uint32_t VariablesWaitMs = 1000;

enum class SharedLockTake : uint8_t {
  Taken,
  Abandoned,  // taken; its last holder ended while holding it
  Busy,       // another holder kept it through the whole wait
  Failed,     // the mutex could not be opened or waited on
};

// The mutex's name as other programs see it.
const char* SharedLockName(SharedLock lock);

// Waits at most `milliseconds` for the mutex. Taken and Abandoned hold it:
// the caller releases it with ReleaseSharedLock. On Busy or Failed a line
// naming the mutex is logged.
[[nodiscard]] SharedLockTake TakeSharedLock(SharedLock lock, uint32_t milliseconds);
void ReleaseSharedLock(SharedLock lock);

// A mutex held for one scope: released on every path out of it.
class ScopedSharedLock {
 public:
  ScopedSharedLock(SharedLock lock, uint32_t milliseconds) : lock_(lock) {
    const SharedLockTake taken = TakeSharedLock(lock, milliseconds);
    held_ = taken == SharedLockTake::Taken || taken == SharedLockTake::Abandoned;
  }
  ~ScopedSharedLock() {
    if (held_) ReleaseSharedLock(lock_);
  }
  ScopedSharedLock(const ScopedSharedLock&) = delete;
  ScopedSharedLock& operator=(const ScopedSharedLock&) = delete;
  bool Held() const { return held_; }

 private:
  SharedLock lock_;
  bool held_;
};

// Closes every handle and forgets it (the library itself keeps them); part
// of ItemLibraryReset (itemcore/library_state.h), before it zeroes them.
void SharedLocksForget();

#endif  // PLATFORM_SHARED_LOCKS_H
