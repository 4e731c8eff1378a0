// The tool's command line with CLI11. The words are cut at each lone "+"
// and every command is parsed on its own: every option belongs to the main
// command and every subcommand falls through to it, so options may stand
// anywhere within the command; words CLI11 cannot place are kept as extras
// and reported in the tool's own words (unknown command, unknown option, the
// usage of the command). Script lines go through the same parse.
#include "host/boardtune/command_line.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include <CLI/CLI.hpp>

#include "host/boardtune/item_format.h"
#include "sim/board.h"

namespace boardtune {

const char HelpText[] =
    "usage: boardtune [--board DIR] [--debug] COMMAND ... [+ COMMAND ...]\n"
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
    "                                operation bits are set; with --buffer VALUE\n"
    "                                may be left out (0)\n"
    "  log                           the library's debug lines of this run, from\n"
    "                                process attach on\n"
    "  power [--json] [--limit WATTS]\n"
    "                                the package's TDP, PL1 and PL2 with their enable\n"
    "                                bits and lock, and the package power measured\n"
    "                                from the energy counter over 1 s of board time;\n"
    "                                --limit first sets \"PPT Limit[W]\" to WATTS\n"
    "                                through the library (both limits, store+apply)\n"
    "  sensors [--json] [--watch SECONDS [--frames N]]\n"
    "                                the temperature, fan and voltage sensors with\n"
    "                                their normal ranges; --watch lets SECONDS of\n"
    "                                board time pass between frames and redraws\n"
    "                                until interrupted (on a terminal in place);\n"
    "                                --frames N stops after N frames without\n"
    "                                waiting in real time\n"
    "  run FILE|-                    the commands of FILE (standard input for -),\n"
    "                                one per line with their options, in this run:\n"
    "                                as if joined by + in place of the run command\n"
    "  board var list                the board's firmware variables\n"
    "  board var get NAME GUID OFFSET SIZE\n"
    "                                a field of a variable (little-endian value)\n"
    "  board var set NAME GUID OFFSET SIZE VALUE\n"
    "                                writes a field (creates or extends the variable);\n"
    "                                VALUE must fit SIZE bytes\n"
    "  board msr INDEX               the processor's MSR INDEX as the board holds it\n"
    "  board mailbox DOMAIN          the overclocking settings of a mailbox domain\n"
    "                                (0 cores, 1 graphics, 2 ring, 4 system agent, 5 L2)\n"
    "  board boot                    the firmware's power-on: reports and clears a\n"
    "                                reset by the watchdog, enters setup when\n"
    "                                OsIndications asks (and clears the request),\n"
    "                                lights the LEDs as SetupLedData says\n"
    "  board watchdog                the Super I/O watchdog: running or stopped,\n"
    "                                time left, a recorded reset\n"
    "  board power-cycle             cold boot: the hardware back to its reset\n"
    "                                values with board.conf's options, then the\n"
    "                                firmware's power-on (as board boot)\n"
    "  board                         the running machine: options of board.conf\n"
    "                                that wait for a power cycle\n"
    "\n"
    "Commands joined by a lone + run one after the other in one load of the\n"
    "library, which keeps its selections and pending requests only while it is\n"
    "loaded; options after a command belong to it. A turbo bucket, for\n"
    "example, is selected, set and committed in one run:\n"
    "  boardtune set 'Physical performance core select' 3 + set 'Performance Core Ratio' 30\n"
    "            + set 'Physical performance core select' 0xFF + set 'Performance Core Ratio' 0\n"
    "The whole run is checked first, scripts included: when any command needs\n"
    "the library it is loaded before the first command runs, and every item\n"
    "the run names is looked up then, so a mistake leaves the board untouched.\n"
    "The run stops at the first command that fails. In a script, blanks\n"
    "separate words, quotes group them, # starts a comment; a line may join\n"
    "commands with + too, but cannot hold --board, --debug or another run.\n"
    "\n"
    "options:\n"
    "  -h, --help    this text (nothing else runs)\n"
    "  --board DIR   the board's state directory (default: $BOARDSIM_STATE, else\n"
    "                the default state directory); created from the built-in\n"
    "                default board when missing\n"
    "  --debug       print the library's debug lines live on stderr\n"
    "  --json        list: one JSON array of item objects; get: one item object.\n"
    "                Fields: id (\"0x%08X\"), name, flags, defaultValue, minimum, step,\n"
    "                count, options (array of strings/null, or null), lowLimit,\n"
    "                highLimit, value (null unless status is 1 or 0x21), status;\n"
    "                list-valued voltage items add subValues (subIndex, name, value,\n"
    "                flags, defaultValue, minimum, step, count).\n"
    "                power: one object (tdpWatts, pl1Watts, pl1Enabled, pl2Watts,\n"
    "                pl2Enabled, limitsLocked, packageWatts, sampleMs, powerUnit,\n"
    "                energyUnit).\n"
    "                sensors: one JSON array of sensor objects: id, name, value (in\n"
    "                the unit, null without a reading), unit, low, high, status\n"
    "                (\"ok\", \"low\", \"high\" or \"no reading\")\n"
    "  --limit       power: set \"PPT Limit[W]\" to WATTS first\n"
    "  --watch, --frames\n"
    "                sensors: see above\n"
    "  --buffer      32-bit entries for list-valued items; the terminator\n"
    "                0xFFFFFFFF is added. The fan items check theirs:\n"
    "                \"SIO Fan Source\": FAN,TEMPERATURE pairs (fan 0 to 2,\n"
    "                temperature -128 to 127 C); \"VENTRA Multi Source Switch\":\n"
    "                FAN,SOURCE[,SOURCE[,SOURCE]] (sources are temperature item IDs);\n"
    "                the two \"Low Speed Control Switch\" items: SWITCH,MODE as two\n"
    "                bytes (each 0 or 1; mode 1 = PWM, 0 = DC)\n"
    "\n"
    "IDs are hex (0x00060001 or 00060001); NAME is an item's exact name.\n"
    "Values: sensors show their reading (0.1 C, rpm, mV); settings show the\n"
    "index the item takes, with the option name or minimum + index * step (the\n"
    "top byte of minimum read as a power of ten). set takes the index.\n"
    "VALUE is decimal, 0x-hex or a negative decimal (two's complement).\n"
    "List-valued voltage items (the core SVID voltages, kind 0x0D of group 0x03)\n"
    "show their sub-values offset, target and mode, each an index with its\n"
    "millivolts; set takes VALUE as NAME=INDEX[,NAME=INDEX...] with NAME offset,\n"
    "target, mode or a sub-index number, each at most once; sub-values not\n"
    "named keep their setting. Example: set 'Global Core SVID Voltage'\n"
    "offset=1049,mode=0 (offset +50 mV, adaptive).\n"
    "Exit status: 0 success, 1 usage or item error, 2 board directory error.\n";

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

bool ParseNumberList(const std::string& text, std::vector<uint32_t>* entries) {
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    uint32_t value = 0;
    if (!ParseNumber(part, &value)) return false;
    entries->push_back(value);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

bool SplitScriptLine(const std::string& line, std::vector<std::string>* words, std::string* error) {
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (size_t at = 0; at < line.size(); ++at) {
    char c = line[at];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else if (c == '\\' && quote == '"' && at + 1 < line.size()) {
        word += line[++at];
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == '\\' && at + 1 < line.size()) {
      word += line[++at];
      inWord = true;
    } else if (c == '#' && !inWord) {
      break;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      if (inWord) words->push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quote != 0) {
    *error = std::string("unterminated ") + (quote == '"' ? "double" : "single") + " quote";
    return false;
  }
  if (inWord) words->push_back(word);
  return true;
}

namespace {

// Options that take the next word as their argument, and what the tool says
// when it is missing.
struct ArgumentOption {
  const char* name;
  const char* missing;
};
const ArgumentOption ArgumentOptions[] = {
    {"--board", "--board needs a directory"},
    {"--buffer", "--buffer needs a list of values"},
    {"--watch", "--watch needs a number of seconds"},
    {"--frames", "--frames needs a number of frames"},
    {"--limit", "--limit needs a number of watts"},
};

bool IsOptionWord(const std::string& word) {
  if (word == "-h") return true;
  return word.size() > 2 && word.compare(0, 2, "--") == 0;
}

// The first word that is neither an option nor an option's argument: the
// command, as the user wrote it.
std::string FirstWord(const std::vector<std::string>& arguments) {
  for (size_t at = 0; at < arguments.size(); ++at) {
    const std::string& word = arguments[at];
    bool takesArgument = false;
    for (const ArgumentOption& option : ArgumentOptions) takesArgument |= word == option.name;
    if (takesArgument) {
      ++at;
    } else if (!IsOptionWord(word)) {
      return word;
    }
  }
  return std::string();
}

std::string UsageOf(Command command) {
  switch (command) {
    case Command::List: return "usage: boardtune list";
    case Command::Get: return "usage: boardtune get ID|NAME";
    case Command::Set: return "usage: boardtune set ID|NAME VALUE [--store] [--apply]";
    case Command::Log: return "usage: boardtune log";
    case Command::Power: return "usage: boardtune power [--json] [--limit WATTS]";
    case Command::Board:
      return "usage: boardtune board var list|get|set ... | msr INDEX | mailbox DOMAIN | boot | watchdog | power-cycle";
    case Command::Sensors: return "usage: boardtune sensors [--json] [--watch SECONDS [--frames N]]";
    case Command::Run: return "usage: boardtune run FILE|-";
    case Command::Help:
    case Command::None: break;
  }
  return "usage: boardtune COMMAND ... (see boardtune --help)";
}

bool Refuse(const std::string& message, std::string* error) {
  *error = message;
  return false;
}

// The board words: their shape, numbers and GUID, all but what needs the
// board itself (whether the variable exists and holds the field).
bool CheckBoardWords(Step* step, std::string* error) {
  const std::vector<std::string>& w = step->boardWords;
  if (w.size() >= 2 && (w[1] == "msr" || w[1] == "mailbox")) {
    const bool msr = w[1] == "msr";
    if (w.size() != 3 || !ParseNumber(w[2], &step->number)) {
      return Refuse(msr ? "usage: boardtune board msr INDEX" : "usage: boardtune board mailbox DOMAIN", error);
    }
    if (!msr && step->number > 0xFF) return Refuse("DOMAIN must be 0 to 255", error);
    step->boardAction = msr ? BoardAction::Msr : BoardAction::Mailbox;
    return true;
  }
  if (w.size() == 1) {
    step->boardAction = BoardAction::Status;
    return true;
  }
  if (w.size() >= 2 && w[1] == "power-cycle") {
    if (w.size() != 2) return Refuse("usage: boardtune board power-cycle", error);
    step->boardAction = BoardAction::PowerCycle;
    return true;
  }
  if (w.size() >= 2 && (w[1] == "boot" || w[1] == "watchdog")) {
    if (w.size() != 2) return Refuse("usage: boardtune board " + w[1], error);
    step->boardAction = w[1] == "boot" ? BoardAction::Boot : BoardAction::Watchdog;
    return true;
  }
  if (w.size() < 3 || w[1] != "var") return Refuse(UsageOf(Command::Board), error);
  const std::string& action = w[2];
  if (action == "list") {
    if (w.size() != 3) return Refuse("usage: boardtune board var list", error);
    step->boardAction = BoardAction::VarList;
    return true;
  }
  const bool set = action == "set";
  if (!set && action != "get") return Refuse("unknown board var command \"" + action + "\"", error);
  if (w.size() != (set ? 8u : 7u)) {
    return Refuse(set ? "usage: boardtune board var set NAME GUID OFFSET SIZE VALUE"
                      : "usage: boardtune board var get NAME GUID OFFSET SIZE",
                  error);
  }
  step->boardAction = set ? BoardAction::VarSet : BoardAction::VarGet;
  step->variableName = w[3];
  uint8_t guidBytes[16];
  if (!boardsim::GuidFromText(w[4], guidBytes)) return Refuse("not a GUID: \"" + w[4] + "\"", error);
  step->guid = boardsim::GuidToText(guidBytes);
  if (!ParseNumber(w[5], &step->offset)) return Refuse("OFFSET is not a number: \"" + w[5] + "\"", error);
  if (!ParseNumber(w[6], &step->size) || step->size == 0 || step->size > 4) {
    return Refuse("SIZE must be 1 to 4: \"" + w[6] + "\"", error);
  }
  if (!set) return true;
  if (!ParseNumber(w[7], &step->number)) return Refuse("VALUE is not a number: \"" + w[7] + "\"", error);
  if (step->size < 4) {
    // The value must fit the field, as is or as a sign-extended negative.
    const uint32_t high = step->number >> (8 * step->size);
    const bool negative = ((step->number >> (8 * step->size - 1)) & 1) != 0;
    if (high != 0 && !(negative && high == (0xFFFFFFFFu >> (8 * step->size)))) {
      return Refuse("VALUE " + w[7] + " does not fit in " + std::to_string(step->size) + " byte(s)", error);
    }
  }
  if (static_cast<uint64_t>(step->offset) + step->size > 0x100000) {
    return Refuse("field lies beyond 1 MiB", error);
  }
  return true;
}

// What one command's words give, beyond the step itself.
struct Parsed {
  bool help = false;
  bool boardGiven = false;
  std::string boardDirectory;
  bool debug = false;
};

// The checks after CLI11 has placed the words of one command.
ParseResult Finish(const std::vector<std::string>& arguments, const std::vector<std::string>& extras,
                   const std::string& watchText, const std::string& framesText, const std::string& limitText,
                   Step* step, std::string* error) {
  for (const std::string& extra : extras) {
    if (IsOptionWord(extra)) {
      *error = "unknown option " + extra + " (see boardtune --help)";
      return ParseResult::Error;
    }
  }
  const std::string first = FirstWord(arguments);
  if (step->command == Command::None) {
    if (first.empty()) return ParseResult::NoCommand;
    *error = "unknown command \"" + first + "\" (see boardtune --help)";
    return ParseResult::Error;
  }
  if (!extras.empty() && !first.empty() && std::find(extras.begin(), extras.end(), first) != extras.end()) {
    *error = "unknown command \"" + first + "\" (see boardtune --help)";
    return ParseResult::Error;
  }
  if (!extras.empty()) {
    *error = UsageOf(step->command);
    return ParseResult::Error;
  }
  // Options that take an argument belong to one command.
  if (step->limitGiven && step->command != Command::Power) {
    return *error = "--limit belongs to boardtune power", ParseResult::Error;
  }
  if ((step->watch || step->framesGiven) && step->command != Command::Sensors) {
    *error = std::string(step->watch ? "--watch" : "--frames") + " belongs to boardtune sensors";
    return ParseResult::Error;
  }
  if (step->bufferGiven && !ParseNumberList(step->bufferText, &step->bufferEntries)) {
    *error = "--buffer entry is not a number: \"" + step->bufferText + "\"";
    return ParseResult::Error;
  }
  switch (step->command) {
    case Command::Get:
      if (step->item.empty()) return *error = UsageOf(Command::Get), ParseResult::Error;
      break;
    case Command::Set:
      if (step->item.empty() || (step->valueText.empty() && !step->bufferGiven)) {
        return *error = UsageOf(Command::Set), ParseResult::Error;
      }
      if (LooksLikeSubValueList(step->valueText)) {
        if (!ParseSubValueList(step->valueText, &step->pairs, error)) return ParseResult::Error;
        if (step->bufferGiven) {
          return *error = "a sub-value list and --buffer cannot both be given", ParseResult::Error;
        }
        step->subValueList = true;
      } else if (!step->valueText.empty() && !ParseNumber(step->valueText, &step->value)) {
        *error = "VALUE is not a number: \"" + step->valueText + "\"";
        return ParseResult::Error;
      }
      break;
    case Command::Power:
      if (step->limitGiven && !ParseNumber(limitText, &step->limit)) {
        *error = "--limit is not a number: \"" + limitText + "\"";
        return ParseResult::Error;
      }
      break;
    case Command::Board:
      if (!CheckBoardWords(step, error)) return ParseResult::Error;
      break;
    case Command::Run:
      if (step->script.empty()) return *error = UsageOf(Command::Run), ParseResult::Error;
      break;
    case Command::Sensors:
      if (step->watch) {
        char* end = nullptr;
        step->watchSeconds = std::strtod(watchText.c_str(), &end);
        if (watchText.empty() || *end != '\0' || !(step->watchSeconds > 0) || step->watchSeconds > 86400) {
          *error = "--watch needs a number of seconds above 0 (at most 86400): \"" + watchText + "\"";
          return ParseResult::Error;
        }
      }
      if (step->framesGiven) {
        if (!step->watch) return *error = "--frames goes with --watch", ParseResult::Error;
        if (!ParseNumber(framesText, &step->frames) || framesText[0] == '-' || step->frames == 0) {
          *error = "--frames needs a number of frames above 0: \"" + framesText + "\"";
          return ParseResult::Error;
        }
      }
      break;
    default:
      break;
  }
  return ParseResult::Ok;
}

// One command: the words between two "+".
ParseResult ParseOne(const std::vector<std::string>& arguments, Step* step, Parsed* parsed, std::string* error) {
  CLI::App app{"boardtune"};
  // A path such as /tmp/script is a path on every system, never a
  // Windows-style option (CLI11 takes /NAME as one in Windows builds).
  app.allow_windows_style_options(false);
  app.set_help_flag();
  app.allow_extras();
  // One command: once it is found, later words that name commands are its
  // arguments ("board var list").
  app.require_subcommand(0, 1);
  app.add_flag("-h,--help", parsed->help);
  app.add_option("--board", parsed->boardDirectory)->take_last();
  app.add_flag("--debug", parsed->debug);
  app.add_flag("--json", step->json);
  app.add_flag("--store", step->store);
  app.add_flag("--apply", step->apply);
  CLI::Option* buffer = app.add_option("--buffer", step->bufferText)->take_last();
  std::string watchText, framesText, limitText;
  CLI::Option* watch = app.add_option("--watch", watchText)->take_last();
  CLI::Option* frames = app.add_option("--frames", framesText)->take_last();
  CLI::Option* limit = app.add_option("--limit", limitText)->take_last();

  struct Subcommand {
    Command command;
    CLI::App* app;
  };
  std::vector<Subcommand> subcommands;
  auto add = [&](Command command, const char* name) {
    CLI::App* sub = app.add_subcommand(name);
    sub->fallthrough();
    sub->allow_extras();
    subcommands.push_back({command, sub});
    return sub;
  };
  add(Command::List, "list");
  add(Command::Get, "get")->add_option("item", step->item);
  CLI::App* set = add(Command::Set, "set");
  set->add_option("item", step->item);
  set->add_option("value", step->valueText);
  add(Command::Log, "log");
  add(Command::Power, "power");
  add(Command::Board, "board")->add_option("words", step->boardWords);
  add(Command::Sensors, "sensors");
  add(Command::Run, "run")->add_option("file", step->script);

  try {
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& failure) {
    const std::string what = failure.what();
    for (const ArgumentOption& option : ArgumentOptions) {
      if (what.compare(0, std::strlen(option.name) + 1, std::string(option.name) + ":") == 0) {
        *error = option.missing;
        return ParseResult::Error;
      }
    }
    *error = what + " (see boardtune --help)";
    return ParseResult::Error;
  }
  if (parsed->help) return ParseResult::Help;
  parsed->boardGiven = app.count("--board") != 0;
  step->bufferGiven = buffer->count() != 0;
  step->watch = watch->count() != 0;
  step->framesGiven = frames->count() != 0;
  step->limitGiven = limit->count() != 0;
  std::vector<std::string> extras = app.remaining();
  for (const Subcommand& sub : subcommands) {
    if (!sub.app->parsed()) continue;
    step->command = sub.command;
    for (const std::string& extra : sub.app->remaining()) extras.push_back(extra);
  }
  if (step->command == Command::Board) step->boardWords.insert(step->boardWords.begin(), "board");
  return Finish(arguments, extras, watchText, framesText, limitText, step, error);
}

// Words of commands joined by lone "+" into `steps`. In a script (`script`
// true) --board and --debug are refused and a "--help" line is a step.
ParseResult ParseWords(const std::vector<std::string>& words, bool script, Options* options,
                       std::vector<Step>* steps, std::string* error) {
  std::vector<std::vector<std::string>> commands(1);
  for (const std::string& word : words) {
    if (word != "+") {
      commands.back().push_back(word);
      continue;
    }
    if (commands.back().empty()) return *error = "+ must join two commands", ParseResult::Error;
    commands.emplace_back();
  }
  const bool joined = commands.size() > 1;
  if (joined && commands.back().empty()) return *error = "+ must join two commands", ParseResult::Error;
  for (const std::vector<std::string>& command : commands) {
    Step step;
    Parsed parsed;
    const ParseResult result = ParseOne(command, &step, &parsed, error);
    if (result == ParseResult::Help && script) {
      step.command = Command::Help;
    } else if (result == ParseResult::NoCommand && joined) {
      return *error = "+ must join two commands", ParseResult::Error;
    } else if (result != ParseResult::Ok) {
      return result;
    }
    if (parsed.boardGiven || parsed.debug) {
      if (script) return *error = "--board and --debug belong on the run command", ParseResult::Error;
      if (parsed.boardGiven) {
        options->boardGiven = true;
        options->boardDirectory = parsed.boardDirectory;
      }
      options->debug |= parsed.debug;
    }
    if (script && step.command == Command::Run) return *error = "a script cannot run another", ParseResult::Error;
    steps->push_back(step);
  }
  return ParseResult::Ok;
}

// The steps of a script's lines; errors name the line.
bool ReadScript(const std::string& path, Options* options, std::vector<Step>* steps, std::string* error) {
  std::ifstream file;
  std::istream* input = &std::cin;
  if (path != "-") {
    file.open(path);
    if (!file) return Refuse("cannot read the script " + path, error);
    input = &file;
  }
  std::string line;
  for (int number = 1; std::getline(*input, line); ++number) {
    const std::string where =
        (path == "-" ? std::string("standard input") : path) + " line " + std::to_string(number) + ": ";
    std::vector<std::string> words;
    if (!SplitScriptLine(line, &words, error)) return Refuse(where + *error, error);
    if (words.empty()) continue;
    switch (ParseWords(words, true, options, steps, error)) {
      case ParseResult::Ok: break;
      case ParseResult::NoCommand: return Refuse(where + "no command", error);
      case ParseResult::Help:
      case ParseResult::Error: return Refuse(where + *error, error);
    }
  }
  return true;
}

}  // namespace

ParseResult ParseCommandLine(const std::vector<std::string>& arguments, Options* options,
                             std::string* error) {
  std::vector<Step> steps;
  const ParseResult result = ParseWords(arguments, false, options, &steps, error);
  if (result != ParseResult::Ok) return result;
  for (Step& step : steps) {
    if (step.command != Command::Run) {
      options->steps.push_back(step);
    } else if (!ReadScript(step.script, options, &options->steps, error)) {
      return ParseResult::Error;
    }
  }
  return ParseResult::Ok;
}

}  // namespace boardtune
