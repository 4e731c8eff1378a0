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
#include <new>
#include <string>
#include <vector>

#include "host/boardtune/board_commands.h"
#include "host/boardtune/command_line.h"
#include "host/boardtune/item_buffers.h"
#include "host/boardtune/item_format.h"
#include "host/boardtune/item_host.h"
#include "host/boardtune/item_units.h"
#include "host/boardtune/power_report.h"
#include "host/boardtune/sensors_view.h"
#include "sim/board.h"
#include "sim/devices/acpi_board.h"
#include "sim/devices/smbus_board.h"

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace {

using namespace boardtune;

// Refused before anything was touched.
constexpr int ExitRefused = 2;
// Something ran and failed.
constexpr int ExitFailed = 1;

int Fail(const std::string& message, int code) {
  std::fprintf(stderr, "boardtune: %s\n", message.c_str());
  return code;
}

// What a step needs from the loaded library, checked before the first step
// runs: its item, the index its value stands for, and the buffer that goes
// with the call.
struct Resolved {
  HostItem item{};
  uint32_t index = 0;
  bool hasBuffer = false;
  ItemBuffer buffer;
  std::vector<uint8_t> image;          // board flash write
  std::vector<std::string> regions;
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

// What the board saw while an item answered: where its debug lines and
// SMBus transactions started.
struct CallMark {
  size_t debugTexts;
  size_t transactions;
};

CallMark Mark() {
  return CallMark{CapturedDebugTexts().size(), boardsim::smbus::Transactions(boardsim::Current()).size()};
}

// The cause of a failed answer as the run saw it: the mailbox's completion
// code or another error line of the library, an SMBus transaction that
// ended in an error, the global lock the firmware kept. Empty when the run
// saw none.
std::vector<std::string> CausesSince(const CallMark& mark, const ItemStatus& status) {
  std::vector<std::string> causes;
  const std::vector<std::string> texts = CapturedDebugTexts();
  for (size_t at = mark.debugTexts; at < texts.size(); ++at) {
    std::string line = texts[at];
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    const size_t code = line.find("error code:0x");
    if (code != std::string::npos) {
      const unsigned long value = std::strtoul(line.c_str() + code + std::strlen("error code:0x"), nullptr, 16);
      char text[96];
      std::snprintf(text, sizeof text, "the mailbox answered completion code 0x%02lX", value);
      causes.push_back(std::string(text) + " (\"" + line + "\")");
    } else if (line.find(" is held by another program") != std::string::npos) {
      // "the Super I/O is held by another program (wait for ... failed)"
      causes.push_back(line.substr(0, line.find(" (wait for")));
    } else if (line.find("error") != std::string::npos || line.find("fail") != std::string::npos) {
      causes.push_back("the library logged \"" + line + "\"");
    }
  }
  const std::vector<boardsim::smbus::Transaction> transactions = boardsim::smbus::Transactions(boardsim::Current());
  for (size_t at = mark.transactions; at < transactions.size(); ++at) {
    const boardsim::smbus::Transaction& t = transactions[at];
    if ((t.status & 0x1C) == 0) continue;
    char text[128];
    std::snprintf(text, sizeof text, "SMBus %s of device 0x%02X command 0x%02X ended with status 0x%02X (%s)",
                  t.read ? "read" : "write", t.address, t.command, t.status,
                  (t.status & 0x04) ? "device error" : (t.status & 0x08) ? "bus error" : "failed");
    causes.push_back(text);
  }
  if (status.status == ItemStatusInvalid && boardsim::acpi::GlobalLock().firmwareOwns) {
    causes.push_back("the ACPI global lock was not had after 3000 attempts (the firmware holds it)");
  } else if (status.status == ItemStatusInvalid && (boardsim::acpi::GlobalLockWord(boardsim::Current()) & 0x2) != 0) {
    causes.push_back("the ACPI global lock is held by another program");
  }
  return causes;
}

// Prints why an answer is a failure; the exit status of the step.
int ReportFailure(const ItemDescriptor& d, const ItemStatus& status, const CallMark& mark, bool get) {
  if (HasValue(status.status)) return 0;
  std::string what;
  if (status.status == ItemStatusUnsupported) {
    what = get && ScaleOf(d).writeOnly ? "the item is write-only" : get ? "the item cannot be read" : "the item is read-only";
  } else if (status.status == ItemStatusInvalid) {
    what = "the item did not answer (status -1)";
  } else if (status.status == ItemStatusBufferTooSmall) {
    what = "the buffer is too small for the item's data";
  } else {
    what = "the item answered status " + StatusText(status.status);
  }
  std::fprintf(stderr, "boardtune: %s %s: %s\n", get ? "get" : "set", Hex32(d.id).c_str(), what.c_str());
  const std::vector<std::string> causes = CausesSince(mark, status);
  for (const std::string& cause : causes) std::fprintf(stderr, "boardtune:   cause: %s\n", cause.c_str());
  if (causes.empty() && status.status != ItemStatusUnsupported) {
    std::fprintf(stderr, "boardtune:   cause: none seen (the library logged no reason)\n");
  }
  return ExitFailed;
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
  std::printf("%-10s  %-36s  %-11s  %-10s  %-32s  %-22s  %s\n", "ID", "NAME", "KIND", "FLAGS", "RANGE/OPTIONS",
              "VALUE", "STATUS");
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
      range = "offset, target, mode (mV)";
    }
    std::printf("%-10s  %-36s  %-11s  %-10s  %-32s  %-22s  %s\n", Hex32(d.id).c_str(), name.c_str(),
                boardtune::KindName(d.id), Hex32(d.flags).c_str(), range.c_str(), value.c_str(),
                StatusText(status.status).c_str());
  }
  std::printf("%zu items\n", items.size());
  return 0;
}

