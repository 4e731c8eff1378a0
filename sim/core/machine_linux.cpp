// The machine file on Linux: mmap, the open lock by an open-file record
// lock (which Wine's LockFileEx meets), the holder's process id.
#if !defined(_WIN32)
#include "sim/core/machine.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "sim/core/machine_host.h"

namespace boardsim {

using machine_host::HolderName;
using machine_host::OpenLockOffset;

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

uint32_t machine_host::HolderName() { return static_cast<uint32_t>(getpid()); }
bool machine_host::Alive(uint32_t holder) {
  // Only a Windows process without a Unix id names itself so, and none of
  // those shares a machine with a Linux process: a file from Windows.
  if (holder & MachineHolderWindows) return false;
  return kill(static_cast<pid_t>(holder), 0) == 0 || errno != ESRCH;
}
void machine_host::Pause(uint32_t round) {
  if (round < 16) {
    sched_yield();
    return;
  }
  const struct timespec wait = {0, 20000};
  nanosleep(&wait, nullptr);
}
uint64_t machine_host::MonotonicUs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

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

}  // namespace boardsim

#endif
