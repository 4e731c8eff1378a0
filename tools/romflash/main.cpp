// romflash: the flashing tool. Loads the update library of its own word
// size on the virtual board and runs its pre-checks, the check and the
// update of a capsule (always check first, then update the same buffer with
// the same flags), and the read-back of the installed firmware.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/firmware/secure_flash.h"
#include "tools/capsule/capsule_builder.h"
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

constexpr size_t CapsuleSize = 0x1001000;
constexpr uint32_t FlashSize = 0x1000000;
constexpr uint16_t PostPort = 0x80;

// Exit statuses: 0 success, 1 the library reported a failure, 2 the tool
// could not run (arguments, files, library, board state).
constexpr int ExitFailed = 1;
constexpr int ExitCannotRun = 2;

std::string Hex32(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

struct Options {
  std::string library;
  std::string board;
  uint32_t callerId = DefaultCallerId;
  bool json = false;
  uint32_t flags = 0;
};

// The tool's view of the update in progress, fed from the library's
// callback: the callback runs on this thread inside the update call.
struct UpdateWatch {
  UpdateLibrary* library = nullptr;
  Progress progress;
  bool interactive = false;
  std::chrono::steady_clock::time_point lastDraw;
  std::string lastRegion;
  int lastPost = -1;
  uint64_t callbacks = 0;
};
UpdateWatch* Watch = nullptr;

int LastPostCode() {
  const std::vector<uint64_t> writes = boardsim::Current().PortWrites(PostPort);
  return writes.empty() ? -1 : static_cast<int>(writes.back() & 0xFF);
}

void Draw(UpdateWatch& watch, bool force) {
  Progress& progress = watch.progress;
  progress.blocksLeft = *watch.library->blockCount;
  progress.nowUs = boardsim::Current().NowUs();
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - watch.lastDraw < std::chrono::milliseconds(100)) return;
  watch.lastDraw = now;
  progress.postCode = LastPostCode();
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
  ++Watch->callbacks;
  // Erase and write requests and unchanged blocks name where the update is.
  if (record->functionCode == 0x22 || record->functionCode == 0x23 || record->functionCode == 0x21)
    Watch->progress.region = RegionAt(record->flashOffset);
  Draw(*Watch, false);
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* data, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t length, std::string* error) {
  const std::string temporary = path + ".tmp";
  FILE* file = fopen(temporary.c_str(), "wb");
  bool written = file != nullptr && fwrite(data, 1, length, file) == length;
  if (file != nullptr && fclose(file) != 0) written = false;
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    remove(temporary.c_str());
    *error = path + ": cannot be written";
    return false;
  }
  return true;
}

// Opens the board (and its state directory) and loads the library.
bool Prepare(const Options& options, UpdateLibrary* library, std::string* error) {
  if (!options.board.empty() && !boardsim::OpenState(options.board, error)) return false;
  boardsim::Current();
  if (!LoadUpdateLibrary(options.library, library, error)) return false;
  *library->callerId = options.callerId;
  return true;
}

json StatusObject(const UpdateLibrary& library, uint32_t status) {
  return {{"status", Hex32(status)}, {"meaning", StatusMeaning(status)}, {"message", library.Message()}};
}

void PrintStatus(const char* what, const UpdateLibrary& library, uint32_t status) {
  printf("%s: %s (%s)\n", what, Hex32(status).c_str(), StatusMeaning(status));
  const std::string message = library.Message();
  if (!message.empty()) printf("  message: %s\n", message.c_str());
}

int Fail(const Options& options, const std::string& error) {
  if (options.json) {
    printf("%s\n", json{{"error", error}}.dump(2).c_str());
  } else {
    fprintf(stderr, "romflash: %s\n", error.c_str());
  }
  return ExitCannotRun;
}

