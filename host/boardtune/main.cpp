// boardtune: the host tool. Loads boardtune32 on the virtual board (through
// the stand-in itemhub) and lists, reads and writes its items in their
// units; shows the sensors, the package power and the library's debug
// lines; inspects the board itself (firmware variables, MSRs, mailbox
// domains, the watchdog, the flash chip) and powers it on. The commands of
// one run, joined by + or read from scripts, share one board and one load
// of the library.
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/boardtune/board_commands.h"
#include "host/boardtune/causes.h"
#include "host/boardtune/command_line.h"
#include "host/boardtune/command_table.h"
#include "host/boardtune/item_buffers.h"
#include "host/boardtune/item_format.h"
#include "host/boardtune/item_host.h"
#include "host/boardtune/item_units.h"
#include "host/boardtune/item_view.h"
#include "host/boardtune/power_report.h"
#include "host/boardtune/profile.h"
#include "host/boardtune/sensors_view.h"
#include "host/boardtune/serve/serve_command.h"
#include "host/boardtune/set_item.h"
#include "sim/board.h"
#include "sim/devices/acpi_board.h"
#include "tools/common/errors.h"
#include "tools/common/files.h"

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace {

using namespace boardtune;

// Refused before anything was touched.
constexpr int ExitRefused = 2;
// Something ran and failed.
constexpr int ExitFailed = 1;

// Errors are JSON objects on stderr when the run asks for JSON.
bool JsonErrors = false;

int Fail(const std::string& message, int code, const std::vector<std::string>& causes = {}) {
  std::fputs(tools::ErrorText("boardtune", message, code, causes, JsonErrors).c_str(), stderr);
  return code;
}

// What a step needs, checked before the first step runs: the item of a get
// and the buffer that goes with the call, the checked edit of a set or
// power --limit, the image of a flash write.
struct Resolved {
  HostItem item{};
  bool hasBuffer = false;
  ItemBuffer buffer;
  bool hasEdit = false;
  CheckedSet edit;
  std::vector<uint8_t> image;  // board flash write
  std::vector<std::string> regions;
};

SetRequest RequestOf(const Step& step) {
  SetRequest request;
  request.item = step.command == Command::Power ? std::string("PPT Limit[W]") : step.item;
  request.value = step.command == Command::Power ? step.limitText : step.valueText;
  request.byIndex = step.byIndex;
  request.store = step.store;
  request.apply = step.apply;
  request.bufferGiven = step.bufferGiven;
  request.buffer = step.bufferEntries;
  return request;
}

// The item of a get and its buffer, checked against the item before any
// step of the run goes to the board.
int ResolveGet(const std::vector<HostItem>& items, const Step& step, Resolved* resolved, std::string* error) {
  if (int failed = FindItem(items, step.item, &resolved->item, error)) return failed;
  if (!step.bufferGiven) return 0;
  const uint32_t id = resolved->item.descriptor.id;
  if (!BuildItemBuffer(id, step.bufferEntries, &resolved->buffer, error)) {
    *error = "--buffer for " + Hex32(id) + ": " + *error;
    return ExitRefused;
  }
  resolved->hasBuffer = true;
  return 0;
}

// Whether the board directory may be opened: --board DIR must exist
// unless --create asks for a new board there.
bool OpenBoard(const Options& options, std::string* error) {
  std::string directory = options.boardDirectory;
  if (!options.boardGiven) {
    const char* state = std::getenv("BOARDSIM_STATE");
    directory = state != nullptr && *state != '\0' ? state : boardsim::DefaultStateDirectory();
  }
  if (directory.empty()) return *error = "an empty directory name", false;
  if (options.boardGiven && !options.create && !tools::PathExists(directory)) {
    *error = directory + ": no such board directory (--create makes a new board there)";
    return false;
  }
#if defined(_WIN32)
  // The stand-in hwac opens the board from here as well.
  SetEnvironmentVariableA("BOARDSIM_STATE", directory.c_str());
  _putenv_s("BOARDSIM_STATE", directory.c_str());
#endif
  return boardsim::OpenState(directory, error);
}

void PrintDebugText(const std::string& text, FILE* out) {
  std::string plain;
  for (char c : text) {
    if (c != '\r') plain += c;
  }
  std::fputs(plain.c_str(), out);
  std::fflush(out);
}

std::string OperationText(uint32_t operation) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", operation);
  std::string words;
  if (operation & ItemOpStore) words += "store";
  if (operation & ItemOpApply) words += words.empty() ? "apply" : "+apply";
  return std::string(text) + (words.empty() ? "" : " " + words);
}

