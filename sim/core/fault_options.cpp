// The machinery of the declared faults (sim/faults.h): the list of families,
// a key read through their readers, the table made from them, and the
// faults as options: every key of board.conf (or of the options a test
// builds the board with) that a family reads is applied to the fresh board
// at each open, after every device is installed.
//
// A key whose first word is a family's but that no family reads, or a value
// the family does not take, is reported as an unmodelled access, so that a
// typo cannot pass for a board without the fault.
#include <ctype.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/faults.h"

namespace boardsim {

namespace {

// Constant-initialised, so the families of every file can register during
// static initialisation in any order.
const FaultFamily* firstFamily = nullptr;

// The keys of a declaration ("a, b" gives a and b).
std::vector<std::string> KeysOf(const FaultDeclaration& declaration) {
  std::vector<std::string> keys;
  std::string text = declaration.keys;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(", ", start);
    keys.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 2;
  }
  return keys;
}

std::string FirstWord(const std::string& key) { return key.substr(0, key.find('.')); }

bool Reads(const FaultFamily& family, const std::string& key, uint64_t* numbers) {
  const FaultDeclaration& declaration = family.Declaration();
  if (declaration.readKey != nullptr) return declaration.readKey(key, numbers);
  const std::vector<std::string> names = KeysOf(declaration);
  const auto found = std::find(names.begin(), names.end(), key);
  if (found == names.end()) return false;
  *numbers = static_cast<uint64_t>(found - names.begin());
  return true;
}

// The family's value (a number or a switch unless it reads its own), set
// as the fault's value.
bool SetValue(Board& board, FaultKey key, const std::string& text) {
  const FaultDeclaration& declaration = key.family->Declaration();
  uint64_t value = 0;
  const bool read = declaration.readValue != nullptr ? declaration.readValue(text, &value)
                                                     : fault_text::NumberOrSwitch(text, &value);
  if (!read) return false;
  if (value != 0) board.SetFault(key, value);
  return true;
}

void Install(Board& board, const BoardOptions& options) {
  for (const auto& option : options.All()) {
    const std::string& key = option.first;
    FaultKey fault{};
    bool ofFamily = false;
    if (!ReadFaultKey(key, &fault, &ofFamily)) {
      if (ofFamily) board.RecordUnmodelled(0, 0, "option " + key + ": no such fault");
      continue;
    }
    const FaultDeclaration& declaration = fault.family->Declaration();
    const bool taken = declaration.apply != nullptr ? declaration.apply(board, option.second)
                                                    : SetValue(board, fault, option.second);
    if (!taken) {
      const char* expected = declaration.expected != nullptr ? declaration.expected : "expected a number or on/off";
      board.RecordUnmodelled(0, 0, "option " + key + ": " + expected);
    }
  }
}

// The board's own device (its context is the whole board), after every
// other, so that nothing a device does while it wires and resets meets the
// faults.
void Wire(DeviceContext& board, const BoardOptions& options) { Install(static_cast<Board&>(board), options); }

DeviceRegistration registration{"fault-options", {DeviceRegistration::AfterAll}, Wire, nullptr};

}  // namespace

FaultFamily::FaultFamily(const FaultDeclaration& declaration) : declaration_(declaration), next_(firstFamily) {
  firstFamily = this;
}

bool ReadFaultKey(const std::string& key, FaultKey* fault, bool* ofFamily) {
  *ofFamily = false;
  const std::string word = FirstWord(key);
  for (const FaultFamily* family = firstFamily; family != nullptr; family = family->Next()) {
    uint64_t numbers = 0;
    if (Reads(*family, key, &numbers)) {
      *fault = family->Key(numbers);
      *ofFamily = true;
      return true;
    }
    for (const std::string& name : KeysOf(family->Declaration()))
      *ofFamily = *ofFamily || (key.find('.') != std::string::npos && FirstWord(name) == word);
  }
  return false;
}

std::string FaultTable() {
  std::vector<const FaultDeclaration*> rows;
  for (const FaultFamily* family = firstFamily; family != nullptr; family = family->Next())
    rows.push_back(&family->Declaration());
  // The order of the declarations is the order the files were linked in.
  std::sort(rows.begin(), rows.end(), [](const FaultDeclaration* a, const FaultDeclaration* b) {
    return std::string(a->keys) < std::string(b->keys);
  });
  std::string table = "| Key | Value | What the board does |\n|---|---|---|\n";
  for (const FaultDeclaration* row : rows) {
    std::string keys;
    for (const std::string& key : KeysOf(*row)) keys += (keys.empty() ? "`" : ", `") + key + "`";
    table += "| " + keys + " | " + row->values + " | " + row->effect + " |\n";
  }
  return table;
}

namespace fault_text {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

bool Number(const std::string& text, uint64_t* value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  const unsigned long long number = strtoull(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != 0) return false;
  *value = number;
  return true;
}

bool HexByte(const std::string& text, uint8_t* value) {
  const std::string digits = Lower(text).compare(0, 2, "0x") == 0 ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 2) return false;
  uint64_t number = 0;
  if (!Number("0x" + digits, &number)) return false;
  *value = static_cast<uint8_t>(number);
  return true;
}

bool NumberOrSwitch(const std::string& text, uint64_t* value) {
  if (Number(text, value)) return true;
  const std::string word = Lower(text);
  if (word == "true" || word == "yes" || word == "on") return *value = 1, true;
  if (word == "false" || word == "no" || word == "off") return *value = 0, true;
  return false;
}

std::vector<std::string> Words(const std::string& key) {
  std::vector<std::string> words;
  size_t start = 0;
  while (true) {
    const size_t dot = key.find('.', start);
    words.push_back(key.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return words;
    start = dot + 1;
  }
}

}  // namespace fault_text

}  // namespace boardsim
