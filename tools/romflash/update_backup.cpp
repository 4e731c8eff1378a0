// The backup `romflash update` keeps (see update_backup.h).
#include "tools/romflash/update_backup.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>

#include "tools/common/files.h"
#include "tools/romflash/backups.h"
#include "tools/romflash/commands.h"

namespace romflash {

namespace {

const tools::FileRule BackupFile = {"a backup", FlashSize, FlashSize, false};

}  // namespace

bool SameAsBackup(const tools::PageBuffer& image, const std::string& path) {
  tools::PageBuffer backup;
  std::string error;
  if (!tools::ReadCheckedFile(path, BackupFile, &backup, &error)) return false;
  return memcmp(image.data() + MeEnd, backup.data() + MeEnd, FlashSize - MeEnd) == 0;
}

BackupClass ClassOf(const FirmwareIdentity& installed, const UpdateLibrary& library) {
  const bool board = installed.found && installed.guardByte == 0 &&
                     installed.model == std::string(library.model, strnlen(library.model, 20)) &&
                     installed.customer == std::string(library.customer, strnlen(library.customer, 8));
  return board ? BackupClass::Good : BackupClass::Refused;
}

void StageFromImage(const std::string& state, const tools::PageBuffer& image, uint32_t status,
                    const FirmwareIdentity& identity, BackupClass kind, const UpdateLibrary& library,
                    PendingBackup* backup) {
  backup->wanted = true;
  if (state.empty()) {
    backup->error = "backup: the board has no state directory to keep a backup in (--no-backup to update without one)";
    return;
  }
  if (status != 0) {
    backup->error = "backup: the read-back of the installed firmware failed with " + Hex32(status) + " (" +
                    StatusMeaning(status) + ", \"" + library.Message() + "\"; --no-backup updates without one)";
    return;
  }
  // The name carries the release the board holds, not the library's.
  const std::string release = identity.found && !identity.release.empty() ? identity.release : "unknown";
  std::string error;
  if (!StageBackup(state + "/backups", release, kind, time(nullptr), image.data(), image.size(), MeEnd,
                   &backup->staged, &error)) {
    backup->error = "backup: " + error;
    return;
  }
  backup->sizeBytes = image.size();
}

bool KeepBackup(PendingBackup* backup, json* result, std::string* error) {
  if (!backup->error.empty()) {
    *error = backup->error;
    return false;
  }
  SavedBackup saved;
  const std::string release = backup->staged.release;
  const BackupClass kind = backup->staged.kind;
  if (!PlaceBackup(&backup->staged, BackupsKept, &saved, error)) {
    *error = "backup: " + *error;
    return false;
  }
  if (kind == BackupClass::Good) {
    fprintf(stderr, "romflash: the installed firmware (release %s) is backed up in %s\n", release.c_str(),
            saved.path.c_str());
  } else {
    fprintf(stderr, "romflash: the flash (release %s, %s) is backed up in %s, apart from the good backups\n",
            release.c_str(), kind == BackupClass::Failed ? "as the last update left it" : "another board's firmware",
            saved.path.c_str());
  }
  for (const std::string& removed : saved.removed)
    fprintf(stderr, "romflash: removed the older backup %s (the newest %zu good ones and %zu others are kept)\n",
            removed.c_str(), BackupsKept, BackupsKept);
  (*result)["backup"] = {{"file", saved.path},        {"release", release},
                         {"class", BackupClassName(kind)}, {"sizeBytes", backup->sizeBytes},
                         {"removed", saved.removed}};
  return true;
}

}  // namespace romflash
