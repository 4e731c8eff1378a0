// Reading and checking the tools' input files (see files.h): the file is
// opened and checked as one, a size past the rule refused; also the error
// texts the output side shares.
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

namespace files_detail {

#if defined(_WIN32)
std::string WindowsError(DWORD code) {
  char text[256] = {0};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) --length;
  return length > 0 ? std::string(text, length) : "error " + std::to_string(code);
}
#endif

std::string KindText(std::filesystem::file_type type) {
  switch (type) {
    case std::filesystem::file_type::directory: return "a directory, not a file";
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character: return "a device, not a regular file";
    case std::filesystem::file_type::fifo: return "a pipe, not a regular file";
    case std::filesystem::file_type::socket: return "a socket, not a regular file";
    default: return "not a regular file";
  }
}

}  // namespace files_detail

using namespace files_detail;

namespace {

// Words the limits for an error message: equal limits give "a flash image is 16777216 bytes", a
// range gives "a PEM key file is 1 to 65536 bytes".
std::string SizeText(const FileRule& rule) {
  if (rule.minimum == rule.maximum) return std::string(rule.what) + " is " + std::to_string(rule.minimum) + " bytes";
  return std::string(rule.what) + " is " + std::to_string(rule.minimum) + " to " + std::to_string(rule.maximum) +
         " bytes";
}

// Both limits are inclusive. *error is written only on refusal, so callers can return the result
// directly.
bool SizeAllowed(uint64_t size, const FileRule& rule, const std::string& path, std::string* error) {
  if (size >= rule.minimum && size <= rule.maximum) return true;
  *error = path + ": " + std::to_string(size) + " bytes; " + SizeText(rule);
  return false;
}

bool ReadStandardInput(const FileRule& rule, std::vector<uint8_t>* data, std::string* error, size_t offset) {
  // A pipe has no size to check first: read at most one byte past the
  // largest size allowed, then judge.
  data->resize(offset);
#if defined(_WIN32)
  // Bytes as they come, not text with its line ends turned.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  const uint64_t limit = rule.maximum + 1;
  uint8_t chunk[65536];
  uint64_t total = 0;
  while (total < limit) {
    const size_t want = static_cast<size_t>(limit - total < sizeof chunk ? limit - total : sizeof chunk);
    const size_t got = fread(chunk, 1, want, stdin);
    if (got == 0) break;
    data->insert(data->end(), chunk, chunk + got);
    total += got;
  }
  if (ferror(stdin)) {
    *error = std::string("standard input: cannot be read: ") + strerror(errno);
    return false;
  }
  if (total > rule.maximum) {
    *error = "standard input: more than " + std::to_string(rule.maximum) + " bytes; " + SizeText(rule);
    return false;
  }
  return SizeAllowed(total, rule, "standard input", error);
}

#if !defined(_WIN32)
// Reads `file` to its end, at most one byte past the rule's maximum (then
// refused); a read error is a failure with its cause.
bool ReadStream(int file, const FileRule& rule, const std::string& path, std::vector<uint8_t>* bytes,
                std::string* error) {
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t got = read(file, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = path + ": cannot be read: " + strerror(errno);
      return false;
    }
    if (got == 0) return true;
    bytes->insert(bytes->end(), chunk, chunk + got);
    if (bytes->size() > rule.maximum) {
      *error = path + ": more than " + std::to_string(rule.maximum) + " bytes; " + SizeText(rule);
      return false;
    }
  }
}
#endif

// The file's contents, opened and checked as one: the checks look at what
// was opened, so nothing swapped in between is read.
// Where the bytes of a file of `size` go: a pointer to `size` bytes, or
// null when there is no room.
typedef std::function<uint8_t*(size_t size)> Destination;

bool ReadRegularFile(const std::string& path, const FileRule& rule, const Destination& place, std::string* error) {
  // No destination: the checks alone.
#if defined(_WIN32)
  std::error_code failure;
  const std::filesystem::file_status status = std::filesystem::status(path, failure);
  if (status.type() == std::filesystem::file_type::not_found) {
    *error = path + ": no such file";
    return false;
  }
  if (failure) {
    *error = path + ": cannot be examined: " + failure.message();
    return false;
  }
  if (status.type() != std::filesystem::file_type::regular) {
    *error = path + ": " + KindText(status.type());
    return false;
  }
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = path + ": cannot be opened: " + WindowsError(GetLastError());
    return false;
  }
  LARGE_INTEGER size;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    *error = path + ": not a regular file";
    return false;
  }
  const bool allowed = SizeAllowed(static_cast<uint64_t>(size.QuadPart), rule, path, error);
  if (!allowed || !place) {
    CloseHandle(file);
    return allowed;
  }
  uint8_t* data = place(static_cast<size_t>(size.QuadPart));
  if (data == nullptr) {
    CloseHandle(file);
    *error = path + ": no memory for its " + std::to_string(size.QuadPart) + " bytes";
    return false;
  }
  size_t done = 0;
  const size_t want = static_cast<size_t>(size.QuadPart);
  while (done < want) {
    DWORD got = 0;
    const DWORD ask = static_cast<DWORD>(want - done < 0x40000000 ? want - done : 0x40000000);
    if (!ReadFile(file, data + done, ask, &got, nullptr) || got == 0) break;
    done += got;
  }
  CloseHandle(file);