int Info(const Options& options) {
  UpdateLibrary library;
  std::string error;
  if (!Prepare(options, &library, &error)) return Fail(options, error);
  const uint32_t version = library.softwareVersion();
  const bool direct = IsDirectProgrammingCaller(options.callerId);
  if (options.json) {
    printf("%s\n", json{{"library", library.path},
                        {"interfaceVersion", version},
                        {"model", library.model},
                        {"modelString", library.modelString},
                        {"customer", library.customer},
                        {"version", std::string(library.majorVersion) + "." + library.minorVersion},
                        {"date", library.date},
                        {"flashSize", *library.flashSize},
                        {"callerId", Hex32(options.callerId)},
                        {"callerClass", direct ? "direct-programming" : "firmware-programming"},
                        {"checkAcceptsCaller", CheckAcceptsCaller(options.callerId)}}
                           .dump(2)
                           .c_str());
    return 0;
  }
  printf("library:           %s\n", library.path.c_str());
  printf("interface version: %u\n", version);
  printf("board:             %s (%s), customer %s\n", library.modelString, library.model, library.customer);
  printf("firmware release:  %s.%s of %s\n", library.majorVersion, library.minorVersion, library.date);
  printf("flash size:        %u bytes\n", *library.flashSize);
  printf("caller:            %s, %s caller%s\n", Hex32(options.callerId).c_str(),
         direct ? "direct-programming" : "firmware-programming",
         CheckAcceptsCaller(options.callerId) ? "" : " (the check refuses it)");
  return 0;
}

int PreCheck(const Options& options, const std::vector<uint32_t>& types) {
  UpdateLibrary library;
  std::string error;
  if (!Prepare(options, &library, &error)) return Fail(options, error);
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
    if (!options.json) {
      printf("pre-check %u: result %u, %s (%s)\n", type, result, Hex32(status).c_str(), StatusMeaning(status));
      if (type == 1 && status == 0) printf("  message: %s\n", library.Message().c_str());
    }
  }
  if (options.json) printf("%s\n", results.dump(2).c_str());
  return failed ? ExitFailed : 0;
}

bool LoadCapsule(const std::string& path, std::vector<uint8_t>* capsule, std::string* error) {
  if (!ReadFile(path, capsule, error)) return false;
  // The library takes no length: a shorter buffer would be read past its end.
  if (capsule->size() != CapsuleSize) {
    *error = path + ": " + std::to_string(capsule->size()) + " bytes; a capsule is " +
             std::to_string(CapsuleSize) + " bytes (a 4 KiB header and the 16 MiB image)";
    return false;
  }
  return true;
}

// The check, and for `update` the update after a successful check, on one
// buffer with one set of flags.
int CheckAndUpdate(const Options& options, const std::string& path, bool update) {
  UpdateLibrary library;
  std::string error;
  std::vector<uint8_t> capsule;
  if (!LoadCapsule(path, &capsule, &error)) return Fail(options, error);
  if (!Prepare(options, &library, &error)) return Fail(options, error);

  json result = {{"command", update ? "update" : "check"},
                 {"capsule", path},
                 {"library", library.path},
                 {"callerId", Hex32(options.callerId)},
                 {"flags", Hex32(options.flags)}};
  const uint64_t checkStart = boardsim::Current().NowUs();
  const uint32_t checked =
      library.checkBiosImage(capsule.data(), reinterpret_cast<uintptr_t>(&OnFlashRequest), options.flags);
  const int32_t counted = *library.blockCount;
  result["check"] = StatusObject(library, checked);
  result["check"]["blocks"] = counted;
  result["check"]["boardTimeUs"] = boardsim::Current().NowUs() - checkStart;
  if (!options.json) {
    PrintStatus("check", library, checked);
    if (checked == 0) printf("  %d blocks of 4 KiB to work through\n", counted);
  }
  uint32_t status = checked;
  if (update && checked == 0) {
    UpdateWatch watch;
    watch.library = &library;
    watch.interactive = !options.json && isatty(fileno(stderr));
    watch.progress.totalBlocks = counted;
    watch.progress.blocksLeft = counted;
    watch.progress.startUs = boardsim::Current().NowUs();
    const size_t postBefore = boardsim::Current().PortWrites(PostPort).size();
    Watch = options.json ? nullptr : &watch;
    status = library.updateBiosFirmware(capsule.data(), reinterpret_cast<uintptr_t>(&OnFlashRequest),
                                        options.flags);
    if (Watch != nullptr) {
      Draw(watch, true);
      if (watch.interactive) fprintf(stderr, "\n");
    }
    Watch = nullptr;
    const std::vector<uint64_t> posts = boardsim::Current().PortWrites(PostPort);
    json codes = json::array();
    for (size_t index = postBefore; index < posts.size(); ++index) {
      char text[8];
      snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(posts[index] & 0xFF));
      codes.push_back(text);
    }
    result["update"] = StatusObject(library, status);
    result["update"]["blocksLeft"] = *library.blockCount;
    result["update"]["boardTimeUs"] = boardsim::Current().NowUs() - watch.progress.startUs;
    result["update"]["postCodes"] = codes;
    if (!options.json) {
      PrintStatus("update", library, status);
      printf("  board time: %s, POST codes:", Duration((boardsim::Current().NowUs() - watch.progress.startUs) / 1000000).c_str());
      for (const auto& code : codes) printf(" %s", code.get<std::string>().c_str() + 2);
      printf("\n");
    }
  }
  if (options.json) printf("%s\n", result.dump(2).c_str());
  return status == 0 ? 0 : ExitFailed;
}

