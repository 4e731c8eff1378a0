// The tools' file helper (see files.h).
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

namespace tools {
namespace {

std::string SizeText(const FileRule& rule) {
  if (rule.minimum == rule.maximum) return std::string(rule.what) + " is " + std::to_string(rule.minimum) + " bytes";
  return std::string(rule.what) + " is " + std::to_string(rule.minimum) + " to " + std::to_string(rule.maximum) +
         " bytes";
}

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

// A temporary name beside `path`, unique in this process.
std::string TemporaryName(const std::string& path) {
  static unsigned counter = 0;
#if defined(_WIN32)
  const unsigned long process = GetCurrentProcessId();
#else
  const unsigned long process = static_cast<unsigned long>(getpid());
#endif
  return path + ".tmp-" + std::to_string(process) + "-" + std::to_string(++counter);
}

#if defined(_WIN32)
bool WriteFill(HANDLE handle, uint64_t count, uint8_t value) {
  uint8_t block[65536];
  memset(block, value, sizeof block);
  while (count > 0) {
    DWORD put = 0;
    const DWORD ask = static_cast<DWORD>(count < sizeof block ? count : sizeof block);
    if (!WriteFile(handle, block, ask, &put, nullptr) || put == 0) return false;
    count -= put;
  }
  return true;
}
#else
// One write. When the file system refuses a write past its cache (the
// mode, or the alignment of this piece), the file goes on through the cache.
ssize_t WriteSome(int handle, const void* data, size_t length) {
  for (;;) {
    const ssize_t put = write(handle, data, length);
    if (put >= 0) return put;
    if (errno == EINTR) continue;
    const int flags = fcntl(handle, F_GETFL);
    if (errno != EINVAL || flags < 0 || (flags & O_DIRECT) == 0 || fcntl(handle, F_SETFL, flags & ~O_DIRECT) != 0)
      return put;
  }
}

bool WriteFill(int handle, uint64_t count, uint8_t value) {
  alignas(4096) uint8_t block[65536];  // aligned for a write past the cache
  memset(block, value, sizeof block);
  while (count > 0) {
    const ssize_t put = WriteSome(handle, block, count < sizeof block ? static_cast<size_t>(count) : sizeof block);
    if (put <= 0) return false;
    count -= static_cast<uint64_t>(put);
  }
  return true;
}
#endif

// Creates `temporary` (never over anything) with `data` and syncs it to the
// disk, so that a full disk or a write error shows here, before anything is
// renamed; a secret file gets owner-only access from its creation on, a
// replacement the permission bits `keepMode` of the file it replaces (-1:
// none).
bool WriteNewFile(const std::string& temporary, const OutputFile& file, int keepMode, std::string* error) {
#if defined(_WIN32)
  // The owner-only form of Windows: a protected DACL that grants the
  // current user alone read, write and delete, set when the file is made.
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
  SECURITY_DESCRIPTOR descriptor;
  alignas(8) uint8_t userBuffer[256];
  alignas(8) uint8_t aclBuffer[512];
  if (file.secret) {
    HANDLE token = nullptr;
    DWORD length = 0;
    bool made = OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
                GetTokenInformation(token, TokenUser, userBuffer, sizeof userBuffer, &length);
    if (token != nullptr) CloseHandle(token);
    PSID user = made ? reinterpret_cast<TOKEN_USER*>(userBuffer)->User.Sid : nullptr;
    PACL acl = reinterpret_cast<PACL>(aclBuffer);
    made = made && InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION) &&
           AddAccessAllowedAce(acl, ACL_REVISION, FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE, user) &&
           InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorOwner(&descriptor, user, FALSE) &&
           SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
           SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    if (!made) {
      *error = file.path + ": no owner-only access could be set up: " + WindowsError(GetLastError());
      return false;
    }
    attributes.lpSecurityDescriptor = &descriptor;
  }
  HANDLE handle = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = file.path + ": cannot be created: " + WindowsError(GetLastError());
    return false;
  }
  bool written = WriteFill(handle, file.fillBefore, file.fillValue);
  size_t done = 0;
  while (done < file.size && written) {
    DWORD put = 0;
    const DWORD ask = static_cast<DWORD>(file.size - done < 0x40000000 ? file.size - done : 0x40000000);
    written = WriteFile(handle, file.data + done, ask, &put, nullptr) && put > 0;
    done += put;
  }
  if (written && !FlushFileBuffers(handle)) written = false;
  const DWORD code = GetLastError();
  if (!CloseHandle(handle)) written = false;
  if (!written) {
    DeleteFileA(temporary.c_str());
    *error = file.path + ": cannot be written: " + WindowsError(code);
    return false;
  }
  (void)keepMode;
#else
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
  const mode_t mode = file.secret ? 0600 : 0666;
  int handle = open(temporary.c_str(), flags | (file.direct ? O_DIRECT : 0), mode);
  if (handle < 0 && file.direct && errno == EINVAL) handle = open(temporary.c_str(), flags, mode);
  if (handle < 0) {
    *error = file.path + ": cannot be created: " + strerror(errno);
    return false;
  }
  if (keepMode >= 0 && !file.secret) (void)fchmod(handle, static_cast<mode_t>(keepMode));
  errno = 0;
  bool written = WriteFill(handle, file.fillBefore, file.fillValue);
  size_t done = 0;
  while (written && done < file.size) {
    const ssize_t put = WriteSome(handle, file.data + done, file.size - done);
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  int code = errno;
  written = written && done == file.size;
  if (written && fsync(handle) != 0) {
    code = errno;
    written = false;
  }
  if (close(handle) != 0 && written) {
    code = errno;
    written = false;
  }
  if (!written) {
    unlink(temporary.c_str());
    *error = file.path + ": cannot be written: " +
             (code != 0 ? std::string(strerror(code))
                        : "short write (" + std::to_string(done) + " of " + std::to_string(file.size) + " bytes)");
    if (file.mayReplace && PathExists(file.path)) *error += "; the old file is left as it was";
    return false;
  }
#endif
  return true;
}

void RemoveFile(const std::string& path) {
#if defined(_WIN32)
  DeleteFileA(path.c_str());
#else
  unlink(path.c_str());
#endif
}

// Moves the written temporary into place; a new file never lands on one
// that appeared meanwhile.
bool PlaceFile(const std::string& temporary, const std::string& target, const OutputFile& file, std::string* error) {
#if defined(_WIN32)
  if (MoveFileExA(temporary.c_str(), target.c_str(), file.mayReplace ? MOVEFILE_REPLACE_EXISTING : 0)) return true;
  const DWORD code = GetLastError();
  *error = file.path + (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
                            ? std::string(": exists; not overwritten")
                            : ": cannot be put in place: " + WindowsError(code));
  return false;
#else
  if (file.mayReplace) {
    if (rename(temporary.c_str(), target.c_str()) == 0) return true;
  } else if (link(temporary.c_str(), target.c_str()) == 0) {
    unlink(temporary.c_str());
    return true;
  } else if (errno != EEXIST && !PathExists(target) && rename(temporary.c_str(), target.c_str()) == 0) {
    // A file system without hard links: the check just made has to do.
    return true;
  }
  *error = file.path + (errno == EEXIST ? std::string(": exists; not overwritten")
                                        : ": cannot be put in place: " + std::string(strerror(errno)));
  return false;
#endif
}

}  // namespace

