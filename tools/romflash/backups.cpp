// The update's backups of the installed firmware (see backups.h).
#include "tools/romflash/backups.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>

#if defined(_WIN32)
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#else
#  include <unistd.h>
#endif

#include "tools/common/files.h"

namespace romflash {
namespace {

namespace fs = std::filesystem;

// Writes a firmware image under a staging name, later renames it to a name carrying release, UTC
// second and sequence, and prunes the oldest backups. The names are the only record: listing
// parses them back into sort keys, so the code that builds a name and the code that parses it must
// change together. The process id goes into the staging name to keep two running processes apart.
// Staging comes first, then either placing or discarding, and an empty staged file name means
// nothing is left to clean up.
unsigned long ProcessId() {
#if defined(_WIN32)
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

bool IsDigits(const std::string& text, size_t from, size_t count) {
  if (from + count > text.size()) return false;
  for (size_t index = from; index < from + count; ++index)
    if (text[index] < '0' || text[index] > '9') return false;
  return true;
}

// The sort key of a backup's name: its time stamp and sequence, or false
// for a name that is not a backup's.
bool BackupKey(const std::string& name, std::string* stamp, unsigned long* sequence) {
  const std::string prefix = "flash-", suffix = ".bin";
  // The 18 is the shortest middle part: one release character, a dash and the 16-character stamp.
  // It also keeps the substr below from wrapping.
  if (name.size() < prefix.size() + suffix.size() + 18 || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  std::string body = name.substr(0, name.size() - suffix.size());
  *sequence = 0;
  // "...Z-N": a sequence after the stamp.
  const size_t dash = body.find_last_of('-');
  // For "flash-90.10-20261226T071500Z-2.bin" this takes 2 and cuts the body back to end in 'Z'. At
  // most six digits are accepted, so std::stoul can neither throw nor overflow. Without a sequence
  // the last dash stands before the stamp, no 'Z' precedes it, and the sequence stays 0.
  if (dash != std::string::npos && dash + 1 < body.size() && body[dash - 1] == 'Z' &&
      IsDigits(body, dash + 1, body.size() - dash - 1) && body.size() - dash - 1 <= 6) {
    *sequence = std::stoul(body.substr(dash + 1));
    body.resize(dash);
  }
  // "-YYYYmmddTHHMMSSZ" at the end, a release before it.
  if (body.size() < prefix.size() + 2 + 16) return false;
  // The stamp has a fixed width (8 digits, 'T', 6 digits, 'Z'), so comparing two stamps as text
  // compares their times. Only the shape is checked, not the ranges of month or hour.
  const size_t at = body.size() - 16;
  if (body[at - 1] != '-' || !IsDigits(body, at, 8) || body[at + 8] != 'T' || !IsDigits(body, at + 9, 6) ||
      body[at + 15] != 'Z')
    return false;
  *stamp = body.substr(at);
  return true;
}

}  // namespace

std::string ImageRelease(const uint8_t* image, size_t size) {
  static const uint8_t IdentityGuid[16] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                                           0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};
  static const char Marker[] = "$BOOTEFI$";
  constexpr size_t MarkerLength = sizeof(Marker) - 1, ReleaseOffset = 0x2E, ReleaseLength = 16;
  if (image == nullptr || size < 32) return "";
  size_t guid = 0;
  bool found = false;
  // Walks down from the last aligned offset that leaves room for 16 bytes, so the first match is
  // the last GUID. A size of 32 tries 16, 8 and 0; the minimum size above keeps the start from
  // wrapping.
  for (size_t at = (size & ~size_t(7)) - 16;; at -= 8) {
    if (memcmp(image + at, IdentityGuid, sizeof(IdentityGuid)) == 0) {
      guid = at;
      // A GUID at offset 0 counts as not found.
      found = at != 0;
      break;
    }
    // Leaves before the unsigned offset would wrap below zero.
    if (at < 8) break;
  }
  if (!found) return "";
  for (size_t at = guid; at + MarkerLength < size; ++at) {
    if (memcmp(image + at, Marker, MarkerLength) != 0) continue;
    // The first marker decides: if its release field would run past the image, no later marker is
    // tried.
    if (at + ReleaseOffset + ReleaseLength > size) return "";
    const char* text = reinterpret_cast<const char*>(image + at + ReleaseOffset);
    return std::string(text, strnlen(text, ReleaseLength));
  }
  return "";
}

std::string BackupName(const std::string& release, time_t when, unsigned sequence) {
  std::string safe = release.empty() ? "unknown" : release;
  for (char& c : safe) {
    // Path separators become '_' too, so a release read from an image cannot lead the file out of
    // its directory; "90/10-b" becomes "90_10_b".
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                       c == '_';
    if (!plain) c = '_';
  }
  // The epoch stamp stands when gmtime cannot convert the time, so the name still parses as a
  // backup's.
  char stamp[32] = "19700101T000000Z";
  if (const struct tm* utc = gmtime(&when)) strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", utc);
  std::string name = "flash-" + safe + "-" + stamp;
  if (sequence > 0) name += "-" + std::to_string(sequence);
  return name + ".bin";
}

std::vector<std::string> ListBackups(const std::string& directory) {
  struct Entry {
    std::string stamp;
    unsigned long sequence;
    std::string path;
  };
  std::vector<Entry> entries;
  std::error_code failure;
  // An error ends the walk without being reported: a missing directory gives an empty list, a
  // later failure the entries found so far.
  for (fs::directory_iterator it(directory, failure), end; !failure && it != end; it.increment(failure)) {
    Entry entry;
    const std::string name = it->path().filename().string();
    if (BackupKey(name, &entry.stamp, &entry.sequence) && it->is_regular_file(failure)) {
      entry.path = directory + "/" + name;
      entries.push_back(entry);
    }
  }
  // Sorting by name would put the release before the time. The sequence is compared as a number,
  // so 10 follows 9, and the path settles ties between releases.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.stamp != b.stamp) return a.stamp < b.stamp;
    return a.sequence != b.sequence ? a.sequence < b.sequence : a.path < b.path;
  });
  std::vector<std::string> paths;
  for (const Entry& entry : entries) paths.push_back(entry.path);
  return paths;
}