int Backup(const Options& options, const std::string& path) {
  UpdateLibrary library;
  std::string error;
  if (!Prepare(options, &library, &error)) return Fail(options, error);
  // The ME region is not read back: it stays erased in the file.
  std::vector<uint8_t> image(FlashSize, 0xFF);
  uint32_t size = FlashSize;
  const uint32_t status = library.getBiosImage(image.data(), &size);
  if (status == 0 && !WriteFile(path, image.data(), image.size(), &error)) return Fail(options, error);
  if (options.json) {
    json result = StatusObject(library, status);
    result["file"] = path;
    result["size"] = size;
    printf("%s\n", result.dump(2).c_str());
  } else {
    PrintStatus("backup", library, status);
    if (status == 0) printf("  %s: %u bytes (the ME region, 0 to 0x4FFFFF, is not read back)\n", path.c_str(), size);
  }
  return status == 0 ? 0 : ExitFailed;
}

// A signed capsule of a 16 MiB image: the 4 KiB header (image offset
// 0x1000) and the signature the board's secure-flash firmware verifies.
int MakeCapsule(const Options& options, const std::string& imagePath, const std::string& out,
                const std::string& keyPath) {
  std::string error;
  boardsim::crypto::SecretKey secret;
  if (!capsule_tool::ReadSecretKey(keyPath, &secret, &error)) return Fail(options, error);
  std::vector<uint8_t> image;
  if (!ReadFile(imagePath, &image, &error)) return Fail(options, error);
  std::vector<uint8_t> capsule = capsule_tool::MakeCapsule(image);
  if (capsule.empty())
    return Fail(options, imagePath + ": " + std::to_string(image.size()) + " bytes; a flash image has " +
                             std::to_string(FlashSize));
  if (!capsule_tool::Sign(capsule, secret)) return Fail(options, "signing failed");
  if (!WriteFile(out, capsule.data(), capsule.size(), &error)) return Fail(options, error);
  if (options.json) {
    printf("%s\n", json{{"capsule", out}, {"image", imagePath}, {"size", capsule.size()}, {"signed", true}}.dump(2).c_str());
  } else {
    printf("%s: %zu bytes, signed with %s\n", out.c_str(), capsule.size(), keyPath.c_str());
  }
  return 0;
}

// A development key pair: the private half into a new file (readable by the
// user only, never over an existing file), the public half as the trusted
// key of the board's state directory.
int KeyGen(const Options& options, const std::string& secretPath, const std::string& publicPath) {
  std::string error;
  if (std::ifstream(secretPath).good()) return Fail(options, secretPath + ": exists; not overwritten");
  if (!options.board.empty() && !boardsim::OpenState(options.board, &error)) return Fail(options, error);
  const std::string state = boardsim::Current().StateDirectory();
  if (state.empty()) return Fail(options, "the board has no state directory to trust the key");
  boardsim::crypto::SecretKey secret;
  boardsim::crypto::PublicKey key;
  if (!capsule_tool::GenerateKeyPair(&secret, &key)) return Fail(options, "the cryptographic library made no key");
  const std::string pem = boardsim::crypto::PublicKeyPem(key);
  const std::string trusted = state + "/" + boardsim::secure_flash::TrustedKeyFile;
  if (!capsule_tool::WriteFile(secretPath, boardsim::crypto::SecretKeyPem(secret), true, &error) ||
      (!publicPath.empty() && !capsule_tool::WriteFile(publicPath, pem, false, &error)) ||
      !capsule_tool::WriteFile(trusted, pem, false, &error))
    return Fail(options, error);
  if (options.json) {
    printf("%s\n", json{{"privateKey", secretPath}, {"publicKey", publicPath}, {"trustedKey", trusted}}.dump(2).c_str());
  } else {
    printf("private key: %s\n", secretPath.c_str());
    if (!publicPath.empty()) printf("public key: %s\n", publicPath.c_str());
    printf("trusted by the board: %s\n", trusted.c_str());
  }
  return 0;
}

