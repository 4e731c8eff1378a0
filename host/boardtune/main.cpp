// boardtune: the host tool. Loads boardtune32 on the virtual board (through
// the stand-in itemhub) and lists, reads and writes its items; shows the
// sensors and the library's debug lines; inspects and edits the board's
// firmware variables; runs scripts of such commands on one board.
#include <stdint.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "host/boardtune/command_line.h"
#include "host/boardtune/item_buffers.h"
#include "host/boardtune/item_format.h"
#include "host/boardtune/item_host.h"
#include "host/boardtune/sensors_view.h"
#include "sim/board.h"

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace {

using namespace boardtune;

int Fail(const std::string& message, int code = 1) {
  std::fprintf(stderr, "boardtune: %s\n", message.c_str());
  return code;
}

ItemStatus ReadItem(const HostItem& item, ItemBuffer* buffer) {
  ItemStatus status{};
  if (buffer != nullptr) AttachItemBuffer(buffer, &status);
  boardtune::GetValue(item, &status);
  return status;
}

void PrintBuffer(const HostItem& item, const ItemBuffer& buffer, const ItemStatus& status) {
  const std::string text = ItemBufferText(item.descriptor.id, buffer, status);
  if (!text.empty()) std::printf("%s\n", text.c_str());
}

int ListItems(bool json) {
  std::vector<HostItem> items = boardtune::RegisteredItems();
  if (json) {
    Json list = Json::array();
    for (const HostItem& item : items) list.push_back(ItemJson(item.descriptor, ReadItem(item, nullptr)));
    std::fputs(JsonLines(list).c_str(), stdout);
    return 0;
  }
  std::printf("%-10s  %-36s  %-11s  %-10s  %-28s  %-16s  %s\n", "ID", "NAME", "KIND", "FLAGS",
              "RANGE/OPTIONS", "VALUE", "STATUS");
  for (const HostItem& item : items) {
    const ItemDescriptor& d = item.descriptor;
    ItemStatus status = ReadItem(item, nullptr);
    std::string name = d.name != nullptr ? d.name : "(group header)";
    if (d.name == nullptr && (d.id & 0xFFFFFF) != 0x0600A0) name = "(no name)";
    std::printf("%-10s  %-36s  %-11s  %-10s  %-28s  %-16s  %s\n", Hex32(d.id).c_str(), name.c_str(),
                boardtune::KindName(d.id), Hex32(d.flags).c_str(), RangeText(d).c_str(),
                ValueText(d, status).c_str(), StatusText(status.status).c_str());
  }
  std::printf("%zu items\n", items.size());
  return 0;
}

// Finds the one item named by `key`, or reports why there is none.
int FindItem(const std::string& key, HostItem* found) {
  std::vector<HostItem> items = RegisteredItems();
  std::vector<ItemDescriptor> descriptors;
  for (const HostItem& item : items) descriptors.push_back(item.descriptor);
  std::string error;
  size_t index = 0;
  if (!FindItemByKey(key, descriptors, &index, &error)) return Fail(error);
  *found = items[index];
  return 0;
}

void PrintItem(const HostItem& item, const ItemStatus& status) {
  const ItemDescriptor& d = item.descriptor;
  std::printf("id:       %s\n", Hex32(d.id).c_str());
  std::printf("name:     %s\n", d.name != nullptr ? d.name : "(none)");
  std::printf("kind:     %s\n", boardtune::KindName(d.id));
  std::printf("flags:    %s\n", Hex32(d.flags).c_str());
  std::printf("default:  %u\n", d.defaultValue);
  std::printf("range:    %s\n", RangeText(d).c_str());
  std::printf("value:    %s\n", ValueText(d, status).c_str());
  std::printf("status:   %s\n", StatusText(status.status).c_str());
}

bool OpenBoard(const Options& options, std::string* error) {
  std::string directory = options.boardDirectory;
  if (!options.boardGiven) {
    const char* state = std::getenv("BOARDSIM_STATE");
    directory = state != nullptr && *state != '\0' ? state : boardsim::DefaultStateDirectory();
  }
#if defined(_WIN32)
  // The stand-in hwac opens the board from here as well.
  SetEnvironmentVariableA("BOARDSIM_STATE", directory.c_str());
  _putenv_s("BOARDSIM_STATE", directory.c_str());
#endif
  if (!boardsim::OpenState(directory, error)) return false;
  return true;
}

int VariableCommand(const Options& options) {
  const std::vector<std::string>& w = options.boardWords;
  if (w.size() < 3 || w[1] != "var") return Fail("usage: boardtune board var list|get|set ...");
  const std::string& action = w[2];
  boardsim::Board& board = boardsim::Current();
  std::lock_guard<std::recursive_mutex> guard(board.Lock());
  if (action == "list") {
    if (w.size() != 3) return Fail("usage: boardtune board var list");
    for (const auto& entry : board.Variables()) {
      std::printf("%s  %-40s  attributes 0x%08X  %zu bytes\n", entry.first.guid.c_str(),
                  entry.first.name.c_str(), entry.second.attributes, entry.second.data.size());
    }
    return 0;
  }
  bool set = action == "set";
  if (!set && action != "get") return Fail("unknown board var command \"" + action + "\"");
  if (w.size() != (set ? 8u : 7u)) {
    return Fail(set ? "usage: boardtune board var set NAME GUID OFFSET SIZE VALUE"
                    : "usage: boardtune board var get NAME GUID OFFSET SIZE");
  }
  const std::string& name = w[3];
  uint8_t guidBytes[16];
  if (!boardsim::GuidFromText(w[4], guidBytes)) return Fail("not a GUID: \"" + w[4] + "\"");
  std::string guid = boardsim::GuidToText(guidBytes);
  uint32_t offset = 0, size = 0, value = 0;
  if (!ParseNumber(w[5], &offset)) return Fail("OFFSET is not a number: \"" + w[5] + "\"");
  if (!ParseNumber(w[6], &size) || size == 0 || size > 4) return Fail("SIZE must be 1 to 4: \"" + w[6] + "\"");
  if (set && !ParseNumber(w[7], &value)) return Fail("VALUE is not a number: \"" + w[7] + "\"");
  if (set && size < 4) {
    // The value must fit the field, as is or as a sign-extended negative.
    const uint32_t high = value >> (8 * size);
    const bool negative = ((value >> (8 * size - 1)) & 1) != 0;
    if (high != 0 && !(negative && high == (0xFFFFFFFFu >> (8 * size)))) {
      return Fail("VALUE " + w[7] + " does not fit in " + std::to_string(size) + " byte(s)");
    }
  }
  uint64_t end = static_cast<uint64_t>(offset) + size;
  if (!set) {
    boardsim::Variable* variable = board.FindVariable(guid, name);
    if (variable == nullptr) return Fail("no variable \"" + name + "\" with GUID " + guid);
    if (end > variable->data.size()) {
      return Fail("field " + std::to_string(offset) + "+" + std::to_string(size) + " lies outside \"" +
                  name + "\" (" + std::to_string(variable->data.size()) + " bytes)");
    }
    uint32_t field = 0;
    for (uint32_t index = 0; index < size; ++index) {
      field |= static_cast<uint32_t>(variable->data[offset + index]) << (8 * index);
    }
    std::printf("0x%X\n", field);
    return 0;
  }
  if (end > 0x100000) return Fail("field lies beyond 1 MiB");
  boardsim::Variable* existing = board.FindVariable(guid, name);
  boardsim::Variable variable = existing != nullptr ? *existing : boardsim::Variable{};
  if (variable.data.size() < end) variable.data.resize(static_cast<size_t>(end), 0);
  for (uint32_t index = 0; index < size; ++index) {
    variable.data[offset + index] = static_cast<uint8_t>(value >> (8 * index));
  }
  board.SetVariable(guid, name, variable);
  board.SaveVariables();
  std::printf("%s %s [0x%X..+%u] = 0x%X\n", guid.c_str(), name.c_str(), offset, size, value);
  return 0;
}

void PrintDebugText(const std::string& text, FILE* out) {
  std::string plain;
  for (char c : text) {
    if (c != '\r') plain += c;
  }
  std::fputs(plain.c_str(), out);
  std::fflush(out);
}

// get and set of one item.
int ItemCommand(const Options& options) {
  HostItem item{};
  if (int failed = FindItem(options.item, &item)) return failed;
  ItemBuffer buffer;
  std::string error;
  if (options.bufferGiven && !BuildItemBuffer(item.descriptor.id, options.bufferEntries, &buffer, &error)) {
    return Fail("--buffer for " + Hex32(item.descriptor.id) + ": " + error);
  }
  if (options.command == Command::Get) {
    ItemStatus status = ReadItem(item, options.bufferGiven ? &buffer : nullptr);
    if (options.json) {
      std::printf("%s\n", JsonItem(item.descriptor, status).c_str());
    } else {
      PrintItem(item, status);
      PrintBuffer(item, buffer, status);
    }
    return 0;
  }

  ItemStatus status{};
  status.value = options.value;
  status.operation = (options.store ? ItemOpStore : 0) | (options.apply ? ItemOpApply : 0);
  if (status.operation == 0) status.operation = ItemOpStore | ItemOpApply;
  if (options.bufferGiven) AttachItemBuffer(&buffer, &status);
  boardtune::SetValue(item, &status);
  std::printf("set %s to %u (operation 0x%X): status %s\n", Hex32(item.descriptor.id).c_str(), options.value,
              status.operation, StatusText(status.status).c_str());
  PrintBuffer(item, buffer, status);
  if (!HasValue(status.status)) return 1;
  return 0;
}

// A command on the open board with the library loaded.
int Execute(const Options& options) {
  switch (options.command) {
    case Command::List: return ListItems(options.json);
    case Command::Log:
      for (const std::string& text : boardtune::CapturedDebugTexts()) PrintDebugText(text, stdout);
      return 0;
    case Command::Get:
    case Command::Set: return ItemCommand(options);
    case Command::Sensors: return ShowSensors(options.json, options.watch ? options.watchSeconds : 0, options.frames);
    case Command::Board: return VariableCommand(options);
    case Command::Run:
    case Command::None: break;
  }
  return Fail("no command");
}

// The lines of a script, each a command of its own on this board.
int RunScript(const std::string& path) {
  std::ifstream file;
  std::istream* input = &std::cin;
  if (path != "-") {
    file.open(path);
    if (!file) return Fail("cannot read the script " + path);
    input = &file;
  }
  std::string line;
  for (int number = 1; std::getline(*input, line); ++number) {
    const std::string where = (path == "-" ? std::string("standard input") : path) + " line " +
                              std::to_string(number) + ": ";
    std::vector<std::string> words;
    std::string error;
    if (!SplitScriptLine(line, &words, &error)) return Fail(where + error);
    if (words.empty()) continue;
    Options options;
    switch (ParseCommandLine(words, &options, &error)) {
      case ParseResult::Ok: break;
      case ParseResult::Help: std::fputs(HelpText, stdout); continue;
      case ParseResult::NoCommand: return Fail(where + "no command");
      case ParseResult::Error: return Fail(where + error);
    }
    if (options.command == Command::Run) return Fail(where + "a script cannot run another");
    if (options.boardGiven || options.debug) return Fail(where + "--board and --debug belong on the run command");
    std::fflush(stdout);
    if (int status = Execute(options)) return status;
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  switch (ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    case ParseResult::Ok: break;
    case ParseResult::Help: std::fputs(HelpText, stdout); return 0;
    case ParseResult::NoCommand: std::fputs(HelpText, stderr); return 1;
    case ParseResult::Error: return Fail(error);
  }

  // Everything that can be checked without the board has been checked, so
  // that an error leaves the board untouched.
  if (!OpenBoard(options, &error)) return Fail("cannot read the board directory: " + error, 2);
  if (options.command == Command::Board) return VariableCommand(options);

  boardtune::StartDebugCapture(
      options.debug
          ? std::function<void(const std::string&)>([](const std::string& text) { PrintDebugText(text, stderr); })
          : std::function<void(const std::string&)>());
  if (!boardtune::LoadItemLibrary(&error)) return Fail(error);
  if (options.command == Command::Run) return RunScript(options.script);
  return Execute(options);
}
