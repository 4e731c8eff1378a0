// What the commands of romflash share: the invocation the parser makes
// from the command line (main.cpp), the way results and failures are
// printed, and the steps several commands take (opening the board and the
// library, reading the installed firmware back). Each command is one
// function; the files *_commands.cpp and update_command.cpp hold them.
#ifndef TOOLS_ROMFLASH_COMMANDS_H
#define TOOLS_ROMFLASH_COMMANDS_H

#include <stdint.h>
#include <stdio.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/common/pages.h"
#include "tools/common/terminal.h"
#include "tools/romflash/identity.h"
#include "tools/romflash/next_steps.h"
#include "tools/romflash/update_library.h"
#include "tools/romflash/vocabulary.h"

namespace romflash {

// Keys in the order they are written, so results read top to bottom.
using json = nlohmann::ordered_json;

constexpr uint32_t FlashSize = 0x1000000;
constexpr uint32_t BlockBytes = 0x1000;
// The read-back leaves the ME region unread.
constexpr uint32_t MeEnd = 0x500000;

// Exit statuses: 0 success, 1 the library (or a signature check) reported a
// failure, 2 the tool could not run or refused to (arguments, files,
// library, board state, a capsule for another board or an older release).
constexpr int ExitFailed = 1;
constexpr int ExitCannotRun = 2;

struct CommandSpec;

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

int Info(const Invocation& run);
int PreCheck(const Invocation& run);
int Check(const Invocation& run);
int Update(const Invocation& run);
int Backup(const Invocation& run);
int History(const Invocation& run);
int Inspect(const Invocation& run);
int MakeCapsule(const Invocation& run);
int SignCapsule(const Invocation& run);
int VerifyCapsule(const Invocation& run);
int KeyGen(const Invocation& run);

// One JSON result on standard output. Paths and library texts are outside
// bytes: anything that is not UTF-8 is replaced rather than thrown over.
void PrintJson(const json& value);
std::string Hex32(uint32_t value);

// A failure: the reason, and what to do next when there is a step to name
// ("next: ..." on its own line; "nextStep" beside "error" in JSON).
int Fail(const Invocation& run, const std::string& error, int status = ExitCannotRun,
         const std::string& nextStep = "");
// The step alone, on standard error ("romflash: next: ..."), for a failure
// already printed with its result.
void PrintNextStep(const std::string& nextStep);

// A status word as JSON: the raw word, its hex text, its meaning and the
// library's message.
json StatusObject(const UpdateLibrary& library, uint32_t status);
void PrintStatus(const char* what, const UpdateLibrary& library, uint32_t status);

// ["partial", "nvram"] for a flags word.
json FlagNameList(uint32_t flags);

// Opens the board (and its state directory) and loads the library. False
// with the reason in *error.
bool Prepare(const Invocation& run, UpdateLibrary* library, std::string* error);

// Reads the installed firmware back into a 16 MiB image. The ME region,
// which the library does not read, is left untouched (zero, and not
// resident): whoever writes the image out writes it as 0xFF. The library's
// status; 0xFFFFFFFF with *error set when there was no memory for it.
uint32_t ReadInstalled(UpdateLibrary& library, tools::PageBuffer* image, std::string* error);

// The identity as JSON ({model, customer, projectCode, release, date}), or
// null when none was found.
json IdentityObject(const FirmwareIdentity& identity);

// "release 90.20 of 06/30/2026 (KESTREL-Z900-QX-R, customer ORLO, project
// T3Q8Z)", every text made printable.
std::string IdentityText(const FirmwareIdentity& identity);

// What a failure's next step may name on the open board: its state
// directory and the newest good backup there.
FailureContext BoardContext(const std::string& command, const std::string& capsule);

using tools::Interactive;
using tools::IsTerminal;

// Asks `question` on standard error and reads the answer from standard
// input: true for "y" or "yes" (any case).
bool Confirm(const std::string& question);

}  // namespace romflash

#endif  // TOOLS_ROMFLASH_COMMANDS_H
