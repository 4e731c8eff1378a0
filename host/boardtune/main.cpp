// boardtune: the host tool. Loads boardtune32 on the virtual board (through
// the stand-in itemhub) and lists, reads and writes its items; shows the
// sensors, the package power and the library's debug lines; inspects the
// board itself (firmware variables, MSRs, mailbox domains, the watchdog) and
// powers it on. The commands of one run, joined by + or read from scripts,
// share one board and one load of the library.
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/boardtune/command_line.h"
#include "host/boardtune/item_buffers.h"
#include "host/boardtune/item_format.h"
#include "host/boardtune/item_host.h"
#include "host/boardtune/power_report.h"
#include "host/boardtune/sensors_view.h"
#include "sim/board.h"
#include "sim/devices/processor_board.h"
#include "sim/devices/watchdog_board.h"
#include "sim/firmware/power_on.h"

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace {

using namespace boardtune;

int Fail(const std::string& message, int code = 1) {
  std::fprintf(stderr, "boardtune: %s\n", message.c_str());
  return code;
}

// What a step needs from the loaded library: its item, and the buffer that
// goes with the call.
struct Resolved {
  HostItem item{};
  bool hasBuffer = false;
  ItemBuffer buffer;
};

// Room for the table a list-valued voltage item hands out.
ItemBuffer SubValueTable() {
  ItemBuffer table;
  table.bytes.resize(SubValueTableEntries * sizeof(uint32_t));
  for (size_t at = 0; at < table.bytes.size(); at += sizeof(uint32_t)) {
    std::memcpy(table.bytes.data() + at, &ItemBufferEnd, sizeof(uint32_t));
  }
  table.size = static_cast<uint32_t>(table.bytes.size());
  return table;
}

// Reads an item with `buffer`, or with none. List-valued voltage items get
// a table of their own when the caller gives no buffer (*table then holds
// it).
ItemStatus ReadItem(const HostItem& item, ItemBuffer* buffer, ItemBuffer* table) {
  ItemStatus status{};
  if (buffer != nullptr) {
    AttachItemBuffer(buffer, &status);
  } else if (table != nullptr && IsSubValueItem(item.descriptor.id)) {
    *table = SubValueTable();
    AttachItemBuffer(table, &status);
  }
  boardtune::GetValue(item, &status);
  return status;
}

// The sub-values an answer carries (none unless it has a value).
std::vector<SubValue> SubValuesOf(const ItemStatus& status, const ItemBuffer& table) {
  if (!HasValue(status.status) || table.bytes.empty()) return {};
  const size_t bytes = std::min<size_t>(table.bytes.size(), status.bufferSize);
  std::vector<uint32_t> entries(bytes / sizeof(uint32_t));
  if (!entries.empty()) std::memcpy(entries.data(), table.bytes.data(), entries.size() * sizeof(uint32_t));
  return ParseSubValueTable(entries.data(), entries.size());
}

void PrintBuffer(const HostItem& item, const ItemBuffer& buffer, const ItemStatus& status) {
  const std::string text = ItemBufferText(item.descriptor.id, buffer, status);
  if (!text.empty()) std::printf("%s\n", text.c_str());
}

Json ItemWithSubValues(const HostItem& item, const ItemStatus& status, const ItemBuffer& table) {
  Json json = ItemJson(item.descriptor, status);
  if (IsSubValueItem(item.descriptor.id)) json["subValues"] = SubValuesJson(SubValuesOf(status, table));
  return json;
}

int ListItems(bool json) {
  std::vector<HostItem> items = boardtune::RegisteredItems();
  if (json) {
    Json list = Json::array();
    for (const HostItem& item : items) {
      ItemBuffer table;
      const ItemStatus status = ReadItem(item, nullptr, &table);
      list.push_back(ItemWithSubValues(item, status, table));
    }
    std::fputs(JsonLines(list).c_str(), stdout);
    return 0;
  }
  std::printf("%-10s  %-36s  %-11s  %-10s  %-28s  %-16s  %s\n", "ID", "NAME", "KIND", "FLAGS",
              "RANGE/OPTIONS", "VALUE", "STATUS");
  for (const HostItem& item : items) {
    const ItemDescriptor& d = item.descriptor;
    ItemBuffer table;
    const ItemStatus status = ReadItem(item, nullptr, &table);
    std::string name = d.name != nullptr ? d.name : "(group header)";
    if (d.name == nullptr && (d.id & 0xFFFFFF) != 0x0600A0) name = "(no name)";
    std::string value = ValueText(d, status);
    std::string range = RangeText(d);
    if (IsSubValueItem(d.id)) {
      value = HasValue(status.status) ? SubValueSummary(SubValuesOf(status, table)) : "-";
      range = "offset, target, mode";
    }
    std::printf("%-10s  %-36s  %-11s  %-10s  %-28s  %-16s  %s\n", Hex32(d.id).c_str(), name.c_str(),
                boardtune::KindName(d.id), Hex32(d.flags).c_str(), range.c_str(), value.c_str(),
                StatusText(status.status).c_str());
  }
  std::printf("%zu items\n", items.size());
  return 0;
}

// Finds the one item named by `key`, or reports why there is none.
int FindItem(const std::vector<HostItem>& items, const std::string& key, HostItem* found) {
  std::vector<ItemDescriptor> descriptors;
  for (const HostItem& item : items) descriptors.push_back(item.descriptor);
  std::string error;
  size_t index = 0;
  if (!FindItemByKey(key, descriptors, &index, &error)) return Fail(error);
  *found = items[index];
  return 0;
}

void PrintItem(const HostItem& item, const ItemStatus& status, const ItemBuffer& table) {
  const ItemDescriptor& d = item.descriptor;
  std::printf("id:       %s\n", Hex32(d.id).c_str());
  std::printf("name:     %s\n", d.name != nullptr ? d.name : "(none)");
  std::printf("kind:     %s\n", boardtune::KindName(d.id));
  std::printf("flags:    %s\n", Hex32(d.flags).c_str());
  std::printf("default:  %u\n", d.defaultValue);
  if (IsSubValueItem(d.id)) {
    std::printf("value:    %s\n", HasValue(status.status) ? "sub-values below" : "-");
    std::printf("status:   %s\n", StatusText(status.status).c_str());
    for (const SubValue& sub : SubValuesOf(status, table)) {
      std::string name = SubValueName(sub.subIndex);
      if (name.empty()) name = std::to_string(sub.subIndex);
      std::printf("  %-7s %-16s range %s, default %u\n", (name + ":").c_str(), SubValueText(sub).c_str(),
                  SubValueRangeText(sub).c_str(), sub.defaultValue);
    }
    return;
  }
  std::printf("range:    %s\n", RangeText(d).c_str());
  std::printf("value:    %s\n", ValueText(d, status).c_str());
  std::printf("status:   %s\n", StatusText(status.status).c_str());
}

// The item of a get, set or power --limit, and the buffer its call takes:
// checked against the item before any step of the run goes to the board.
int Resolve(const std::vector<HostItem>& items, const Step& step, Resolved* resolved) {
  if (step.command == Command::Power) {
    return step.limitGiven ? FindItem(items, "PPT Limit[W]", &resolved->item) : 0;
  }
  if (step.command != Command::Get && step.command != Command::Set) return 0;
  if (int failed = FindItem(items, step.item, &resolved->item)) return failed;
  const uint32_t id = resolved->item.descriptor.id;
  const bool listValued = IsSubValueItem(id);
  if (step.command == Command::Set) {
    if (step.subValueList && !listValued) return Fail(Hex32(id) + " takes a single number, not a sub-value list");
    if (listValued && !step.subValueList && !step.bufferGiven) {
      return Fail(Hex32(id) + " is list-valued: VALUE is NAME=INDEX[,NAME=INDEX...] (offset, target, mode)");
    }
  }
  // A sub-value list comes as terminated pairs; the buffer adds its own
  // terminator.
  const std::vector<uint32_t> numbers =
      step.subValueList ? std::vector<uint32_t>(step.pairs.begin(), step.pairs.end() - 1) : step.bufferEntries;
  if (!step.subValueList && !step.bufferGiven) return 0;
  std::string error;
  if (!BuildItemBuffer(id, numbers, &resolved->buffer, &error)) {
    return Fail("--buffer for " + Hex32(id) + ": " + error);
  }
  resolved->hasBuffer = true;
  return 0;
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

// "board msr" and "board mailbox": the processor's state as the board holds it.
int ProcessorCommand(const Step& step) {
  boardsim::Board& board = boardsim::Current();
  if (step.boardAction == BoardAction::Msr) {
    std::printf("MSR 0x%X = 0x%016llX\n", step.number, static_cast<unsigned long long>(board.GetMsr(step.number)));
    return 0;
  }
  const boardsim::processor::DomainState domain =
      boardsim::processor::Domain(board, static_cast<uint8_t>(step.number));
  std::printf("domain %u: max ratio %u, target %u mV (%s), offset %d mV\n", step.number, unsigned{domain.maxRatio},
              boardsim::processor::TargetMillivolts(domain.voltageTarget), domain.overrideMode ? "override" : "adaptive",
              boardsim::processor::OffsetMillivolts(domain.voltageOffset));
  return 0;
}

// "board boot": the firmware's power-on, and what it did.
int BootCommand() {
  const boardsim::PowerOnReport report = boardsim::PowerOn(boardsim::Current());
  for (const std::string& line : report.lines) std::printf("%s\n", line.c_str());
  return 0;
}

// "board power-cycle": the hardware back to its reset values, then the power-on.
int PowerCycleCommand() {
  for (const std::string& line : boardsim::Current().PowerCycle()) std::printf("%s\n", line.c_str());
  return 0;
}

// "board": the running machine against board.conf.
int StatusCommand() {
  boardsim::Board& board = boardsim::Current();
  std::printf("state directory: %s\n", board.StateDirectory().c_str());
  const std::vector<std::string> differences = board.HardwareOptionDifferences();
  if (differences.empty()) {
    std::printf("hardware options: as board.conf says\n");
  } else {
    std::printf("hardware options: board.conf differs from the running machine until a power cycle "
                "(boardtune board power-cycle):\n");
    for (const std::string& line : differences) std::printf("  %s\n", line.c_str());
  }
  return 0;
}

// "board watchdog": the Super I/O watchdog now (it kept counting between runs).
int WatchdogCommand() {
  const boardsim::watchdog::Status status = boardsim::watchdog::Current(boardsim::Current());
  if (status.running) {
    std::printf("watchdog: running, %llu s left (unit %u s), %s\n",
                static_cast<unsigned long long>((status.remainingUs + 999999) / 1000000), status.unitSeconds,
                status.resetsBoard ? "resets the board when it runs out" : "does not reset the board");
  } else {
    std::printf("watchdog: stopped\n");
  }
  if (status.resetRecorded) {
    std::printf("reset by the watchdog: recorded, not yet seen by a boot (%llu so far)\n",
                static_cast<unsigned long long>(status.resets));
  } else {
    std::printf("reset by the watchdog: none pending (%llu so far)\n", static_cast<unsigned long long>(status.resets));
  }
  return 0;
}

// "board var": the firmware variables (the words were checked when parsed).
int VariableCommand(const Step& step) {
  boardsim::Board& board = boardsim::Current();
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  if (step.boardAction == BoardAction::VarList) {
    for (const auto& entry : board.Variables()) {
      std::printf("%s  %-40s  attributes 0x%08X  %zu bytes\n", entry.first.guid.c_str(),
                  entry.first.name.c_str(), entry.second.attributes, entry.second.data.size());
    }
    return 0;
  }
  const std::string& name = step.variableName;
  const std::string& guid = step.guid;
  const uint32_t offset = step.offset, size = step.size;
  const uint64_t end = static_cast<uint64_t>(offset) + size;
  if (step.boardAction == BoardAction::VarGet) {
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
  boardsim::Variable* existing = board.FindVariable(guid, name);
  boardsim::Variable variable = existing != nullptr ? *existing : boardsim::Variable{};
  if (variable.data.size() < end) variable.data.resize(static_cast<size_t>(end), 0);
  for (uint32_t index = 0; index < size; ++index) {
    variable.data[offset + index] = static_cast<uint8_t>(step.number >> (8 * index));
  }
  board.SetVariable(guid, name, variable);
  board.SaveVariables();
  std::printf("%s %s [0x%X..+%u] = 0x%X\n", guid.c_str(), name.c_str(), offset, size, step.number);
  return 0;
}

int BoardCommand(const Step& step) {
  switch (step.boardAction) {
    case BoardAction::Msr:
    case BoardAction::Mailbox: return ProcessorCommand(step);
    case BoardAction::Boot: return BootCommand();
    case BoardAction::PowerCycle: return PowerCycleCommand();
    case BoardAction::Status: return StatusCommand();
    case BoardAction::Watchdog: return WatchdogCommand();
    case BoardAction::VarList:
    case BoardAction::VarGet:
    case BoardAction::VarSet: break;
  }
  return VariableCommand(step);
}

void PrintDebugText(const std::string& text, FILE* out) {
  std::string plain;
  for (char c : text) {
    if (c != '\r') plain += c;
  }
  std::fputs(plain.c_str(), out);
  std::fflush(out);
}

// "power": the package's power registers and a sample of its power, after
// setting "PPT Limit[W]" through the library when --limit asks.
int PowerCommand(const Step& step, const Resolved& resolved) {
  if (step.limitGiven) {
    ItemStatus status{};
    status.value = step.limit;
    status.operation = ItemOpStore | ItemOpApply;
    boardtune::SetValue(resolved.item, &status);
    if (!HasValue(status.status)) {
      return Fail("setting \"PPT Limit[W]\" answered status " + StatusText(status.status));
    }
    if (!step.json) std::printf("set PPT Limit[W] to %u W\n", step.limit);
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
  const ItemStatus status = ReadItem(resolved.item, resolved.hasBuffer ? &resolved.buffer : nullptr, &table);
  if (step.json) {
    std::printf("%s\n", JsonLine(ItemWithSubValues(resolved.item, status, table)).c_str());
  } else {
    PrintItem(resolved.item, status, table);
    PrintBuffer(resolved.item, resolved.buffer, status);
  }
  return 0;
}

int SetCommand(const Step& step, Resolved& resolved) {
  ItemStatus status{};
  status.value = step.value;
  status.operation = (step.store ? ItemOpStore : 0) | (step.apply ? ItemOpApply : 0);
  if (status.operation == 0) status.operation = ItemOpStore | ItemOpApply;
  if (resolved.hasBuffer) AttachItemBuffer(&resolved.buffer, &status);
  boardtune::SetValue(resolved.item, &status);
  const std::string id = Hex32(resolved.item.descriptor.id);
  if (step.subValueList) {
    std::printf("set %s to %s (operation 0x%X): status %s\n", id.c_str(), step.valueText.c_str(), status.operation,
                StatusText(status.status).c_str());
  } else {
    std::printf("set %s to %u (operation 0x%X): status %s\n", id.c_str(), step.value, status.operation,
                StatusText(status.status).c_str());
    PrintBuffer(resolved.item, resolved.buffer, status);
  }
  if (!HasValue(status.status)) return 1;
  return 0;
}

// One step on the open board (with the library loaded when it needs it).
int Execute(const Step& step, Resolved& resolved) {
  switch (step.command) {
    case Command::List: return ListItems(step.json);
    case Command::Get: return GetCommand(step, resolved);
    case Command::Set: return SetCommand(step, resolved);
    case Command::Log:
      for (const std::string& text : boardtune::CapturedDebugTexts()) PrintDebugText(text, stdout);
      return 0;
    case Command::Power: return PowerCommand(step, resolved);
    case Command::Sensors: return ShowSensors(step.json, step.watch ? step.watchSeconds : 0, step.frames);
    case Command::Board: return BoardCommand(step);
    case Command::Help: std::fputs(HelpText, stdout); return 0;
    case Command::Run:
    case Command::None: break;
  }
  return Fail("no command");
}

bool NeedsLibrary(const Step& step) { return step.command != Command::Board && step.command != Command::Help; }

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

  // One load for the whole run, before its first step: the library keeps
  // selections and pending requests only while it is loaded, and every item
  // the run names is looked up before any step runs, so a mistyped name
  // does not leave half a sequence done.
  std::vector<Resolved> resolved(options.steps.size());
  if (std::any_of(options.steps.begin(), options.steps.end(), NeedsLibrary)) {
    boardtune::StartDebugCapture(
        options.debug
            ? std::function<void(const std::string&)>([](const std::string& text) { PrintDebugText(text, stderr); })
            : std::function<void(const std::string&)>());
    if (!boardtune::LoadItemLibrary(&error)) return Fail(error);
    const std::vector<HostItem> items = boardtune::RegisteredItems();
    for (size_t at = 0; at < options.steps.size(); ++at) {
      if (int failed = Resolve(items, options.steps[at], &resolved[at])) return failed;
    }
  }
  for (size_t at = 0; at < options.steps.size(); ++at) {
    const int status = Execute(options.steps[at], resolved[at]);
    std::fflush(stdout);
    if (status != 0) return status;
  }
  return 0;
}
