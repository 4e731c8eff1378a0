// The update's backups of the installed firmware (see backups.h).
#include "tools/romflash/backups.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>

#include "tools/common/files.h"
#include "tools/romflash/processes.h"

namespace romflash {
namespace {

namespace fs = std::filesystem;

// Stores firmware images in a directory as files whose names carry the UTC second, sequence,
// release and class. StageBackup writes the image under a name holding the process number, and
// PlaceBackup later picks the final name, moves the file there and prunes old ones; SaveBackup
// does both in one call. A StagedBackup links the steps: its file field is non-empty while a
// staged file is still to be placed or discarded. ListBackups reads the names back through the
// parsers, so BackupName and ParseName must change together.
constexpr char Prefix[] = "flash-";
constexpr size_t PrefixBytes = sizeof(Prefix) - 1;
constexpr char Suffix[] = ".bin";
constexpr size_t SuffixBytes = sizeof(Suffix) - 1;
constexpr size_t StampBytes = 16;  // YYYYmmddTHHMMSSZ

bool IsDigits(const std::string& text, size_t from, size_t count) {
  if (count == 0 || from + count > text.size()) return false;
  for (size_t index = from; index < from + count; ++index)
    if (text[index] < '0' || text[index] > '9') return false;
  return true;
}

bool IsStamp(const std::string& text, size_t at) {
  // The left-to-right order guards the indexes: eight digits prove that at + 8 is at most the
  // text's length, where reading gives a null character. Only the shape is checked, so month 99
  // passes.
  return IsDigits(text, at, 8) && text[at + 8] == 'T' && IsDigits(text, at + 9, 6) && text[at + 15] == 'Z';
}

// The hyphen is left out because it separates the fields of a backup's name; BackupName turns one
// into an underscore, so release 1.4-rc1 is stored as 1.4_rc1.
bool IsPlain(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_';
}

bool IsRelease(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!IsPlain(c)) return false;
  return true;
}

// flash-STAMP[.NN]-RELEASE[-CLASS].bin
bool ParseName(const std::string& body, BackupEntry* entry) {
  // A body of 20240102T030405Z.02-1.4-failed gives sequence 2, class Failed and release 1.4. The
  // two bytes past the stamp are the least a name needs, a hyphen and one character, and make
  // body[at] below a valid read.
  if (body.size() < StampBytes + 2 || !IsStamp(body, 0)) return false;
  entry->stamp = body.substr(0, StampBytes);
  size_t at = StampBytes;
  entry->sequence = 0;
  if (body[at] == '.') {
    if (!IsDigits(body, at + 1, 2)) return false;
    entry->sequence = static_cast<unsigned>(std::stoul(body.substr(at + 1, 2)));
    if (entry->sequence == 0) return false;
    at += 3;
  }
  if (at >= body.size() || body[at] != '-') return false;
  std::string rest = body.substr(at + 1);
  entry->kind = BackupClass::Good;
  for (BackupClass kind : {BackupClass::Failed, BackupClass::Refused}) {
    const std::string tag = std::string("-") + BackupClassName(kind);
    if (rest.size() > tag.size() && rest.compare(rest.size() - tag.size(), tag.size(), tag) == 0) {
      entry->kind = kind;
      rest.resize(rest.size() - tag.size());
    }
  }
  if (!IsRelease(rest)) return false;
  entry->release = rest;
  return true;
}

// The names of earlier versions: flash-RELEASE-STAMP[-N].bin.
bool ParseEarlierName(std::string body, BackupEntry* entry) {
  entry->sequence = 0;
  const size_t dash = body.find_last_of('-');
  // In 1.4-20240102T030405Z-3 the last hyphen follows a Z and precedes digits, so 3 is the
  // sequence; without a number it precedes the stamp, whose T fails the digit test. Six digits at
  // most keep stoul in range.
  if (dash != std::string::npos && dash > 0 && body[dash - 1] == 'Z' && IsDigits(body, dash + 1, body.size() - dash - 1) &&
      body.size() - dash - 1 <= 6) {
    entry->sequence = static_cast<unsigned>(std::stoul(body.substr(dash + 1)));
    body.resize(dash);
  }
  if (body.size() < StampBytes + 2) return false;
  const size_t at = body.size() - StampBytes;
  if (body[at - 1] != '-' || !IsStamp(body, at) || !IsRelease(body.substr(0, at - 1))) return false;
  entry->stamp = body.substr(at);
  entry->release = body.substr(0, at - 1);
  entry->kind = BackupClass::Good;
  return true;
}

bool ParseBackupName(const std::string& name, BackupEntry* entry) {
  if (name.size() <= PrefixBytes + SuffixBytes || name.compare(0, PrefixBytes, Prefix) != 0 ||
      name.compare(name.size() - SuffixBytes, SuffixBytes, Suffix) != 0)
    return false;
  const std::string body = name.substr(PrefixBytes, name.size() - PrefixBytes - SuffixBytes);
  // ParseEarlierName sets every field again, so what a failed ParseName left in the entry does not
  // show; when both fail the entry may be partly filled.
  return ParseName(body, entry) || ParseEarlierName(body, entry);
}

std::string Stamp(time_t when) {
  char stamp[32] = "19700101T000000Z";
  // UTC keeps the stamps in order when the local time shifts; a time gmtime cannot convert keeps
  // the 1970 text.
  if (const struct tm* utc = gmtime(&when)) strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", utc);
  return stamp;
}

// "staged-PID.part", or a temporary of one ("staged-PID.part.tmp-..."): the
// process that wrote it.
bool StagedOwner(const std::string& name, unsigned long* owner) {
  const std::string prefix = "staged-", suffix = ".part";
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  const size_t end = name.find(suffix, prefix.size());
  if (end == std::string::npos || !IsDigits(name, prefix.size(), end - prefix.size()) ||
      end - prefix.size() > 10)
    return false;
  const std::string after = name.substr(end + suffix.size());
  if (!after.empty() && after.compare(0, 5, ".tmp-") != 0) return false;
  *owner = std::stoul(name.substr(prefix.size(), end - prefix.size()));
  return true;
}

}  // namespace