uint32_t ParseCallerId(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = strtoull(text.c_str(), &end, 0);
  if (text.empty() || end == nullptr || *end != 0 || errno != 0 || value > 0xFFFFFFFFull)
    throw CLI::ValidationError("--caller", "\"" + text + "\" is not a 32-bit number");
  return static_cast<uint32_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"romflash: checks and updates the board's firmware through the update library, "
               "pre-checks the platform and reads the installed firmware back."};
  app.require_subcommand(1);
  // A path such as /tmp/key.pem is a path on every system, never a
  // Windows-style option (CLI11 takes /NAME as one in Windows builds).
  app.allow_windows_style_options(false);
  Options options;
  std::string caller = Hex32(DefaultCallerId);
  app.add_option("--library", options.library,
                 std::string("the update library (default: ") + LibraryFileName() + " beside this tool)");
  app.add_option("--board", options.board,
                 "the board's state directory (default: $BOARDSIM_STATE, else the default state directory)");
  app.add_option("--caller", caller,
                 "caller identification written to ROMX_caller_id (default 0x00000100, a direct-programming caller)");
  app.add_flag("--json", options.json, "print one JSON object (or array) as the result");

  CLI::App* info = app.add_subcommand("info", "the library's identity and the caller's class");
  std::vector<uint32_t> types;
  CLI::App* precheck = app.add_subcommand("precheck", "platform pre-checks (types 1, 2 and 3 by default)");
  precheck->add_option("TYPE", types, "pre-check types");
  std::string capsule;
  CLI::App* check = app.add_subcommand("check", "check a capsule (nothing is written to the flash)");
  check->add_option("CAPSULE", capsule, "the capsule file")->required();
  CLI::App* update = app.add_subcommand("update", "check a capsule, then update the flash with it");
  update->add_option("CAPSULE", capsule, "the capsule file")->required();
  std::vector<bool> flagSet(UpdateFlagNames().size());
  for (CLI::App* command : {check, update}) {
    for (size_t index = 0; index < UpdateFlagNames().size(); ++index) {
      const FlagName& flag = UpdateFlagNames()[index];
      command->add_flag_callback(std::string("--") + flag.option,
                                 [&flagSet, index] { flagSet[index] = true; }, flag.help);
    }
  }
  std::string image, capsuleOut, keyFile, publicFile;
  CLI::App* mkcapsule = app.add_subcommand("mkcapsule", "make a signed capsule of a 16 MiB flash image");
  mkcapsule->add_option("IMAGE", image, "the 16 MiB flash image")->required();
  mkcapsule->add_option("OUT", capsuleOut, "the capsule file to write")->required();
  mkcapsule->add_option("--key", keyFile, "the private key (PEM) to sign with")->required();
  CLI::App* keygen = app.add_subcommand(
      "keygen", "make a development key pair; the board of the state directory then trusts its public half");
  keygen->add_option("PRIVATE", keyFile, "the private key file to write (never overwritten)")->required();
  keygen->add_option("--public", publicFile, "also write the public key here");
  std::string backupFile;
  CLI::App* backup = app.add_subcommand("backup", "read the installed firmware back into a 16 MiB file");
  backup->add_option("FILE", backupFile, "the file to write")->required();

  try {
    app.parse(argc, argv);
    options.callerId = ParseCallerId(caller);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : ExitCannotRun;
  }
  for (size_t index = 0; index < flagSet.size(); ++index)
    if (flagSet[index]) options.flags |= UpdateFlagNames()[index].bit;

  if (info->parsed()) return Info(options);
  if (precheck->parsed()) return PreCheck(options, types.empty() ? std::vector<uint32_t>{1, 2, 3} : types);
  if (check->parsed()) return CheckAndUpdate(options, capsule, false);
  if (update->parsed()) return CheckAndUpdate(options, capsule, true);
  if (backup->parsed()) return Backup(options, backupFile);
  if (mkcapsule->parsed()) return MakeCapsule(options, image, capsuleOut, keyFile);
  if (keygen->parsed()) return KeyGen(options, keyFile, publicFile);
  return ExitCannotRun;
}
