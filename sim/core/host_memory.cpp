// Host OS memory for the board's regions: mmap on Linux, VirtualAlloc and
// section views on Windows.
#include "sim/core/host_memory.h"

#include <errno.h>
#include <string.h>

#include <mutex>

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

// The pairs of views over files, for ReleaseFileViewPages: a board maps
// one flash.bin at a time (two while it moves to another), so a few slots do.
struct FileViews {
  uint8_t* writable;
  uint8_t* readable;
  size_t size;
};
constexpr size_t FileViewSlots = 8;
FileViews fileViews[FileViewSlots];
std::mutex& FileViewsLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

void NoteFileViews(uint8_t* writable, uint8_t* readable, size_t size) {
  std::lock_guard<std::mutex> hold(FileViewsLock());
  for (FileViews& slot : fileViews) {
    if (slot.writable != nullptr) continue;
    slot = {writable, readable, size};
    return;
  }
  // Past the slots the views are merely not released early.
}

void ForgetFileViews(const uint8_t* writable) {
  std::lock_guard<std::mutex> hold(FileViewsLock());
  for (FileViews& slot : fileViews)
    if (slot.writable == writable) slot = {nullptr, nullptr, 0};
}

void DropResident(uint8_t* view, size_t size);
}  // namespace

void ReleaseFileViewPages() {
  std::lock_guard<std::mutex> hold(FileViewsLock());
  for (const FileViews& slot : fileViews) {
    if (slot.writable == nullptr) continue;
    DropResident(slot.writable, slot.size);
    DropResident(slot.readable, slot.size);
  }
}

#if defined(_WIN32)

namespace {
// Unlocking pages that are not locked takes them out of the working set;
// the section keeps their contents.
void DropResident(uint8_t* view, size_t size) { VirtualUnlock(view, size); }
}  // namespace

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
  if (!AdoptFile(reinterpret_cast<intptr_t>(section), size)) return false;
  ForgetFileViews(writable);  // the board's own memory: nothing else holds it
  return true;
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
  NoteFileViews(writable, readable, size);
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
  if (readOnlyView) ForgetFileViews(writable);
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

namespace {
// On a shared file mapping the kernel keeps a written page's contents in
// the file's cache (marked for writing back) when the mapping lets go.
void DropResident(uint8_t* view, size_t size) { madvise(view, size, MADV_DONTNEED); }
}  // namespace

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
  if (!AdoptFile(fd, size)) return false;
  ForgetFileViews(writable);  // the board's own memory: nothing else holds it
  return true;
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
  NoteFileViews(writable, readable, size);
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
  if (readOnlyView) ForgetFileViews(writable);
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
