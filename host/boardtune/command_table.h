// The tool's commands and options in one table: the parser, the usage
// lines and the help texts all come from it (and the man page and the
// shell completion are written from the help it gives).
#ifndef HOST_BOARDTUNE_COMMAND_TABLE_H
#define HOST_BOARDTUNE_COMMAND_TABLE_H

#include <string>
#include <vector>

#include "host/boardtune/command_line.h"

namespace boardtune {

struct CommandSpec {
  Command command;
  const char* name;
  const char* usage;  // after "boardtune "
  const char* help;   // lines of the command's description
};

struct OptionSpec {
  const char* name;       // "--json"
  const char* shortName;  // "-q", or null
  const char* argument;   // null for a flag
  const char* help;
  std::vector<Command> commands;  // empty: every command
  // An option of the whole run (--board, --debug, -q, -v): given on the
  // command line, never in a script.
  bool ofTheRun = false;
};

const std::vector<CommandSpec>& CommandTable();
const std::vector<OptionSpec>& OptionTable();
const CommandSpec* SpecOf(Command command);
// "usage: boardtune set ID|NAME VALUE ..."
std::string UsageOf(Command command);

// Whether `word` is an option (-h, -q, -v or --NAME), and whether it takes
// the next word as its argument.
bool IsOptionWord(const std::string& word);
bool TakesArgument(const std::string& word);

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_COMMAND_TABLE_H