bool CheckFile(const std::string& path, const FileRule& rule, std::string* error) {
  if (path.empty()) {
    *error = std::string("empty file name; ") + rule.what + " is read from a named file";
    return false;
  }
  if (path == "-" && rule.standardInput) return true;
  return ReadRegularFile(path, rule, Destination(), error);
}

bool MoveToNewName(const std::string& from, const std::string& to, std::string* error) {
  OutputFile file{to, nullptr, 0, false, false};
  return PlaceFile(from, to, file, error);
}

void RemovePath(const std::string& path) { RemoveFile(path); }

bool PathExists(const std::string& path) {
  std::error_code failure;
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

namespace {

// The kind of what `path` names, links followed; not_found when absent.
std::filesystem::file_type TypeOf(const std::string& path, std::error_code* failure) {
  return std::filesystem::status(path, *failure).type();
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The checks of one output; *keepMode gets the permission bits of the
// regular file it replaces (-1 for a new file).
bool CheckOutput(const std::string& path, const std::string& target, bool mayReplace, int* keepMode,
                 std::string* error) {
  *keepMode = -1;
  if (path.empty()) {
    *error = "empty file name";
    return false;
  }
  std::error_code failure;
  const std::filesystem::file_type type = TypeOf(target, &failure);
  if (!mayReplace && PathExists(path) &&
      (type == std::filesystem::file_type::regular || type == std::filesystem::file_type::not_found)) {
    *error = path + ": exists; not overwritten";
    return false;
  }
  if (type == std::filesystem::file_type::regular) {
#if !defined(_WIN32)
    struct stat status;
    if (stat(target.c_str(), &status) == 0) *keepMode = static_cast<int>(status.st_mode & 07777);
#endif
    return true;
  }
  if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none) {
    *error = path + ": " + KindText(type) + "; nothing written";
    return false;
  }
  const std::string folder = FolderOf(target);
  if (TypeOf(folder, &failure) != std::filesystem::file_type::directory) {
    *error = path + ": cannot be created: the folder " + folder + " does not exist";
    return false;
  }
  return true;
}

}  // namespace

bool OutputTarget(const std::string& path, std::string* target, std::string* error) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code failure;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, failure)) || failure) {
      *target = at;
      return true;
    }
    const std::filesystem::path link = std::filesystem::read_symlink(at, failure);
    if (failure) {
      *error = path + ": the link " + at + " cannot be read: " + failure.message();
      return false;
    }
    at = link.is_absolute() ? link.string() : (std::filesystem::path(FolderOf(at)) / link).string();
  }
  *error = path + ": too many levels of symbolic links";
  return false;
}

