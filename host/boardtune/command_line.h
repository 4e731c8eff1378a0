// The boardtune tool's command line, parsed with CLI11: the commands (list,
// get, set, log, power, sensors, board, profile, run), the options (which
// may stand anywhere within their command, before or after it), commands
// joined by a lone "+", and every check that needs neither the board nor
// the item library, so that a mistake is reported before the board is
// touched. Commands, options, usage lines and help texts all come from one
// table (command_table.h).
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
enum class Command { None, List, Get, Set, Log, Power, Sensors, Board, Profile, Run, Help, Serve };

enum class ProfileAction { Save, Load, Diff };

enum class BoardAction {
  VarList, VarGet, VarSet, Msr, Mailbox, Boot, Watchdog, PowerCycle, Status, FlashWrite, FlashRead, Faults
};

// One command of a run with the options that belong to it.
struct Step {
  Command command = Command::None;
  std::string where;  // "script line 3: " for a step of a script, else empty
  bool quiet = false;  // -q of the run: no confirmation lines of changes
  bool json = false;
  bool store = false;
  bool apply = false;
  bool byIndex = false;  // --index: VALUE is the raw index
  // --buffer: its text and the entries it holds (checked to be numbers).
  bool bufferGiven = false;
  std::string bufferText;
  std::vector<uint32_t> bufferEntries;

  std::string item;  // get, set: ID or name
  // set: VALUE as written: a value in the item's unit, an option, an index
  // with --index, or a sub-value list NAME=VALUE,... (checked against the
  // item once the library is loaded).
  std::string valueText;
  bool subValueList = false;
  std::vector<uint32_t> subIndexes;
  std::vector<std::string> subTexts;

  // board: the words from "board" on, and what they ask for.
  std::vector<std::string> boardWords;
  BoardAction boardAction = BoardAction::VarList;
  std::string variableName, guid;       // var get, var set
  uint32_t offset = 0, size = 0;        // var get, var set: the field
  uint32_t number = 0;                  // var set: VALUE; msr: INDEX; mailbox: DOMAIN
  std::string path;                     // flash write, flash read, profile: FILE
  std::vector<std::string> regions;     // flash write: --region NAME...
  bool assumeYes = false;               // flash write: -y, no question on a terminal

  // sensors: --watch SECONDS between frames, --frames N to stop after N,
  // --csv FILE for one row per frame.
  bool watch = false;
  double watchSeconds = 0;
  bool framesGiven = false;
  uint32_t frames = 0;
  std::string csvPath;
  bool csvGiven = false;
  bool csvAppend = false;  // --append: add to an existing file

  // power: --limit WATTS for "PPT Limit[W]" first (checked against the item).
  bool limitGiven = false;
  std::string limitText;

  // profile: the action and FILE ("-": standard input or output); for diff
  // the set commands the file holds (a load puts them in the run instead).
  ProfileAction profileAction = ProfileAction::Save;
  std::vector<Step> profileSteps;

  std::string script;  // run: FILE or "-" (only until the script is read)

  // serve: --listen HOST:PORT, --interval SECONDS, --history SECONDS as
  // written (checked by the serve command before the board is opened),
  // --allow-set.
  bool listenGiven = false, intervalGiven = false, historyGiven = false;
  std::string listenText, intervalText, historyText;
  bool allowSet = false;
};

struct Options {
  std::string boardDirectory;
  bool boardGiven = false;
  bool create = false;   // --create: make --board DIR when it does not exist
  bool debug = false;
  bool quiet = false;    // -q
  bool verbose = false;  // -v
  bool json = false;     // any command of the run has --json: errors are JSON too
  Command helpCommand = Command::None;  // Help: the command whose help was asked, or None
  std::vector<Step> steps;  // no Run left: scripts are read into their lines' steps
};

enum class ParseResult {
  Ok,         // options->steps holds the run
  Help,       // --help: print HelpFor(options->helpCommand), exit 0
  Version,    // --version: print the version, exit 0
  NoCommand,  // nothing to do: the help text on stderr, exit 2
  Error,      // *error says why, exit 2: nothing was touched
};

// Whether the words of a command line ask for JSON (for the errors of a
// command line that does not parse).
bool WordsAskForJson(const std::vector<std::string>& arguments);

// Parses `arguments` (without the program name) and reads the scripts of
// run commands ("-" is standard input).
ParseResult ParseCommandLine(const std::vector<std::string>& arguments, Options* options,
                             std::string* error);

// The steps of a script held in `text` (the bytes of a script file; no
// board, no file): one command per line, errors name `origin` and the line.
// Any byte sequence is taken; a NUL byte or an over-long line is an error.
bool ParseScript(const std::string& text, const std::string& origin, Options* options, std::vector<Step>* steps,
                 std::string* error);

// Splits one line of a run script into words: blanks separate them, single
// and double quotes group them (a backslash escapes the next character
// outside single quotes), '#' outside quotes starts a comment. False with a
// message for an unterminated quote.
bool SplitScriptLine(const std::string& line, std::vector<std::string>* words, std::string* error);

// The help text of the tool (Command::None), or of one command.
std::string HelpFor(Command command);

// The largest script the tool reads.
constexpr uint64_t MaxScriptBytes = 1u << 20;

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_COMMAND_LINE_H