int FindItem(const std::vector<HostItem>& items, const std::string& key, HostItem* found, std::string* error) {
  std::vector<ItemDescriptor> descriptors;
  for (const HostItem& item : items) descriptors.push_back(item.descriptor);
  size_t index = 0;
  if (!FindItemByKey(key, descriptors, &index, error)) return ExitRefused;
  *found = items[index];
  return 0;
}

void PrintItem(const HostItem& item, const ItemStatus& status, const ItemBuffer& table) {
  const ItemDescriptor& d = item.descriptor;
  std::printf("id:       %s\n", Hex32(d.id).c_str());
  std::printf("name:     %s\n", d.name != nullptr ? d.name : "(none)");
  std::printf("kind:     %s\n", boardtune::KindName(d.id));
  std::printf("flags:    %s\n", Hex32(d.flags).c_str());
  if (IsSubValueItem(d.id)) {
    std::printf("value:    %s\n", HasValue(status.status) ? "sub-values below" : "-");
    std::printf("status:   %s\n", StatusText(status.status).c_str());
    for (const SubValue& sub : SubValuesOf(status, table)) {
      std::string name = SubValueName(sub.subIndex);
      if (name.empty()) name = std::to_string(sub.subIndex);
      std::printf("  %-7s %-22s range %s, default %s\n", (name + ":").c_str(), SubValueText(sub).c_str(),
                  SubValueRangeText(sub).c_str(), SubValueQuantity(sub, sub.defaultValue).c_str());
    }
    return;
  }
  ItemStatus fallback{};
  fallback.status = ItemStatusOk;
  fallback.value = d.defaultValue;
  const ItemScale scale = ScaleOf(d);
  int64_t defaultMilli = 0;
  // The base clock answers no value of its own, but its default is a clock.
  const std::string defaultText = scale.form == ValueForm::Echo && QuantityOfValue(scale, d.defaultValue, &defaultMilli)
                                      ? QuantityText(scale, defaultMilli)
                                      : ValueText(d, fallback);
  std::printf("default:  %s\n", defaultText.c_str());
  std::printf("range:    %s\n", RangeText(d).c_str());
  std::printf("value:    %s\n", ValueText(d, status).c_str());
  std::printf("status:   %s\n", StatusText(status.status).c_str());
}

