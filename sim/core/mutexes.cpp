// The named mutexes of the board's operating system, kept in the machine's
// table (machine.h) so that every process on the machine shares them. Each
// step runs under the board's lock; the kernel32 shim builds its waits from
// them. An owner is a thread, known by its process and thread ids and their
// start times (so that a reused id is not taken for the thread that died),
// or the board itself.
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>

#if defined(_WIN32)
#  include <windows.h>
// The system's OpenMutex macro would rename Board::OpenMutex in this file only.
#  undef OpenMutex
#else
#  include <sys/syscall.h>
#  include <unistd.h>
#endif

#include "sim/board.h"
#include "sim/core/board_impl.h"
#include "sim/core/machine.h"

namespace boardsim {

static_assert(Board::MutexOwner::Thread == MutexOwnerThread, "one numbering");
static_assert(Board::MutexNameCapacity == sizeof(MachineMutex::name), "one capacity");
static_assert(Board::MutexOwner::BoardItself == MutexOwnerBoard, "one numbering");

namespace {

#if defined(_WIN32)

uint64_t FileTimeValue(const FILETIME& time) {
  return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

uint64_t ThreadStart(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  return GetThreadTimes(thread, &created, &exited, &kernel, &user) ? FileTimeValue(created) : 0;
}

uint64_t ProcessStart(HANDLE process) {
  FILETIME created, exited, kernel, user;
  return GetProcessTimes(process, &created, &exited, &kernel, &user) ? FileTimeValue(created) : 0;
}

Board::MutexOwner Self() {
  Board::MutexOwner self;
  self.kind = Board::MutexOwner::Thread;
  self.process = static_cast<uint32_t>(GetCurrentProcessId());
  self.thread = static_cast<uint32_t>(GetCurrentThreadId());
  self.processStart = ProcessStart(GetCurrentProcess());
  self.threadStart = ThreadStart(GetCurrentThread());
  return self;
}

bool ThreadAlive(const MachineMutex& entry) {
  HANDLE thread = OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.ownerThread);
  if (!thread) return GetLastError() == ERROR_ACCESS_DENIED;
  const bool alive = WaitForSingleObject(thread, 0) == WAIT_TIMEOUT && ThreadStart(thread) == entry.ownerThreadStart;
  CloseHandle(thread);
  return alive;
}

bool ProcessAlive(uint32_t process, uint64_t start) {
  HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
  if (!handle) return GetLastError() == ERROR_ACCESS_DENIED;
  const bool alive = WaitForSingleObject(handle, 0) == WAIT_TIMEOUT && ProcessStart(handle) == start;
  CloseHandle(handle);
  return alive;
}

#else

// Field 22 of /proc/.../stat (the start time in clock ticks since boot);
// false when the task is gone or a zombie (it ended, its parent has not
// collected it yet).
bool TaskStart(const char* path, uint64_t* start) {
  FILE* file = fopen(path, "re");
  if (!file) return false;
  char text[1024];
  const size_t length = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  text[length] = 0;
  // The command name may hold blanks and parentheses: the fields start
  // after its last ')'.
  const char* at = strrchr(text, ')');
  if (!at) return false;
  ++at;
  char state = 0;
  unsigned long long value = 0;
  if (sscanf(at, " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu", &state,
             &value) != 2)
    return false;
  if (state == 'Z' || state == 'X') return false;
  *start = value;
  return true;
}

Board::MutexOwner Self() {
  // Per thread, for the process it is in (a fork is another process).
  thread_local Board::MutexOwner cached;
  const uint32_t process = static_cast<uint32_t>(getpid());
  if (cached.kind == 0 || cached.process != process) {
    cached.kind = Board::MutexOwner::Thread;
    cached.process = process;
    cached.thread = static_cast<uint32_t>(syscall(SYS_gettid));
    char path[64];
    snprintf(path, sizeof path, "/proc/%u/stat", cached.process);
    TaskStart(path, &cached.processStart);
    snprintf(path, sizeof path, "/proc/%u/task/%u/stat", cached.process, cached.thread);
    TaskStart(path, &cached.threadStart);
  }
  return cached;
}

bool ThreadAlive(const MachineMutex& entry) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%u/task/%u/stat", entry.ownerProcess, entry.ownerThread);
  uint64_t start = 0;
  return TaskStart(path, &start) && start == entry.ownerThreadStart;
}

bool ProcessAlive(uint32_t process, uint64_t start) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%u/stat", process);
  uint64_t now = 0;
  return TaskStart(path, &now) && now == start;
}

#endif

bool OwnerAlive(const MachineMutex& entry) {
  if (entry.ownerKind == MutexOwnerBoard) return true;  // the board's programs end only with it
  return entry.ownerKind == MutexOwnerThread && ThreadAlive(entry);
}

