// The Linux kernel32 shim: the few kernel32 calls of the product libraries,
// answered by the virtual board's bus. OutputDebugStringA goes to the board's
// debug channel, GetTickCount and Sleep run on the board clock, and
// LoadLibraryA/GetProcAddress reach GetSystemFirmwareTable as the board's
// operating system offers it, and named mutexes live in the machine (the
// board's table), so that every process on it shares them as Windows
// processes share theirs. Every call costs board time.
#include <string.h>
#include <strings.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "seam/seam.h"
#include "sim/bus.h"

namespace {

// The one module this shim knows; any non-null value would do.
char Kernel32Module;

uint32_t SEAM_WINAPI ShimGetSystemFirmwareTable(uint32_t provider, uint32_t id, void* buffer,
                                                uint32_t size) {
  boardsim::Bus& bus = boardsim::CurrentBus();
  // Failing mode answers 0 for every request, as Wine does for 'ACPI'.
  return bus.FirmwareTable(provider, id, buffer, size);
}

// Windows' error codes the mutex calls leave for GetLastError.
constexpr uint32_t ErrorFileNotFound = 2;
constexpr uint32_t ErrorAccessDenied = 5;
constexpr uint32_t ErrorInvalidHandle = 6;
constexpr uint32_t ErrorInvalidParameter = 87;
constexpr uint32_t ErrorAlreadyExists = 183;
constexpr uint32_t ErrorNotOwner = 288;
constexpr uint32_t ErrorTooManyHandles = 4;

thread_local uint32_t LastError = 0;

// A mutex without a name: private to the process, so it lives here rather
// than in the machine.
struct LocalMutex {
  std::mutex guard;
  std::condition_variable released;
  std::thread::id owner;
  uint32_t recursion = 0;
};

// Mutexes without a name, kept for the life of the process (another thread
// may be inside a wait on one when its handle is closed).
constexpr uint32_t LocalMutexCapacity = 4096;
LocalMutex LocalMutexes[LocalMutexCapacity];
uint32_t LocalMutexesUsed = 0;

// The process's handles: a named mutex's entry in the machine, or a local
// one. Handle values are small numbers, never null.
struct HandleEntry {
  bool used = false;
  boardsim::MutexRef named;
  LocalMutex* local = nullptr;
};
constexpr uint32_t HandleCapacity = 1024;
constexpr uintptr_t HandleBase = 0x1000;
std::mutex HandlesGuard;
HandleEntry Handles[HandleCapacity];

SeamHandle NewHandle(const HandleEntry& entry) {
  std::lock_guard<std::mutex> hold(HandlesGuard);
  for (uint32_t i = 0; i < HandleCapacity; ++i) {
    if (Handles[i].used) continue;
    Handles[i] = entry;
    Handles[i].used = true;
    return reinterpret_cast<SeamHandle>(HandleBase + i * 4);
  }
  return nullptr;
}

bool FindHandle(SeamHandle handle, HandleEntry* entry) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value < HandleBase || (value - HandleBase) % 4 != 0 || (value - HandleBase) / 4 >= HandleCapacity) return false;
  std::lock_guard<std::mutex> hold(HandlesGuard);
  const HandleEntry& found = Handles[(value - HandleBase) / 4];
  if (!found.used) return false;
  *entry = found;
  return true;
}

// The rights a security descriptor's DACL grants everyone (all of them for
// no descriptor or a null DACL, as Windows gives). Our descriptors are the
// absolute ones of seam.h; the ACL is InitializeAcl's buffer below.
struct ShimAcl {
  uint32_t magic;
  uint32_t everyone;
};
constexpr uint32_t ShimAclMagic = 0x4C434153;  // "SACL"