// Says what a set did: the record sent, what is true now, where it landed;
// a failure with its causes. The exit status of the step.
int ReportSet(const SetResult& result, const Step& step, const Options& options) {
  if (step.json) {
    std::printf("%s\n", JsonLine(SetResultJson(result)).c_str());
  } else if (!options.quiet || result.verdict == SetVerdict::Failed) {
    const std::string id = Hex32(result.id);
    if (result.valueText.find('=') == std::string::npos) {
      std::printf("set %s to %s (sent value %u, operation %s): status %s\n", id.c_str(), result.valueText.c_str(),
                  result.sentValue, OperationText(result.operation).c_str(), StatusText(result.status).c_str());
    } else {
      std::printf("set %s to %s (operation %s): status %s\n", id.c_str(), result.valueText.c_str(),
                  OperationText(result.operation).c_str(), StatusText(result.status).c_str());
    }
    if (!result.bufferText.empty() && result.valueText.find('=') == std::string::npos) {
      std::printf("%s\n", result.bufferText.c_str());
    }
    if (result.verdict != SetVerdict::Failed && !result.nowText.empty() && result.nowText != "pending" &&
        result.nowText != "committed") {
      std::printf("now %s\n", result.nowText.c_str());
    }
    for (const std::string& note : result.notes) std::printf("%s\n", note.c_str());
  }
  std::fflush(stdout);
  if (options.verbose) {
    std::fprintf(stderr, "boardtune: set %s: %s, sent value %u, operation %s, status %s%s\n", Hex32(result.id).c_str(),
                 VerdictName(result.verdict), result.sentValue, OperationText(result.operation).c_str(),
                 StatusText(result.status).c_str(), result.nowText.empty() ? "" : (", now " + result.nowText).c_str());
  }
  if (result.verdict != SetVerdict::Failed) return 0;
  return Fail("set " + Hex32(result.id) + ": " + result.error, ExitFailed, result.causes);
}

// "power": the package's power registers and a sample of its power, after
// setting "PPT Limit[W]" through the set path when --limit asks.
int PowerCommand(const Step& step, Resolved& resolved, ItemEditor* editor, const Options& options) {
  if (step.limitGiven) {
    const SetResult result = editor->Apply(resolved.edit);
    if (result.verdict == SetVerdict::Failed) return Fail("power --limit: " + result.error, ExitFailed, result.causes);
    if (!step.json && !options.quiet) std::printf("set PPT Limit[W] to %s\n", result.valueText.c_str());
  }
  const PowerReport report = ReadPowerReport(boardsim::Current(), 1000);
  if (step.json) {
    std::printf("%s\n", JsonLine(PowerJson(report)).c_str());
  } else {
    std::fputs(PowerText(report).c_str(), stdout);
  }
  return 0;
}

int GetCommand(const Step& step, Resolved& resolved) {
  ItemBuffer table;
  const CallMark mark = Mark();
  const ItemStatus status = ReadItem(resolved.item, resolved.hasBuffer ? &resolved.buffer : nullptr, &table);
  if (step.json) {
    std::printf("%s\n", JsonLine(ItemWithSubValues(resolved.item, status, table)).c_str());
  } else {
    PrintItem(resolved.item, status, table);
    PrintBuffer(resolved.item, resolved.buffer, status);
  }
  std::fflush(stdout);
  if (HasValue(status.status)) return 0;
  std::vector<std::string> causes = CausesSince(mark, status);
  if (causes.empty() && status.status != ItemStatusUnsupported) {
    causes.push_back("none seen (the library logged no reason)");
  }
  return Fail("get " + Hex32(resolved.item.descriptor.id) + ": " + FailureText(resolved.item.descriptor, status, true),
              ExitFailed, causes);
}

