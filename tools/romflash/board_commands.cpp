// The commands that look at the board without changing it: info (the
// library's identity and the firmware the flash holds), the pre-checks,
// the read-back into a file, and the update history of the state directory.
#include <stdio.h>
#include <string.h>

#include <filesystem>

#include "tools/common/files.h"
#include "tools/common/numbers.h"
#include "tools/romflash/board_link.h"
#include "tools/romflash/commands.h"
#include "tools/romflash/history.h"
#include "tools/romflash/next_steps.h"

namespace romflash {
namespace {

std::string LibraryRelease(const UpdateLibrary& library) {
  return std::string(library.majorVersion, strnlen(library.majorVersion, 4)) + "." +
         std::string(library.minorVersion, strnlen(library.minorVersion, 4));
}

std::string LibraryText(const char* text, size_t width) { return std::string(text, strnlen(text, width)); }

}  // namespace

int Info(const Invocation& run) {
  UpdateLibrary library;
  std::string error;
  if (!Prepare(run, &library, &error)) return Fail(run, error);
  const uint32_t version = library.softwareVersion();
  const bool direct = IsDirectProgrammingCaller(run.callerId);
  // What the flash holds, from its identity block: the library's own
  // version says only which release it was built with.
  tools::PageBuffer image;
  const uint32_t status = ReadInstalled(library, &image, &error);
  if (!error.empty()) return Fail(run, error);
  const FirmwareIdentity installed = status == 0 ? ReadIdentity(image.data(), image.size()) : FirmwareIdentity();
  image.Release();
  const FailureContext context = BoardContext("info", "CAPSULE");
  const std::string next = status != 0 ? NextStep(status, context) : "";
  if (run.json) {
    json result = {{"library", library.path},
                   {"interfaceVersion", version},
                   {"model", LibraryText(library.model, 20)},
                   {"modelString", LibraryText(library.modelString, 20)},
                   {"customer", LibraryText(library.customer, 8)},
                   {"libraryVersion", LibraryRelease(library)},
                   {"libraryDate", LibraryText(library.date, 12)},
                   {"installed", IdentityObject(installed)}};
    if (status != 0) {
      result["installedReadBack"] = StatusObject(library, status);
      result["nextStep"] = next;
    }
    result["flashSizeBytes"] = *library.flashSize;
    result["callerId"] = Hex32(run.callerId);
    result["callerIdWord"] = run.callerId;
    result["callerClass"] = direct ? "direct-programming" : "firmware-programming";
    result["checkAcceptsCaller"] = CheckAcceptsCaller(run.callerId);
    PrintJson(result);
    return status == 0 ? 0 : ExitFailed;
  }
  printf("library:            %s\n", library.path.c_str());
  printf("interface version:  %u\n", version);
  printf("library's board:    %s (%s), customer %s\n", LibraryText(library.modelString, 20).c_str(),
         LibraryText(library.model, 20).c_str(), LibraryText(library.customer, 8).c_str());
  printf("library version:    %s of %s\n", LibraryRelease(library).c_str(), LibraryText(library.date, 12).c_str());
  if (status == 0 && installed.found) {
    printf("installed firmware: release %s of %s (from the flash's identity block)\n",
           Printable(installed.release).c_str(), Printable(installed.date).c_str());
    printf("installed board:    %s, customer %s, project %s\n", Printable(installed.model).c_str(),
           Printable(installed.customer).c_str(), Printable(installed.project).c_str());
  } else {
    printf("installed firmware: not readable: %s (%s)\n", Hex32(status).c_str(), StatusMeaning(status));
  }
  printf("flash size:         %u bytes\n", *library.flashSize);
  printf("caller:             %s, %s caller%s\n", Hex32(run.callerId).c_str(),
         direct ? "direct-programming" : "firmware-programming",
         CheckAcceptsCaller(run.callerId) ? "" : " (the check refuses it)");
  PrintNextStep(next);
  return status == 0 ? 0 : ExitFailed;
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
  FailureContext context;
  context.command = "precheck";
  json results = json::array();
  bool failed = false;
  for (uint32_t type : types) {
    uint32_t result = 0xFFFFFFFF;
    const uint32_t status = library.preCheck(type, &result);
    failed = failed || status != 0;
    json entry = StatusObject(library, status);
    entry["type"] = type;
    entry["result"] = result;
    if (status != 0) entry["nextStep"] = NextStep(status, context);
    results.push_back(entry);
    if (!run.json) {
      printf("pre-check %u: result %u, %s (%s)\n", type, result, Hex32(status).c_str(), StatusMeaning(status));
      if (type == 1 && status == 0) printf("  message: %s\n", library.Message().c_str());
      if (status != 0) PrintNextStep(NextStep(status, context));
    }
  }
  if (run.json) PrintJson(results);
  return failed ? ExitFailed : 0;
}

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
  const FailureContext context = BoardContext("backup", "CAPSULE");
  if (run.json) {
    json result = StatusObject(library, status);
    result["file"] = path;
    result["sizeBytes"] = image.size();
    result["unreadBytes"] = {{"offset", 0}, {"sizeBytes", MeEnd}, {"region", "ME"}};
    if (status != 0) result["nextStep"] = NextStep(status, context);
    PrintJson(result);
  } else {
    PrintStatus("backup", library, status);
    if (status == 0)
      printf("  %s: %zu bytes (the ME region, 0 to 0x4FFFFF, is not read back)\n", path.c_str(), image.size());
    else
      PrintNextStep(NextStep(status, context));
  }
  return status == 0 ? 0 : ExitFailed;
}