uint32_t WorldAccess(const SeamSecurityAttributes* attributes) {
  if (!attributes || !attributes->securityDescriptor) return 0;  // the creator's default: the board's one user
  const SeamSecurityDescriptor* descriptor = static_cast<const SeamSecurityDescriptor*>(attributes->securityDescriptor);
  const ShimAcl* acl = reinterpret_cast<const ShimAcl*>(descriptor->words[4]);
  if (!acl) return SeamMutexAllAccess;  // a null DACL
  return acl->magic == ShimAclMagic ? acl->everyone : 0;
}

uint32_t WaitLocal(LocalMutex& mutex, uint32_t milliseconds) {
  std::unique_lock<std::mutex> hold(mutex.guard);
  const std::thread::id self = std::this_thread::get_id();
  auto free = [&] { return mutex.recursion == 0 || mutex.owner == self; };
  if (milliseconds == 0xFFFFFFFFu) {
    mutex.released.wait(hold, free);
  } else if (!mutex.released.wait_for(hold, std::chrono::milliseconds(milliseconds), free)) {
    return SeamWaitTimeout;
  }
  mutex.owner = self;
  ++mutex.recursion;
  return SeamWaitObject0;
}

// A wait on a named mutex: one try at once, then tries a little apart
// while the board's time passes as real time does (a program the board
// models may hold it for board time), the owner looked at now and then
// (a thread that ended leaves it abandoned). Gives up after `milliseconds`
// of real time: the holder may be another process that runs slowly.
// (Board time moves on as real time does while nothing else moves it, so
// that a holder that is the board's own program lets go.)
uint32_t WaitNamed(boardsim::MutexRef mutex, uint32_t milliseconds) {
  using Clock = std::chrono::steady_clock;
  boardsim::Bus& bus = boardsim::CurrentBus();
  const boardsim::MutexOwner self = bus.CallingThread();
  const Clock::time_point start = Clock::now();
  const uint64_t boardStartUs = bus.NowUs();
  for (uint32_t round = 0;; ++round) {
    // The owner is looked for (in /proc) only now and then: it costs.
    const bool checkOwner = round % 8 == 1;
    switch (bus.TakeMutex(mutex, self, checkOwner)) {
      case boardsim::MutexTake::Taken:
        return SeamWaitObject0;
      case boardsim::MutexTake::Abandoned:
        return SeamWaitAbandoned;
      case boardsim::MutexTake::Invalid:
        LastError = ErrorInvalidHandle;
        return SeamWaitFailed;
      case boardsim::MutexTake::Owned:
        break;
    }
    if (round == 0) bus.MutexWaitContended(mutex);
    const Clock::time_point now = Clock::now();
    if (milliseconds != 0xFFFFFFFFu &&
        now - start >= std::chrono::milliseconds(milliseconds)) {
      // A last look at the owner before giving up.
      if (round % 8 != 1) {
        const boardsim::MutexTake last = bus.TakeMutex(mutex, self, true);
        if (last == boardsim::MutexTake::Taken) return SeamWaitObject0;
        if (last == boardsim::MutexTake::Abandoned) return SeamWaitAbandoned;
      }
      bus.MutexWaitTimedOut(mutex);
      return SeamWaitTimeout;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(round < 16 ? 20 : 200));
    // Board time keeps up with the real time of the wait, no faster: many
    // waiters at once do not make it run ahead.
    const uint64_t passedUs = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
    const uint64_t nowUs = bus.NowUs();
    if (nowUs < boardStartUs + passedUs) bus.AdvanceUs(boardStartUs + passedUs - nowUs);
  }
}

}  // namespace

