// The machine file and the cross-process part of the board lock (see
// machine.h). Linux maps the file with mmap, Windows with a file mapping.
// The lock is a word in the mapping taken with an atomic compare-exchange,
// so that a board access costs no system call; a waiter checks now and
// then whether the holder still lives and takes the lock over from a dead
// one. Native Linux processes and Wine processes take the same word: a
// Wine process names itself by its Unix process id, which every process
// on the machine can check. Creating or resizing the file is serialised by
// a lock on one byte far past the file's end, taken only while opening: a
// record lock on Linux, LockFileEx on Windows, which Wine turns into the
// same record lock, so that the two meet.
#include "sim/core/machine.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <fcntl.h>
#  include <sched.h>
#  include <signal.h>
#  include <sys/mman.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace boardsim {

namespace {
constexpr char Magic[8] = {'B', 'S', 'M', 'A', 'C', 'H', 'I', 'N'};

// The byte the open lock covers: 2^62, past any file (a lock needs no data).
constexpr uint64_t OpenLockOffset = 1ull << 62;

uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// This process's name in the lock word (MachineHolderWindows).
uint32_t HolderName();
}  // namespace

// After the file is mapped: whether the machine must be powered on afresh
// (not a whole machine file of this layout, or one never powered on). A
// valid machine's lock is taken first, since another process may be
// powering it on; a file of another layout is named on standard error.
bool Machine::TakeMapped(bool whole, const std::string& path) {
  MachineHeader& header = Header();
  const bool ours = whole && memcmp(header.magic, Magic, sizeof Magic) == 0;
  // Layout 2 lacks only the mutexes' table, in bytes it kept zero; layout
  // 3 differs only in its second lock word, which goes unused. Both are
  // taken as they are and marked as this layout, the hardware kept.
  const bool upgradable =
      ours && (header.version == MachineVersionBeforeMutexes || header.version == MachineVersionBeforeOneLock);
  const bool valid = ours && (header.version == MachineVersion || upgradable) && header.fileBytes == MachineFileBytes;
  if (valid) Enter();
  if (valid && header.version != MachineVersion) {
    if (header.version == MachineVersionBeforeMutexes)
      memset(Mutexes(), 0, MachineMutexCapacity * sizeof(MachineMutex));
    header.retiredLock = 0;
    header.version = MachineVersion;
  }
  if (ours && !valid && header.version != MachineVersion)
    fprintf(stderr, "boardsim: %s has layout version %u, this board uses %u: the machine is powered on afresh\n",
            path.c_str(), header.version, MachineVersion);
  return !valid || !header.powered;
}

Machine::~Machine() { Close(); }

void Machine::Initialise() {
  memset(base_, 0, MachineDataOffset);
  MachineHeader& header = Header();
  memcpy(header.magic, Magic, sizeof Magic);
  header.version = MachineVersion;
  header.headerBytes = sizeof(MachineHeader);
  header.fileBytes = MachineFileBytes;
}

void Machine::ResetHardware() {
  MachineHeader& header = Header();
  header.powered = 0;
  for (uint32_t i = 0; i < header.slotCount && i < MachineSlotCapacity; ++i) {
    MachineSlot& slot = Slots()[i];
    if (slot.holds == SlotStandby) continue;
    slot.holds = 0;
    memset(At(slot.offset), 0, slot.size);
  }
  for (uint32_t i = 0; i < header.msrCount && i < MachineMsrCapacity; ++i) {
    Msrs()[i].value = 0;
    Msrs()[i].present = 0;
  }
}

void* Machine::Slot(const std::string& name, uint32_t size, uint32_t version, bool standby, bool* fresh) {
  MachineHeader& header = Header();
  *fresh = false;
  if (name.size() >= sizeof(MachineSlot::name)) return nullptr;
  MachineSlot* found = nullptr;
  const uint32_t count = header.slotCount < MachineSlotCapacity ? header.slotCount : MachineSlotCapacity;
  for (uint32_t i = 0; i < count; ++i) {
    if (strncmp(Slots()[i].name, name.c_str(), sizeof(MachineSlot::name)) == 0) {
      found = &Slots()[i];
      break;
    }
  }
  const bool placed = found && found->size == size && found->version == version &&
                      found->offset >= MachineDataOffset && found->offset + size <= MachineFileBytes;
  if (!placed) {
    // New, or of another layout: a new place at reset values. The old place
    // stays unused until the file is made afresh.
    // Page-aligned for RAM that is mapped, like the host's pages.
    const uint64_t offset = AlignUp(MachineDataOffset + header.dataUsed, size >= 4096 ? 4096 : 64);
    if (offset + size > MachineFileBytes || (!found && count >= MachineSlotCapacity)) return nullptr;
    if (!found) {
      found = &Slots()[count];
      memset(found, 0, sizeof *found);
      memcpy(found->name, name.data(), name.size());
      header.slotCount = count + 1;
    }
    found->offset = offset;
    found->size = size;
    found->version = version;
    found->holds = 0;
    header.dataUsed = offset + size - MachineDataOffset;
  }
  if (!found->holds) {
    memset(At(found->offset), 0, size);
    found->holds = standby ? SlotStandby : SlotHolds;
    *fresh = true;
  }
  return At(found->offset);
}