// These words also end the file names of failed and refused backups, and ParseName looks for them
// there: changing one leaves existing files of that class with names that no longer parse.
const char* BackupClassName(BackupClass kind) {
  switch (kind) {
    case BackupClass::Good: return "good";
    case BackupClass::Failed: return "failed";
    case BackupClass::Refused: return "refused";
  }
  return "good";
}

std::string BackupName(const std::string& release, BackupClass kind, time_t when, unsigned sequence) {
  std::string safe = release.empty() ? "unknown" : release;
  for (char& c : safe)
    if (!IsPlain(c)) c = '_';
  std::string name = Prefix + Stamp(when);
  if (sequence > 0) {
    char text[8];
    snprintf(text, sizeof text, ".%02u", sequence % 100);
    name += text;
  }
  name += "-" + safe;
  if (kind != BackupClass::Good) name += std::string("-") + BackupClassName(kind);
  return name + Suffix;
}

std::vector<BackupEntry> ListBackups(const std::string& directory) {
  std::vector<BackupEntry> entries;
  std::error_code failure;
  for (fs::directory_iterator it(directory, failure), end; !failure && it != end; it.increment(failure)) {
    BackupEntry entry;
    const std::string name = it->path().filename().string();
    std::error_code kindFailure;
    if (ParseBackupName(name, &entry) && it->is_regular_file(kindFailure)) {
      entry.path = directory + "/" + name;
      entries.push_back(entry);
    }
  }
  // Oldest first, which NewestGood and the pruning in PlaceBackup rely on; stamps have a fixed
  // width, so comparing them as text compares their times.
  std::sort(entries.begin(), entries.end(), [](const BackupEntry& a, const BackupEntry& b) {
    if (a.stamp != b.stamp) return a.stamp < b.stamp;
    return a.sequence != b.sequence ? a.sequence < b.sequence : a.path < b.path;
  });
  return entries;
}

// The pointer leads into the caller's vector and lasts only while that vector is left unchanged;
// it is null when no backup is good.
const BackupEntry* NewestGood(const std::vector<BackupEntry>& backups) {
  for (auto it = backups.rbegin(); it != backups.rend(); ++it)
    if (it->kind == BackupClass::Good) return &*it;
  return nullptr;
}