// The board is not opened: the history is the tool's file in the state
// directory.
int History(const Invocation& run) {
  const std::string state = StateDirectoryOf(run.board);
  std::vector<HistoryEntry> entries;
  std::string error;
  // Whatever else stands at that name is refused as the board would refuse it.
  std::error_code failure;
  if (std::filesystem::exists(state, failure) && !std::filesystem::is_directory(state, failure))
    return Fail(run, state + ": not a directory");
  if (!ReadHistory(state, &entries, &error))
    return Fail(run, error, ExitCannotRun, "move the file away (romflash then starts a new history)");
  size_t unreadable = 0;
  json list = json::array();
  for (const HistoryEntry& entry : entries) {
    if (entry.result == UpdateResult::Unreadable) {
      ++unreadable;
      continue;
    }
    json item = {{"time", entry.time},
                 {"from", entry.from},
                 {"to", entry.to},
                 {"result", UpdateResultName(entry.result)}};
    if (entry.result == UpdateResult::Failed) {
      item["status"] = Hex32(entry.status);
      item["statusCode"] = entry.status;
      item["meaning"] = StatusMeaning(entry.status);
    }
    item["backup"] = entry.backup.empty() ? json(nullptr) : json(entry.backup);
    item["capsule"] = entry.capsule;
    list.push_back(item);
  }
  if (run.json) {
    PrintJson(json{{"history", HistoryPath(state)}, {"updates", list}, {"unreadableLines", unreadable}});
    return 0;
  }
  if (list.empty()) {
    printf("no update recorded for the board in %s\n", state.c_str());
  } else {
    printf("%-20s  %-8s  %-8s  %-22s  %s\n", "time", "from", "to", "result", "backup");
    for (const HistoryEntry& entry : entries) {
      if (entry.result == UpdateResult::Unreadable) continue;
      std::string result = UpdateResultName(entry.result);
      if (entry.result == UpdateResult::Failed) result += " " + Hex32(entry.status);
      printf("%-20s  %-8s  %-8s  %-22s  %s\n", Printable(entry.time).c_str(),
             entry.from.empty() ? "-" : Printable(entry.from).c_str(), entry.to.empty() ? "-" : Printable(entry.to).c_str(),
             result.c_str(), entry.backup.empty() ? "-" : Printable(entry.backup).c_str());
    }
  }
  if (unreadable > 0)
    fprintf(stderr, "romflash: %zu line%s of %s could not be read and %s left out\n", unreadable,
            unreadable == 1 ? "" : "s", HistoryPath(state).c_str(), unreadable == 1 ? "is" : "are");
  return 0;
}

}  // namespace romflash
