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

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace {

using namespace boardtune;

const char HelpText[] =
    "usage: boardtune [--board DIR] [--debug] COMMAND ...\n"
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
    "\n"
    "options:\n"
    "  --board DIR   the board's state directory (default: $BOARDSIM_STATE, else\n"
    "                the default state directory); created from the built-in\n"
    "                default board when missing\n"
    "  --debug       print the library's debug lines live on stderr\n"
    "  --json        list: one JSON array of item objects; get: one item object;\n"
    "                power: one object (tdpWatts, pl1Watts, pl1Enabled, pl2Watts,\n"
    "                pl2Enabled, limitsLocked, packageWatts, sampleMs, powerUnit,\n"
    "                energyUnit).\n"
    "                Item fields: id (\"0x%08X\"), name, flags, defaultValue,\n"
    "                minimum, step, count, options (array of strings/null, or\n"
    "                null), lowLimit, highLimit, value (null unless status is 1\n"
    "                or 0x21), status\n"
    "  --buffer      32-bit entries for list-valued items; the terminator\n"
    "                0xFFFFFFFF is added\n"
    "\n"
    "IDs are hex (0x00060001 or 00060001); NAME is an item's exact name.\n"
    "Values: sensors show their reading (0.1 C, rpm, mV); settings show the\n"
    "index the item takes, with the option name or minimum + index * step (the\n"
    "top byte of minimum read as a power of ten). set takes the index.\n"
    "VALUE is decimal, 0x-hex or a negative decimal (two's complement).\n"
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

ItemStatus ReadItem(const HostItem& item, std::vector<uint32_t>* buffer) {
  ItemStatus status{};
  if (buffer != nullptr && !buffer->empty()) {
    status.buffer = buffer->data();
    status.bufferSize = static_cast<uint32_t>(buffer->size() * sizeof(uint32_t));
  }
  boardtune::GetValue(item, &status);
  return status;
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

int ListItems(bool json) {
  std::vector<HostItem> items = boardtune::RegisteredItems();
  if (json) {
    std::printf("[\n");
    for (size_t index = 0; index < items.size(); ++index) {
      ItemStatus status = ReadItem(items[index], nullptr);
      std::printf("  %s%s\n", JsonItem(items[index].descriptor, status).c_str(),
                  index + 1 < items.size() ? "," : "");
    }
    std::printf("]\n");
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

struct Options {
  std::string boardDirectory;
  bool boardGiven = false;
  bool debug = false;
  bool json = false;
  bool store = false;
  bool apply = false;
  bool bufferGiven = false;
  std::vector<uint32_t> buffer;
  bool limitGiven = false;
  uint32_t limit = 0;
  std::vector<std::string> words;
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

int VariableCommand(const Options& options) {
  const std::vector<std::string>& w = options.words;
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

// The package's power figures, after setting "PPT Limit[W]" when asked.
int PowerCommand(const Options& options) {
  if (options.limitGiven) {
    HostItem item{};
    if (int failed = FindItem("PPT Limit[W]", &item)) return failed;
    ItemStatus status{};
    status.value = options.limit;
    status.operation = ItemOpStore | ItemOpApply;
    boardtune::SetValue(item, &status);
    if (!HasValue(status.status)) {
      return Fail("setting \"PPT Limit[W]\" answered status " + StatusText(status.status));
    }
    if (!options.json) std::printf("set PPT Limit[W] to %u W\n", options.limit);
  }
  const PowerReport report = ReadPowerReport(boardsim::Current(), 1000);
  if (options.json) {
    std::printf("%s\n", PowerJson(report).c_str());
  } else {
    std::fputs(PowerText(report).c_str(), stdout);
  }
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

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int index = 1; index < argc; ++index) {
    std::string word = argv[index];
    if (word == "--help" || word == "-h") {
      std::fputs(HelpText, stdout);
      return 0;
    } else if (word == "--board") {
      if (++index >= argc) return Fail("--board needs a directory");
      options.boardDirectory = argv[index];
      options.boardGiven = true;
    } else if (word == "--debug") {
      options.debug = true;
    } else if (word == "--json") {
      options.json = true;
    } else if (word == "--store") {
      options.store = true;
    } else if (word == "--apply") {
      options.apply = true;
    } else if (word == "--buffer") {
      if (++index >= argc) return Fail("--buffer needs a list of values");
      options.bufferGiven = true;
      if (!ParseBuffer(argv[index], &options.buffer)) {
        return Fail(std::string("--buffer entry is not a number: \"") + argv[index] + "\"");
      }
    } else if (word == "--limit") {
      if (++index >= argc) return Fail("--limit needs a number of watts");
      if (!ParseNumber(argv[index], &options.limit)) {
        return Fail(std::string("--limit is not a number: \"") + argv[index] + "\"");
      }
      options.limitGiven = true;
    } else if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
      return Fail("unknown option " + word + " (see boardtune --help)");
    } else {
      options.words.push_back(word);
    }
  }
  if (options.words.empty()) {
    std::fputs(HelpText, stderr);
    return 1;
  }
  const std::string command = options.words[0];
  const std::vector<std::string>& w = options.words;

  // Everything that can be checked without the board is checked first, so
  // that an error leaves the board untouched.
  uint32_t newValue = 0;
  if (command == "list" || command == "log" || command == "power") {
    if (w.size() != 1) return Fail("usage: boardtune " + command);
    if (options.limitGiven && command != "power") return Fail("--limit belongs to boardtune power");
  } else if (command == "get") {
    if (w.size() != 2) return Fail("usage: boardtune get ID|NAME");
  } else if (command == "set") {
    if (w.size() != 3) return Fail("usage: boardtune set ID|NAME VALUE [--store] [--apply]");
    if (!ParseNumber(w[2], &newValue)) return Fail("VALUE is not a number: \"" + w[2] + "\"");
  } else if (command != "board") {
    return Fail("unknown command \"" + command + "\" (see boardtune --help)");
  }

  std::string error;
  if (!OpenBoard(options, &error)) return Fail("cannot read the board directory: " + error, 2);
  if (command == "board") return VariableCommand(options);

  bool debug = options.debug;
  boardtune::StartDebugCapture(
      debug ? std::function<void(const std::string&)>([](const std::string& text) { PrintDebugText(text, stderr); })
            : std::function<void(const std::string&)>());
  if (!boardtune::LoadItemLibrary(&error)) return Fail(error);

  if (command == "list") return ListItems(options.json);
  if (command == "power") return PowerCommand(options);
  if (command == "log") {
    for (const std::string& text : boardtune::CapturedDebugTexts()) PrintDebugText(text, stdout);
    return 0;
  }

  HostItem item{};
  if (int failed = FindItem(w[1], &item)) return failed;
  std::vector<uint32_t> buffer = options.buffer;
  if (command == "get") {
    ItemStatus status = ReadItem(item, options.bufferGiven ? &buffer : nullptr);
    if (options.json) {
      std::printf("%s\n", JsonItem(item.descriptor, status).c_str());
    } else {
      PrintItem(item, status);
      PrintBuffer(status, buffer);
    }
    return 0;
  }

  ItemStatus status{};
  status.value = newValue;
  status.operation = (options.store ? ItemOpStore : 0) | (options.apply ? ItemOpApply : 0);
  if (status.operation == 0) status.operation = ItemOpStore | ItemOpApply;
  if (options.bufferGiven) {
    status.buffer = buffer.data();
    status.bufferSize = static_cast<uint32_t>(buffer.size() * sizeof(uint32_t));
  }
  boardtune::SetValue(item, &status);
  std::printf("set %s to %u (operation 0x%X): status %s\n", Hex32(item.descriptor.id).c_str(), newValue,
              status.operation, StatusText(status.status).c_str());
  PrintBuffer(status, buffer);
  if (!HasValue(status.status)) return 1;
  return 0;
}