bool StageBackup(const std::string& directory, const std::string& release, BackupClass kind, time_t when,
                 const uint8_t* image, size_t size, size_t erasedBytes, StagedBackup* staged, std::string* error) {
  std::error_code failure;
  fs::create_directories(directory, failure);
  if (failure || !fs::is_directory(directory, failure)) {
    *error = directory + ": cannot be made a directory for backups" +
             (failure ? ": " + failure.message() : std::string(": a file of that name is in the way"));
    return false;
  }
  if (erasedBytes > size) erasedBytes = size;
  // The process number keeps two running processes apart and lets RemoveAbandonedStaging find the
  // owner. Within one process the name is the same each time, so a second staging in this
  // directory replaces the first.
  const std::string file = directory + "/staged-" + std::to_string(ProcessId()) + ".part";
  tools::OutputFile output{file, image + erasedBytes, size - erasedBytes, false, true};
  output.fillBefore = erasedBytes;
  output.direct = true;
  if (!tools::WriteFiles({output}, error)) return false;
  staged->directory = directory;
  staged->release = release;
  staged->kind = kind;
  staged->file = file;
  staged->when = when;
  return true;
}

bool PlaceBackup(StagedBackup* staged, size_t keep, SavedBackup* saved, std::string* error) {
  // Past every backup of the same second, whatever its release or class: a
  // number freed by pruning must not come back, or the newest would sort
  // before an older one.
  const std::string stamp = Stamp(staged->when);
  std::vector<BackupEntry> all = ListBackups(staged->directory);
  unsigned sequence = 0;
  bool taken = false;
  for (const BackupEntry& existing : all) {
    if (existing.stamp != stamp) continue;
    // With sequences 0 and 2 taken in this second the next is 3, not the free 1.
    if (!taken || existing.sequence + 1 > sequence) sequence = existing.sequence + 1;
    taken = true;
  }
  std::string path;
  for (;; ++sequence) {
    if (sequence > MaximumSequence) {
      DiscardBackup(staged);
      *error = staged->directory + ": more than " + std::to_string(MaximumSequence + 1) +
               " backups in one second; nothing was kept";
      return false;
    }
    path = staged->directory + "/" + BackupName(staged->release, staged->kind, staged->when, sequence);
    if (!tools::PathExists(path)) break;
  }
  if (!tools::MoveToNewName(staged->file, path, error)) {
    DiscardBackup(staged);
    return false;
  }
  staged->file.clear();
  saved->path = path;
  saved->removed.clear();
  // The newest `keep` of each pool stay: good backups, and the others.
  all = ListBackups(staged->directory);
  size_t goodLeft = 0, otherLeft = 0;
  for (const BackupEntry& entry : all) (entry.kind == BackupClass::Good ? goodLeft : otherLeft)++;
  for (const BackupEntry& entry : all) {
    size_t& left = entry.kind == BackupClass::Good ? goodLeft : otherLeft;
    // The list runs oldest first, so with keep 2 and five good backups, left goes 5, 4, 3 and the
    // three oldest are removed.
    if (left <= keep) continue;
    --left;
    // The new backup stays even with keep 0, or when a clock set back sorts it among the oldest;
    // it has used up its turn, so no newer one is removed in its place.
    if (entry.path == path) continue;
    std::error_code failure;
    fs::remove(entry.path, failure);
    if (!failure) saved->removed.push_back(entry.path);
  }
  return true;
}

void DiscardBackup(StagedBackup* staged) {
  if (!staged->file.empty()) tools::RemovePath(staged->file);
  staged->file.clear();
}

bool SaveBackup(const std::string& directory, const std::string& release, BackupClass kind, time_t when,
                const uint8_t* image, size_t size, size_t keep, SavedBackup* saved, std::string* error) {
  StagedBackup staged;
  return StageBackup(directory, release, kind, when, image, size, 0, &staged, error) &&
         PlaceBackup(&staged, keep, saved, error);
}

std::vector<std::string> RemoveAbandonedStaging(const std::string& directory) {
  std::vector<std::string> abandoned, removed;
  std::error_code failure;
  for (fs::directory_iterator it(directory, failure), end; !failure && it != end; it.increment(failure)) {
    const std::string name = it->path().filename().string();
    unsigned long owner = 0;
    std::error_code kindFailure;
    if (StagedOwner(name, &owner) && it->is_regular_file(kindFailure) && !ProcessAlive(owner))
      abandoned.push_back(directory + "/" + name);
  }
  // Removal waits until the walk is over, because whether a directory iterator notices entries
  // deleted meanwhile is unspecified.
  for (const std::string& path : abandoned) {
    std::error_code removeFailure;
    // fs::remove returns false without an error for a file already gone, so only files this call
    // deleted are reported.
    if (fs::remove(path, removeFailure) && !removeFailure) removed.push_back(path);
  }
  return removed;
}

}  // namespace romflash