// "profile save" and "profile diff" (a load's sets are steps of the run).
int ProfileCommand(const Step& step, ItemEditor* editor, const Options& options) {
  if (step.profileAction == ProfileAction::Save) {
    const std::string text = SaveProfile(editor, boardsim::Current().StateDirectory());
    if (step.path == "-") {
      std::fputs(text.c_str(), stdout);
      return 0;
    }
    std::string error;
    const tools::OutputFile file{step.path, reinterpret_cast<const uint8_t*>(text.data()), text.size(), false, true};
    if (!tools::WriteFiles({file}, &error)) return Fail("profile save: " + error, ExitFailed);
    if (!options.quiet) {
      size_t sets = 0;
      for (size_t at = 0; at != std::string::npos && at < text.size(); at = text.find('\n', at), at += at != std::string::npos) {
        sets += text.compare(at, 4, "set ") == 0;
      }
      std::printf("profile: %zu set commands saved to %s\n", sets, step.path.c_str());
    }
    return 0;
  }
  std::vector<ProfileDifference> differences;
  std::string error;
  if (!DiffProfile(editor, step.profileSteps, &differences, &error)) return Fail("profile diff: " + error, ExitFailed);
  if (step.json) {
    std::printf("%s\n", JsonLine(DifferencesJson(differences)).c_str());
  } else if (differences.empty()) {
    std::printf("no differences: the board holds what %s sets\n", step.path.c_str());
  } else {
    for (const ProfileDifference& difference : differences) {
      std::printf("%s: board %s, profile %s\n", difference.item.c_str(), difference.board.c_str(),
                  difference.profile.c_str());
    }
  }
  return 0;
}

int Execute(const Step& step, Resolved& resolved, ItemEditor* editor, const Options& options) {
  switch (step.command) {
    case Command::List: return ListItems(step.json);
    case Command::Get: return GetCommand(step, resolved);
    case Command::Set: return ReportSet(editor->Apply(resolved.edit), step, options);
    case Command::Log:
      for (const std::string& text : boardtune::CapturedDebugTexts()) PrintDebugText(text, stdout);
      return 0;
    case Command::Power: return PowerCommand(step, resolved, editor, options);
    case Command::Sensors:
      return ShowSensors(step.json, step.watch ? step.watchSeconds : 0, step.frames,
                         step.csvGiven ? step.csvPath : std::string(), step.csvAppend);
    case Command::Board:
      if (step.boardAction == BoardAction::FlashWrite) {
        return FlashWriteCommand(step, resolved.image, resolved.regions);
      }
      return BoardCommand(step);
    case Command::Help: std::fputs(HelpFor(Command::None).c_str(), stdout); return 0;
    case Command::Profile: return ProfileCommand(step, editor, options);
    case Command::Serve: return serve::ServeCommand(step);
    case Command::Run:
    case Command::None: break;
  }
  return Fail("no command", ExitFailed);
}

bool NeedsLibrary(const Step& step) { return step.command != Command::Board && step.command != Command::Help; }

std::string StepName(const Step& step) {
  const CommandSpec* spec = SpecOf(step.command);
  std::string name = spec != nullptr ? spec->name : "help";
  if (step.command == Command::Board) {
    name.clear();
    for (const std::string& word : step.boardWords) name += (name.empty() ? "" : " ") + word;
  } else if (step.command == Command::Get || step.command == Command::Set) {
    name += " '" + step.item + "'" + (step.command == Command::Set && !step.valueText.empty() ? " " + step.valueText : "");
  }
  return name;
}

