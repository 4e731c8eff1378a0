// Writing the tools' output files (see files.h): the checks of an output
// path, each file written whole to a temporary beside it and synced, then
// put in place, so that a failure leaves no half-written file.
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

void RemoveFile(const std::string& path) {
#if defined(_WIN32)
  DeleteFileA(path.c_str());
#else
  unlink(path.c_str());
#endif
}

}  // namespace files_detail

using namespace files_detail;

namespace {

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

bool MoveToNewName(const std::string& from, const std::string& to, std::string* error) {
  OutputFile file{to, nullptr, 0, false, false};
  return PlaceFile(from, to, file, error);
}

void RemovePath(const std::string& path) { RemoveFile(path); }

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

}  // namespace

namespace files_detail {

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

}  // namespace files_detail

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

}  // namespace tools
