// romflash: the flashing tool. Loads the update library of its own word
// size on the virtual board and runs its pre-checks, the check and the
// update of a capsule (always check first, back the installed firmware up,
// then update the same buffer with the same flags), the read-back of the
// installed firmware, and makes, signs and verifies capsules and key pairs.
// Every command, option and help text comes from the grammar table below.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <exception>
#include <list>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/capsule/capsule_builder.h"
#include "tools/common/errors.h"
#include "tools/common/files.h"
#include "tools/common/numbers.h"
#include "tools/common/pages.h"
#include "tools/romflash/backups.h"
#include "tools/romflash/board_link.h"
#include "tools/romflash/progress.h"
#include "tools/romflash/update_library.h"
#include "tools/romflash/vocabulary.h"

#if defined(_WIN32)
#  include <io.h>
#  define isatty _isatty
#  define fileno _fileno
#else
#  include <unistd.h>
#endif

namespace {

// Keys in the order they are written, so results read top to bottom.
using json = nlohmann::ordered_json;
using namespace romflash;

constexpr uint32_t FlashSize = 0x1000000;
constexpr uint32_t BlockBytes = 0x1000;
// The read-back leaves the ME region unread.
constexpr uint32_t MeEnd = 0x500000;

// Exit statuses: 0 success, 1 the library (or a signature check) reported a
// failure, 2 the tool could not run (arguments, files, library, board state).
constexpr int ExitFailed = 1;
constexpr int ExitCannotRun = 2;

// One JSON result on standard output. Paths and library texts are outside
// bytes: anything that is not UTF-8 is replaced rather than thrown over.
void PrintJson(const json& value) {
  printf("%s\n", value.dump(2, ' ', false, json::error_handler_t::replace).c_str());
}

std::string Hex32(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// ---------------------------------------------------------------------------
// The grammar: every command with its arguments and help. The parser, the
// usage lines and every --help text are made from this table alone.

enum class Kind { Flag, Value, Positional, Positionals };

struct ArgumentSpec {
  const char* name;  // "--key", or "CAPSULE" for a positional
  Kind kind;
  bool required;
  const char* help;
};

struct Invocation;
typedef int (*CommandFunction)(const Invocation&);

struct CommandSpec {
  const char* name;
  const char* help;
  std::vector<ArgumentSpec> arguments;
  bool takesUpdateFlags;  // the flags word of check and update, by name
  CommandFunction run;
};

// Options of the tool as a whole, accepted before or after the command.
const std::vector<ArgumentSpec>& GlobalOptions() {
  static const std::vector<ArgumentSpec> options = {
      {"--library", Kind::Value, false, "the update library (default: the one of this tool's word size beside it)"},
      {"--board", Kind::Value, false,
       "the board's state directory (default: $BOARDSIM_STATE, else the default state directory)"},
      {"--caller", Kind::Value, false,
       "caller identification written to ROMX_caller_id (default 0x00000100, a direct-programming caller)"},
      {"--json", Kind::Flag, false, "print one JSON object (or array) as the result"},
  };
  return options;
}

int Info(const Invocation&);
int PreCheck(const Invocation&);
int Check(const Invocation&);
int Update(const Invocation&);
int Backup(const Invocation&);
int MakeCapsule(const Invocation&);
int SignCapsule(const Invocation&);
int VerifyCapsule(const Invocation&);
int KeyGen(const Invocation&);

const std::vector<CommandSpec>& Commands() {
  static const std::vector<CommandSpec> commands = {
      {"info", "the library's identity and the caller's class", {}, false, Info},
      {"precheck",
       "platform pre-checks (types 1, 2 and 3 by default)",
       {{"TYPE", Kind::Positionals, false, "pre-check types"}},
       false,
       PreCheck},
      {"check",
       "check a capsule (nothing is written to the flash)",
       {{"CAPSULE", Kind::Positional, true, "the capsule file ('-': standard input)"}},
       true,
       Check},
      {"update",
       "check a capsule, back the installed firmware up into the state directory, then update the flash with it",
       {{"CAPSULE", Kind::Positional, true, "the capsule file ('-': standard input)"},
        {"--no-backup", Kind::Flag, false, "do not back the installed firmware up first"}},
       true,
       Update},
      {"backup",
       "read the installed firmware back into a 16 MiB file",
       {{"FILE", Kind::Positional, true, "the file to write (not over an existing one)"}},
       false,
       Backup},
      {"mkcapsule",
       "make a signed capsule of a 16 MiB flash image",
       {{"IMAGE", Kind::Positional, true, "the 16 MiB flash image ('-': standard input)"},
        {"OUT", Kind::Positional, true, "the capsule file to write"},
        {"--key", Kind::Value, true, "the private key (PEM) to sign with"}},
       false,
       MakeCapsule},
      {"sign",
       "sign a capsule again in place (after it was edited)",
       {{"CAPSULE", Kind::Positional, true, "the capsule file"},
        {"--key", Kind::Value, true, "the private key (PEM) to sign with"}},
       false,
       SignCapsule},
      {"verify",
       "check a capsule's signature as the board does",
       {{"CAPSULE", Kind::Positional, true, "the capsule file ('-': standard input)"},
        {"--public", Kind::Value, false, "the public key (PEM; default: the key the board trusts)"}},
       false,
       VerifyCapsule},
      {"keygen",
       "make a development key pair; the board of the state directory then trusts its public half",
       {{"PRIVATE", Kind::Positional, true, "the private key file to write (never over an existing file)"},
        {"--public", Kind::Value, false, "also write the public key here (never over an existing file)"}},
       false,
       KeyGen},
  };
  return commands;
}

// What the command line gave: the values of every argument by name.
struct Invocation {
  const CommandSpec* command = nullptr;
  std::map<std::string, std::vector<std::string>> values;
  std::map<std::string, bool> flags;
  std::string library, board;
  uint32_t callerId = DefaultCallerId;
  bool json = false;
  uint32_t updateFlags = 0;

  bool Has(const std::string& name) const {
    auto it = values.find(name);
    return it != values.end() && !it->second.empty();
  }
  std::string Value(const std::string& name) const { return Has(name) ? values.at(name).front() : ""; }
  bool Flag(const std::string& name) const {
    auto it = flags.find(name);
    return it != flags.end() && it->second;
  }
};

// ---------------------------------------------------------------------------

int Fail(const Invocation& run, const std::string& error, int status = ExitCannotRun) {
  // With --json too the error goes to standard error, in the fields both tools use.
  fputs(tools::ErrorText("romflash", error, status, {}, run.json).c_str(), stderr);
  return status;
}

// A status word as JSON: the raw word, its hex text, its meaning and the
// library's message.
json StatusObject(const UpdateLibrary& library, uint32_t status) {
  return {{"status", Hex32(status)},
          {"statusCode", status},
          {"meaning", StatusMeaning(status)},
          {"message", library.Message()}};
}

void PrintStatus(const char* what, const UpdateLibrary& library, uint32_t status) {
  printf("%s: %s (%s)\n", what, Hex32(status).c_str(), StatusMeaning(status));
  const std::string message = library.Message();
  if (!message.empty()) printf("  message: %s\n", message.c_str());
}

// ["partial", "nvram"] for a flags word.
json FlagNameList(uint32_t flags) {
  json names = json::array();
  for (const FlagName& flag : UpdateFlagNames())
    if ((flags & flag.bit) != 0) names.push_back(flag.option);
  return names;
}

// Opens the board (and its state directory) and loads the library.
bool Prepare(const Invocation& run, UpdateLibrary* library, std::string* error) {
  if (!OpenBoard(run.board, error)) return false;
  if (!LoadUpdateLibrary(run.library, library, error)) return false;
  *library->callerId = run.callerId;
  return true;
}

std::string InstalledRelease(const UpdateLibrary& library) {
  return std::string(library.majorVersion, strnlen(library.majorVersion, 4)) + "." +
         std::string(library.minorVersion, strnlen(library.minorVersion, 4));
}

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

int Info(const Invocation& run) {
  UpdateLibrary library;
  std::string error;
  if (!Prepare(run, &library, &error)) return Fail(run, error);
  const uint32_t version = library.softwareVersion();
  const bool direct = IsDirectProgrammingCaller(run.callerId);
  if (run.json) {
    PrintJson(json{{"library", library.path},
                        {"interfaceVersion", version},
                        {"model", library.model},
                        {"modelString", library.modelString},
                        {"customer", library.customer},
                        {"version", InstalledRelease(library)},
                        {"date", library.date},
                        {"flashSizeBytes", *library.flashSize},
                        {"callerId", Hex32(run.callerId)},
                        {"callerIdWord", run.callerId},
                        {"callerClass", direct ? "direct-programming" : "firmware-programming"},
                        {"checkAcceptsCaller", CheckAcceptsCaller(run.callerId)}});
    return 0;
  }
  printf("library:           %s\n", library.path.c_str());
  printf("interface version: %u\n", version);
  printf("board:             %s (%s), customer %s\n", library.modelString, library.model, library.customer);
  printf("firmware release:  %s of %s\n", InstalledRelease(library).c_str(), library.date);
  printf("flash size:        %u bytes\n", *library.flashSize);
  printf("caller:            %s, %s caller%s\n", Hex32(run.callerId).c_str(),
         direct ? "direct-programming" : "firmware-programming",
         CheckAcceptsCaller(run.callerId) ? "" : " (the check refuses it)");
  return 0;
}

int PreCheck(const Invocation& run) {
  std::vector<uint32_t> types;
  auto given = run.values.find("TYPE");
  if (given != run.values.end()) {
    for (const std::string& text : given->second) {
      uint64_t type = 0;
      if (!tools::ParseNumber(text, 0xFFFFFFFF, &type))
        return Fail(run, "TYPE: \"" + text + "\" is not a 32-bit number");
      types.push_back(static_cast<uint32_t>(type));
    }
  }
  if (types.empty()) types = {1, 2, 3};
  UpdateLibrary library;
  std::string error;
  if (!Prepare(run, &library, &error)) return Fail(run, error);
  json results = json::array();
  bool failed = false;
  for (uint32_t type : types) {
    uint32_t result = 0xFFFFFFFF;
    const uint32_t status = library.preCheck(type, &result);
    failed = failed || status != 0;
    json entry = StatusObject(library, status);
    entry["type"] = type;
    entry["result"] = result;
    results.push_back(entry);
    if (!run.json) {
      printf("pre-check %u: result %u, %s (%s)\n", type, result, Hex32(status).c_str(), StatusMeaning(status));
      if (type == 1 && status == 0) printf("  message: %s\n", library.Message().c_str());
    }
  }
  if (run.json) PrintJson(results);
  return failed ? ExitFailed : 0;
}

// Reads the installed firmware back into a 16 MiB image. The ME region,
// which the library does not read, is left untouched (zero, and not
// resident): whoever writes the image out writes it as 0xFF. The
// library's status; 0 on success.
uint32_t ReadInstalled(UpdateLibrary& library, tools::PageBuffer* image, std::string* error) {
  if (!image->Allocate(FlashSize)) {
    *error = "no memory for the 16 MiB image";
    return 0xFFFFFFFF;
  }
  uint32_t size = FlashSize;
  return library.getBiosImage(image->data(), &size);
}

// The backup of an update, read back before the capsule is read and checked
// (the check writes nothing to the flash, so it holds what the update
// finds), and kept only when the update goes ahead.
struct PendingBackup {
  bool wanted = false;
  std::string error;  // why there is none, when it was wanted
  StagedBackup staged;
  size_t sizeBytes = 0;
  ~PendingBackup() { DiscardBackup(&staged); }
};

void ReadBackForBackup(UpdateLibrary& library, PendingBackup* backup) {
  backup->wanted = true;
  // The read-back leaves its own text in ROMX_message; the check that
  // follows must report what it would have reported without it (some of its
  // refusals set no text), so the text goes back as it was.
  char message[128];
  memcpy(message, library.message, sizeof message);
  struct RestoreMessage {
    char* target;
    const char* saved;
    ~RestoreMessage() { memcpy(target, saved, 128); }
  } restore{const_cast<char*>(library.message), message};
  const std::string state = BoardStateDirectory();
  if (state.empty()) {
    backup->error = "backup: the board has no state directory to keep a backup in (--no-backup to update without one)";
    return;
  }
  tools::PageBuffer image;
  std::string error;
  const uint32_t status = ReadInstalled(library, &image, &error);
  if (!error.empty()) {
    backup->error = "backup: " + error;
    return;
  }
  if (status != 0) {
    backup->error = "backup: the read-back of the installed firmware failed with " + Hex32(status) + " (" +
                    StatusMeaning(status) + ", \"" + library.Message() + "\"; --no-backup updates without one)";
    return;
  }
  // The name carries the release the board holds, not the library's.
  std::string release = ImageRelease(image.data(), image.size());
  if (release.empty()) release = "unknown";
  if (!StageBackup(state + "/backups", release, time(nullptr), image.data(), image.size(), MeEnd, &backup->staged,
                   &error)) {
    backup->error = "backup: " + error;
    return;
  }
  backup->sizeBytes = image.size();
}

// Before the update's first erase: the whole readable image in the state
// directory, so that the board's own records (the record store, the BSA_
// area, the identity block) survive whatever the update meets.
bool KeepBackup(PendingBackup* backup, json* result, std::string* error) {
  if (!backup->error.empty()) {
    *error = backup->error;
    return false;
  }
  SavedBackup saved;
  const std::string release = backup->staged.release;
  if (!PlaceBackup(&backup->staged, BackupsKept, &saved, error)) {
    *error = "backup: " + *error;
    return false;
  }
  fprintf(stderr, "romflash: the installed firmware (release %s) is backed up in %s\n", release.c_str(),
          saved.path.c_str());
  (*result)["backup"] = {{"file", saved.path},
                         {"release", release},
                         {"sizeBytes", backup->sizeBytes},
                         {"removed", saved.removed}};
  return true;
}

// The check, and for `update` the backup and the update after a
// successful check, on one buffer with one set of flags.
int CheckAndUpdate(const Invocation& run, bool update) {
  UpdateLibrary library;
  std::string error;
  const std::string path = run.Value("CAPSULE");
  const bool backUp = update && !run.Flag("--no-backup");
  // One read into a buffer of the capsule's size: the library takes no
  // length, so a shorter buffer would be read past its end. A capsule file
  // is read after the read-back for the backup, so that the two are never
  // held at once; one on standard input, which cannot be checked unread, is
  // read first. Either way a capsule the tool refuses leaves the board as
  // it was.
  const bool readFirst = !backUp || path == "-";
  tools::PageBuffer capsule;
  if (readFirst ? !tools::ReadCheckedFile(path, capsule_tool::CapsuleFile, &capsule, &error)
                : !tools::CheckFile(path, capsule_tool::CapsuleFile, &error))
    return Fail(run, error);
  if (!Prepare(run, &library, &error)) return Fail(run, error);
  PendingBackup backup;
  if (backUp) ReadBackForBackup(library, &backup);
  if (!readFirst && !tools::ReadCheckedFile(path, capsule_tool::CapsuleFile, &capsule, &error))
    return Fail(run, error);

  json result = {{"command", update ? "update" : "check"},
                 {"capsule", path},
                 {"library", library.path},
                 {"callerId", Hex32(run.callerId)},
                 {"callerIdWord", run.callerId},
                 {"flags", Hex32(run.updateFlags)},
                 {"flagsWord", run.updateFlags},
                 {"flagNames", FlagNameList(run.updateFlags)}};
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
  uint32_t status = checked;
  if (update && checked == 0) {
    if (backup.wanted) {
      if (!KeepBackup(&backup, &result, &error)) {
        if (run.json) {
          result["error"] = error + "; nothing was updated";
          PrintJson(result);
          return ExitCannotRun;
        }
        return Fail(run, error + "; nothing was updated");
      }
    } else {
      result["backup"] = nullptr;
    }
    UpdateWatch watch;
    watch.library = &library;
    watch.interactive = !run.json && isatty(fileno(stderr));
    watch.progress.totalBlocks = counted;
    watch.progress.blocksLeft = counted;
    watch.progress.startUs = BoardNowUs();
    const size_t postBefore = PostCodes().size();
    Watch = run.json ? nullptr : &watch;
    status =
        library.updateBiosFirmware(capsule.data(), reinterpret_cast<uintptr_t>(&OnFlashRequest), run.updateFlags);
    if (Watch != nullptr) {
      Draw(watch, true);
      if (watch.interactive) fprintf(stderr, "\n");
    }
    Watch = nullptr;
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
    if (!run.json) {
      PrintStatus("update", library, status);
      printf("  board time: %s, POST codes:%s\n", Duration(tookUs / 1000000).c_str(), codesText.c_str());
    }
  }
  if (run.json) PrintJson(result);
  return status == 0 ? 0 : ExitFailed;
}

int Check(const Invocation& run) { return CheckAndUpdate(run, false); }
int Update(const Invocation& run) { return CheckAndUpdate(run, true); }

int Backup(const Invocation& run) {
  const std::string path = run.Value("FILE");
  std::string error;
  if (tools::PathExists(path)) return Fail(run, path + ": exists; not overwritten");
  UpdateLibrary library;
  if (!Prepare(run, &library, &error)) return Fail(run, error);
  tools::PageBuffer image;
  const uint32_t status = ReadInstalled(library, &image, &error);
  if (!error.empty()) return Fail(run, error);
  tools::OutputFile file{path, image.data() + MeEnd, image.size() - MeEnd, false, false};
  file.fillBefore = MeEnd;
  file.direct = true;
  if (status == 0 && !tools::WriteFiles({file}, &error)) return Fail(run, error);
  if (run.json) {
    json result = StatusObject(library, status);
    result["file"] = path;
    result["sizeBytes"] = image.size();
    result["unreadBytes"] = {{"offset", 0}, {"sizeBytes", MeEnd}, {"region", "ME"}};
    PrintJson(result);
  } else {
    PrintStatus("backup", library, status);
    if (status == 0)
      printf("  %s: %zu bytes (the ME region, 0 to 0x4FFFFF, is not read back)\n", path.c_str(), image.size());
  }
  return status == 0 ? 0 : ExitFailed;
}

// A signed capsule of a 16 MiB image: the 4 KiB header (image offset
// 0x1000) and the signature the board's secure-flash firmware verifies.
int MakeCapsule(const Invocation& run) {
  const std::string imagePath = run.Value("IMAGE"), out = run.Value("OUT"), keyPath = run.Value("--key");
  std::string error;
  boardsim::crypto::SecretKey secret;
  if (!capsule_tool::ReadSecretKey(keyPath, &secret, &error)) return Fail(run, error);
  std::vector<uint8_t> capsule;
  if (!capsule_tool::ReadImageAsCapsule(imagePath, &capsule, &error)) return Fail(run, error);
  if (!capsule_tool::Sign(capsule, secret)) return Fail(run, "signing failed");
  if (!tools::WriteFiles({{out, capsule.data(), capsule.size(), false, true}}, &error)) return Fail(run, error);
  if (run.json) {
    PrintJson(json{{"capsule", out}, {"image", imagePath}, {"sizeBytes", capsule.size()}, {"signed", true}});
  } else {
    printf("%s: %zu bytes, signed with %s\n", out.c_str(), capsule.size(), keyPath.c_str());
  }
  return 0;
}

int SignCapsule(const Invocation& run) {
  const std::string path = run.Value("CAPSULE"), keyPath = run.Value("--key");
  std::string error;
  boardsim::crypto::SecretKey secret;
  if (!capsule_tool::ReadSecretKey(keyPath, &secret, &error)) return Fail(run, error);
  std::vector<uint8_t> capsule;
  tools::FileRule rule = capsule_tool::CapsuleFile;
  rule.standardInput = false;  // signed in place
  if (!tools::ReadCheckedFile(path, rule, &capsule, &error)) return Fail(run, error);
  if (!capsule_tool::Sign(capsule, secret)) return Fail(run, path + ": too short for a capsule header");
  if (!tools::WriteFiles({{path, capsule.data(), capsule.size(), false, true}}, &error)) return Fail(run, error);
  if (run.json) {
    PrintJson(json{{"capsule", path}, {"signed", true}});
  } else {
    printf("%s: signed with %s\n", path.c_str(), keyPath.c_str());
  }
  return 0;
}

int VerifyCapsule(const Invocation& run) {
  const std::string path = run.Value("CAPSULE");
  std::string error, keyPath = run.Value("--public");
  if (keyPath.empty()) {
    if (!OpenBoard(run.board, &error)) return Fail(run, error);
    if (BoardStateDirectory().empty()) return Fail(run, "the board has no state directory; name a key with --public");
    keyPath = capsule_tool::TrustedKeyPath(BoardStateDirectory());
  }
  boardsim::crypto::PublicKey key;
  if (!capsule_tool::ReadPublicKey(keyPath, &key, &error)) return Fail(run, error);
  std::vector<uint8_t> capsule;
  if (!tools::ReadCheckedFile(path, capsule_tool::CapsuleFile, &capsule, &error)) return Fail(run, error);
  const bool valid = capsule_tool::SignatureValid(capsule, key);
  if (run.json) {
    PrintJson(json{{"capsule", path}, {"key", keyPath}, {"signatureValid", valid}});
  } else if (valid) {
    printf("%s: signature valid (%s)\n", path.c_str(), keyPath.c_str());
  } else {
    fprintf(stderr, "romflash: %s: the signature does not match %s\n", path.c_str(), keyPath.c_str());
  }
  return valid ? 0 : ExitFailed;
}

// A development key pair: the private half into a new file (readable by its
// owner only), the public half as the trusted key of the board's state
// directory and optionally into a new file of its own. All of them or none.
int KeyGen(const Invocation& run) {
  const std::string secretPath = run.Value("PRIVATE"), publicPath = run.Value("--public");
  std::string error;
  if (tools::PathExists(secretPath)) return Fail(run, secretPath + ": exists; not overwritten");
  if (!publicPath.empty() && tools::PathExists(publicPath)) return Fail(run, publicPath + ": exists; not overwritten");
  if (!OpenBoard(run.board, &error)) return Fail(run, error);
  const std::string state = BoardStateDirectory();
  if (state.empty()) return Fail(run, "the board has no state directory to trust the key");
  boardsim::crypto::SecretKey secret;
  boardsim::crypto::PublicKey key;
  if (!capsule_tool::GenerateKeyPair(&secret, &key)) return Fail(run, "the cryptographic library made no key");
  const std::string secretPem = boardsim::crypto::SecretKeyPem(secret);
  const std::string pem = boardsim::crypto::PublicKeyPem(key);
  const std::string trusted = capsule_tool::TrustedKeyPath(state);
  auto bytes = [](const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); };
  std::vector<tools::OutputFile> files = {{secretPath, bytes(secretPem), secretPem.size(), true, false},
                                          {trusted, bytes(pem), pem.size(), false, true}};
  if (!publicPath.empty()) files.push_back({publicPath, bytes(pem), pem.size(), false, false});
  if (!tools::WriteFiles(files, &error)) return Fail(run, error + "; no key was written");
  if (run.json) {
    PrintJson(json{{"privateKey", secretPath}, {"publicKey", publicPath}, {"trustedKey", trusted}});
  } else {
    printf("private key: %s\n", secretPath.c_str());
    if (!publicPath.empty()) printf("public key: %s\n", publicPath.c_str());
    printf("trusted by the board: %s\n", trusted.c_str());
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The parser, made from the grammar table.

// One argument in the parser; single values are bound to a text of their
// own and gathered into the invocation after the parse.
struct Bound {
  CLI::Option* option;
  std::string name;
  std::string text;
};

void AddArgument(CLI::App* app, const ArgumentSpec& spec, Invocation* run, std::list<Bound>* bound) {
  const std::string name = spec.name;
  switch (spec.kind) {
    case Kind::Flag:
      app->add_flag(name, run->flags[name], spec.help);
      break;
    case Kind::Value:
    case Kind::Positional: {
      bound->push_back({nullptr, name, ""});
      CLI::Option* option = app->add_option(name, bound->back().text, spec.help)->type_name("TEXT");
      if (spec.required) option->required();
      bound->back().option = option;
      break;
    }
    case Kind::Positionals:
      app->add_option(name, run->values[name], spec.help)->type_name("TEXT");
      break;
  }
}

// Every name given must have a letter in it: an empty --board would
// silently mean the default state directory, an empty file name nothing.
bool RefuseEmptyNames(const Invocation& run, std::string* error) {
  for (const auto& [name, values] : run.values)
    for (const std::string& value : values)
      if (value.empty()) {
        *error = name + ": empty name";
        return false;
      }
  return true;
}

int Run(int argc, char** argv) {
  CLI::App app{"romflash: checks and updates the board's firmware through the update library, "
               "pre-checks the platform, reads the installed firmware back and makes signed capsules."};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("romflash ") + ROMFLASH_VERSION, "print the version (nothing else runs)");
  // A path such as /tmp/key.pem is a path on every system, never a
  // Windows-style option (CLI11 takes /NAME as one in Windows builds).
  app.allow_windows_style_options(false);
  // Options of the tool are taken after the command too.
  app.fallthrough();
  Invocation run;
  std::list<Bound> bound;
  for (const ArgumentSpec& spec : GlobalOptions()) AddArgument(&app, spec, &run, &bound);
  std::vector<std::pair<CLI::App*, const CommandSpec*>> commands;
  std::vector<bool> flagSet(UpdateFlagNames().size());
  for (const CommandSpec& spec : Commands()) {
    CLI::App* command = app.add_subcommand(spec.name, spec.help);
    command->fallthrough();
    command->footer("Options of the tool (--library, --board, --caller, --json) go before or after the command.");
    for (const ArgumentSpec& argument : spec.arguments) AddArgument(command, argument, &run, &bound);
    if (spec.takesUpdateFlags) {
      for (size_t index = 0; index < UpdateFlagNames().size(); ++index) {
        const FlagName& flag = UpdateFlagNames()[index];
        command->add_flag_callback(std::string("--") + flag.option, [&flagSet, index] { flagSet[index] = true; },
                                   flag.help);
      }
    }
    commands.push_back({command, &spec});
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const bool json = std::find(argv + 1, argv + argc, std::string("--json")) != argv + argc;
    if (!json || error.get_exit_code() == 0) return app.exit(error) == 0 ? 0 : ExitCannotRun;
    fputs(tools::ErrorText("romflash", error.what(), ExitCannotRun, {}, true).c_str(), stderr);
    return ExitCannotRun;
  }
  for (const auto& [command, spec] : commands)
    if (command->parsed()) run.command = spec;
  for (const Bound& argument : bound)
    if (argument.option->count() > 0) run.values[argument.name].push_back(argument.text);
  run.json = run.Flag("--json");
  run.library = run.Value("--library");
  run.board = run.Value("--board");
  std::string error;
  if (!RefuseEmptyNames(run, &error)) return Fail(run, error);
  if (run.Has("--caller")) {
    uint64_t caller = 0;
    if (!tools::ParseNumber(run.Value("--caller"), 0xFFFFFFFF, &caller))
      return Fail(run, "--caller: \"" + run.Value("--caller") + "\" is not a 32-bit number");
    run.callerId = static_cast<uint32_t>(caller);
  }
  for (size_t index = 0; index < flagSet.size(); ++index)
    if (flagSet[index]) run.updateFlags |= UpdateFlagNames()[index].bit;
  if (run.command == nullptr) return ExitCannotRun;
  return run.command->run(run);
}

}  // namespace

int main(int argc, char** argv) {
  // The last resort: nothing the tool meets leaves it as an abort.
  try {
    return Run(argc, argv);
  } catch (const std::exception& failure) {
    fprintf(stderr, "romflash: %s\n", failure.what());
  } catch (...) {
    fprintf(stderr, "romflash: an unexpected failure\n");
  }
  return ExitCannotRun;
}