#else
  // O_NONBLOCK: opening a pipe must not wait for a writer before it is refused.
  const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) {
    *error = path + (errno == ENOENT ? std::string(": no such file") : ": cannot be opened: " + std::string(strerror(errno)));
    return false;
  }
  struct stat status;
  if (fstat(file, &status) != 0) {
    *error = path + ": cannot be examined: " + strerror(errno);
    close(file);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    const std::filesystem::file_type type = S_ISDIR(status.st_mode)                           ? std::filesystem::file_type::directory
                                            : S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ? std::filesystem::file_type::character
                                            : S_ISFIFO(status.st_mode)                        ? std::filesystem::file_type::fifo
                                            : S_ISSOCK(status.st_mode)                        ? std::filesystem::file_type::socket
                                                                                              : std::filesystem::file_type::unknown;
    *error = path + ": " + KindText(type);
    close(file);
    return false;
  }
  if (status.st_size == 0 && place) {
    // A file that reports no size (those of /proc and /sys) is read to its
    // end like a pipe, within the rule, and then judged.
    std::vector<uint8_t> bytes;
    if (!ReadStream(file, rule, path, &bytes, error)) {
      close(file);
      return false;
    }
    close(file);
    if (!SizeAllowed(bytes.size(), rule, path, error)) return false;
    uint8_t* data = place(bytes.size());
    if (data == nullptr && !bytes.empty()) {
      *error = path + ": no memory for its " + std::to_string(bytes.size()) + " bytes";
      return false;
    }
    if (!bytes.empty()) memcpy(data, bytes.data(), bytes.size());
    return true;
  }
  const bool allowed = SizeAllowed(static_cast<uint64_t>(status.st_size), rule, path, error);
  if (!allowed || !place) {
    close(file);
    return allowed;
  }
  const size_t want = static_cast<size_t>(status.st_size);
  uint8_t* data = place(want);
  if (data == nullptr) {
    close(file);
    *error = path + ": no memory for its " + std::to_string(want) + " bytes";
    return false;
  }
  size_t done = 0;
  int failure = 0;
  while (done < want) {
    const ssize_t got = read(file, data + done, want - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failure = errno;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  // One byte more tells a file that grew since it was measured, and a
  // read error at the end is an error, not the end of the file.
  uint8_t extra = 0;
  ssize_t more = 0;
  while (failure == 0 && done == want && (more = read(file, &extra, 1)) < 0 && errno == EINTR) {
  }
  if (failure == 0 && more < 0) failure = errno;
  close(file);
  if (failure != 0) {
    *error = path + ": cannot be read: " + strerror(failure);
    return false;
  }
  if (more > 0) {
    *error = path + ": changed while it was read";
    return false;
  }
#endif
  if (done != want) {
    *error = path + ": cannot be read (" + std::to_string(done) + " of " + std::to_string(want) + " bytes)";
    return false;
  }
  return true;
}

}  // namespace

bool CheckFile(const std::string& path, const FileRule& rule, std::string* error) {
  if (path.empty()) {
    *error = std::string("empty file name; ") + rule.what + " is read from a named file";
    return false;
  }
  // Standard input is accepted unread, because testing its size would use up the data;
  // ReadCheckedFile judges it later.
  if (path == "-" && rule.standardInput) return true;
  return ReadRegularFile(path, rule, Destination(), error);
}

bool PathExists(const std::string& path) {
  std::error_code failure;
  // symlink_status does not follow links, so a link whose target is missing still counts as
  // existing and its name is not taken for a new file. A path that cannot be examined counts as
  // absent.
  return std::filesystem::symlink_status(path, failure).type() != std::filesystem::file_type::not_found &&
         !failure;
}

bool ReadCheckedFile(const std::string& path, const FileRule& rule, std::vector<uint8_t>* data, std::string* error,
                     size_t offset) {
  if (path.empty()) {
    *error = std::string("empty file name; ") + rule.what + " is read from a named file";
    return false;
  }
  if (path == "-" && rule.standardInput) return ReadStandardInput(rule, data, error, offset);
  return ReadRegularFile(
      path, rule,
      [&](size_t size) {
        // The bytes before `offset` survive the resize. With offset 4096 and a 16777216-byte image
        // the vector grows to 16781312 bytes, and reading starts at byte 4096.
        data->resize(offset + size);
        return data->data() + offset;
      },
      error);
}

bool ReadCheckedFile(const std::string& path, const FileRule& rule, PageBuffer* data, std::string* error) {
  if (path.empty()) {
    *error = std::string("empty file name; ") + rule.what + " is read from a named file";
    return false;
  }
  if (path == "-" && rule.standardInput) {
    // The length of standard input is known only at its end, so it is gathered in a vector first
    // and copied once the page buffer can be given its size. A regular file is read straight into
    // the buffer.
    std::vector<uint8_t> bytes;
    if (!ReadStandardInput(rule, &bytes, error, 0)) return false;
    if (!data->Allocate(bytes.size())) {
      *error = "standard input: no memory for its " + std::to_string(bytes.size()) + " bytes";
      return false;
    }
    if (!bytes.empty()) memcpy(data->data(), bytes.data(), bytes.size());
    return true;
  }
  return ReadRegularFile(
      path, rule, [&](size_t size) { return data->Allocate(size) ? data->data() : nullptr; }, error);
}

}  // namespace tools
