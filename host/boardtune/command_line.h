// The boardtune tool's command line, parsed with CLI11: the commands (list,
// get, set, log, board var, sensors, run), the options (which may stand
// anywhere on the line, before or after the command) and every check that
// needs neither the board nor the item library, so that a mistake is
// reported before the board is touched.
#ifndef HOST_BOARDTUNE_COMMAND_LINE_H
#define HOST_BOARDTUNE_COMMAND_LINE_H

#include <stdint.h>

#include <string>
#include <vector>

namespace boardtune {

enum class Command { None, List, Get, Set, Log, Board, Sensors, Run };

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
  // sensors: --watch SECONDS between frames, --frames N to stop after N.
  bool watch = false;
  double watchSeconds = 0;
  bool framesGiven = false;
  uint32_t frames = 0;
  std::string script;  // run: FILE or "-"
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

// Splits one line of a run script into words: blanks separate them, single
// and double quotes group them (a backslash escapes the next character
// outside single quotes), '#' outside quotes starts a comment. False with a
// message for an unterminated quote.
bool SplitScriptLine(const std::string& line, std::vector<std::string>* words, std::string* error);

// The help text of the tool.
extern const char HelpText[];

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_COMMAND_LINE_H
