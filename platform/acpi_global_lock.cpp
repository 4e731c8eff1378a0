// The FACS global lock shared with the firmware, and the PM1 event block
// its release signal goes through. Apart from the table discovery because
// only the item library takes the lock: the update library, which shares
// the discovery, then imports none of the port and sleep calls used here.
//
// The library's own holders of the lock (its threads and its processes)
// take it one at a time under the GlobalLockHolder mutex, and hold
// GlobalLockWordHeld while the FACS word is theirs: a process that dies
// holding the lock leaves both abandoned, and the next holder then knows
// that the owned word it finds is the dead one's and releases it.
#include <string.h>

#include "debuglog/debug_log.h"
#include "itemcore/library_state.h"
#include "platform/acpi.h"
#include "platform/hwac.h"
#include "platform/shared_locks.h"
#include "seam/seam.h"

namespace {

constexpr uint32_t FadtBufferSize = sizeof ItemLibrary.globalLock.fadt;

uint32_t FacsAddress() {
  AcpiGlobalLockState& lock = ItemLibrary.globalLock;
  if (lock.facsAddress == 0) {
    if (!AcpiGetTable(AcpiSignatureFacp, lock.fadt, FadtBufferSize)) return 0;
    lock.facsAddress = AcpiFadtFacsAddress(lock.fadt, FadtBufferSize);
  }
  return lock.facsAddress;
}

// The global lock word of a mapped FACS, for the locked operations on it,
// or null when it is not 4-byte aligned. The ACPI specification places the
// FACS on a 64-byte boundary, but its address comes from the firmware's
// FADT: a misplaced one is no lock this library can take (the firmware,
// which must use the same word, cannot take it atomically either).
uint32_t* GlobalLockWord(const PhysicalMapping& facs) {
  static_assert(offsetof(AcpiFacs, globalLock) % 4 == 0, "lock word on a 4-byte boundary");
  uint8_t* word = facs.Bytes() + offsetof(AcpiFacs, globalLock);
  if (reinterpret_cast<uintptr_t>(word) % alignof(uint32_t) != 0) return nullptr;
  return reinterpret_cast<uint32_t*>(__builtin_assume_aligned(word, 4));
}

}  // namespace

uint16_t GetPm1aEventBlock() {
  AcpiGlobalLockState& lock = ItemLibrary.globalLock;
  if (lock.pm1aEventBlock == 0 && AcpiGetTable(AcpiSignatureFacp, lock.fadt, FadtBufferSize)) {
    uint32_t block;
    memcpy(&block, lock.fadt + offsetof(AcpiFadt, pm1aEventBlock), 4);
    lock.pm1aEventBlock = static_cast<uint16_t>(block);
  }
  return lock.pm1aEventBlock;
}

uint32_t WaitGlobalLockEnabled(uint32_t attempts) {
  const uint16_t port = GetPm1aEventBlock();
  if (port == 0) return 0;
  for (uint32_t used = 0; (PortRead32(port) & Pm1GlobalLockEnableDword) == 0; ++used) {
    if (attempts != 0 && used == attempts) return 0;
    Sleep(1);
  }
  return 1;
}