extern "C" {

KERNEL32_API void SEAM_WINAPI OutputDebugStringA(const char* text) {
  boardsim::CurrentBus().DebugString(text);
}

KERNEL32_API uint32_t SEAM_WINAPI GetTickCount(void) {
  return boardsim::CurrentBus().TickCount();
}

KERNEL32_API void SEAM_WINAPI Sleep(uint32_t milliseconds) {
  boardsim::CurrentBus().SleepMs(milliseconds);
  // Let other threads of the process run, as a real sleep would.
  std::this_thread::yield();
}

KERNEL32_API SeamModule SEAM_WINAPI LoadLibraryA(const char* name) {
  boardsim::CurrentBus().LibraryLookup();
  if (name && strcasecmp(name, "kernel32.dll") == 0) return &Kernel32Module;
  return nullptr;
}

KERNEL32_API SeamProc SEAM_WINAPI GetProcAddress(SeamModule module, const char* name) {
  boardsim::Bus& bus = boardsim::CurrentBus();
  bus.LibraryLookup();
  if (module != &Kernel32Module || !name) return nullptr;
  if (strcmp(name, "GetSystemFirmwareTable") == 0 && bus.HasFirmwareTables())
    return reinterpret_cast<SeamProc>(&ShimGetSystemFirmwareTable);
  return nullptr;
}

KERNEL32_API SeamHandle SEAM_WINAPI CreateMutexA(SeamSecurityAttributes* attributes, int32_t initialOwner,
                                                 const char* name) {
  LastError = 0;
  HandleEntry entry;
  if (!name) {
    {
      std::lock_guard<std::mutex> hold(HandlesGuard);
      if (LocalMutexesUsed < LocalMutexCapacity) entry.local = &LocalMutexes[LocalMutexesUsed++];
    }
    if (!entry.local) {
      LastError = ErrorTooManyHandles;
      return nullptr;
    }
    if (initialOwner) {
      std::lock_guard<std::mutex> hold(entry.local->guard);
      entry.local->owner = std::this_thread::get_id();
      entry.local->recursion = 1;
    }
    SeamHandle handle = NewHandle(entry);
    if (!handle) LastError = ErrorTooManyHandles;
    return handle;
  }
  boardsim::Bus& bus = boardsim::CurrentBus();
  bool existed = false;
  entry.named = bus.OpenMutex(name, true, WorldAccess(attributes), &existed);
  if (!entry.named.valid()) {
    LastError = *name == 0 || strlen(name) >= boardsim::MutexNameCapacity ? ErrorInvalidParameter
                                                                                 : ErrorTooManyHandles;
    return nullptr;
  }
  SeamHandle handle = NewHandle(entry);
  if (!handle) {
    bus.CloseMutex(entry.named);
    LastError = ErrorTooManyHandles;
    return nullptr;
  }
  // An existing mutex is opened as it is: the initial owner is ignored.
  if (!existed && initialOwner) WaitNamed(entry.named, 0);
  LastError = existed ? ErrorAlreadyExists : 0;
  return handle;
}

KERNEL32_API SeamHandle SEAM_WINAPI OpenMutexA(uint32_t access, int32_t, const char* name) {
  LastError = 0;
  if (!name || *name == 0) {
    LastError = ErrorInvalidParameter;
    return nullptr;
  }
  boardsim::Bus& bus = boardsim::CurrentBus();
  bool existed = false;
  HandleEntry entry;
  entry.named = bus.OpenMutex(name, false, 0, &existed);
  if (!entry.named.valid()) {
    LastError = ErrorFileNotFound;
    return nullptr;
  }
  // Every process of the board runs as one user; only what the DACL grants
  // everyone is checked, for a mutex made with one.
  const uint32_t granted = bus.MutexWorldAccess(entry.named);
  if (granted != 0 && (access & ~granted) != 0) {
    bus.CloseMutex(entry.named);
    LastError = ErrorAccessDenied;
    return nullptr;
  }
  SeamHandle handle = NewHandle(entry);
  if (!handle) {
    bus.CloseMutex(entry.named);
    LastError = ErrorTooManyHandles;
  }
  return handle;
}

KERNEL32_API uint32_t SEAM_WINAPI WaitForSingleObject(SeamHandle handle, uint32_t milliseconds) {
  HandleEntry entry;
  if (!FindHandle(handle, &entry)) {
    LastError = ErrorInvalidHandle;
    return SeamWaitFailed;
  }
  if (entry.local) return WaitLocal(*entry.local, milliseconds);
  return WaitNamed(entry.named, milliseconds);
}

KERNEL32_API int32_t SEAM_WINAPI ReleaseMutex(SeamHandle mutex) {
  HandleEntry entry;
  if (!FindHandle(mutex, &entry)) {
    LastError = ErrorInvalidHandle;
    return 0;
  }
  if (entry.local) {
    std::lock_guard<std::mutex> hold(entry.local->guard);
    if (entry.local->recursion == 0 || entry.local->owner != std::this_thread::get_id()) {
      LastError = ErrorNotOwner;
      return 0;
    }
    if (--entry.local->recursion == 0) entry.local->released.notify_all();
    return 1;
  }
  boardsim::Bus& bus = boardsim::CurrentBus();
  if (!bus.ReleaseMutex(entry.named, bus.CallingThread())) {
    LastError = ErrorNotOwner;
    return 0;
  }
  return 1;
}

KERNEL32_API int32_t SEAM_WINAPI CloseHandle(SeamHandle handle) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  HandleEntry entry;
  if (!FindHandle(handle, &entry)) {
    LastError = ErrorInvalidHandle;
    return 0;
  }
  {
    std::lock_guard<std::mutex> hold(HandlesGuard);
    Handles[(value - HandleBase) / 4] = HandleEntry{};
  }
  // A local mutex is kept: another thread may still be inside a wait on it.
  if (!entry.local) boardsim::CurrentBus().CloseMutex(entry.named);
  return 1;
}

