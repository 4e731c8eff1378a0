// The backup `romflash update` keeps, for update_command.cpp: read back
// with the installed firmware before the capsule is checked, staged, and
// placed in the state directory only when the update goes ahead.
#ifndef TOOLS_ROMFLASH_UPDATE_BACKUP_H
#define TOOLS_ROMFLASH_UPDATE_BACKUP_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "tools/common/pages.h"
#include "tools/romflash/backups.h"
#include "tools/romflash/commands.h"

namespace romflash {

// The read-back leaves its own text in ROMX_message; the check that follows
// must report what it would have reported without it (some of its
// refusals set no text), so the text goes back as it was.
class MessageKept {
 public:
  explicit MessageKept(const UpdateLibrary& library) : target_(const_cast<char*>(library.message)) {
    memcpy(saved_, target_, sizeof saved_);
  }
  ~MessageKept() { memcpy(target_, saved_, sizeof saved_); }
  MessageKept(const MessageKept&) = delete;
  MessageKept& operator=(const MessageKept&) = delete;

 private:
  char* target_;
  char saved_[128];
};

// True when the readable part of the flash (all but ME) is the backup's.
bool SameAsBackup(const tools::PageBuffer& image, const std::string& path);

// The class of a backup of a flash whose last update (if any) left it
// whole: good, unless the library would refuse it as installed firmware.
// The read-back itself already tested the project code.
BackupClass ClassOf(const FirmwareIdentity& installed, const UpdateLibrary& library);

// The backup of an update, read back before the capsule is read and
// checked (the check writes nothing to the flash, so it holds what the
// update finds), and kept only when the update goes ahead.
struct PendingBackup {
  bool wanted = false;
  std::string error;  // why there is none, when it was wanted
  StagedBackup staged;
  size_t sizeBytes = 0;
  ~PendingBackup() { DiscardBackup(&staged); }
};

// Stages the backup of the read-back `image` (its `status`) in the state
// directory `state`; a backup that cannot be made leaves its cause in
// backup->error, which KeepBackup reports.
void StageFromImage(const std::string& state, const tools::PageBuffer& image, uint32_t status,
                    const FirmwareIdentity& identity, BackupClass kind, const UpdateLibrary& library,
                    PendingBackup* backup);

// Before the update's first erase: the whole readable image in the state
// directory, so that the board's own records (the record store, the BSA_
// area, the identity block) survive whatever the update meets.
// False with the cause; *result gets the backup's record.
bool KeepBackup(PendingBackup* backup, json* result, std::string* error);

}  // namespace romflash

#endif  // TOOLS_ROMFLASH_UPDATE_BACKUP_H