MachineMsr* Machine::Msr(uint32_t index, bool create) {
  MachineHeader& header = Header();
  const uint32_t count = header.msrCount < MachineMsrCapacity ? header.msrCount : MachineMsrCapacity;
  for (uint32_t i = 0; i < count; ++i)
    if (Msrs()[i].index == index) return &Msrs()[i];
  if (!create || count >= MachineMsrCapacity) return nullptr;
  MachineMsr* entry = &Msrs()[count];
  entry->index = index;
  entry->present = 0;
  entry->value = 0;
  header.msrCount = count + 1;
  return entry;
}

namespace {
bool Alive(uint32_t pid);
void Pause(uint32_t round);
uint64_t MonotonicUs();
}  // namespace

uint32_t* Machine::LockWord() { return &Header().lockOwner; }

void Machine::Enter() {
  if (handle_ == -1 || !base_) return;
  uint32_t* word = LockWord();
  uint64_t checked = 0;
  for (uint32_t round = 0;; ++round) {
    uint32_t expected = 0;
    if (__atomic_compare_exchange_n(word, &expected, self_, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return;
    if (expected == self_) {
      // Our own name: a holder of this process that is gone (a fork's
      // parent state) cannot be; the word is ours.
      return;
    }
    // Every few milliseconds of waiting: is the holder still there?
    if (round % 64 == 63) {
      const uint64_t now = MonotonicUs();
      if (checked == 0) checked = now;
      if (now - checked >= 2000) {
        checked = now;
        if (!Alive(expected) &&
            __atomic_compare_exchange_n(word, &expected, self_, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
          // Its board operation stopped half way; the state is plain data
          // and stays as it left it, like hardware whose driver died.
          ++Header().recoveries;
          recovered_ = true;
          return;
        }
      }
    }
    Pause(round);
  }
}

void Machine::Leave() {
  if (handle_ == -1 || !base_) return;
  __atomic_store_n(LockWord(), 0u, __ATOMIC_RELEASE);
}

bool Machine::TakeRecovered() {
  const bool recovered = recovered_;
  recovered_ = false;
  return recovered;
}

#if defined(_WIN32)

namespace {
// Under Wine on a Linux host a PE process is a Linux process too: it learns
// its own Unix process id, and whether another one lives, from the kernel
// directly (Wine lets a system call of the PE code through on Linux).
bool UnderWineOnLinux() {
  static const bool wine = [] {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    FARPROC found = ntdll ? GetProcAddress(ntdll, "wine_get_host_version") : nullptr;
    if (!found) return false;
    typedef void (*HostVersion)(const char** sysname, const char** release);
    const HostVersion host = reinterpret_cast<HostVersion>(reinterpret_cast<void (*)()>(found));
    const char* sysname = nullptr;
    const char* release = nullptr;
    host(&sysname, &release);
    return sysname != nullptr && strcmp(sysname, "Linux") == 0;
  }();
  return wine;
}

// A Linux system call with two arguments; the result, or -errno.
long LinuxCall(long number, long first, long second) {
  long result;
#if defined(__x86_64__)
  __asm__ volatile("syscall" : "=a"(result) : "a"(number), "D"(first), "S"(second) : "rcx", "r11", "memory");
#else
  __asm__ volatile("int $0x80" : "=a"(result) : "a"(number), "b"(first), "c"(second) : "memory");
#endif
  return result;
}

#if defined(__x86_64__)
constexpr long LinuxGetpid = 39, LinuxKill = 62;
#else
constexpr long LinuxGetpid = 20, LinuxKill = 37;
#endif
constexpr long LinuxNoSuchProcess = -3;  // -ESRCH

uint32_t HolderName() {
  static const uint32_t name = [] {
    if (UnderWineOnLinux()) {
      const long pid = LinuxCall(LinuxGetpid, 0, 0);
      if (pid > 0 && static_cast<unsigned long>(pid) < MachineHolderWindows) return static_cast<uint32_t>(pid);
      fprintf(stderr, "boardsim: this Wine process cannot learn its Unix process id: native Linux processes on "
                      "the same machine are not kept out while it holds the machine's lock\n");
    }
    return MachineHolderWindows | (static_cast<uint32_t>(GetCurrentProcessId()) & ~MachineHolderWindows);
  }();
  return name;
}
}  // namespace

bool Machine::OpenPrivate() {
  Close();
  void* p = VirtualAlloc(nullptr, MachineFileBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!p) return false;
  base_ = static_cast<uint8_t*>(p);
  privateMemory_ = true;
  Initialise();
  return true;
}

void Machine::Unmap() {
  if (!base_) return;
  if (privateMemory_) {
    VirtualFree(base_, 0, MEM_RELEASE);
  } else {
    UnmapViewOfFile(base_);
  }
  base_ = nullptr;
  privateMemory_ = false;
}

void Machine::Close() {
  Unmap();
  if (mapping_ != -1) CloseHandle(reinterpret_cast<HANDLE>(mapping_));
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  mapping_ = handle_ = -1;
}

bool Machine::OpenFile(const std::string& path, bool* fresh, std::string* error) {
  Close();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = path + ": cannot open or create the machine file";
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  self_ = HolderName();
  OVERLAPPED where = {};
  where.OffsetHigh = static_cast<DWORD>(OpenLockOffset >> 32);
  // Under Wine this waits for a native Linux process's lock on the byte
  // as well. A failure (a file system without locks) opens unserialised.
  LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &where);
  LARGE_INTEGER size;
  const bool sized = GetFileSizeEx(file, &size) != 0;
  const bool whole = sized && static_cast<uint64_t>(size.QuadPart) == MachineFileBytes;
  HANDLE section = CreateFileMappingA(file, nullptr, PAGE_READWRITE, static_cast<DWORD>(MachineFileBytes >> 32),
                                      static_cast<DWORD>(MachineFileBytes), nullptr);
  void* view = section ? MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, MachineFileBytes) : nullptr;
  if (!view) {
    if (section) CloseHandle(section);
    LeaveUnlocked();
    Close();
    *error = path + ": cannot map the machine file";
    return false;
  }
  mapping_ = reinterpret_cast<intptr_t>(section);
  base_ = static_cast<uint8_t*>(view);
  *fresh = TakeMapped(whole, path);
  if (*fresh) {
    memset(base_, 0, MachineFileBytes);
    Initialise();
    Enter();
  }
  LeaveUnlocked();
  return true;  // with the machine's lock held
}

void Machine::LeaveUnlocked() {
  if (handle_ == -1) return;
  OVERLAPPED where = {};
  where.OffsetHigh = static_cast<DWORD>(OpenLockOffset >> 32);
  UnlockFileEx(reinterpret_cast<HANDLE>(handle_), 0, 1, 0, &where);
}

namespace {
bool Alive(uint32_t holder) {
  if (!(holder & MachineHolderWindows)) {
    // A Unix process id: on real Windows it came with a file from Linux,
    // and no such process runs here.
    if (!UnderWineOnLinux()) return false;
    return LinuxCall(LinuxKill, static_cast<long>(holder), 0) != LinuxNoSuchProcess;
  }
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, holder & ~MachineHolderWindows);
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}
void Pause(uint32_t round) { Sleep(round < 16 ? 0 : 1); }
uint64_t MonotonicUs() { return GetTickCount64() * 1000; }
}  // namespace

