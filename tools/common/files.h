// The one file helper of the tools: every file a tool reads is checked
// before a byte of it is read (a regular file, or standard input where the
// command allows it, of the size its format needs), and the files one
// command writes are written all or none.
#ifndef TOOLS_COMMON_FILES_H
#define TOOLS_COMMON_FILES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/common/pages.h"

namespace tools {

// What a read accepts.
struct FileRule {
  const char* what;        // "a capsule": names the format in the reason
  uint64_t minimum;        // bytes
  uint64_t maximum;        // bytes
  bool standardInput;      // "-" reads standard input (up to `maximum` bytes)
};

// Reads the file at `path` in one read into *data at `offset` (the vector
// is sized to `offset` + the file's size; the bytes before `offset` are the
// caller's). Refused, before reading, with the path and the reason in
// *error: an empty name, a missing file, a directory, a device, pipe or
// other special file, a size outside the rule.
bool ReadCheckedFile(const std::string& path, const FileRule& rule, std::vector<uint8_t>* data,
                     std::string* error, size_t offset = 0);

// The same into whole pages of exactly the file's size, nothing cleared
// first (a 16 MiB capsule is read once, not zeroed and then read).
bool ReadCheckedFile(const std::string& path, const FileRule& rule, PageBuffer* data, std::string* error);

// The checks of ReadCheckedFile alone, nothing read (standard input passes
// where the rule allows it): for a command that reads the file later and
// should fail early. ReadCheckedFile checks again when it reads.
bool CheckFile(const std::string& path, const FileRule& rule, std::string* error);

// One file of a command's output.
struct OutputFile {
  std::string path;
  const uint8_t* data;
  size_t size;
  bool secret;      // readable and writable by its owner only, from creation on
  bool mayReplace;  // false: an existing file is refused, never overwritten
  // The file starts with this many bytes of fillValue, then data (a flash
  // image whose unread part is written erased without being held).
  uint64_t fillBefore = 0;
  uint8_t fillValue = 0xFF;
  // Written past the system's file cache where the file system allows it
  // (Linux O_DIRECT; data page-aligned): for a large file that is kept but
  // not read again soon, whose cache pages would cost more than the write.
  bool direct = false;
};

// Writes every file or none: each goes to a temporary file beside it
// first, and only when all of them are written are they moved into place,
// new files first and replacements last. A failure removes the temporaries
// and the files this call had already put in place. False with the path and
// the reason in *error.
bool WriteFiles(const std::vector<OutputFile>& files, std::string* error);

// Moves the file `from` to the name `to`, which must not exist (never over
// a file that appeared meanwhile). False with the reason in *error.
bool MoveToNewName(const std::string& from, const std::string& to, std::string* error);
void RemovePath(const std::string& path);

// True when `path` names an existing file system entry of any kind.
bool PathExists(const std::string& path);

}  // namespace tools

#endif  // TOOLS_COMMON_FILES_H