bool OwnedBy(const MachineMutex& entry, const Board::MutexOwner& owner) {
  if (entry.ownerKind != owner.kind || entry.ownerKind == MutexOwnerNone) return false;
  if (owner.kind == MutexOwnerBoard) return true;
  return entry.ownerProcess == owner.process && entry.ownerThread == owner.thread &&
         entry.ownerThreadStart == owner.threadStart;
}

void Own(MachineMutex& entry, const Board::MutexOwner& owner) {
  entry.ownerKind = owner.kind;
  entry.ownerProcess = owner.process;
  entry.ownerThread = owner.thread;
  entry.ownerProcessStart = owner.processStart;
  entry.ownerThreadStart = owner.threadStart;
  entry.recursion = 1;
  ++entry.acquisitions;
}

// A value no earlier entry of any machine had: old handles of a table made
// afresh (a new machine) never match a new entry.
uint32_t NewGeneration(const Board::MutexOwner& self) {
  static std::atomic<uint32_t> counter{0};
  const uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  uint32_t value = static_cast<uint32_t>(now ^ (now >> 32)) ^ (self.process * 0x9E3779B9u) ^ (++counter << 20);
  return value == 0 ? 1 : value;
}

// Openers that ended (a process killed with its handles open) no longer count.
void PruneOpeners(MachineMutex& entry) {
  for (MachineMutexOpener& opener : entry.openers) {
    if (opener.process != 0 && !ProcessAlive(opener.process, opener.processStart)) opener = MachineMutexOpener{};
  }
}

bool HasOpeners(const MachineMutex& entry) {
  for (const MachineMutexOpener& opener : entry.openers) {
    if (opener.process != 0) return true;
  }
  return false;
}

int32_t FindEntry(MachineMutex* table, const std::string& name) {
  for (uint32_t i = 0; i < MachineMutexCapacity; ++i) {
    if (table[i].name[0] != 0 && strncmp(table[i].name, name.c_str(), sizeof table[i].name) == 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}

MachineMutex* Entry(MachineMutex* table, Board::MutexRef mutex) {
  if (mutex.entry < 0 || mutex.entry >= static_cast<int32_t>(MachineMutexCapacity)) return nullptr;
  MachineMutex& entry = table[mutex.entry];
  return entry.name[0] != 0 && entry.generation == mutex.generation ? &entry : nullptr;
}

// A new entry for `name`, or -1 when the table is full.
int32_t CreateEntry(MachineMutex* table, const std::string& name, uint32_t worldAccess, const Board::MutexOwner& self) {
  for (uint32_t i = 0; i < MachineMutexCapacity; ++i) {
    MachineMutex& entry = table[i];
    if (entry.name[0] != 0) continue;
    memset(&entry, 0, sizeof entry);
    memcpy(entry.name, name.data(), name.size());
    entry.generation = NewGeneration(self);
    entry.worldAccess = worldAccess;
    return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace

Board::MutexOwner Board::CallingThread() { return Self(); }

Board::MutexOwner Board::BoardProgram() {
  MutexOwner owner;
  owner.kind = MutexOwner::BoardItself;
  return owner;
}

Board::MutexRef Board::OpenMutex(const std::string& name, bool create, uint32_t worldAccess, bool* existed) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->Advance(impl_->costs.mutexUs);
  *existed = false;
  MutexRef ref;
  if (name.empty() || name.size() >= sizeof(MachineMutex::name)) return ref;
  MachineMutex* table = impl_->store->machine().Mutexes();
  const MutexOwner self = Self();
  int32_t index = FindEntry(table, name);
  *existed = index >= 0;
  if (index < 0) {
    if (!create) return ref;
    index = CreateEntry(table, name, worldAccess, self);
    if (index < 0) {
      // Entries whose every opener ended make room.
      for (uint32_t i = 0; i < MachineMutexCapacity; ++i) {
        MachineMutex& entry = table[i];
        if (entry.name[0] == 0 || entry.pinned || entry.ownerKind == MutexOwnerBoard) continue;
        PruneOpeners(entry);
        if (!HasOpeners(entry) && (entry.ownerKind == MutexOwnerNone || !OwnerAlive(entry))) entry.name[0] = 0;
      }
      index = CreateEntry(table, name, worldAccess, self);
    }
    if (index < 0) return ref;
  }
  MachineMutex& entry = table[index];
  PruneOpeners(entry);
  MachineMutexOpener* mine = nullptr;
  MachineMutexOpener* free = nullptr;
  for (MachineMutexOpener& opener : entry.openers) {
    if (opener.process == self.process && opener.processStart == self.processStart) mine = &opener;
    if (opener.process == 0 && !free) free = &opener;
  }
  if (!mine && free) {
    mine = free;
    mine->process = self.process;
    mine->processStart = self.processStart;
    mine->handles = 0;
  }
  if (mine) {
    ++mine->handles;
  } else {
    entry.pinned = 1;  // more processes than the table tracks: kept until a new machine
  }
  ref.entry = index;
  ref.generation = entry.generation;
  return ref;
}

Board::MutexTake Board::TakeMutex(MutexRef mutex, const MutexOwner& owner, bool checkOwner) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->Advance(impl_->costs.mutexUs);
  MachineMutex* entry = Entry(impl_->store->machine().Mutexes(), mutex);
  if (!entry) return MutexTake::Invalid;
  if (entry->ownerKind == MutexOwnerNone) {
    Own(*entry, owner);
    return MutexTake::Taken;
  }
  if (OwnedBy(*entry, owner)) {
    ++entry->recursion;
    return MutexTake::Taken;
  }
  if (checkOwner && !OwnerAlive(*entry)) {
    Own(*entry, owner);
    ++entry->abandonments;
    return MutexTake::Abandoned;
  }
  return MutexTake::Owned;
}

void Board::MutexWaitTimedOut(MutexRef mutex) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  if (MachineMutex* entry = Entry(impl_->store->machine().Mutexes(), mutex)) ++entry->timeouts;
}

void Board::MutexWaitContended(MutexRef mutex) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  if (MachineMutex* entry = Entry(impl_->store->machine().Mutexes(), mutex)) ++entry->contended;
}