// The item of a get, set or power --limit, the index its value stands for
// and the buffer its call takes: checked against the item before any step
// of the run goes to the board.
int Resolve(const std::vector<HostItem>& items, const Step& step, Resolved* resolved, std::string* error) {
  if (step.command == Command::Power) {
    if (!step.limitGiven) return 0;
    if (int failed = FindItem(items, "PPT Limit[W]", &resolved->item, error)) return failed;
    std::string reason;
    if (!ParseValue(resolved->item.descriptor, step.limitText, false, &resolved->index, &reason)) {
      return *error = "--limit: " + reason, ExitRefused;
    }
    return 0;
  }
  if (step.command != Command::Get && step.command != Command::Set) return 0;
  if (int failed = FindItem(items, step.item, &resolved->item, error)) return failed;
  const ItemDescriptor& d = resolved->item.descriptor;
  const uint32_t id = d.id;
  const bool listValued = IsSubValueItem(id);
  if (step.command == Command::Set) {
    if (step.subValueList && !listValued) {
      return *error = Hex32(id) + " takes a single value, not a sub-value list", ExitRefused;
    }
    if (listValued && !step.subValueList && !step.bufferGiven) {
      return *error = Hex32(id) + " is list-valued: VALUE is NAME=VALUE[,NAME=VALUE...] (offset, target, mode)",
             ExitRefused;
    }
    if (!step.subValueList && !step.valueText.empty() && !ParseValue(d, step.valueText, step.byIndex,
                                                                     &resolved->index, error)) {
      return ExitRefused;
    }
  }
  std::vector<uint32_t> numbers = step.bufferEntries;
  if (step.subValueList) {
    // The ranges are the item's own: read its table once (a read).
    ItemBuffer table;
    const ItemStatus status = ReadItem(resolved->item, nullptr, &table);
    const std::vector<SubValue> subs = SubValuesOf(status, table);
    if (subs.empty()) return *error = Hex32(id) + " answered no sub-value table to check the values against", ExitFailed;
    numbers.clear();
    for (size_t at = 0; at < step.subIndexes.size(); ++at) {
      const auto sub = std::find_if(subs.begin(), subs.end(),
                                    [&](const SubValue& s) { return s.subIndex == step.subIndexes[at]; });
      if (sub == subs.end()) {
        return *error = Hex32(id) + " has no sub-value " + std::to_string(step.subIndexes[at]), ExitRefused;
      }
      uint32_t index = 0;
      if (!ParseSubValue(*sub, step.subTexts[at], step.byIndex, &index, error)) return ExitRefused;
      numbers.push_back(step.subIndexes[at]);
      numbers.push_back(index);
    }
  } else if (!step.bufferGiven) {
    return 0;
  }
  if (!BuildItemBuffer(id, numbers, &resolved->buffer, error)) {
    *error = "--buffer for " + Hex32(id) + ": " + *error;
    return ExitRefused;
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
  if (directory.empty()) return *error = "an empty directory name", false;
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

// "power": the package's power registers and a sample of its power, after
// setting "PPT Limit[W]" through the library when --limit asks.
int PowerCommand(const Step& step, const Resolved& resolved) {
  if (step.limitGiven) {
    ItemStatus status{};
    status.value = resolved.index;
    status.operation = ItemOpStore | ItemOpApply;
    const CallMark mark = Mark();
    boardtune::SetValue(resolved.item, &status);
    if (!HasValue(status.status)) return ReportFailure(resolved.item.descriptor, status, mark, false);
    if (!step.json) {
      ItemStatus sent{};
      sent.status = ItemStatusOk;
      sent.value = resolved.index;
      std::printf("set PPT Limit[W] to %s\n", ValueText(resolved.item.descriptor, sent).c_str());
    }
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
  return ReportFailure(resolved.item.descriptor, status, mark, true);
}

int SetCommand(const Step& step, Resolved& resolved) {
  const ItemDescriptor& d = resolved.item.descriptor;
  ItemStatus status{};
  status.value = resolved.index;
  status.operation = (step.store ? ItemOpStore : 0) | (step.apply ? ItemOpApply : 0);
  if (status.operation == 0) status.operation = ItemOpStore | ItemOpApply;
  if (resolved.hasBuffer) AttachItemBuffer(&resolved.buffer, &status);
  const ItemStatus sent = status;
  const CallMark mark = Mark();
  boardtune::SetValue(resolved.item, &status);
  const std::string id = Hex32(d.id);
  if (step.subValueList) {
    std::printf("set %s to %s (operation %s): status %s\n", id.c_str(), step.valueText.c_str(),
                OperationText(sent.operation).c_str(), StatusText(status.status).c_str());
  } else {
    ItemStatus shown = sent;
    shown.status = ItemStatusOk;
    const std::string value = step.valueText.empty() ? "its buffer" : ValueText(d, shown);
    std::printf("set %s to %s (sent value %u, operation %s): status %s\n", id.c_str(), value.c_str(), sent.value,
                OperationText(sent.operation).c_str(), StatusText(status.status).c_str());
    PrintBuffer(resolved.item, resolved.buffer, status);
  }
  std::fflush(stdout);
  if (!HasValue(status.status)) return ReportFailure(d, status, mark, false);
  // The value that resulted, as the item now answers it.
  const ItemScale scale = ScaleOf(d);
  if (!resolved.hasBuffer && !scale.writeOnly && scale.form != ValueForm::Echo) {
    const ItemStatus now = ReadItem(resolved.item, nullptr, nullptr);
    if (HasValue(now.status)) std::printf("now %s\n", ValueText(d, now).c_str());
  }
  return 0;
}

int Execute(const Step& step, Resolved& resolved) {
  switch (step.command) {
    case Command::List: return ListItems(step.json);
    case Command::Get: return GetCommand(step, resolved);
    case Command::Set: return SetCommand(step, resolved);
    case Command::Log:
      for (const std::string& text : boardtune::CapturedDebugTexts()) PrintDebugText(text, stdout);
      return 0;
    case Command::Power: return PowerCommand(step, resolved);
    case Command::Sensors:
      return ShowSensors(step.json, step.watch ? step.watchSeconds : 0, step.frames,
                         step.csvGiven ? step.csvPath : std::string());
    case Command::Board:
      if (step.boardAction == BoardAction::FlashWrite) {
        return FlashWriteCommand(step, resolved.image, resolved.regions);
      }
      return BoardCommand(step);
    case Command::Help: std::fputs(HelpFor(Command::None).c_str(), stdout); return 0;
    case Command::Run:
    case Command::None: break;
  }
  return Fail("no command", ExitFailed);
}

bool NeedsLibrary(const Step& step) { return step.command != Command::Board && step.command != Command::Help; }

int Main(int argc, char** argv) {
  Options options;
  std::string error;
  switch (ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    case ParseResult::Ok: break;
    case ParseResult::Help: std::fputs(HelpFor(options.helpCommand).c_str(), stdout); return 0;
    case ParseResult::NoCommand: std::fputs(HelpFor(Command::None).c_str(), stderr); return ExitRefused;
    case ParseResult::Error: return Fail(error, ExitRefused);
  }
  // Files the run reads are checked before the board is opened.
  std::vector<Resolved> resolved(options.steps.size());
  for (size_t at = 0; at < options.steps.size(); ++at) {
    const Step& step = options.steps[at];
    if (step.command != Command::Board || step.boardAction != BoardAction::FlashWrite) continue;
    if (!PrepareFlashWrite(step, &resolved[at].image, &resolved[at].regions, &error)) {
      return Fail(step.where + error, ExitRefused);
    }
  }

  // Everything that can be checked without the board has been checked, so
  // that an error leaves the board untouched.
  if (!OpenBoard(options, &error)) return Fail("cannot read the board directory: " + error, ExitRefused);

  // One load for the whole run, before its first step: the library keeps
  // selections and pending requests only while it is loaded, and every item
  // and value the run names is checked before any step runs, so a mistake
  // does not leave half a sequence done.
  if (std::any_of(options.steps.begin(), options.steps.end(), NeedsLibrary)) {
    boardtune::StartDebugCapture(
        options.debug
            ? std::function<void(const std::string&)>([](const std::string& text) { PrintDebugText(text, stderr); })
            : std::function<void(const std::string&)>());
    if (!boardtune::LoadItemLibrary(&error)) return Fail(error, ExitFailed);
    const std::vector<HostItem> items = boardtune::RegisteredItems();
    for (size_t at = 0; at < options.steps.size(); ++at) {
      if (int refused = Resolve(items, options.steps[at], &resolved[at], &error)) {
        return Fail(options.steps[at].where + error, refused);
      }
    }
  }
  for (size_t at = 0; at < options.steps.size(); ++at) {
    const int status = Execute(options.steps[at], resolved[at]);
    std::fflush(stdout);
    if (status != 0) {
      if (!options.steps[at].where.empty()) {
        std::fprintf(stderr, "boardtune: the run stopped at %s\n",
                     options.steps[at].where.substr(0, options.steps[at].where.size() - 2).c_str());
      }
      return status;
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
