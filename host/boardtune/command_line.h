// The boardtune tool's command line, parsed with CLI11: the commands (list,
// get, set, log, power, sensors, board, run), the options (which may stand
// anywhere within their command, before or after it), commands joined by a
// lone "+", and every check that needs neither the board nor the item
// library, so that a mistake is reported before the board is touched.
//
// A run is one list of commands for one load of the library: the words of
// the command line joined by "+", with the lines of a "run FILE" script put
// in place of the run command.
#ifndef HOST_BOARDTUNE_COMMAND_LINE_H
#define HOST_BOARDTUNE_COMMAND_LINE_H

#include <stdint.h>

#include <string>
#include <vector>

namespace boardtune {

// Help: a "--help" line of a script prints the help text there.
enum class Command { None, List, Get, Set, Log, Power, Sensors, Board, Run, Help };

enum class BoardAction { VarList, VarGet, VarSet, Msr, Mailbox, Boot, Watchdog, PowerCycle, Status };

// One command of a run with the options that belong to it.
struct Step {
  Command command = Command::None;
  bool json = false;
  bool store = false;
  bool apply = false;
  // --buffer: its text and the entries it holds (checked to be numbers).
  bool bufferGiven = false;
  std::string bufferText;
  std::vector<uint32_t> bufferEntries;

  std::string item;  // get, set: ID or name
  // set: VALUE as written; a number, or a sub-value list NAME=INDEX,...
  // whose (sub-index, index) pairs, terminated, go to the item as its buffer.
  std::string valueText;
  uint32_t value = 0;
  bool subValueList = false;
  std::vector<uint32_t> pairs;

  // board: the words from "board" on, and what they ask for.
  std::vector<std::string> boardWords;
  BoardAction boardAction = BoardAction::VarList;
  std::string variableName, guid;       // var get, var set
  uint32_t offset = 0, size = 0;        // var get, var set: the field
  uint32_t number = 0;                  // var set: VALUE; msr: INDEX; mailbox: DOMAIN

  // sensors: --watch SECONDS between frames, --frames N to stop after N.
  bool watch = false;
  double watchSeconds = 0;
  bool framesGiven = false;
  uint32_t frames = 0;

  // power: --limit WATTS for "PPT Limit[W]" first.
  bool limitGiven = false;
  uint32_t limit = 0;

  std::string script;  // run: FILE or "-" (only until the script is read)
};

struct Options {
  std::string boardDirectory;
  bool boardGiven = false;
  bool debug = false;
  std::vector<Step> steps;  // no Run left: scripts are read into their lines' steps
};

enum class ParseResult {
  Ok,         // options->steps holds the run
  Help,       // --help: print the help text, exit 0
  NoCommand,  // nothing to do: the help text on stderr, exit 1
  Error,      // *error says why, exit 1
};

// Parses `arguments` (without the program name) and reads the scripts of
// run commands ("-" is standard input).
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
