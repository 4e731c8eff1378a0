// Faults the board can be told to show. Each device declares the faults it
// reads once, beside the code that reads them: a FaultFamily names its keys,
// how the numbers in a key are read, what values it takes and what the board
// then does. A device reads a fault by a FaultKey, the family and the key's
// numbers packed into an integer, so an access builds no name. The same
// declarations read the fault options of board.conf and the names tests
// give Board::SetFault, and make the table of docs/board-state.md
// ("boardtune board faults" prints it).
#ifndef SIM_FAULTS_H
#define SIM_FAULTS_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/board_types.h"

namespace boardsim {

class FaultFamily;

// One fault: its family and the numbers its key names, packed as the family
// packs them (0 for a family of plain names: the place of the name).
struct FaultKey {
  const FaultFamily* family;
  uint64_t numbers;

  bool operator<(const FaultKey& other) const {
    if (family != other.family) return std::less<const FaultFamily*>()(family, other.family);
    return numbers < other.numbers;
  }
};

// Reads a whole key of the family into its numbers; false when the key is
// not one of the family's.
using FaultKeyReader = bool (*)(const std::string& key, uint64_t* numbers);
// Reads an option's value into the fault's value (0 leaves it unset); false
// when the family does not take `value` (the report then says the family's
// `expected`).
using FaultValueReader = bool (*)(const std::string& value, uint64_t* number);
// For the board's own faults that are not a value (ranges, counts): applies
// the option to the board, false when it does not take `value`.
using FaultValueApplier = bool (*)(Board& board, const std::string& value);

struct FaultDeclaration {
  // The keys, ", " between them: plain names, or patterns with the numbers
  // in capitals ("smbus.AA.read.CC"). Their first words ("smbus") mark the
  // family's keys: one of those that no family reads is a misspelt fault.
  const char* keys;
  // Null: the keys are plain names, and a name's number is its place among
  // them (0 for the first).
  FaultKeyReader readKey;
  const char* values;  // what the values are, as the table shows them
  const char* effect;  // what the board does
  // Null: a number or a switch, set as the fault's value (0 leaves it unset).
  FaultValueReader readValue;
  const char* expected;  // what the value readers take, for the report of a value they refuse
  // Set in place of readValue by the board's own faults.
  FaultValueApplier apply = nullptr;
};

// A device's declaration of a family of faults, made once as a static object
// of the device's file (it registers itself, as DeviceRegistration does).
class FaultFamily {
 public:
  explicit FaultFamily(const FaultDeclaration& declaration);
  FaultFamily(const FaultFamily&) = delete;
  FaultFamily& operator=(const FaultFamily&) = delete;

  FaultKey Key(uint64_t numbers = 0) const { return FaultKey{this, numbers}; }
  const FaultDeclaration& Declaration() const { return declaration_; }
  const FaultFamily* Next() const { return next_; }

 private:
  FaultDeclaration declaration_;
  const FaultFamily* next_;
};

// The fault that makes the hwac driver report a failed read of MSR `index`
// (declared with the processor's MSRs; the driver stand-in reads it).
BOARDSIM_API FaultKey MsrReadFails(uint32_t index);

// The table of every declared fault as docs/board-state.md shows it
// (Markdown: a header row, then one row per family sorted by its keys).
BOARDSIM_API std::string FaultTable();

// --- for the declarations and the board (inside the board's library) --------------

// The key of a fault option or name through the declarations; false when no
// family reads it. *ofFamily then says whether its first word is a family's
// (a misspelt fault rather than a key of something else).
bool ReadFaultKey(const std::string& key, FaultKey* fault, bool* ofFamily);

namespace fault_text {
// A whole number with C prefixes (0x1F, 017, 31); no sign.
bool Number(const std::string& text, uint64_t* value);
// One or two hex digits, with or without 0x, in any case.
bool HexByte(const std::string& text, uint8_t* value);
// A number, or a switch (on/true/yes: 1, off/false/no: 0).
bool NumberOrSwitch(const std::string& text, uint64_t* value);
std::string Lower(std::string text);
// The words of a key between its dots ("smbus.20.read.1d": four words).
std::vector<std::string> Words(const std::string& key);
}  // namespace fault_text

}  // namespace boardsim

#endif  // SIM_FAULTS_H
