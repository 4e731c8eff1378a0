// Host OS memory for the board's regions: mmap on Linux, VirtualAlloc and
// section views on Windows.
#include "sim/core/host_memory.h"

#include <errno.h>
#include <string.h>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <sys/mman.h>
#  include <unistd.h>
#endif

namespace boardsim {

size_t HostPageSize() { return 4096; }

namespace {
size_t RoundUp(size_t bytes) {
  size_t page = HostPageSize();
  return bytes == 0 ? page : (bytes + page - 1) / page * page;
}
}  // namespace

#if defined(_WIN32)

// Unlocking pages that are not locked takes them out of the working set;
// the section keeps their contents.
void HostMemory::DropResident() {
  if (!readOnlyView) return;
  VirtualUnlock(writable, size);
  VirtualUnlock(readable, size);
}

bool HostMemory::Create(size_t bytes, bool withReadOnlyView) {
  size = RoundUp(bytes);
  readOnlyView = withReadOnlyView;
  if (!withReadOnlyView) {
    void* p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p) return false;
    writable = readable = static_cast<uint8_t*>(p);
    return true;
  }
  unsigned long long s = size;
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                      static_cast<DWORD>(s >> 32), static_cast<DWORD>(s), nullptr);
  if (!section) return false;
  return AdoptFile(reinterpret_cast<intptr_t>(section), size);
}

bool HostMemory::AdoptFile(intptr_t file, size_t bytes) {
  HANDLE section = reinterpret_cast<HANDLE>(file);
  size = bytes;
  readOnlyView = true;
  void* w = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, size);
  void* r = MapViewOfFile(section, FILE_MAP_READ, 0, 0, size);
  if (!w || !r) {
    if (w) UnmapViewOfFile(w);
    if (r) UnmapViewOfFile(r);
    CloseHandle(section);
    return false;
  }
  os = file;
  writable = static_cast<uint8_t*>(w);
  readable = static_cast<uint8_t*>(r);
  return true;
}

void HostMemory::Zero() {
  if (!writable) return;
  if (!readOnlyView) {
    // Decommitting and committing again gives fresh zero pages.
    VirtualFree(writable, size, MEM_DECOMMIT);
    VirtualAlloc(writable, size, MEM_COMMIT, PAGE_READWRITE);
  } else {
    memset(writable, 0, size);
  }
}

void HostMemory::Release() {
  if (!writable) return;
  if (!readOnlyView) {
    VirtualFree(writable, 0, MEM_RELEASE);
  } else {
    UnmapViewOfFile(writable);
    UnmapViewOfFile(readable);
    CloseHandle(reinterpret_cast<HANDLE>(os));
  }
  writable = readable = nullptr;
  os = -1;
}

#else

// On a shared file mapping the kernel keeps a written page's contents in
// the file's cache (marked for writing back) when the mapping lets go.
void HostMemory::DropResident() {
  if (!readOnlyView) return;
  madvise(writable, size, MADV_DONTNEED);
  madvise(readable, size, MADV_DONTNEED);
}

bool HostMemory::Create(size_t bytes, bool withReadOnlyView) {
  size = RoundUp(bytes);
  readOnlyView = withReadOnlyView;
  if (!withReadOnlyView) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    writable = readable = static_cast<uint8_t*>(p);
    return true;
  }
  int fd = memfd_create("boardsim-rom", MFD_CLOEXEC);
  if (fd < 0) return false;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return false;
  }
  return AdoptFile(fd, size);
}

bool HostMemory::AdoptFile(intptr_t file, size_t bytes) {
  const int fd = static_cast<int>(file);
  size = bytes;
  readOnlyView = true;
  void* w = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  void* r = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (w == MAP_FAILED || r == MAP_FAILED) {
    const int failure = errno;  // the caller reports why the map failed
    if (w != MAP_FAILED) munmap(w, size);
    if (r != MAP_FAILED) munmap(r, size);
    close(fd);
    errno = failure;
    return false;
  }
  os = file;
  writable = static_cast<uint8_t*>(w);
  readable = static_cast<uint8_t*>(r);
  return true;
}

void HostMemory::Zero() {
  if (!writable) return;
  if (!readOnlyView) {
    // Private anonymous pages read as zero again after MADV_DONTNEED.
    madvise(writable, size, MADV_DONTNEED);
  } else {
    int fd = static_cast<int>(os);
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0)
      memset(writable, 0, size);
  }
}

void HostMemory::Release() {
  if (!writable) return;
  munmap(writable, size);
  if (readOnlyView) {
    munmap(readable, size);
    close(static_cast<int>(os));
  }
  writable = readable = nullptr;
  os = -1;
}

#endif

}  // namespace boardsim
