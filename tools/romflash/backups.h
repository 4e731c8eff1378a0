// The backups `romflash update` keeps of the installed firmware in the
// board's state directory, one file per update, before it changes anything:
// STATE/backups/flash-RELEASE-YYYYmmddTHHMMSSZ.bin (UTC), a "-N" before
// ".bin" when two fall in one second. The last few are kept.
#ifndef TOOLS_ROMFLASH_BACKUPS_H
#define TOOLS_ROMFLASH_BACKUPS_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

namespace romflash {

constexpr size_t BackupsKept = 3;

// "flash-90.10-20261226T071500Z.bin" for sequence 0, "...Z-2.bin" for 2.
// Characters of `release` other than letters, digits, '.' and '_' become '_'.
std::string BackupName(const std::string& release, time_t when, unsigned sequence);

// The release text an image's identity block carries (+0x2E, up to 16
// bytes, zero-terminated), found as the update library finds the block: the
// first "$BOOTEFI$" at or after the last 8-byte-aligned identity GUID. Empty
// when the image holds no such block or no text there.
std::string ImageRelease(const uint8_t* image, size_t size);

// The backups in `directory` (names of the form above only), oldest first.
std::vector<std::string> ListBackups(const std::string& directory);

struct SavedBackup {
  std::string path;                  // the new backup
  std::vector<std::string> removed;  // older backups pruned after it was written
};

// Writes `image` as a new backup into `directory` (made when missing) and,
// once it is complete, removes the oldest backups beyond `keep`. False with
// the path and the reason in *error; nothing is removed then.
bool SaveBackup(const std::string& directory, const std::string& release, time_t when, const uint8_t* image,
                size_t size, size_t keep, SavedBackup* saved, std::string* error);

// The same in two steps, for an update that reads the installed firmware
// back before it reads and checks the capsule (so that the two images are
// never held at once) and keeps the backup only when the update goes ahead:
// StageBackup writes the file under a name no listing takes for a backup,
// with the first `erasedBytes` bytes written as 0xFF whatever `image` holds
// there; PlaceBackup gives it its backup name and prunes; DiscardBackup
// removes it.
struct StagedBackup {
  std::string directory, release, file;
  time_t when = 0;
};
bool StageBackup(const std::string& directory, const std::string& release, time_t when, const uint8_t* image,
                 size_t size, size_t erasedBytes, StagedBackup* staged, std::string* error);
bool PlaceBackup(StagedBackup* staged, size_t keep, SavedBackup* saved, std::string* error);
void DiscardBackup(StagedBackup* staged);

}  // namespace romflash

#endif  // TOOLS_ROMFLASH_BACKUPS_H
