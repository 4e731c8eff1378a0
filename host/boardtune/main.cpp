// boardtune: the host tool. Loads boardtune32 on the virtual board (through
// the stand-in itemhub) and lists, reads and writes its items; shows the
// library's debug lines; inspects and edits the board's firmware variables.
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/boardtune/item_format.h"
#include "host/boardtune/item_host.h"
#include "host/boardtune/power_report.h"
#include "sim/board.h"
#include "sim/devices/processor_board.h"

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace {

using namespace boardtune;

const char HelpText[] =
    "usage: boardtune [--board DIR] [--debug] COMMAND ... [+ COMMAND ...]\n"
    "\n"
    "Loads boardtune32 on the virtual board and works with its items.\n"
    "\n"
    "commands:\n"
    "  list [--json]                 every registered item: ID, name, kind, flags,\n"
    "                                range or options, current value, status\n"
    "  get ID|NAME [--json] [--buffer V1,V2,...]\n"
    "                                one item's description and value\n"
    "  set ID|NAME VALUE [--store] [--apply] [--buffer V1,V2,...]\n"
    "                                writes VALUE; without --store/--apply both\n"
    "                                operation bits are set\n"
    "  log                           the library's debug lines of this run, from\n"
    "                                process attach on\n"
    "  power [--json] [--limit WATTS]\n"
    "                                the package's TDP, PL1 and PL2 with their enable\n"
    "                                bits and lock, and the package power measured\n"
    "                                from the energy counter over 1 s of board time;\n"
    "                                --limit first sets \"PPT Limit[W]\" to WATTS\n"
    "                                through the library (both limits, store+apply)\n"
    "  board var list                the board's firmware variables\n"
    "  board var get NAME GUID OFFSET SIZE\n"
    "                                a field of a variable (little-endian value)\n"
    "  board var set NAME GUID OFFSET SIZE VALUE\n"
    "                                writes a field (creates or extends the variable);\n"
    "                                VALUE must fit SIZE bytes\n"
    "  board msr INDEX               the processor's MSR INDEX as the board holds it\n"
    "  board mailbox DOMAIN          the overclocking settings of a mailbox domain\n"
    "                                (0 cores, 1 graphics, 2 ring, 4 system agent, 5 L2)\n"
    "\n"
    "Commands joined by a lone + run one after the other in one load of the\n"
    "library, which keeps its selections and pending requests only while it is\n"
    "loaded; options after a command belong to it. A turbo bucket, for\n"
    "example, is selected, set and committed in one run:\n"
    "  boardtune set 'Physical performance core select' 3 + set 'Performance Core Ratio' 30\n"
    "            + set 'Physical performance core select' 0xFF + set 'Performance Core Ratio' 0\n"
    "\n"
    "options:\n"
    "  --board DIR   the board's state directory (default: $BOARDSIM_STATE, else\n"
    "                the default state directory); created from the built-in\n"
    "                default board when missing\n"
    "  --debug       print the library's debug lines live on stderr\n"
    "  --json        list: one JSON array of item objects; get: one item object.\n"
    "                Fields: id (\"0x%08X\"), name, flags, defaultValue, minimum, step,\n"
    "                count, options (array of strings/null, or null), lowLimit,\n"
    "                highLimit, value (null unless status is 1 or 0x21), status;\n"
    "                list-valued voltage items add subValues (subIndex, name, value,\n"
    "                flags, defaultValue, minimum, step, count); power: one object\n"
    "                (tdpWatts, pl1Watts, pl1Enabled, pl2Watts, pl2Enabled,\n"
    "                limitsLocked, packageWatts, sampleMs, powerUnit, energyUnit)\n"
    "  --limit       power: set \"PPT Limit[W]\" to WATTS first\n"
    "  --buffer      32-bit entries for list-valued items; the terminator\n"
    "                0xFFFFFFFF is added\n"
    "\n"
    "IDs are hex (0x00060001 or 00060001); NAME is an item's exact name.\n"
    "Values: sensors show their reading (0.1 C, rpm, mV); settings show the\n"
    "index the item takes, with the option name or minimum + index * step (the\n"
    "top byte of minimum read as a power of ten). set takes the index.\n"
    "VALUE is decimal, 0x-hex or a negative decimal (two's complement).\n"
    "List-valued voltage items (the core SVID voltages, kind 0x0D of group 0x03)\n"
    "show their sub-values offset, target and mode, each an index with its\n"
    "millivolts; set takes VALUE as NAME=INDEX[,NAME=INDEX...] with NAME offset,\n"
    "target, mode or a sub-index number, each at most once; sub-values not\n"
    "named keep their setting. Example: set 'Global Core SVID Voltage'\n"
    "offset=1049,mode=0 (offset +50 mV, adaptive).\n"
    "Exit status: 0 success, 1 usage or item error, 2 board directory error.\n";

int Fail(const std::string& message, int code = 1) {
  std::fprintf(stderr, "boardtune: %s\n", message.c_str());
  return code;
}

// Parses a 32-bit number: decimal, 0x-hex, or negative decimal.
bool ParseNumber(const std::string& text, uint32_t* value) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  bool negative = begin[0] == '-';
  if (negative) ++begin;
  if (*begin == '\0' || *begin == '-' || *begin == '+') return false;
  int base = 10;
  if (begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
    base = 16;
    begin += 2;
    if (*begin == '\0') return false;
  }
  errno = 0;
  char* end = nullptr;
  unsigned long long parsed = std::strtoull(begin, &end, base);
  if (errno != 0 || *end != '\0' || end == begin || *begin == ' ') return false;
  if (negative) {
    if (parsed > 0x80000000ull) return false;
    *value = static_cast<uint32_t>(0u - static_cast<uint32_t>(parsed));
    return true;
  }
  if (parsed > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(parsed);
  return true;
}

bool ParseBuffer(const std::string& text, std::vector<uint32_t>* entries) {
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    uint32_t value = 0;
    if (!ParseNumber(part, &value)) return false;
    entries->push_back(value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  entries->push_back(ItemBufferEnd);
  return true;
}

// Reads an item. List-valued voltage items get a table buffer of their own
// when the caller gives none (*table then holds it).
ItemStatus ReadItem(const HostItem& item, std::vector<uint32_t>* buffer, std::vector<uint32_t>* table = nullptr) {
  ItemStatus status{};
  if (buffer != nullptr && !buffer->empty()) {
    status.buffer = buffer->data();
    status.bufferSize = static_cast<uint32_t>(buffer->size() * sizeof(uint32_t));
  } else if (table != nullptr && IsSubValueItem(item.descriptor.id)) {
    table->assign(SubValueTableEntries, ItemBufferEnd);
    status.buffer = table->data();
    status.bufferSize = static_cast<uint32_t>(table->size() * sizeof(uint32_t));
  }
  boardtune::GetValue(item, &status);
  return status;
}

// The sub-values an answer carries (none unless it has a value).
std::vector<SubValue> SubValuesOf(const ItemStatus& status, const std::vector<uint32_t>& table) {
  if (!HasValue(status.status) || table.empty()) return {};
  const size_t entries = std::min<size_t>(table.size(), status.bufferSize / sizeof(uint32_t));
  return ParseSubValueTable(table.data(), entries);
}

void PrintBuffer(const ItemStatus& status, const std::vector<uint32_t>& buffer) {
  if (buffer.empty()) return;
  size_t entries = std::min<size_t>(buffer.size(), status.bufferSize / sizeof(uint32_t));
  std::printf("buffer:");
  for (size_t index = 0; index < entries && buffer[index] != ItemBufferEnd; ++index) {
    std::printf(" 0x%X", buffer[index]);
  }
  std::printf("\n");
}

std::string ItemJson(const HostItem& item, const ItemStatus& status, const std::vector<uint32_t>& table) {
  std::string json = JsonItem(item.descriptor, status);
  if (!IsSubValueItem(item.descriptor.id)) return json;
  json.pop_back();  // the closing brace
  return json + ", \"subValues\": " + JsonSubValues(SubValuesOf(status, table)) + "}";
}

int ListItems(bool json) {
  std::vector<HostItem> items = boardtune::RegisteredItems();
  if (json) {
    std::printf("[\n");
    for (size_t index = 0; index < items.size(); ++index) {
      std::vector<uint32_t> table;
      ItemStatus status = ReadItem(items[index], nullptr, &table);
      std::printf("  %s%s\n", ItemJson(items[index], status, table).c_str(), index + 1 < items.size() ? "," : "");
    }
    std::printf("]\n");
    return 0;
  }
  std::printf("%-10s  %-36s  %-11s  %-10s  %-28s  %-16s  %s\n", "ID", "NAME", "KIND", "FLAGS",
              "RANGE/OPTIONS", "VALUE", "STATUS");
  for (const HostItem& item : items) {
    const ItemDescriptor& d = item.descriptor;
    std::vector<uint32_t> table;
    ItemStatus status = ReadItem(item, nullptr, &table);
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

void PrintItem(const HostItem& item, const ItemStatus& status, const std::vector<uint32_t>& table) {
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

// One command of the run, with the options that follow it.
struct Command {
  std::vector<std::string> words;
  bool json = false;
  bool store = false;
  bool apply = false;
  bool bufferGiven = false;
  std::vector<uint32_t> buffer;
  bool limitGiven = false;      // power: --limit WATTS
  uint32_t limit = 0;
  uint32_t value = 0;           // set: a plain VALUE
  bool subValueList = false;    // set: VALUE is NAME=INDEX,...
  std::vector<uint32_t> pairs;  // set: the pairs of that list, terminated
  HostItem item{};              // get, set: the item once the library is loaded
};

struct Options {
  std::string boardDirectory;
  bool boardGiven = false;
  bool debug = false;
  std::vector<Command> commands;
};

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

// The board's own state: MSRs and mailbox domains as the processor holds them.
int BoardProcessorCommand(const std::vector<std::string>& w) {
  uint32_t index = 0;
  if (w.size() != 3 || !ParseNumber(w[2], &index)) return Fail("usage: boardtune board " + w[1] + " NUMBER");
  boardsim::Board& board = boardsim::Current();
  if (w[1] == "msr") {
    std::printf("MSR 0x%X = 0x%016llX\n", index, static_cast<unsigned long long>(board.GetMsr(index)));
    return 0;
  }
  if (index > 0xFF) return Fail("DOMAIN must be 0 to 255");
  const boardsim::processor::DomainState domain = boardsim::processor::Domain(board, static_cast<uint8_t>(index));
  std::printf("domain %u: max ratio %u, target %u mV (%s), offset %d mV\n", index, unsigned{domain.maxRatio},
              boardsim::processor::TargetMillivolts(domain.voltageTarget), domain.overrideMode ? "override" : "adaptive",
              boardsim::processor::OffsetMillivolts(domain.voltageOffset));
  return 0;
}

int VariableCommand(const std::vector<std::string>& w) {
  if (w.size() >= 2 && (w[1] == "msr" || w[1] == "mailbox")) return BoardProcessorCommand(w);
  if (w.size() < 3 || w[1] != "var") return Fail("usage: boardtune board var list|get|set ... | msr INDEX | mailbox DOMAIN");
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

// Checks what can be checked without the board, so that an error leaves the
// board untouched.
int CheckCommand(Command* c) {
  const std::vector<std::string>& w = c->words;
  const std::string& command = w[0];
  if (c->limitGiven && command != "power") return Fail("--limit belongs to boardtune power");
  if (command == "list" || command == "log" || command == "power") {
    if (w.size() != 1) return Fail("usage: boardtune " + command);
  } else if (command == "get") {
    if (w.size() != 2) return Fail("usage: boardtune get ID|NAME");
  } else if (command == "set") {
    if (w.size() != 3) return Fail("usage: boardtune set ID|NAME VALUE [--store] [--apply]");
    if (LooksLikeSubValueList(w[2])) {
      std::string error;
      if (!ParseSubValueList(w[2], &c->pairs, &error)) return Fail(error);
      c->subValueList = true;
      if (c->bufferGiven) return Fail("a sub-value list and --buffer cannot both be given");
    } else if (!ParseNumber(w[2], &c->value)) {
      return Fail("VALUE is not a number: \"" + w[2] + "\"");
    }
  } else if (command != "board") {
    return Fail("unknown command \"" + command + "\" (see boardtune --help)");
  }
  return 0;
}

// Finds the item of a get or set and checks that the VALUE suits it.
int ResolveItem(Command* c) {
  if (int failed = FindItem(c->words[1], &c->item)) return failed;
  if (c->words[0] != "set") return 0;
  const bool listValued = IsSubValueItem(c->item.descriptor.id);
  if (c->subValueList && !listValued) {
    return Fail(Hex32(c->item.descriptor.id) + " takes a single number, not a sub-value list");
  }
  if (listValued && !c->subValueList && !c->bufferGiven) {
    return Fail(Hex32(c->item.descriptor.id) + " is list-valued: VALUE is NAME=INDEX[,NAME=INDEX...] (offset, target, mode)");
  }
  return 0;
}

// "power": the package's power registers and a sample of its power, after
// setting "PPT Limit[W]" through the library when --limit asks.
int PowerCommand(const Command& c) {
  if (c.limitGiven) {
    HostItem item{};
    if (int failed = FindItem("PPT Limit[W]", &item)) return failed;
    ItemStatus status{};
    status.value = c.limit;
    status.operation = ItemOpStore | ItemOpApply;
    boardtune::SetValue(item, &status);
    if (!HasValue(status.status)) {
      return Fail("setting \"PPT Limit[W]\" answered status " + StatusText(status.status));
    }
    if (!c.json) std::printf("set PPT Limit[W] to %u W\n", c.limit);
  }
  const PowerReport report = ReadPowerReport(boardsim::Current(), 1000);
  if (c.json) {
    std::printf("%s\n", PowerJson(report).c_str());
  } else {
    std::fputs(PowerText(report).c_str(), stdout);
  }
  return 0;
}

int RunItemCommand(Command& c) {
  const std::string& command = c.words[0];
  if (command == "list") return ListItems(c.json);
  if (command == "power") return PowerCommand(c);
  if (command == "log") {
    for (const std::string& text : boardtune::CapturedDebugTexts()) PrintDebugText(text, stdout);
    return 0;
  }
  std::vector<uint32_t> buffer = c.buffer;
  if (command == "get") {
    std::vector<uint32_t> table;
    ItemStatus status = ReadItem(c.item, c.bufferGiven ? &buffer : nullptr, &table);
    if (c.json) {
      std::printf("%s\n", ItemJson(c.item, status, table).c_str());
    } else {
      PrintItem(c.item, status, table);
      PrintBuffer(status, buffer);
    }
    return 0;
  }

  ItemStatus status{};
  status.value = c.value;
  status.operation = (c.store ? ItemOpStore : 0) | (c.apply ? ItemOpApply : 0);
  if (status.operation == 0) status.operation = ItemOpStore | ItemOpApply;
  if (c.subValueList) buffer = c.pairs;
  if (c.bufferGiven || c.subValueList) {
    status.buffer = buffer.data();
    status.bufferSize = static_cast<uint32_t>(buffer.size() * sizeof(uint32_t));
  }
  boardtune::SetValue(c.item, &status);
  if (c.subValueList) {
    std::printf("set %s to %s (operation 0x%X): status %s\n", Hex32(c.item.descriptor.id).c_str(), c.words[2].c_str(),
                status.operation, StatusText(status.status).c_str());
  } else {
    std::printf("set %s to %u (operation 0x%X): status %s\n", Hex32(c.item.descriptor.id).c_str(), c.value,
                status.operation, StatusText(status.status).c_str());
    PrintBuffer(status, buffer);
  }
  if (!HasValue(status.status)) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  options.commands.emplace_back();
  for (int index = 1; index < argc; ++index) {
    std::string word = argv[index];
    Command& current = options.commands.back();
    if (word == "--help" || word == "-h") {
      std::fputs(HelpText, stdout);
      return 0;
    } else if (word == "+") {
      if (current.words.empty()) return Fail("+ must join two commands");
      options.commands.emplace_back();
    } else if (word == "--board") {
      if (++index >= argc) return Fail("--board needs a directory");
      options.boardDirectory = argv[index];
      options.boardGiven = true;
    } else if (word == "--debug") {
      options.debug = true;
    } else if (word == "--json") {
      current.json = true;
    } else if (word == "--store") {
      current.store = true;
    } else if (word == "--apply") {
      current.apply = true;
    } else if (word == "--buffer") {
      if (++index >= argc) return Fail("--buffer needs a list of values");
      current.bufferGiven = true;
      if (!ParseBuffer(argv[index], &current.buffer)) {
        return Fail(std::string("--buffer entry is not a number: \"") + argv[index] + "\"");
      }
    } else if (word == "--limit") {
      if (++index >= argc) return Fail("--limit needs a number of watts");
      if (!ParseNumber(argv[index], &current.limit)) {
        return Fail(std::string("--limit is not a number: \"") + argv[index] + "\"");
      }
      current.limitGiven = true;
    } else if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
      return Fail("unknown option " + word + " (see boardtune --help)");
    } else {
      current.words.push_back(word);
    }
  }
  if (options.commands.back().words.empty()) {
    if (options.commands.size() > 1) return Fail("+ must join two commands");
    std::fputs(HelpText, stderr);
    return 1;
  }
  for (Command& c : options.commands) {
    if (int failed = CheckCommand(&c)) return failed;
  }

  std::string error;
  if (!OpenBoard(options, &error)) return Fail("cannot read the board directory: " + error, 2);

  bool loaded = false;
  for (size_t at = 0; at < options.commands.size(); ++at) {
    Command& c = options.commands[at];
    if (c.words[0] == "board") {
      if (int failed = VariableCommand(c.words)) return failed;
      continue;
    }
    if (!loaded) {
      boardtune::StartDebugCapture(options.debug ? std::function<void(const std::string&)>(
                                                       [](const std::string& text) { PrintDebugText(text, stderr); })
                                                 : std::function<void(const std::string&)>());
      if (!boardtune::LoadItemLibrary(&error)) return Fail(error);
      loaded = true;
      // Every item named by the rest of the run is looked up before any of
      // it runs: a mistyped name does not leave half a sequence done.
      for (size_t later = at; later < options.commands.size(); ++later) {
        Command& next = options.commands[later];
        if (next.words[0] == "get" || next.words[0] == "set") {
          if (int failed = ResolveItem(&next)) return failed;
        }
      }
    }
    if (int failed = RunItemCommand(c)) return failed;
  }
  return 0;
}
