// The machine file on Windows: a file mapping, the open lock by LockFileEx,
// and the holder's name (its Unix process id under Wine on Linux).
#if defined(_WIN32)
#include "sim/core/machine.h"

#include <stdio.h>
#include <string.h>

#include <windows.h>

#include "sim/core/machine_host.h"

namespace boardsim {

using machine_host::HolderName;
using machine_host::OpenLockOffset;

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

}  // namespace

uint32_t machine_host::HolderName() {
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

bool machine_host::Alive(uint32_t holder) {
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
void machine_host::Pause(uint32_t round) { Sleep(round < 16 ? 0 : 1); }
uint64_t machine_host::MonotonicUs() { return GetTickCount64() * 1000; }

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

}  // namespace boardsim

#endif