bool Board::ReleaseMutex(MutexRef mutex, const MutexOwner& owner) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->Advance(impl_->costs.mutexUs);
  MachineMutex* entry = Entry(impl_->store->machine().Mutexes(), mutex);
  if (!entry || !OwnedBy(*entry, owner)) return false;
  if (--entry->recursion == 0) entry->ownerKind = MutexOwnerNone;
  return true;
}

void Board::CloseMutex(MutexRef mutex) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->Advance(impl_->costs.mutexUs);
  MachineMutex* entry = Entry(impl_->store->machine().Mutexes(), mutex);
  if (!entry) return;
  const MutexOwner self = Self();
  for (MachineMutexOpener& opener : entry->openers) {
    if (opener.process != self.process || opener.processStart != self.processStart) continue;
    if (opener.handles > 0 && --opener.handles == 0) opener = MachineMutexOpener{};
  }
  PruneOpeners(*entry);
  if (entry->pinned || entry->ownerKind == MutexOwnerBoard || HasOpeners(*entry)) return;
  // A thread that still owns it keeps it (Windows keeps a mutex its owner
  // holds until the owner releases it or ends).
  if (entry->ownerKind == MutexOwnerThread && OwnerAlive(*entry)) return;
  entry->name[0] = 0;
}

Board::MutexTake Board::TakeMutexForBoard(const std::string& name) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  MachineMutex* table = impl_->store->machine().Mutexes();
  int32_t index = FindEntry(table, name);
  if (index < 0) index = CreateEntry(table, name, 0, BoardProgram());
  if (index < 0) return MutexTake::Invalid;
  table[index].pinned = 1;  // no handle keeps it: the board's own name stays
  MutexRef ref;
  ref.entry = index;
  ref.generation = table[index].generation;
  return TakeMutex(ref, BoardProgram(), true);
}

void Board::ReleaseMutexForBoard(const std::string& name) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  MachineMutex* table = impl_->store->machine().Mutexes();
  const int32_t index = FindEntry(table, name);
  if (index < 0 || table[index].ownerKind != MutexOwnerBoard) return;
  if (--table[index].recursion == 0) table[index].ownerKind = MutexOwnerNone;
}

uint32_t Board::MutexWorldAccess(MutexRef mutex) const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  MachineMutex* entry = Entry(impl_->store->machine().Mutexes(), mutex);
  return entry ? entry->worldAccess : 0;
}

bool Board::MutexHeldBy(const std::string& name, const MutexOwner& owner) const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  MachineMutex* table = impl_->store->machine().Mutexes();
  const int32_t index = FindEntry(table, name);
  return index >= 0 && OwnedBy(table[index], owner);
}

std::vector<Board::MutexInfo> Board::Mutexes() const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  std::vector<MutexInfo> found;
  const MachineMutex* table = impl_->store->machine().Mutexes();
  for (uint32_t i = 0; i < MachineMutexCapacity; ++i) {
    const MachineMutex& entry = table[i];
    if (entry.name[0] == 0) continue;
    MutexInfo info;
    info.name.assign(entry.name, strnlen(entry.name, sizeof entry.name));
    info.ownerKind = entry.ownerKind;
    info.ownerProcess = entry.ownerProcess;
    info.ownerThread = entry.ownerThread;
    info.recursion = entry.recursion;
    info.worldAccess = entry.worldAccess;
    info.acquisitions = entry.acquisitions;
    info.abandonments = entry.abandonments;
    info.contended = entry.contended;
    info.timeouts = entry.timeouts;
    found.push_back(info);
  }
  return found;
}

}  // namespace boardsim
