// The growing file (see files.h): one written a piece at a time while a
// command runs, each piece whole or cut back.
// Sizes past 2 GiB in the i386 builds too: a huge file is refused for its
// size, not for failing to open.
#if !defined(_WIN32) && !defined(_FILE_OFFSET_BITS)
#  define _FILE_OFFSET_BITS 64
#endif
#include "tools/common/files.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <functional>

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#  include <sys/stat.h>
#  include <windows.h>
#else
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif
#include "tools/common/files_detail.h"

namespace tools {

using files_detail::CheckOutput;
using files_detail::RemoveFile;

// Keeps one open handle and size_, the length up to the last whole piece. Open resolves and checks
// the name through OutputTarget and CheckOutput, leaves the position at the end and hands back the
// start of a file it extends. Append writes at that position, syncs, and moves size_ on only when
// both succeed; otherwise it truncates to size_. Close does nothing on a closed object, so the
// destructor, Open and the failure paths can all call it.
GrowingFile::~GrowingFile() { Close(); }

void GrowingFile::Close() {
  if (handle_ == -1) return;
#if defined(_WIN32)
  _close(static_cast<int>(handle_));
#else
  close(static_cast<int>(handle_));
#endif
  handle_ = -1;
}

bool GrowingFile::Open(const std::string& path, bool append, std::string* existing, std::string* error) {
  // An object that is opened again gives up its earlier file first, and with handle_ at -1 from
  // here on a refusal below leaves it closed.
  Close();
  existing->clear();
  std::string target;
  int keepMode = -1;
  if (path.empty()) {
    *error = "empty file name";
    return false;
  }
  if (!OutputTarget(path, &target, error) || !CheckOutput(path, append ? target : path, append, &keepMode, error))
    return false;
  path_ = path;
  target_ = append ? target : path;
  const bool present = keepMode >= 0;
  created_ = !present;
#if defined(_WIN32)
  const int flags = _O_BINARY | (present ? _O_RDWR : _O_WRONLY | _O_CREAT | _O_EXCL);
  const int handle = _open(target.c_str(), flags, _S_IREAD | _S_IWRITE);
#else
  // An existing file needs read access too, for the head read back below; O_EXCL makes a file that
  // appeared after the check fail with EEXIST instead of being extended.
  const int flags = O_CLOEXEC | (present ? O_RDWR : O_WRONLY | O_CREAT | O_EXCL);
  const int handle = open(target.c_str(), flags, 0666);
#endif
  if (handle < 0) {
    *error = path + (errno == EEXIST ? std::string(": exists; not overwritten")
                                     : ": cannot be opened for writing: " + std::string(strerror(errno)));
    return false;
  }
  handle_ = handle;
#if defined(_WIN32)
  const int64_t end = _lseeki64(handle, 0, SEEK_END);
#else
  const off_t end = lseek(handle, 0, SEEK_END);
#endif
  if (end < 0) {
    *error = path + ": cannot be examined: " + strerror(errno);
    Close();
    return false;
  }
  size_ = static_cast<uint64_t>(end);
  if (present && size_ > 0) {
    char head[65536];
    const size_t want = size_ < sizeof head ? static_cast<size_t>(size_) : sizeof head;
#if defined(_WIN32)
    const bool read = _lseeki64(handle, 0, SEEK_SET) == 0 && _read(handle, head, static_cast<unsigned>(want)) ==
                                                                 static_cast<int>(want);
    _lseeki64(handle, 0, SEEK_END);
#else
    // pread leaves the file position at the end, where the first Append must write; the handle has
    // no O_APPEND to enforce that.
    const bool read = pread(handle, head, want, 0) == static_cast<ssize_t>(want);
#endif
    if (!read) {
      *error = path + ": cannot be read: " + strerror(errno);
      Close();
      return false;
    }
    existing->assign(head, want);
  }
  return true;
}

bool GrowingFile::Append(const std::string& text, std::string* error) {
  if (handle_ == -1) {
    *error = path_ + ": not open";
    return false;
  }
  const int handle = static_cast<int>(handle_);
  size_t done = 0;
  int code = 0;
  while (done < text.size()) {
#if defined(_WIN32)
    const int put = _write(handle, text.data() + done, static_cast<unsigned>(text.size() - done));
#else
    const ssize_t put = write(handle, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
#endif
    if (put <= 0) {
      code = put < 0 ? errno : 0;
      break;
    }
    done += static_cast<size_t>(put);
  }
#if defined(_WIN32)
  const bool synced = done == text.size() && _commit(handle) == 0;
#else
  const bool synced = done == text.size() && fsync(handle) == 0;
#endif
  // A failed sync counts as a failed piece even though every byte was accepted, so the cut below
  // takes back the full text.
  if (done == text.size() && !synced) code = errno;
  if (done == text.size() && synced) {
    size_ += done;
    return true;
  }
  // Cut back what part of the piece reached the file: it ends with the
  // last whole piece.
#if defined(_WIN32)
  _chsize_s(handle, static_cast<int64_t>(size_));
  _lseeki64(handle, 0, SEEK_END);
#else
  // Truncating does not move the file position: with size_ 100 and 20 bytes of a piece written, it
  // stays at 120, and without the seek the next write would leave a gap of 20 zero bytes.
  if (ftruncate(handle, static_cast<off_t>(size_)) == 0) lseek(handle, 0, SEEK_END);
#endif
  *error = path_ + ": cannot be written: " +
           (code != 0 ? std::string(strerror(code))
                      : "short write (" + std::to_string(done) + " of " + std::to_string(text.size()) + " bytes)");
  // A file that was there before Open, even an empty one, has created_ false and stays.
  if (created_ && size_ == 0) {
    // Nothing of it was written: no empty file is left behind.
    Close();
    RemoveFile(target_);
  }
  return false;
}

}  // namespace tools
