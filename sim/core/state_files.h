// The state directory's file names and text formats (board.conf,
// variables.txt), whole-file reading and writing, and the GUID text helpers.
// Shared by the opening of a state directory and the saving of its stores;
// docs/board-state.md describes the formats for outside tools.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "sim/board.h"

namespace boardsim {
namespace state_files {

inline constexpr const char* FormatFile = "format";
inline constexpr const char* FormatText = "boardsim-state 2";
inline constexpr const char* FormatTextVersion1 = "boardsim-state 1";
inline constexpr const char* MachineFile = "machine.bin";
inline constexpr const char* OptionsFile = "board.conf";
inline constexpr const char* VariablesFile = "variables.txt";
inline constexpr const char* FlashFile = "flash.bin";

// The value of a hex digit, or -1.
int HexDigit(char c);
std::string Trim(const std::string& text);

// The whole file in *contents; false when it cannot be read.
bool ReadWhole(const std::filesystem::path& path, std::string* contents);
// Writes `contents` as the whole file. False with the cause in *why (a full
// disk, a write error), and then nothing half-written is left behind.
bool WriteWhole(const std::filesystem::path& path, const std::string& contents, std::string* why = nullptr);

// board.conf: "key = value" lines. A parse error names the file and line.
std::string OptionsText(const BoardOptions& options);
bool ParseOptions(const std::string& text, BoardOptions* options, std::string* error);

// variables.txt: GUID NAME ATTRIBUTES DATA lines. A parse error names the
// file and line; a variable may appear once.
std::string VariablesText(const std::map<VariableKey, Variable>& variables);
bool ParseVariables(const std::string& text, std::map<VariableKey, Variable>* variables,
                    std::string* error);

// Options that describe the hardware take effect at a power cycle; the rest
// (faults, timing, tables) at every open.
bool HardwareOption(const std::string& key);
// The hardware options alone, as board.conf lines (what the machine records).
std::string HardwareOptionsText(const BoardOptions& options);

}  // namespace state_files
}  // namespace boardsim