bool StageBackup(const std::string& directory, const std::string& release, time_t when, const uint8_t* image,
                 size_t size, size_t erasedBytes, StagedBackup* staged, std::string* error) {
  std::error_code failure;
  fs::create_directories(directory, failure);
  if (failure || !fs::is_directory(directory, failure)) {
    *error = directory + ": cannot be made a directory for backups" +
             (failure ? ": " + failure.message() : std::string(": a file of that name is in the way"));
    return false;
  }
  // Keeps size - erasedBytes from wrapping.
  if (erasedBytes > size) erasedBytes = size;
  const std::string file = directory + "/staged-" + std::to_string(ProcessId()) + ".part";
  // With a 16 MiB image and erasedBytes 0x500000, the file gets 0x500000 fill bytes and then
  // 0xB00000 bytes from the image. Replacing is allowed, so a leftover from an earlier process
  // with the same id does not block the write.
  tools::OutputFile output{file, image + erasedBytes, size - erasedBytes, false, true};
  output.fillBefore = erasedBytes;
  output.direct = true;
  if (!tools::WriteFiles({output}, error)) return false;
  *staged = {directory, release, file, when};
  return true;
}

bool PlaceBackup(StagedBackup* staged, size_t keep, SavedBackup* saved, std::string* error) {
  // Past every backup of the same second, whatever its release: a number
  // freed by pruning must not come back, or the newest would sort as the
  // oldest.
  std::string stamp, otherStamp;
  unsigned long ignored = 0, other = 0;
  // Builds a name and parses it again to get the stamp in exactly the form the listing yields.
  BackupKey(BackupName(staged->release, staged->when, 0), &stamp, &ignored);
  unsigned sequence = 0;
  for (const std::string& existing : ListBackups(staged->directory)) {
    if (BackupKey(fs::path(existing).filename().string(), &otherStamp, &other) && otherStamp == stamp &&
        other + 1 > sequence)
      sequence = static_cast<unsigned>(other + 1);
  }
  // The sequence is one past the highest in use: if 1 and 2 remain after 0 was pruned, this one
  // gets 3. The loop then steps over entries the listing leaves out, such as a directory of that
  // name.
  std::string path = staged->directory + "/" + BackupName(staged->release, staged->when, sequence);
  while (tools::PathExists(path)) path = staged->directory + "/" + BackupName(staged->release, staged->when, ++sequence);
  if (!tools::MoveToNewName(staged->file, path, error)) {
    DiscardBackup(staged);
    return false;
  }
  // The file now belongs to the backups; with the name cleared, a later DiscardBackup does
  // nothing.
  staged->file.clear();
  saved->path = path;
  saved->removed.clear();
  std::error_code failure;
  const std::vector<std::string> all = ListBackups(staged->directory);
  // Five backups with keep 3 visit indexes 0 and 1. Adding keep to the index avoids the wrap that
  // all.size() - keep would have with fewer files.
  for (size_t index = 0; index + keep < all.size(); ++index) {
    // The new backup stays even when keep is 0 or the clock went back and it sorts among the
    // oldest.
    if (all[index] == path) continue;
    fs::remove(all[index], failure);
    // A backup that cannot be removed is left in place and unlisted; the call still succeeds.
    if (!failure) saved->removed.push_back(all[index]);
  }
  return true;
}

void DiscardBackup(StagedBackup* staged) {
  if (!staged->file.empty()) tools::RemovePath(staged->file);
  staged->file.clear();
}

bool SaveBackup(const std::string& directory, const std::string& release, time_t when, const uint8_t* image,
                size_t size, size_t keep, SavedBackup* saved, std::string* error) {
  StagedBackup staged;
  return StageBackup(directory, release, when, image, size, 0, &staged, error) &&
         PlaceBackup(&staged, keep, saved, error);
}

}  // namespace romflash