int Main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  JsonErrors = WordsAskForJson(arguments);
  Options options;
  std::string error;
  switch (ParseCommandLine(arguments, &options, &error)) {
    case ParseResult::Ok: break;
    case ParseResult::Help: std::fputs(HelpFor(options.helpCommand).c_str(), stdout); return 0;
    case ParseResult::Version: std::printf("boardtune %s\n", BOARDTUNE_VERSION); return 0;
    case ParseResult::NoCommand: std::fputs(HelpFor(Command::None).c_str(), stderr); return ExitRefused;
    case ParseResult::Error: return Fail(error, ExitRefused);
  }
  JsonErrors = JsonErrors || options.json;
  for (Step& step : options.steps) step.quiet = options.quiet;
  // Files the run reads and writes are checked before the board is opened.
  std::vector<Resolved> resolved(options.steps.size());
  for (size_t at = 0; at < options.steps.size(); ++at) {
    const Step& step = options.steps[at];
    if (step.command == Command::Sensors && step.csvGiven &&
        !tools::CheckOutputFile(step.csvPath, step.csvAppend, &error)) {
      const bool exists = error.find(": exists;") != std::string::npos;
      return Fail(step.where + "--csv: " + error + (exists ? " (--append adds rows to it)" : ""), ExitRefused);
    }
    if (step.command == Command::Profile && step.profileAction == ProfileAction::Save && step.path != "-" &&
        !tools::CheckOutputFile(step.path, true, &error)) {
      return Fail(step.where + "profile save: " + error, ExitRefused);
    }
    if (step.command == Command::Serve && !serve::CheckServeStep(step, &error)) {
      return Fail(step.where + error, ExitRefused);
    }
    if (step.command != Command::Board || step.boardAction != BoardAction::FlashWrite) continue;
    if (!PrepareFlashWrite(step, &resolved[at].image, &resolved[at].regions, &error)) {
      return Fail(step.where + error, ExitRefused);
    }
  }

  // Everything that can be checked without the board has been checked, so
  // that an error leaves the board untouched.
  if (std::any_of(options.steps.begin(), options.steps.end(), NeedsBoard) && !OpenBoard(options, &error)) {
    return Fail("cannot read the board directory: " + error, ExitRefused);
  }

  // The board commands' registers, domains, variables and outputs.
  std::vector<std::pair<std::string, std::string>> madeVariables;
  for (size_t at = 0; at < options.steps.size(); ++at) {
    const Step& step = options.steps[at];
    if (step.command == Command::Board && !CheckBoardStep(step, &madeVariables, &error)) {
      return Fail(step.where + error, ExitRefused);
    }
  }

  // One load for the whole run, before its first step: the library keeps
  // selections and pending requests only while it is loaded, and every item
  // and value the run names is checked before any step runs, so a mistake
  // does not leave half a sequence done.
  std::unique_ptr<ItemEditor> editor;
  if (std::any_of(options.steps.begin(), options.steps.end(), NeedsLibrary)) {
    boardtune::StartDebugCapture(
        options.debug
            ? std::function<void(const std::string&)>([](const std::string& text) { PrintDebugText(text, stderr); })
            : std::function<void(const std::string&)>());
    if (!boardtune::LoadItemLibrary(&error)) return Fail(error, ExitFailed);
    const std::vector<HostItem> items = boardtune::RegisteredItems();
    editor.reset(new ItemEditor(items));
    EditState plan = editor->State();
    for (size_t at = 0; at < options.steps.size(); ++at) {
      const Step& step = options.steps[at];
      if (step.command == Command::Get) {
        if (int refused = ResolveGet(items, step, &resolved[at], &error)) return Fail(step.where + error, refused);
        continue;
      }
      if (step.command == Command::Profile) {
        for (const Step& set : step.profileSteps) {
          HostItem item{};
          if (int refused = FindItem(items, set.item, &item, &error)) return Fail(set.where + error, refused);
        }
        continue;
      }
      if (step.command != Command::Set && !(step.command == Command::Power && step.limitGiven)) continue;
      SetResult refusal;
      if (!editor->Check(RequestOf(step), &plan, &resolved[at].edit, &refusal, static_cast<int>(at))) {
        return Fail(step.where + (step.command == Command::Power ? "--limit: " : "") + refusal.error, ExitRefused);
      }
      resolved[at].hasEdit = true;
    }
    // A ratio left pending when the run ends is dropped with the library.
    std::string how;
    const int pending = ItemEditor::Uncommitted(plan, &how);
    if (pending >= 0) {
      const Step& step = options.steps[static_cast<size_t>(pending)];
      return Fail(step.where + "set " + step.item + " " + step.valueText + ": pending: commit with `" + how +
                      "` in the same run (the library drops a pending ratio when it is unloaded at the run's end)",
                  ExitRefused);
    }
  }
  // The external programmer's writes are confirmed last, when nothing else
  // can refuse the run: a "no" leaves the board as it was.
  for (const Step& step : options.steps) {
    if (step.command != Command::Board || step.boardAction != BoardAction::FlashWrite) continue;
    if (!ConfirmFlashWrite(step)) return Fail(step.where + "not confirmed; the flash was not touched (-y answers for you)", ExitRefused);
  }
  for (size_t at = 0; at < options.steps.size(); ++at) {
    const Step& step = options.steps[at];
    if (options.verbose) std::fprintf(stderr, "boardtune: %s%s\n", step.where.c_str(), StepName(step).c_str());
    const int status = Execute(step, resolved[at], editor.get(), options);
    std::fflush(stdout);
    if (status != 0) {
      if (!step.where.empty()) {
        std::fprintf(stderr, "boardtune: the run stopped at %s\n", step.where.substr(0, step.where.size() - 2).c_str());
      }
      // Everything was checked before the first step ran: a failure now is
      // one of a run that has started, unless the first step refused
      // before it changed anything (serve finding its port taken).
      return at == 0 && status == ExitRefused ? ExitRefused : ExitFailed;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // No exception leaves the tool: whatever escapes is reported as a failure.
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory", ExitFailed);
  } catch (const std::exception& failure) {
    return Fail(std::string("internal error: ") + failure.what(), ExitFailed);
  }
}
