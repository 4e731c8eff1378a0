// The tool's command line with CLI11. The words are cut at each lone "+"
// and every command is parsed on its own: every option belongs to the main
// command and every subcommand falls through to it, so options may stand
// anywhere within the command; words CLI11 cannot place are kept as extras
// and reported in the tool's own words (unknown command, unknown option, the
// usage of the command). Which command an option belongs to, the usage
// lines and the help texts all come from the two tables below. Script lines
// go through the same parse.
#include "host/boardtune/command_line.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <CLI/CLI.hpp>

#include "host/boardtune/input_file.h"
#include "host/boardtune/item_format.h"
#include "host/boardtune/numbers.h"
#include "sim/board.h"

namespace boardtune {

namespace {

struct CommandSpec {
  Command command;
  const char* name;
  const char* usage;  // after "boardtune "
  const char* help;   // lines of the command's description
};

const CommandSpec Commands[] = {
    {Command::List, "list", "list [--json]",
     "Every registered item: ID, name, kind, flags, its range in its unit (or\n"
     "its options), its value in its unit, its status."},
    {Command::Get, "get", "get ID|NAME [--json] [--buffer V1,V2,...]",
     "One item's description and value in its unit. Exits 1 when the item\n"
     "answers a failure (status 0, -1 or 2; \"write-only\" items answer 2) and\n"
     "prints the cause the run saw."},
    {Command::Set, "set", "set ID|NAME VALUE [--index] [--store] [--apply] [--buffer V1,V2,...]",
     "Writes VALUE, given in the item's unit: 1.25V or 1250mV (voltages),\n"
     "-50mV (offsets), 4.9GHz or 4900MHz (frequencies), 200W (power), 58 or\n"
     "58x (ratios), Disabled or its number (options); a number alone is in\n"
     "the item's unit. --index takes VALUE as the raw index the item\n"
     "advertises. A value outside the range, off its step or not among the\n"
     "options is refused (exit 2) before anything is touched, with the\n"
     "allowed range in the unit. Without --store/--apply both operation bits\n"
     "are set. The list-valued voltages take NAME=VALUE[,NAME=VALUE...]\n"
     "with NAME offset (-50mV), target (1.2V or none) or mode (adaptive or\n"
     "override), each at most once; sub-values not named keep their setting.\n"
     "Example: set 'Global Core SVID Voltage' offset=+50mV,mode=adaptive.\n"
     "The echo shows the record as sent and the value that resulted; exit 1\n"
     "when the item answers a failure, with the cause (a mailbox completion\n"
     "code, the global lock not had, ...)."},
    {Command::Log, "log", "log", "The library's debug lines of this run, from process attach on."},
    {Command::Power, "power", "power [--json] [--limit WATTS]",
     "The package's TDP, PL1 and PL2 with their enable bits and lock, and the\n"
     "package power measured from the energy counter over 1 s of board time;\n"
     "--limit first sets \"PPT Limit[W]\" to WATTS (200 or 200W, checked\n"
     "against the item's range) through the library (both limits)."},
    {Command::Sensors, "sensors", "sensors [--json] [--watch SECONDS [--frames N]] [--csv FILE]",
     "The temperature, fan and voltage sensors in their units with their\n"
     "normal ranges, the firmware's lower fan limits and the CPU temperature\n"
     "limit. --watch lets SECONDS of board time pass between frames and\n"
     "redraws until interrupted (on a terminal in place); --frames N stops\n"
     "after N frames without waiting in real time; every JSON frame carries\n"
     "the board time. --csv FILE writes one row per frame: the board time\n"
     "and every sensor in its unit (written whole at the end)."},
    {Command::Serve, "serve", "serve [--listen HOST:PORT] [--interval SECONDS] [--history SECONDS] [--allow-set]",
     "Serves the board over HTTP until interrupted (docs/serve.md): a page\n"
     "with the items by group in their units and live plots of the sensors,\n"
     "the package power against PL1/PL2 and the fans' duty; a JSON API;\n"
     "/metrics for Prometheus. One load of the library; a sample every\n"
     "--interval of board time (default 1 s), the last --history seconds\n"
     "kept (default 3600). Listens on 127.0.0.1:9180 unless --listen names\n"
     "another address (port 0: any free port); beyond loopback it warns.\n"
     "Changes only with --allow-set, by POST or PUT with the token it prints\n"
     "at start. Must be the last command of a run."},
    {Command::Run, "run", "run FILE|-",
     "The commands of FILE (standard input for -), one per line with their\n"
     "options, in this run: as if joined by + in place of the run command.\n"
     "FILE must be a regular file of at most 1 MiB. In a script, blanks\n"
     "separate words, quotes group them, # starts a comment; a line may join\n"
     "commands with + too, but cannot hold --board, --debug or another run.\n"
     "An error names the script's line."},
    {Command::Board, "board", "board [var|msr|mailbox|boot|watchdog|power-cycle|flash ...]",
     "The virtual board itself, without the item library:\n"
     "  board var list                the board's firmware variables\n"
     "  board var get NAME GUID OFFSET SIZE\n"
     "                                a field of a variable (little-endian value)\n"
     "  board var set NAME GUID OFFSET SIZE VALUE\n"
     "                                writes a field (creates or extends the\n"
     "                                variable); VALUE must fit SIZE bytes\n"
     "  board msr INDEX               the processor's MSR INDEX as the board holds\n"
     "                                it (exit 2 for an MSR the board does not model)\n"
     "  board mailbox DOMAIN          the overclocking settings of a mailbox domain\n"
     "                                (0 cores, 1 graphics, 2 ring, 4 system agent,\n"
     "                                5 L2; exit 2 for another)\n"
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
     "  board flash write FILE [--region NAME]...\n"
     "                                EXTERNAL PROGRAMMER: what a clip on a real\n"
     "                                board's flash chip does. No firmware, no\n"
     "                                locks, no secure-flash check: erases and\n"
     "                                programs the flash directly from FILE, a\n"
     "                                16 MiB image as a backup holds it. Without\n"
     "                                --region every region but ME (which backups\n"
     "                                do not hold) is written.\n"
     "  board flash read FILE         EXTERNAL PROGRAMMER: the whole 16 MiB flash\n"
     "                                into FILE"},
};

struct OptionSpec {
  const char* name;
  const char* argument;  // null for a flag
  const char* help;
  std::vector<Command> commands;  // empty: every command
};

const OptionSpec OptionTable[] = {
    {"--help", nullptr, "this text, or with a command that command's help (nothing else runs)", {}},
    {"--board", "DIR",
     "the board's state directory (default: $BOARDSIM_STATE, else the\n"
     "default state directory); created from the built-in default board when\n"
     "missing",
     {}},
    {"--debug", nullptr, "print the library's debug lines live on stderr", {}},
    {"--json", nullptr,
     "list: one JSON array of item objects; get: one item object. Fields:\n"
     "the raw words id (\"0x%08X\"), name, flags, defaultValue, minimum, step,\n"
     "count, options, lowLimit, highLimit, value (null unless status is 1 or\n"
     "0x21), status; and in the item's unit: form (index, option, reading,\n"
     "echo), unit (\"mV\", \"MHz\", \"W\", \"C\", \"rpm\", \"x\" or null),\n"
     "quantity, text, range {minimum, maximum, step}. List-valued voltage\n"
     "items add subValues. power: one object (tdpWatts, pl1Watts, pl1Enabled,\n"
     "pl2Watts, pl2Enabled, limitsLocked, packageWatts, sampleMs, powerUnit,\n"
     "energyUnit). sensors: one JSON array of sensor objects (id, name,\n"
     "value in the unit, unit, low, high, status \"ok\", \"low\", \"high\" or\n"
     "\"no reading\", and lowerLimit or limit where the firmware sets one);\n"
     "with --watch one object per frame {boardTimeSeconds, sensors}",
     {Command::List, Command::Get, Command::Power, Command::Sensors}},
    {"--store", nullptr, "set: keep the value in the item's persistent setting", {Command::Set}},
    {"--apply", nullptr, "set: apply the value to the hardware now", {Command::Set}},
    {"--index", nullptr, "set: VALUE (and sub-values) are raw indexes", {Command::Set}},
    {"--buffer", "V1,V2,...",
     "32-bit entries for list-valued items; the terminator 0xFFFFFFFF is\n"
     "added. The fan items check theirs: \"SIO Fan Source\": FAN,TEMPERATURE\n"
     "pairs (fan 0 to 2, temperature -128 to 127 C); \"VENTRA Multi Source\n"
     "Switch\": FAN,SOURCE[,SOURCE[,SOURCE]] (sources are temperature item\n"
     "IDs); the two \"Low Speed Control Switch\" items: SWITCH,MODE as two\n"
     "bytes (each 0 or 1; mode 1 = PWM, 0 = DC)",
     {Command::Get, Command::Set}},
    {"--limit", "WATTS", "power: set \"PPT Limit[W]\" to WATTS first", {Command::Power}},
    {"--watch", "SECONDS", "sensors: SECONDS of board time between frames", {Command::Sensors}},
    {"--frames", "N", "sensors: stop after N frames", {Command::Sensors}},
    {"--csv", "FILE", "sensors: one row per frame into FILE", {Command::Sensors}},
    {"--region", "NAME", "board flash write: only this region (may be repeated)", {Command::Board}},
    {"--listen", "HOST:PORT", "serve: the address to listen on (default 127.0.0.1:9180)", {Command::Serve}},
    {"--interval", "SECONDS", "serve: board time between two samples (default 1)", {Command::Serve}},
    {"--history", "SECONDS", "serve: how much history to keep (default 3600)", {Command::Serve}},
    {"--allow-set", nullptr, "serve: let the page and the API change items", {Command::Serve}},
};

const char HelpTail[] =
    "Commands joined by a lone + run one after the other in one load of the\n"
    "library, which keeps its selections and pending requests only while it is\n"
    "loaded; options after a command belong to it. A turbo bucket, for\n"
    "example, is selected, set and committed in one run:\n"
    "  boardtune set 'Physical performance core select' 3 + set 'Performance Core Ratio' 60\n"
    "            + set 'Physical performance core select' 0xFF + set 'Performance Core Ratio' --index 0\n"
    "The whole run is checked first, scripts included: when any command needs\n"
    "the library it is loaded before the first command runs, and every item\n"
    "and value the run names is checked then, so a mistake leaves the board\n"
    "untouched. The run stops at the first command that fails.\n"
    "\n"
    "IDs are hex (0x00060001 or 00060001); NAME is an item's exact name.\n"
    "Values are shown in their units (docs/units.md): voltages in mV,\n"
    "frequencies in MHz, power in W, temperatures in degrees C, fan speeds in\n"
    "rpm, ratios as 58x, options by name; settings add their index.\n"
    "Exit status: 0 success; 1 an item or board command failed; 2 refused\n"
    "before anything was touched (usage, an unknown item, a value outside its\n"
    "range, an unreadable file, a register the board does not model) or the\n"
    "board directory could not be read.\n";

const CommandSpec* SpecOf(Command command) {
  for (const CommandSpec& spec : Commands) {
    if (spec.command == command) return &spec;
  }
  return nullptr;
}

// `text` with every line indented by `indent` blanks.
std::string Indented(const char* text, size_t indent) {
  std::string out;
  const std::string pad(indent, ' ');
  const char* line = text;
  while (*line != '\0') {
    const char* end = std::strchr(line, '\n');
    const size_t length = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
    out += pad + std::string(line, length) + "\n";
    line += length + (end != nullptr ? 1 : 0);
  }
  return out;
}

std::string OptionLines(Command command) {
  std::string text;
  for (const OptionSpec& option : OptionTable) {
    const bool belongs = option.commands.empty() || command == Command::None ||
                         std::find(option.commands.begin(), option.commands.end(), command) != option.commands.end();
    if (!belongs) continue;
    text += "  " + std::string(option.name) + (option.argument != nullptr ? std::string(" ") + option.argument : "") +
            "\n" + Indented(option.help, 6);
  }
  return text;
}

std::string UsageOf(Command command) {
  const CommandSpec* spec = SpecOf(command);
  return spec != nullptr ? std::string("usage: boardtune ") + spec->usage
                         : "usage: boardtune COMMAND ... (see boardtune --help)";
}

}  // namespace

std::string HelpFor(Command command) {
  if (const CommandSpec* spec = SpecOf(command)) {
    return UsageOf(command) + "\n\n" + Indented(spec->help, 0) + "\noptions:\n" + OptionLines(command);
  }
  std::string text =
      "usage: boardtune [--board DIR] [--debug] COMMAND ... [+ COMMAND ...]\n"
      "\n"
      "Loads boardtune32 on the virtual board and works with its items.\n"
      "boardtune COMMAND --help shows one command's help.\n"
      "\n"
      "commands:\n";
  for (const CommandSpec& spec : Commands) {
    text += "  " + std::string(spec.usage) + "\n" + Indented(spec.help, 6);
  }
  return text + "\noptions:\n" + OptionLines(Command::None) + "\n" + HelpTail;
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

bool IsOptionWord(const std::string& word) {
  if (word == "-h") return true;
  return word.size() > 2 && word.compare(0, 2, "--") == 0;
}

bool TakesArgument(const std::string& word) {
  for (const OptionSpec& option : OptionTable) {
    if (option.argument != nullptr && word == option.name) return true;
  }
  return false;
}

// The first word that is neither an option nor an option's argument: the
// command, as the user wrote it.
std::string FirstWord(const std::vector<std::string>& arguments) {
  for (size_t at = 0; at < arguments.size(); ++at) {
    const std::string& word = arguments[at];
    if (TakesArgument(word)) {
      ++at;
    } else if (!IsOptionWord(word)) {
      return word;
    }
  }
  return std::string();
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
    if (w.size() != 3 || !ParseNumber(w[2], &step->number, Sign::Unsigned)) {
      return Refuse(msr ? "usage: boardtune board msr INDEX" : "usage: boardtune board mailbox DOMAIN", error);
    }
    if (!msr && step->number > 0xFF) return Refuse("DOMAIN must be 0 to 255", error);
    step->boardAction = msr ? BoardAction::Msr : BoardAction::Mailbox;
    return true;
  }
  if (w.size() == 1) {
    if (!step->regions.empty()) return Refuse("--region belongs to board flash write", error);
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
  if (w.size() >= 2 && w[1] == "flash") {
    const bool write = w.size() >= 3 && w[2] == "write";
    if (w.size() != 4 || (!write && w[2] != "read")) {
      return Refuse("usage: boardtune board flash write FILE [--region NAME]... | board flash read FILE", error);
    }
    if (w[3].empty()) return Refuse("board flash: an empty file name", error);
    if (!write && !step->regions.empty()) return Refuse("--region belongs to board flash write", error);
    step->boardAction = write ? BoardAction::FlashWrite : BoardAction::FlashRead;
    step->path = w[3];
    return true;
  }
  if (!step->regions.empty()) return Refuse("--region belongs to board flash write", error);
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
  if (!ParseNumber(w[5], &step->offset, Sign::Unsigned)) {
    return Refuse("OFFSET is not a number: \"" + w[5] + "\"", error);
  }
  if (!ParseNumber(w[6], &step->size, Sign::Unsigned) || step->size == 0 || step->size > 4) {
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
                   const std::vector<std::string>& given, const std::string& watchText,
                   const std::string& framesText, Step* step, std::string* error) {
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
  // Every option given must belong to the command.
  for (const OptionSpec& option : OptionTable) {
    if (option.commands.empty() || std::find(given.begin(), given.end(), option.name) == given.end()) continue;
    if (std::find(option.commands.begin(), option.commands.end(), step->command) != option.commands.end()) continue;
    std::string owners;
    for (Command owner : option.commands) {
      owners += std::string(owners.empty() ? "" : " or ") + "boardtune " + SpecOf(owner)->name;
    }
    *error = std::string(option.name) + " belongs to " + owners;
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
        std::vector<SubValueEntry> entries;
        if (!ParseSubValueList(step->valueText, &entries, error)) return ParseResult::Error;
        if (step->bufferGiven) {
          return *error = "a sub-value list and --buffer cannot both be given", ParseResult::Error;
        }
        step->subValueList = true;
        for (const SubValueEntry& entry : entries) {
          step->subIndexes.push_back(entry.subIndex);
          step->subTexts.push_back(entry.text);
        }
      }
      break;
    case Command::Power:
      if (step->limitGiven && step->limitText.empty()) {
        return *error = "--limit needs a number of watts", ParseResult::Error;
      }
      break;
    case Command::Board:
      if (!CheckBoardWords(step, error)) return ParseResult::Error;
      break;
    case Command::Run:
      if (step->script.empty()) return *error = "run: an empty file name", ParseResult::Error;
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
        if (!ParseNumber(framesText, &step->frames, Sign::Unsigned) || step->frames == 0) {
          *error = "--frames needs a number of frames above 0: \"" + framesText + "\"";
          return ParseResult::Error;
        }
      }
      if (step->csvGiven && !CheckOutputName(step->csvPath, error)) {
        *error = "--csv: " + *error;
        return ParseResult::Error;
      }
      break;
    default:
      break;
  }
  return ParseResult::Ok;
}

// One command: the words between two "+".
ParseResult ParseOne(const std::vector<std::string>& arguments, Step* step, Parsed* parsed, Command* helpCommand,
                     std::string* error) {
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
  app.add_flag("--index", step->byIndex);
  CLI::Option* buffer = app.add_option("--buffer", step->bufferText)->take_last();
  std::string watchText, framesText;
  CLI::Option* watch = app.add_option("--watch", watchText)->take_last();
  CLI::Option* frames = app.add_option("--frames", framesText)->take_last();
  CLI::Option* limit = app.add_option("--limit", step->limitText)->take_last();
  CLI::Option* csv = app.add_option("--csv", step->csvPath)->take_last();
  app.add_option("--region", step->regions);
  CLI::Option* listen = app.add_option("--listen", step->listenText)->take_last();
  CLI::Option* interval = app.add_option("--interval", step->intervalText)->take_last();
  CLI::Option* history = app.add_option("--history", step->historyText)->take_last();
  app.add_flag("--allow-set", step->allowSet);

  struct Subcommand {
    Command command;
    CLI::App* app;
  };
  std::vector<Subcommand> subcommands;
  auto add = [&](Command command) {
    CLI::App* sub = app.add_subcommand(SpecOf(command)->name);
    sub->fallthrough();
    sub->allow_extras();
    subcommands.push_back({command, sub});
    return sub;
  };
  add(Command::List);
  add(Command::Get)->add_option("item", step->item);
  CLI::App* set = add(Command::Set);
  set->add_option("item", step->item);
  set->add_option("value", step->valueText);
  add(Command::Log);
  add(Command::Power);
  add(Command::Board)->add_option("words", step->boardWords);
  add(Command::Sensors);
  add(Command::Run)->add_option("file", step->script);
  add(Command::Serve);

  try {
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& failure) {
    const std::string what = failure.what();
    for (const OptionSpec& option : OptionTable) {
      if (option.argument == nullptr) continue;
      if (what.compare(0, std::strlen(option.name) + 1, std::string(option.name) + ":") == 0) {
        *error = std::string(option.name) + " needs " + option.argument;
        return ParseResult::Error;
      }
    }
    *error = what + " (see boardtune --help)";
    return ParseResult::Error;
  }
  for (const Subcommand& sub : subcommands) {
    if (sub.app->parsed()) step->command = sub.command;
  }
  if (parsed->help) {
    *helpCommand = step->command;
    return ParseResult::Help;
  }
  parsed->boardGiven = app.count("--board") != 0;
  step->bufferGiven = buffer->count() != 0;
  step->watch = watch->count() != 0;
  step->framesGiven = frames->count() != 0;
  step->limitGiven = limit->count() != 0;
  step->csvGiven = csv->count() != 0;
  step->listenGiven = listen->count() != 0;
  step->intervalGiven = interval->count() != 0;
  step->historyGiven = history->count() != 0;
  std::vector<std::string> given;
  for (const OptionSpec& option : OptionTable) {
    if (app.count(option.name) != 0) given.push_back(option.name);
  }
  std::vector<std::string> extras = app.remaining();
  for (const Subcommand& sub : subcommands) {
    if (!sub.app->parsed()) continue;
    for (const std::string& extra : sub.app->remaining()) extras.push_back(extra);
  }
  if (step->command == Command::Board) step->boardWords.insert(step->boardWords.begin(), "board");
  return Finish(arguments, extras, given, watchText, framesText, step, error);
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
    Command helpCommand = Command::None;
    const ParseResult result = ParseOne(command, &step, &parsed, &helpCommand, error);
    if (result == ParseResult::Help && script) {
      step.command = Command::Help;
    } else if (result == ParseResult::Help) {
      options->helpCommand = helpCommand;
      return result;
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

constexpr size_t MaxScriptLine = 4096;

}  // namespace

bool ParseScript(const std::string& text, const std::string& origin, Options* options, std::vector<Step>* steps,
                 std::string* error) {
  if (text.find('\0') != std::string::npos) return Refuse(origin + ": holds a NUL byte, not a script", error);
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::string where = origin + " line " + std::to_string(number) + ": ";
    if (line.size() > MaxScriptLine) return Refuse(where + "longer than 4096 characters", error);
    std::vector<std::string> words;
    if (!SplitScriptLine(line, &words, error)) return Refuse(where + *error, error);
    if (words.empty()) continue;
    const size_t first = steps->size();
    switch (ParseWords(words, true, options, steps, error)) {
      case ParseResult::Ok: break;
      case ParseResult::NoCommand: return Refuse(where + "no command", error);
      case ParseResult::Help:
      case ParseResult::Error: return Refuse(where + *error, error);
    }
    for (size_t at = first; at < steps->size(); ++at) (*steps)[at].where = where;
  }
  return true;
}

ParseResult ParseCommandLine(const std::vector<std::string>& arguments, Options* options,
                             std::string* error) {
  std::vector<Step> steps;
  const ParseResult result = ParseWords(arguments, false, options, &steps, error);
  if (result != ParseResult::Ok) return result;
  for (Step& step : steps) {
    if (step.command != Command::Run) {
      options->steps.push_back(step);
      continue;
    }
    std::vector<uint8_t> bytes;
    if (!ReadInputFile(step.script, StandardInput::Allowed, MaxScriptBytes, 0, &bytes, error)) {
      *error = "cannot read the script " + *error;
      return ParseResult::Error;
    }
    const std::string origin = step.script == "-" ? "standard input" : step.script;
    if (!ParseScript(std::string(bytes.begin(), bytes.end()), origin, options, &options->steps, error)) {
      return ParseResult::Error;
    }
  }
  for (size_t at = 0; at + 1 < options->steps.size(); ++at) {
    if (options->steps[at].command == Command::Serve) {
      *error = options->steps[at].where + "serve runs until it is stopped: it must be the last command of a run";
      return ParseResult::Error;
    }
  }
  return ParseResult::Ok;
}

}  // namespace boardtune