KERNEL32_API uint32_t SEAM_WINAPI GetLastError(void) { return LastError; }

KERNEL32_API int32_t SEAM_WINAPI InitializeSecurityDescriptor(SeamSecurityDescriptor* descriptor, uint32_t revision) {
  if (!descriptor || revision != SeamSecurityDescriptorRevision) {
    LastError = ErrorInvalidParameter;
    return 0;
  }
  memset(descriptor, 0, sizeof *descriptor);
  descriptor->words[0] = revision;
  return 1;
}

KERNEL32_API int32_t SEAM_WINAPI SetSecurityDescriptorDacl(SeamSecurityDescriptor* descriptor, int32_t present,
                                                          void* acl, int32_t) {
  if (!descriptor || descriptor->words[0] != SeamSecurityDescriptorRevision) {
    LastError = ErrorInvalidParameter;
    return 0;
  }
  descriptor->words[4] = present ? reinterpret_cast<uintptr_t>(acl) : 0;
  return 1;
}

KERNEL32_API int32_t SEAM_WINAPI InitializeAcl(void* acl, uint32_t length, uint32_t revision) {
  if (!acl || length < sizeof(ShimAcl) || revision != SeamAclRevision) {
    LastError = ErrorInvalidParameter;
    return 0;
  }
  ShimAcl* shim = static_cast<ShimAcl*>(acl);
  shim->magic = ShimAclMagic;
  shim->everyone = 0;
  return 1;
}

// Only the world SID (S-1-1-0) means anything on the board: its processes
// run as one user.
KERNEL32_API int32_t SEAM_WINAPI AddAccessAllowedAce(void* acl, uint32_t revision, uint32_t mask, void* sid) {
  ShimAcl* shim = static_cast<ShimAcl*>(acl);
  const uint8_t world[12] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  if (!shim || shim->magic != ShimAclMagic || revision != SeamAclRevision || !sid) {
    LastError = ErrorInvalidParameter;
    return 0;
  }
  if (memcmp(sid, world, sizeof world) == 0) shim->everyone |= mask;
  return 1;
}

KERNEL32_API void SeamBoardCpuid(uint32_t leaf, uint32_t subleaf, uint32_t* registers) {
  boardsim::CurrentBus().Cpuid(leaf, subleaf, registers);
}

}  // extern "C"
