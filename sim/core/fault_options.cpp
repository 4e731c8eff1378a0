// The board's faults as options: every fault that Board::SetFault,
// RefuseMappings and RefuseAllocations provoke can also be named in
// board.conf (or the options a test builds the board with), and is set on
// the fresh board at each open, after every device is installed. The keys
// and their values are listed in docs/board-state.md ("Faults as options").
//
// Named faults keep their SetFault names; the numbers in a name are read in
// any case and written the way the device that reads them looks them up
// (msr.read_fails.0x1ad is the fault "msr.read_fails.0x1AD"). A key of a
// fault family that names no fault, or a value that is not a number or a
// switch, is reported as an unmodelled access, so a typo cannot pass for a
// board without the fault.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <sstream>
#include <string>

#include "sim/board.h"

namespace boardsim {
namespace {

// Faults whose name is the whole key.
const char* const PlainFaults[] = {
    "smbus.device_error", "smbus.bus_error",   "smbus.failed",     "smbus.failed_with_done", "smbus.final_status",
    "smbus.no_completion", "smbus.semaphore_stuck", "mailbox.stuck_busy", "mailbox.unstable",
    "memory.dirty_allocations",
};

// Families whose keys carry numbers. Only keys with these prefixes are
// taken as faults; every other key belongs to a device or is ignored.
const char* const FaultPrefixes[] = {"smbus.", "mailbox.", "msr.", "memory.", "global_lock."};

// The value of the fault "global_lock.firmware_holds" that never ends.
constexpr uint64_t GlobalLockForever = ~0ull;

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// A whole number with C prefixes (0x1F, 017, 31).
bool Number(const std::string& text, uint64_t* value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  const unsigned long long number = strtoull(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != 0) return false;
  *value = number;
  return true;
}

// Two hex digits, with or without 0x (the SMBus address and register).
bool HexByte(const std::string& text, uint8_t* value) {
  const std::string digits = StartsWith(Lower(text), "0x") ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 2) return false;
  uint64_t number = 0;
  if (!Number("0x" + digits, &number)) return false;
  *value = static_cast<uint8_t>(number);
  return true;
}

// A fault's value: a number, or a switch (on: 1, off: 0).
bool FaultValue(const std::string& text, uint64_t* value) {
  if (Number(text, value)) return true;
  const std::string word = Lower(text);
  if (word == "true" || word == "yes" || word == "on") return *value = 1, true;
  if (word == "false" || word == "no" || word == "off") return *value = 0, true;
  return false;
}

// The SetFault name of a key, or "" when the key names no fault.
std::string FaultName(const std::string& key) {
  for (const char* plain : PlainFaults)
    if (key == plain) return key;
  uint64_t number = 0;
  if (StartsWith(key, "msr.read_fails.")) {
    return Number(key.substr(15), &number) && number <= 0xFFFFFFFFu ? "msr.read_fails." + Hex(number) : "";
  }
  if (StartsWith(key, "mailbox.refuse.")) {
    // mailbox.refuse.<cmd> or mailbox.refuse.<cmd>.domain<n>
    const std::string rest = key.substr(15);
    const size_t dot = rest.find('.');
    if (!Number(rest.substr(0, dot), &number) || number > 0xFF) return "";
    std::string name = "mailbox.refuse." + Hex(number);
    if (dot == std::string::npos) return name;
    const std::string domain = rest.substr(dot + 1);
    uint64_t index = 0;
    if (!StartsWith(domain, "domain") || !Number(domain.substr(6), &index) || index > 0xFF) return "";
    return name + ".domain" + std::to_string(index);
  }
  if (StartsWith(key, "smbus.")) {
    // smbus.AA.read.CC or smbus.AA.write.CC
    std::stringstream parts(key.substr(6));
    std::string address, direction, command, extra;
    std::getline(parts, address, '.');
    std::getline(parts, direction, '.');
    std::getline(parts, command, '.');
    uint8_t device = 0, reg = 0;
    if (std::getline(parts, extra, '.') || (direction != "read" && direction != "write") ||
        !HexByte(address, &device) || device > 0x7F || !HexByte(command, &reg))
      return "";
    char name[32];
    snprintf(name, sizeof name, "smbus.%02x.%s.%02x", device, direction.c_str(), reg);
    return name;
  }
  return "";
}

// "BASE:SIZE, BASE:SIZE, ..."
bool RefusedRanges(Board& board, const std::string& text) {
  for (const std::string& item : BoardOptions::Items(text)) {
    const size_t colon = item.find(':');
    uint64_t base = 0, size = 0;
    if (colon == std::string::npos || !Number(item.substr(0, colon), &base) ||
        !Number(item.substr(colon + 1), &size) || size == 0)
      return false;
    board.RefuseMappings(base, size);
  }
  return true;
}

void Report(Board& board, const std::string& key, const std::string& expected) {
  board.RecordUnmodelled(0, 0, "option " + key + ": " + expected);
}

void Install(Board& board, const BoardOptions& options) {
  for (const auto& option : options.All()) {
    const std::string& key = option.first;
    const std::string& value = option.second;
    if (key == "memory.refuse_mappings") {
      if (!RefusedRanges(board, value)) Report(board, key, "expected BASE:SIZE, ...");
      continue;
    }
    if (key == "memory.refuse_allocations") {
      uint64_t count = 0;
      if (Lower(value) == "all") {
        board.RefuseAllocations(-1);
      } else if (Number(value, &count) && count <= 0x7FFFFFFF) {
        board.RefuseAllocations(static_cast<int>(count));
      } else {
        Report(board, key, "expected a count or all");
      }
      continue;
    }
    if (key == "global_lock.firmware_holds") {
      // Milliseconds of board time (the library's tries are a Sleep(1)
      // apart, so this bounds how many of them fail), or for ever.
      uint64_t milliseconds = 0;
      if (Lower(value) == "forever") {
        board.SetFault(key, GlobalLockForever);
      } else if (Number(value, &milliseconds) && milliseconds < GlobalLockForever / 1000) {
        if (milliseconds != 0) board.SetFault(key, milliseconds);
      } else {
        Report(board, key, "expected milliseconds or forever");
      }
      continue;
    }
    bool family = false;
    for (const char* prefix : FaultPrefixes) family = family || StartsWith(key, prefix);
    if (!family) continue;
    const std::string name = FaultName(key);
    uint64_t number = 0;
    if (name.empty()) {
      Report(board, key, "no such fault");
    } else if (!FaultValue(value, &number)) {
      Report(board, key, "expected a number or on/off");
    } else if (number != 0) {
      board.SetFault(name, number);
    }
  }
}

// After every device, so that nothing a device does while it is installed
// meets the faults.
DeviceRegistration registration{"fault-options", {DeviceRegistration::AfterAll}, [](DeviceContext& board, const BoardOptions& options) { Install(static_cast<Board&>(board), options); }, nullptr};

}  // namespace
}  // namespace boardsim
