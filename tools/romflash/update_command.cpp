// romflash check and romflash update: the check of a capsule, and the
// update after it on the same buffer with the same flags. Before the
// library is given the capsule the tool reads the installed firmware back
// once: for the backup, for the installed identity and release the
// capsule's are compared with (another board's capsule, an older release
// or the same one are refused), and, after a failed or cut update, to see
// whether the board was restored before it is updated again.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <string>
#include <vector>

#include "tools/capsule/capsule_builder.h"
#include "tools/common/files.h"
#include "tools/romflash/backups.h"
#include "tools/romflash/board_link.h"
#include "tools/romflash/commands.h"
#include "tools/romflash/history.h"
#include "tools/romflash/next_steps.h"
#include "tools/romflash/processes.h"
#include "tools/romflash/progress.h"
#include "tools/romflash/update_backup.h"

namespace romflash {
namespace {

// --- progress ------------------------------------------------------------------------

// The tool's view of the update in progress, fed from the library's
// callback: the callback runs on this thread inside the update call.
struct UpdateWatch {
  UpdateLibrary* library = nullptr;
  Progress progress;
  bool interactive = false;
  std::chrono::steady_clock::time_point lastDraw;
  std::string lastRegion;
  int lastPost = -1;
};
UpdateWatch* Watch = nullptr;

void Draw(UpdateWatch& watch, bool force) {
  Progress& progress = watch.progress;
  progress.blocksLeft = *watch.library->blockCount;
  progress.nowUs = BoardNowUs();
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - watch.lastDraw < std::chrono::milliseconds(100)) return;
  watch.lastDraw = now;
  const std::vector<uint8_t> posts = PostCodes();
  progress.postCode = posts.empty() ? -1 : posts.back();
  if (watch.interactive) {
    fprintf(stderr, "\r%s\033[K", RenderProgress(progress, 30).c_str());
  } else if (force || progress.region != watch.lastRegion || progress.postCode != watch.lastPost) {
    fprintf(stderr, "%s\n", RenderProgress(progress, 30).c_str());
  }
  watch.lastRegion = progress.region;
  watch.lastPost = progress.postCode;
  fflush(stderr);
}

void ROMFLASH_CDECL OnFlashRequest(const FlashRequestRecord* record) {
  if (Watch == nullptr) return;
  // Read, erase and write requests and unchanged blocks name where the update is.
  if (record->functionCode == 0x22 || record->functionCode == 0x23 || record->functionCode == 0x21)
    Watch->progress.region = RegionName(record->flashOffset);
  Draw(*Watch, false);
}

// --- the capsule against the board ------------------------------------------------------

struct Refusal {
  std::string error, nextStep;
};

// The tool's own tests of the capsule's image before the library is given
// it: the board it is made for, then its release (not over a board a
// failed update left). False with the refusal.
bool CapsuleFitsBoard(const Invocation& run, const UpdateLibrary& library, const FirmwareIdentity& installed,
                      const FirmwareIdentity& offered, bool damaged, Refusal* refusal) {
  FirmwareIdentity reference = installed;
  std::string referenceName = "installed";
  if (!installed.found) {
    // Only --skip-identity gets a board without a readable identity through
    // the library's tests: the capsule must then be for the board the
    // library is made for (its project code is not exported).
    if ((run.updateFlags & UPD_SKIP_IDENTITY) == 0) return true;
    reference.found = true;
    reference.model = std::string(library.model, strnlen(library.model, 20));
    reference.customer = std::string(library.customer, strnlen(library.customer, 8));
    reference.project = offered.project;
    reference.release.clear();
    referenceName = "the library's board";
  }
  if (!run.Flag("--allow-other-board")) {
    if (!offered.found) {
      refusal->error = "the capsule's image holds no identity block: a board updated with it refuses every later "
                       "update (0x80000010)";
      refusal->nextStep = "use a capsule made for this board, or run again with --allow-other-board to write it anyway";
      return false;
    }
    if (const char* field = IdentityDifference(offered, reference)) {
      refusal->error = "the capsule is for another board: " + std::string(field) + " \"" +
                       Printable(IdentityField(offered, field)) + "\" in the capsule, \"" +
                       Printable(IdentityField(reference, field)) + "\" " +
                       (referenceName == "installed" ? "installed" : "on " + referenceName);
      refusal->nextStep = "use the capsule made for this board; --allow-other-board writes this one anyway (the "
                          "board then refuses every later update until its own firmware is restored)";
      return false;
    }
  }
  // The release a failed update left in the identity block says nothing of
  // what the rest of the flash holds.
  if (!damaged && !reference.release.empty() && offered.found && !offered.release.empty()) {
    const int order = CompareReleases(offered.release, reference.release);
    if (order < 0 && !run.Flag("--allow-older")) {
      refusal->error = "the capsule holds release " + Printable(offered.release) + ", older than the installed " +
                       Printable(reference.release);
      refusal->nextStep = "run again with --allow-older to install the older release";
      return false;
    }
    if (order == 0 && !run.Flag("--allow-reinstall")) {
      refusal->error = "the capsule holds release " + Printable(offered.release) + ", which is installed already";
      refusal->nextStep = "run again with --allow-reinstall to write the same release again";
      return false;
    }
  }
  return true;
}

// For a refused verification: which key signed the capsule (as its header
// names it) and which the board trusts.
std::string KeyNote(const tools::PageBuffer& capsule, const std::string& state, const std::string& capsulePath) {
  if (state.empty()) return "";
  const std::string trusted = capsule_tool::TrustedKeyPath(state);
  const std::string sign = "romflash sign " + QuotedArgument(capsulePath) + " --key PRIVATE.pem";
  boardsim::crypto::PublicKey trustedKey, signer;
  std::string error;
  if (!capsule_tool::ReadPublicKey(trusted, &trustedKey, &error))
    return "the board trusts no key it can read (" + error + "): make a key pair with romflash keygen PRIVATE.pem, "
           "then sign the capsule with " + sign;
  if (capsule_tool::SignatureValid(capsule.data(), capsule.size(), trustedKey))
    return "the capsule's signature matches the key the board trusts (" + capsule_tool::KeyFingerprint(trustedKey) +
           "), yet the firmware refused it: make the capsule again with romflash mkcapsule";
  const std::string signerText =
      capsule_tool::NamedSigner(capsule.data(), capsule.size(), &signer)
          ? "key " + capsule_tool::KeyFingerprint(signer)
          : "a key its header does not name";
  return "the capsule is signed by " + signerText + ", not by the key the board trusts, " +
         capsule_tool::KeyFingerprint(trustedKey) + " (" + trusted + "): sign it with that key's private half: " + sign;
}

std::string ResultText(const HistoryEntry& entry) {
  if (entry.result == UpdateResult::Failed) return "failed with " + Hex32(entry.status) + " (" + StatusMeaning(entry.status) + ")";
  if (entry.result == UpdateResult::Interrupted) return "was interrupted (the run never came back: killed, or the power cut)";
  return UpdateResultName(entry.result);
}

int Refuse(const Invocation& run, json& result, const std::string& error, const std::string& nextStep) {
  if (!run.json) return Fail(run, error, ExitCannotRun, nextStep);
  result["error"] = error;
  result["nextStep"] = nextStep;
  PrintJson(result);
  return ExitCannotRun;
}

// --- the command ---------------------------------------------------------------------------

int CheckAndUpdate(const Invocation& run, bool update) {
  UpdateLibrary library;
  std::string error;
  const std::string path = run.Value("CAPSULE");
  const bool backUp = update && !run.Flag("--no-backup");
  const bool force = (run.updateFlags & UPD_FORCE_PROGRAM) != 0;
  // One read into a buffer of the capsule's size: the library takes no
  // length, so a shorter buffer would be read past its end. A capsule file
  // is read after the read-back of the installed firmware, so that the two
  // are never held at once; one on standard input, which cannot be checked
  // unread, is read first. Either way a capsule the tool refuses leaves the
  // board as it was.
  const bool readFirst = path == "-";
  tools::PageBuffer capsule;
  if (readFirst ? !tools::ReadCheckedFile(path, capsule_tool::CapsuleFile, &capsule, &error)
                : !tools::CheckFile(path, capsule_tool::CapsuleFile, &error))
    return Fail(run, error);
  if (!Prepare(run, &library, &error)) return Fail(run, error);
  const std::string state = BoardStateDirectory();

  json result = {{"command", update ? "update" : "check"},
                 {"capsule", path},
                 {"library", library.path},
                 {"callerId", Hex32(run.callerId)},
                 {"callerIdWord", run.callerId},
                 {"flags", Hex32(run.updateFlags)},
                 {"flagsWord", run.updateFlags},
                 {"flagNames", FlagNameList(run.updateFlags)}};
  FailureContext context = BoardContext(update ? "update" : "check", path);
  std::vector<BackupEntry> backups;
  if (!state.empty()) backups = ListBackups(state + "/backups");

  // What earlier runs left: staged backups of killed ones, and the result
  // of the last update.
  std::vector<HistoryEntry> history;
  const HistoryEntry* last = nullptr;
  if (update && !state.empty()) {
    for (const std::string& removed : RemoveAbandonedStaging(state + "/backups"))
      fprintf(stderr, "romflash: removed %s, a backup staged by a run that did not come back\n", removed.c_str());
    if (!ReadHistory(state, &history, &error))
      return Fail(run, error, ExitCannotRun, "move the file away (romflash then starts a new history) and run again");
    last = LastUpdate(history);
  } else if (!state.empty() && ReadHistory(state, &history, &error)) {
    // The check only needs to know whether the identity block is to be
    // trusted for the release; a history it cannot read changes nothing.
    last = LastUpdate(history);
  }
  error.clear();
  if (update && last != nullptr && last->result == UpdateResult::Running && !force)
    return Refuse(run, result,
                  "another romflash (process " + std::to_string(last->process) + ") has been updating this board since " +
                      last->time,
                  "wait for it to end; if process " + std::to_string(last->process) +
                      " is no romflash, run again with --force");
  bool damaged = last != nullptr && (last->result == UpdateResult::Failed || last->result == UpdateResult::Interrupted);
  if (damaged && !last->backup.empty()) {
    for (const BackupEntry& entry : backups)
      if (entry.path == last->backup && entry.kind == BackupClass::Good) context.restoreFrom = entry.path;
  }

  // One read-back of the installed firmware.
  FirmwareIdentity installed;
  uint32_t readStatus = 0;
  PendingBackup backup;
  bool overDamaged = false;
  {
    MessageKept keep(library);
    tools::PageBuffer image;
    readStatus = ReadInstalled(library, &image, &error);
    if (!error.empty()) return Fail(run, error);
    if (readStatus == 0) installed = ReadIdentity(image.data(), image.size());
    if (damaged && readStatus == 0) {
      std::string restoredFrom;
      for (auto it = backups.rbegin(); it != backups.rend() && restoredFrom.empty(); ++it)
        if (it->kind == BackupClass::Good && SameAsBackup(image, it->path)) restoredFrom = it->path;
      if (!restoredFrom.empty()) {
        fprintf(stderr, "romflash: the flash holds %s again: the board was restored after its last update\n",
                restoredFrom.c_str());
        HistoryEntry restored;
        restored.time = HistoryTime(time(nullptr));
        restored.from = installed.release;
        restored.result = UpdateResult::Restored;
        restored.backup = restoredFrom;
        restored.process = ProcessId();
        history.push_back(restored);
        // A check leaves the state directory as it found it.
        if (update && !WriteHistory(state, history, &error))
          fprintf(stderr, "romflash: history: %s\n", error.c_str());
        last = nullptr;
        damaged = false;
      }
    }
    if (damaged && update && !force) {
      const std::string when = last->time + (last->from.empty() ? "" : ", " + last->from + " to " + last->to);
      return Refuse(run, result,
                    "the last update of this board (" + when + ") " + ResultText(*last) +
                        "; its flash may be half-programmed, and an update over it carries damaged records over",
                    RestoreStep(context) + " (or --force to update over the flash as it is)");
    }
    if (damaged && update)
      fprintf(stderr, "romflash: --force: updating over the flash as the last update (%s) left it\n",
              last->result == UpdateResult::Failed ? ("failed with " + Hex32(last->status)).c_str() : "interrupted");
    overDamaged = damaged || (last != nullptr && last->result == UpdateResult::Running);
    if (backUp)
      StageFromImage(state, image, readStatus, installed, overDamaged ? BackupClass::Failed : ClassOf(installed, library),
                     library, &backup);
  }
  if (!readFirst && !tools::ReadCheckedFile(path, capsule_tool::CapsuleFile, &capsule, &error))
    return Fail(run, error);

  // The capsule's image against the installed firmware, before the library
  // hands anything over. A header the library does not take is its to refuse.
  const uint8_t* image = capsule_tool::FlashImageOf(capsule.data(), capsule.size());
  const FirmwareIdentity offered = image != nullptr ? ReadIdentity(image, FlashSize) : FirmwareIdentity();
  result["installed"] = IdentityObject(installed);
  if (readStatus != 0) result["installedReadBack"] = StatusObject(library, readStatus);
  result["capsuleImage"] = IdentityObject(offered);
  if (!run.json) {
    printf("installed: %s\n", readStatus == 0 ? IdentityText(installed).c_str()
                                              : ("not readable: " + Hex32(readStatus) + " (" +
                                                 StatusMeaning(readStatus) + ")").c_str());
    if (image != nullptr) printf("capsule:   %s\n", IdentityText(offered).c_str());
  }
  context.installed = readStatus == 0 ? IdentityText(installed) : "not readable";
  Refusal refusal;
  if (image != nullptr && !CapsuleFitsBoard(run, library, installed, offered, overDamaged, &refusal))
    return Refuse(run, result, refusal.error, refusal.nextStep);

  const uint64_t checkStart = BoardNowUs();
  const uint32_t checked =
      library.checkBiosImage(capsule.data(), reinterpret_cast<uintptr_t>(&OnFlashRequest), run.updateFlags);
  const int32_t counted = *library.blockCount;
  result["check"] = StatusObject(library, checked);
  result["check"]["blocks"] = counted;
  result["check"]["blockSizeBytes"] = BlockBytes;
  result["check"]["boardTimeUs"] = BoardNowUs() - checkStart;
  if (!run.json) {
    PrintStatus("check", library, checked);
    if (checked == 0) printf("  %d blocks of 4 KiB to work through\n", counted);
  }
  if (checked != 0) {
    if (checked == 0x80001002 && library.Message() == "Security verification failed.")
      context.keyNote = KeyNote(capsule, state, path);
    const std::string next = NextStep(checked, context);
    if (run.json) {
      result["nextStep"] = next;
      PrintJson(result);
    } else {
      PrintNextStep(next);
    }
    return ExitFailed;
  }
  if (!update) {
    if (run.json) PrintJson(result);
    return 0;
  }

  if (Interactive() && !run.Flag("--assume-yes")) {
    const std::string question = "romflash: update the firmware of the board in " + state + " from release " +
                                 (installed.found ? Printable(installed.release) : "(unknown)") + " to " +
                                 (offered.found ? Printable(offered.release) : "(unknown)") + "?";
    if (!Confirm(question))
      return Refuse(run, result, "not confirmed; nothing was updated", "run again and answer y (-y answers for you)");
  }
  if (backup.wanted) {
    if (!KeepBackup(&backup, &result, &error)) return Refuse(run, result, error + "; nothing was updated", "");
  } else {
    result["backup"] = nullptr;
  }
  // Recorded as running before the first erase: a run that never comes
  // back leaves it so, and the next one knows the flash may be damaged.
  HistoryEntry entry;
  entry.time = HistoryTime(time(nullptr));
  entry.from = installed.release;
  entry.to = offered.release;
  entry.result = UpdateResult::Running;
  entry.backup = backup.wanted ? result["backup"]["file"].get<std::string>() : "";
  entry.capsule = path;
  entry.process = ProcessId();
  if (!state.empty()) {
    history.push_back(entry);
    if (!WriteHistory(state, history, &error))
      return Refuse(run, result, "history: " + error + "; nothing was updated",
                    "make the state directory writable, or move the history file away");
    result["history"] = HistoryPath(state);
  }

  UpdateWatch watch;
  watch.library = &library;
  watch.interactive = !run.json && IsTerminal(stderr);
  watch.progress.totalBlocks = counted;
  watch.progress.blocksLeft = counted;
  watch.progress.startUs = BoardNowUs();
  const size_t postBefore = PostCodes().size();
  Watch = run.json ? nullptr : &watch;
  const uint32_t status =
      library.updateBiosFirmware(capsule.data(), reinterpret_cast<uintptr_t>(&OnFlashRequest), run.updateFlags);
  if (Watch != nullptr) {
    Draw(watch, true);
    if (watch.interactive) fprintf(stderr, "\n");
  }
  Watch = nullptr;
  if (!state.empty()) {
    history.back().result = status == 0 ? UpdateResult::Ok : UpdateResult::Failed;
    history.back().status = status;
    if (!WriteHistory(state, history, &error)) fprintf(stderr, "romflash: history: %s\n", error.c_str());
  }
  const std::vector<uint8_t> posts = PostCodes();
  json codes = json::array();
  std::string codesText;
  for (size_t index = postBefore; index < posts.size(); ++index) {
    char text[8];
    snprintf(text, sizeof text, "0x%02X", posts[index]);
    codes.push_back(text);
    codesText += " " + std::string(text + 2);
  }
  const uint64_t tookUs = BoardNowUs() - watch.progress.startUs;
  result["update"] = StatusObject(library, status);
  result["update"]["blocksLeft"] = *library.blockCount;
  result["update"]["blockSizeBytes"] = BlockBytes;
  result["update"]["boardTimeUs"] = tookUs;
  result["update"]["postCodes"] = codes;
  std::string next;
  if (status != 0) {
    if (backup.wanted && backup.staged.kind == BackupClass::Good) context.restoreFrom = result["backup"]["file"];
    next = NextStep(status, context);
    result["nextStep"] = next;
  }
  if (run.json) {
    PrintJson(result);
  } else {
    PrintStatus("update", library, status);
    printf("  board time: %s, POST codes:%s\n", Duration(tookUs / 1000000).c_str(), codesText.c_str());
    PrintNextStep(next);
  }
  return status == 0 ? 0 : ExitFailed;
}

}  // namespace

int Check(const Invocation& run) { return CheckAndUpdate(run, false); }
int Update(const Invocation& run) { return CheckAndUpdate(run, true); }

}  // namespace romflash