bool MapFlashFile(const std::string& path, size_t size, HostMemory* memory, std::string* error) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = path + ": cannot open for reading and writing";
    return false;
  }
  HANDLE section = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size), nullptr);
  CloseHandle(file);  // the section keeps the file open
  if (!section || !memory->AdoptFile(reinterpret_cast<intptr_t>(section), size)) {
    *error = path + ": cannot map";
    return false;
  }
  return true;
}

#else

bool Machine::OpenPrivate() {
  if (privateMemory_ && base_) {
    // Fresh zero pages again, without a new mapping.
    madvise(base_, MachineFileBytes, MADV_DONTNEED);
    Initialise();
    return true;
  }
  Close();
  void* p = mmap(nullptr, MachineFileBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  if (p == MAP_FAILED) return false;
  base_ = static_cast<uint8_t*>(p);
  privateMemory_ = true;
  Initialise();
  return true;
}

void Machine::Unmap() {
  if (base_) munmap(base_, MachineFileBytes);
  base_ = nullptr;
  privateMemory_ = false;
}

void Machine::Close() {
  Unmap();
  if (handle_ != -1) close(static_cast<int>(handle_));
  handle_ = -1;
}

bool Machine::OpenFile(const std::string& path, bool* fresh, std::string* error) {
  Close();
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = path + ": cannot open or create the machine file: " + strerror(errno);
    return false;
  }
  handle_ = fd;
  self_ = HolderName();
  // An open-file-description lock: one per open, like flock, but a record
  // lock, which is what Wine's LockFileEx takes for a Wine process.
  struct flock64 range = {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off64_t>(OpenLockOffset);
  range.l_len = 1;
  while (fcntl(fd, F_OFD_SETLKW, &range) != 0 && errno == EINTR) {
  }
  struct stat status;
  const bool whole = fstat(fd, &status) == 0 && static_cast<uint64_t>(status.st_size) == MachineFileBytes;
  if (!whole && ftruncate(fd, static_cast<off_t>(MachineFileBytes)) != 0) {
    *error = path + ": cannot size the machine file: " + strerror(errno);
    LeaveUnlocked();
    Close();
    return false;
  }
  // Every page gets its blocks before it is mapped: a page of a sparse file
  // that the disk cannot hold would end the process with SIGBUS at its
  // first write, long after the open said yes.
  if (!AllocateWhole(fd, path, error)) {
    LeaveUnlocked();
    Close();
    return false;
  }
  void* p = mmap(nullptr, MachineFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    *error = path + ": cannot map the machine file: " + strerror(errno);
    LeaveUnlocked();
    Close();
    return false;
  }
  base_ = static_cast<uint8_t*>(p);
  *fresh = TakeMapped(whole, path);
  if (*fresh) {
    // Zero pages again: the file's blocks are given back and taken anew
    // (cheaper than writing 4 MiB of zeros), before a page is touched.
    if (ftruncate(fd, 0) != 0) {
      memset(base_, 0, MachineFileBytes);
    } else if (ftruncate(fd, static_cast<off_t>(MachineFileBytes)) != 0 ?
                   (*error = path + ": cannot size the machine file: " + strerror(errno), true)
                   : !AllocateWhole(fd, path, error)) {
      // A valid machine's lock was taken by TakeMapped.
      if (__atomic_load_n(LockWord(), __ATOMIC_RELAXED) == self_) Leave();
      LeaveUnlocked();
      Close();
      return false;
    }
    Initialise();
    Enter();
  }
  LeaveUnlocked();
  return true;  // with the machine's lock held
}

bool Machine::AllocateWhole(intptr_t fd, const std::string& path, std::string* error) {
  const int failure = posix_fallocate(static_cast<int>(fd), 0, static_cast<off_t>(MachineFileBytes));
  if (failure == 0) return true;
  *error = path + ": cannot allocate the machine file's " + std::to_string(MachineFileBytes >> 20) +
           " MiB: " + strerror(failure);
  return false;
}

void Machine::LeaveUnlocked() {
  if (handle_ == -1) return;
  struct flock64 range = {};
  range.l_type = F_UNLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off64_t>(OpenLockOffset);
  range.l_len = 1;
  fcntl(static_cast<int>(handle_), F_OFD_SETLK, &range);
}

namespace {
uint32_t HolderName() { return static_cast<uint32_t>(getpid()); }
bool Alive(uint32_t holder) {
  // Only a Windows process without a Unix id names itself so, and none of
  // those shares a machine with a Linux process: a file from Windows.
  if (holder & MachineHolderWindows) return false;
  return kill(static_cast<pid_t>(holder), 0) == 0 || errno != ESRCH;
}
void Pause(uint32_t round) {
  if (round < 16) {
    sched_yield();
    return;
  }
  const struct timespec wait = {0, 20000};
  nanosleep(&wait, nullptr);
}
uint64_t MonotonicUs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}
}  // namespace

bool MapFlashFile(const std::string& path, size_t size, HostMemory* memory, std::string* error) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": cannot open for reading and writing: " + strerror(errno);
    return false;
  }
  if (!memory->AdoptFile(fd, size)) {
    *error = path + ": cannot map: " + strerror(errno);
    return false;
  }
  return true;
}

#endif

}  // namespace boardsim