namespace {

// Clears the owned and pending bits; signals the firmware when it was
// waiting (the pending bit was set).
void ReleaseFacsWord(uint32_t* word) {
  uint32_t seen = __atomic_load_n(word, __ATOMIC_SEQ_CST);
  for (;;) {
    const uint32_t current =
        __sync_val_compare_and_swap(word, seen, seen & ~(GlobalLockOwned | GlobalLockPending));
    if (current == seen) break;
    seen = current;
  }
  if ((seen & GlobalLockPending) == 0) return;

  const uint16_t port = GetPm1aEventBlock();
  if (port == 0) return;
  const uint16_t enable = port + Pm1EnableOffset;
  const uint16_t status = port + Pm1StatusOffset;
  const uint16_t release = port + Pm1ReleaseOffset;
  PortWrite8(enable, PortRead8(enable) | Pm1GlobalLockBit);
  PortWrite8(status, PortRead8(status) | Pm1GlobalLockBit);
  PortWrite8(release, PortRead8(release) | Pm1ReleaseBit);
}

// The FACS word through a fresh mapping: `release` clears it (with the
// signal), else it is only looked at. False when it cannot be reached.
bool WithFacsWord(bool release, uint32_t* seen) {
  const uint32_t facs = FacsAddress();
  if (facs == 0) return false;
  PhysicalMapping mapping(facs, sizeof(AcpiFacs));
  if (!mapping.Mapped()) return false;
  uint32_t* word = GlobalLockWord(mapping);
  if (word == nullptr) return false;
  *seen = __atomic_load_n(word, __ATOMIC_SEQ_CST);
  if (release) ReleaseFacsWord(word);
  return true;
}

// The holder before us ended without releasing: when it had the FACS word
// (GlobalLockOwned abandoned too), the word is released for it.
void RecoverDeadHolder() {
  const SharedLockTake owned = TakeSharedLock(SharedLock::GlobalLockWordHeld, 0);
  if (owned == SharedLockTake::Abandoned) {
    uint32_t seen = 0;
    if (WithFacsWord(true, &seen) && (seen & GlobalLockOwned) != 0) {
      DebugLog("ACPI global lock left owned (0x%x) by a holder that ended: released\n", seen);
    }
  }
  if (owned == SharedLockTake::Taken || owned == SharedLockTake::Abandoned) ReleaseSharedLock(SharedLock::GlobalLockWordHeld);
}

// The FACS lock itself, taken by the library's one holder of the moment.
uint32_t AcquireFacsLock(uint32_t attempts) {
  if (!WaitGlobalLockEnabled(10000)) return 0;
  const uint32_t facs = FacsAddress();
  if (facs == 0) return 0;
  PhysicalMapping mapping(facs, sizeof(AcpiFacs));
  if (!mapping.Mapped()) return 0;
  uint32_t* word = GlobalLockWord(mapping);
  if (word == nullptr) return 0;

  uint32_t seen = __atomic_load_n(word, __ATOMIC_SEQ_CST);
  for (uint32_t used = 1;; ++used) {
    // Owned by someone else: mark ourselves pending so the owner signals us.
    const uint32_t wanted = (seen & GlobalLockOwned) ? GlobalLockOwned | GlobalLockPending
                                                     : GlobalLockOwned;
    const uint32_t current = __sync_val_compare_and_swap(word, seen, wanted);
    if (current == seen && (seen & GlobalLockOwned) == 0) return 1;
    if (attempts != 0 && used >= attempts) return 0;
    Sleep(1);
    seen = current;
  }
}

}  // namespace

uint32_t AcquireGlobalLock(uint32_t attempts) {
  // Another holder of ours may keep the lock for as long as its own
  // attempts last and its sequence after them.
  const uint32_t waitMs = attempts == 0 || attempts > 60000 ? 120000 : 2 * attempts + 1000;
  const SharedLockTake holder = TakeSharedLock(SharedLock::GlobalLockHolder, waitMs);
  if (holder != SharedLockTake::Taken && holder != SharedLockTake::Abandoned) return 0;
  if (holder == SharedLockTake::Abandoned) RecoverDeadHolder();
  if (!AcquireFacsLock(attempts)) {
    ReleaseSharedLock(SharedLock::GlobalLockHolder);
    return 0;
  }
  // Free at once: only the holder takes it (a dead holder's was recovered above).
  static_cast<void>(TakeSharedLock(SharedLock::GlobalLockWordHeld, 0));
  return 1;
}

void ReleaseGlobalLock() {
  // The word first: a holder that ends between the two leaves the mutex
  // abandoned over a word that is free (or the firmware's), and the next
  // holder releases only a word that it finds owned.
  uint32_t seen = 0;
  WithFacsWord(true, &seen);
  ReleaseSharedLock(SharedLock::GlobalLockWordHeld);
  ReleaseSharedLock(SharedLock::GlobalLockHolder);
}

