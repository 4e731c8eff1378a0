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
// other special file, a size outside the rule. A read error, or a file that
// changes size while it is read, is a failure with the cause, never a
// shorter input; a file that reports no size (such as those of /proc) is
// read to its end within the rule's maximum.
bool ReadCheckedFile(const std::string& path, const FileRule& rule, std::vector<uint8_t>* data,
                     std::string* error, size_t offset = 0);

// The same into whole pages of exactly the file's size, nothing cleared
// first (a 16 MiB capsule is read once, not zeroed and then read).
bool ReadCheckedFile(const std::string& path, const FileRule& rule, PageBuffer* data, std::string* error);

// The checks of ReadCheckedFile alone, nothing read (standard input passes
// where the rule allows it): for a command that reads the file later and
// should fail early. ReadCheckedFile checks again when it reads.
bool CheckFile(const std::string& path, const FileRule& rule, std::string* error);

// One file of a command's output. Every writer of both tools goes through
// WriteFiles (or GrowingFile for a file that grows while a command runs),
// so that an output is treated one way everywhere:
// - a new name, or a regular file the command may replace: written to a
//   temporary file beside it, synced, and renamed over the name only once
//   it is whole (a replaced file keeps its permission bits);
// - a symbolic link is followed: the file it points to is written by these
//   rules and the link stays a link;
// - anything else (a directory, a device, a pipe, a socket) is refused with
//   the reason and never replaced;
// - a write error, a full disk or a short write fails with the cause: the
//   old file is left whole and the temporary is removed.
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

// The checks of WriteFiles that can be made before any work, so that a
// command refuses a bad output before it touches anything: a name, a
// folder that exists, not a directory, device, pipe or socket (a symbolic
// link is judged by what it points to), and with `mayReplace` false no
// existing file.
bool CheckOutputFile(const std::string& path, bool mayReplace, std::string* error);

// The file a name writes to: the name itself, or for a symbolic link the
// file it points to at the end of the chain (which need not exist yet).
// False for a chain that loops or goes too deep.
bool OutputTarget(const std::string& path, std::string* target, std::string* error);

// A file written a piece at a time while a command runs (a CSV with a row
// per frame): created new, or with `append` an existing regular file
// extended, by the rules of OutputFile (followed links, nothing but a
// regular file written). Each Append is whole or undone: a short write is
// cut back, so the file ends with the last whole piece.
class GrowingFile {
 public:
  GrowingFile() = default;
  ~GrowingFile();
  GrowingFile(const GrowingFile&) = delete;
  GrowingFile& operator=(const GrowingFile&) = delete;

  // False with the reason: an existing file without `append`, a file that
  // is not a regular one, a name that cannot be created. *existing gets
  // what an appended file held already (its first 64 KiB; empty for a new
  // file).
  bool Open(const std::string& path, bool append, std::string* existing, std::string* error);
  bool Append(const std::string& text, std::string* error);
  void Close();
  bool IsOpen() const { return handle_ != -1; }

 private:
  std::string path_;
  std::string target_;   // the file written: path_, or where its link leads
  bool created_ = false;  // Open made the file: removed again when no piece reached it
  intptr_t handle_ = -1;
  uint64_t size_ = 0;
};

// Moves the file `from` to the name `to`, which must not exist (never over
// a file that appeared meanwhile). False with the reason in *error.
bool MoveToNewName(const std::string& from, const std::string& to, std::string* error);
void RemovePath(const std::string& path);

// True when `path` names an existing file system entry of any kind.
bool PathExists(const std::string& path);

}  // namespace tools

#endif  // TOOLS_COMMON_FILES_H