bool CheckOutputFile(const std::string& path, bool mayReplace, std::string* error) {
  std::string target;
  int keepMode = -1;
  if (path.empty()) {
    *error = "empty file name";
    return false;
  }
  return OutputTarget(path, &target, error) && CheckOutput(path, target, mayReplace, &keepMode, error);
}

bool WriteFiles(const std::vector<OutputFile>& files, std::string* error) {
  std::vector<std::string> targets(files.size());
  std::vector<int> keepModes(files.size(), -1);
  for (size_t index = 0; index < files.size(); ++index) {
    const OutputFile& file = files[index];
    if (file.path.empty()) {
      *error = "empty file name";
      return false;
    }
    // A new file is never written through a link: the name must be free.
    if (file.mayReplace) {
      if (!OutputTarget(file.path, &targets[index], error)) return false;
    } else {
      targets[index] = file.path;
    }
    if (!CheckOutput(file.path, targets[index], file.mayReplace, &keepModes[index], error)) return false;
  }
  std::vector<std::string> temporaries;
  for (size_t index = 0; index < files.size(); ++index) {
    temporaries.push_back(TemporaryName(targets[index]));
    if (!WriteNewFile(temporaries.back(), files[index], keepModes[index], error)) {
      temporaries.pop_back();
      for (const std::string& temporary : temporaries) RemoveFile(temporary);
      return false;
    }
  }
  // New files first: a refusal there leaves nothing replaced.
  std::vector<size_t> order;
  for (size_t index = 0; index < files.size(); ++index)
    if (!files[index].mayReplace) order.push_back(index);
  for (size_t index = 0; index < files.size(); ++index)
    if (files[index].mayReplace) order.push_back(index);
  std::vector<bool> placed(files.size(), false);
  for (size_t index : order) {
    if (PlaceFile(temporaries[index], targets[index], files[index], error)) {
      placed[index] = true;
      continue;
    }
    for (size_t other = 0; other < files.size(); ++other) {
      if (!placed[other]) RemoveFile(temporaries[other]);
      else if (!files[other].mayReplace) RemoveFile(files[other].path);
    }
    return false;
  }
  return true;
}

// --- GrowingFile --------------------------------------------------------------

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
  if (ftruncate(handle, static_cast<off_t>(size_)) == 0) lseek(handle, 0, SEEK_END);
#endif
  *error = path_ + ": cannot be written: " +
           (code != 0 ? std::string(strerror(code))
                      : "short write (" + std::to_string(done) + " of " + std::to_string(text.size()) + " bytes)");
  if (created_ && size_ == 0) {
    // Nothing of it was written: no empty file is left behind.
    Close();
    RemoveFile(target_);
  }
  return false;
}

}  // namespace tools
