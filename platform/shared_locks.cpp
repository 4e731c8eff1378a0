// The named mutexes of platform/shared_locks.h: opened once per process
// and kept, taken with bounded waits.
#include "platform/shared_locks.h"

#include "debuglog/debug_log.h"
#include "itemcore/library_state.h"
#include "seam/seam.h"

namespace {

struct LockRow {
  const char* name;
  const char* what;  // in the line logged when a wait fails
  // What the DACL grants everyone: the buses' mutexes are also made and
  // opened by other programs with CreateMutexA, which asks for every right;
  // the library's own need only waiting and releasing.
  uint32_t worldAccess;
};

constexpr uint32_t WaitAndRelease = SeamSynchronize | SeamMutexModifyState;

const LockRow Locks[static_cast<uint32_t>(SharedLock::Count)] = {
    {"Global\\Access_ISABUS.HTP.Method", "the Super I/O", SeamMutexAllAccess},
    {"Global\\Access_SMBUS.HTP.Method", "the SMBus", SeamMutexAllAccess},
    {"Global\\Access_BoardTune.AcpiGlobalLock", "the ACPI global lock", WaitAndRelease},
    {"Global\\Access_BoardTune.AcpiGlobalLockOwned", "the ACPI global lock", WaitAndRelease},
    {"Global\\Access_BoardTune.OcMailbox", "the overclocking mailbox", WaitAndRelease},
    {"Global\\Access_BoardTune.Variables", "the variable channel", WaitAndRelease},
};

// The world SID, S-1-1-0: revision 1, one sub-authority, authority 1, 0.
alignas(4) const uint8_t WorldSid[12] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
// An ACL header and one access-allowed entry for the world SID fit here.
constexpr uint32_t AclBytes = 64;

SeamHandle Make(const LockRow& row) {
  alignas(4) uint8_t acl[AclBytes];
  SeamSecurityDescriptor descriptor;
  if (!InitializeSecurityDescriptor(&descriptor, SeamSecurityDescriptorRevision) ||
      !InitializeAcl(acl, AclBytes, SeamAclRevision) ||
      !AddAccessAllowedAce(acl, SeamAclRevision, row.worldAccess, const_cast<uint8_t*>(WorldSid)) ||
      !SetSecurityDescriptorDacl(&descriptor, 1, acl, 0)) {
    return nullptr;
  }
  SeamSecurityAttributes attributes;
  attributes.length = sizeof attributes;
  attributes.securityDescriptor = &descriptor;
  attributes.inheritHandle = 0;
  return CreateMutexA(&attributes, 0, row.name);
}

// The process's handle, opened or made on first use. Two threads may race
// to it: one handle is kept, the other closed.
SeamHandle Handle(SharedLock lock) {
  SeamHandle* slot = &ItemLibrary.sharedLocks[static_cast<uint32_t>(lock)];
  SeamHandle handle = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  if (handle) return handle;
  const LockRow& row = Locks[static_cast<uint32_t>(lock)];
  handle = OpenMutexA(WaitAndRelease, 0, row.name);
  if (!handle) handle = Make(row);
  // Made meanwhile by a program whose DACL refuses us every right: opened
  // with the two rights a wait needs.
  if (!handle) handle = OpenMutexA(WaitAndRelease, 0, row.name);
  if (!handle) return nullptr;
  SeamHandle expected = nullptr;
  if (!__atomic_compare_exchange_n(slot, &expected, handle, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    CloseHandle(handle);
    return expected;
  }
  return handle;
}

void Forget(SharedLock lock) {
  SeamHandle* slot = &ItemLibrary.sharedLocks[static_cast<uint32_t>(lock)];
  SeamHandle handle = __atomic_exchange_n(slot, nullptr, __ATOMIC_ACQ_REL);
  if (handle) CloseHandle(handle);
}

}  // namespace

const char* SharedLockName(SharedLock lock) { return Locks[static_cast<uint32_t>(lock)].name; }

SharedLockTake TakeSharedLock(SharedLock lock, uint32_t milliseconds) {
  const LockRow& row = Locks[static_cast<uint32_t>(lock)];
  for (int attempt = 0; attempt < 2; ++attempt) {
    SeamHandle handle = Handle(lock);
    if (!handle) break;
    const uint32_t result = WaitForSingleObject(handle, milliseconds);
    if (result == SeamWaitObject0) return SharedLockTake::Taken;
    if (result == SeamWaitAbandoned) return SharedLockTake::Abandoned;
    if (result == SeamWaitTimeout) {
      DebugLog("%s is held by another program (wait for %s failed)\n", row.what, row.name);
      return SharedLockTake::Busy;
    }
    // A handle the system no longer knows: opened afresh once.
    Forget(lock);
  }
  DebugLog("%s cannot be shared: open or wait on %s failed\n", row.what, row.name);
  return SharedLockTake::Failed;
}

void ReleaseSharedLock(SharedLock lock) {
  SeamHandle handle = __atomic_load_n(&ItemLibrary.sharedLocks[static_cast<uint32_t>(lock)], __ATOMIC_ACQUIRE);
  if (handle) ReleaseMutex(handle);
}

void SharedLocksForget() {
  for (uint32_t i = 0; i < static_cast<uint32_t>(SharedLock::Count); ++i) Forget(static_cast<SharedLock>(i));
}
