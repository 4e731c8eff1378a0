// The boardtune tool's command line, parsed with CLI11: the commands (list,
// get, set, log, board var), the options (which may stand
// anywhere on the line, before or after the command) and every check that
// needs neither the board nor the item library, so that a mistake is
// reported before the board is touched.
#ifndef HOST_BOARDTUNE_COMMAND_LINE_H
#define HOST_BOARDTUNE_COMMAND_LINE_H

#include <stdint.h>

#include <string>
#include <vector>

namespace boardtune {

enum class Command { None, List, Get, Set, Log, Board };

struct Options {
  std::string boardDirectory;
  bool boardGiven = false;
  bool debug = false;
  bool json = false;
  bool store = false;
  bool apply = false;
  // --buffer: its text and the entries it holds (checked to be numbers).
  bool bufferGiven = false;
  std::string bufferText;
  std::vector<uint32_t> bufferEntries;

  Command command = Command::None;
  std::string item;  // get, set: ID or name
  bool valueGiven = false;
  uint32_t value = 0;                   // set
  std::vector<std::string> boardWords;  // board: "board", "var", action, arguments
};

enum class ParseResult {
  Ok,         // *options holds a command
  Help,       // --help: print the help text, exit 0
  NoCommand,  // nothing to do: the help text on stderr, exit 1
  Error,      // *error says why, exit 1
};

// Parses `arguments` (without the program name).
ParseResult ParseCommandLine(const std::vector<std::string>& arguments, Options* options,
                             std::string* error);

// A 32-bit number: decimal, 0x-hex, or negative decimal (two's complement).
bool ParseNumber(const std::string& text, uint32_t* value);

// Comma-separated numbers ("1,45,0x2"); false for an entry that is not one.
bool ParseNumberList(const std::string& text, std::vector<uint32_t>* entries);

// The help text of the tool.
extern const char HelpText[];

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_COMMAND_LINE_H
