// File checks and whole-file reads and writes for the host tool.
#include "host/boardtune/input_file.h"

#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#  include <io.h>
#  include <windows.h>
#endif

namespace boardtune {

namespace {

std::string Reason(const std::string& path, const std::string& why) { return path + ": " + why; }

}  // namespace

bool ReadInputFile(const std::string& path, StandardInput standardInput, uint64_t maxBytes, uint64_t exactBytes,
                   std::vector<uint8_t>* bytes, std::string* error) {
  bytes->clear();
  if (path.empty()) return *error = "an empty file name", false;
  if (path == "-" && standardInput == StandardInput::Allowed) {
    char chunk[65536];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, stdin)) > 0) {
      bytes->insert(bytes->end(), chunk, chunk + got);
      if (bytes->size() > maxBytes) {
        *error = Reason("standard input", "more than " + std::to_string(maxBytes) + " bytes");
        return false;
      }
    }
    return true;
  }
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return *error = Reason(path, std::strerror(errno)), false;
  if (S_ISDIR(info.st_mode)) return *error = Reason(path, "is a directory, not a file"), false;
  if (!S_ISREG(info.st_mode)) return *error = Reason(path, "is not a regular file"), false;
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  if (exactBytes != 0 && size != exactBytes && size != 0) {
    *error = Reason(path, std::to_string(size) + " bytes, expected " + std::to_string(exactBytes));
    return false;
  }
  if (size > maxBytes) {
    *error = Reason(path, std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) + " allowed");
    return false;
  }
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return *error = Reason(path, std::strerror(errno)), false;
  if (size == 0) {
    // A file that reports no size (those of /proc) is read to its end within
    // the limit; a read error is an error, never an empty input.
    char chunk[65536];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0 && bytes->size() <= maxBytes) {
      bytes->insert(bytes->end(), chunk, chunk + got);
    }
    const int code = errno;
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) return *error = Reason(path, std::string("cannot be read: ") + std::strerror(code)), false;
    if (bytes->size() > maxBytes) {
      return *error = Reason(path, "more than the " + std::to_string(maxBytes) + " bytes allowed"), false;
    }
    if (exactBytes != 0 && bytes->size() != exactBytes) {
      *error = Reason(path, std::to_string(bytes->size()) + " bytes, expected " + std::to_string(exactBytes));
      return false;
    }
    return true;
  }
  bytes->resize(static_cast<size_t>(size));
  errno = 0;
  const size_t got = fread(bytes->data(), 1, bytes->size(), file);
  const int code = errno;
  const bool failed = ferror(file) != 0;
  // One more byte tells a file that grew since it was checked.
  const bool grew = !failed && fgetc(file) != EOF;
  const bool failedAtEnd = !failed && ferror(file) != 0;
  fclose(file);
  if (failed || failedAtEnd) {
    return *error = Reason(path, std::string("cannot be read: ") + std::strerror(failed ? code : errno)), false;
  }
  if (got != bytes->size() || grew) return *error = Reason(path, "changed while it was read"), false;
  return true;
}

}  // namespace boardtune
