// The backups `romflash update` keeps of the installed firmware in the
// board's state directory, one file per update, before it changes anything:
// STATE/backups/flash-YYYYmmddTHHMMSSZ-RELEASE.bin (UTC), so that names sort
// in the order the backups were made; ".NN" after the time stamp for a
// later backup of the same second; "-failed" or "-refused" before ".bin"
// for a backup that is no good image to restore. The last few good ones
// are kept, and the last few of the others beside them.
#ifndef TOOLS_ROMFLASH_BACKUPS_H
#define TOOLS_ROMFLASH_BACKUPS_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

namespace romflash {

constexpr size_t BackupsKept = 3;

// What a backup holds.
enum class BackupClass {
  Good,     // the installed firmware, as the last update (if any) left it whole
  Failed,   // the flash of a board whose last update failed or was cut off
  Refused,  // an installed firmware the library would refuse (another board's identity)
};
// "good", "failed", "refused".
const char* BackupClassName(BackupClass kind);

// "flash-20261226T071500Z-90.10.bin" for sequence 0, "...Z.02-90.10.bin"
// for 2, "...-90.20-failed.bin" for a failed one. Characters of `release`
// other than letters, digits, '.' and '_' become '_'; an empty release is
// "unknown".
std::string BackupName(const std::string& release, BackupClass kind, time_t when, unsigned sequence);
constexpr unsigned MaximumSequence = 99;

struct BackupEntry {
  std::string path;
  std::string release;
  BackupClass kind = BackupClass::Good;
  std::string stamp;      // "20261226T071500Z"
  unsigned sequence = 0;  // within the second
};

// The backups in `directory`, oldest first: the names above, and those of
// earlier versions of the tool (flash-RELEASE-YYYYmmddTHHMMSSZ[-N].bin,
// taken as good). Anything else there is left out.
std::vector<BackupEntry> ListBackups(const std::string& directory);
// The newest good backup of the list, or null.
const BackupEntry* NewestGood(const std::vector<BackupEntry>& backups);

struct SavedBackup {
  std::string path;                  // the new backup
  std::vector<std::string> removed;  // older backups pruned after it was written
};

// Writes `image` as a new backup into `directory` (made when missing) and,
// once it is complete, removes the oldest backups beyond `keep` good ones
// and beyond `keep` others: a failed run never pushes a good backup out.
// False with the path and the reason in *error; nothing is removed then.
bool SaveBackup(const std::string& directory, const std::string& release, BackupClass kind, time_t when,
                const uint8_t* image, size_t size, size_t keep, SavedBackup* saved, std::string* error);

// The same in two steps, for an update that reads the installed firmware
// back before it reads and checks the capsule (so that the two images are
// never held at once) and keeps the backup only when the update goes ahead:
// StageBackup writes the file as STATE/backups/staged-PID.part, a name no
// listing takes for a backup, with the first `erasedBytes` bytes written as
// 0xFF whatever `image` holds there; PlaceBackup gives it its backup name
// and prunes; DiscardBackup removes it.
struct StagedBackup {
  std::string directory, release, file;
  BackupClass kind = BackupClass::Good;
  time_t when = 0;
};
bool StageBackup(const std::string& directory, const std::string& release, BackupClass kind, time_t when,
                 const uint8_t* image, size_t size, size_t erasedBytes, StagedBackup* staged, std::string* error);
bool PlaceBackup(StagedBackup* staged, size_t keep, SavedBackup* saved, std::string* error);
void DiscardBackup(StagedBackup* staged);

// Removes from `directory` the staged backups (and their temporaries) of
// runs that ended without placing or discarding them: killed, or cut off
// with the power. A file whose process is still running is left alone.
// The paths removed.
std::vector<std::string> RemoveAbandonedStaging(const std::string& directory);

}  // namespace romflash

#endif  // TOOLS_ROMFLASH_BACKUPS_H
