// The tool's command line with CLI11. Every option belongs to the main
// command and every subcommand falls through to it, so options may stand
// anywhere; words CLI11 cannot place are kept as extras and reported in the
// tool's own words (unknown command, unknown option, the usage of the
// command).
#include "host/boardtune/command_line.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <CLI/CLI.hpp>

namespace boardtune {

const char HelpText[] =
    "usage: boardtune [--board DIR] [--debug] COMMAND ...\n"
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
    "  sensors [--json] [--watch SECONDS [--frames N]]\n"
    "                                the temperature, fan and voltage sensors with\n"
    "                                their normal ranges; --watch lets SECONDS of\n"
    "                                board time pass between frames and redraws\n"
    "                                until interrupted (on a terminal in place);\n"
    "                                --frames N stops after N frames without\n"
    "                                waiting in real time\n"
    "  run FILE|-                    runs the commands of FILE (standard input for\n"
    "                                -), one per line with their options, on one\n"
    "                                board and one loaded library; stops at the\n"
    "                                first that fails\n"
    "  board var list                the board's firmware variables\n"
    "  board var get NAME GUID OFFSET SIZE\n"
    "                                a field of a variable (little-endian value)\n"
    "  board var set NAME GUID OFFSET SIZE VALUE\n"
    "                                writes a field (creates or extends the variable);\n"
    "                                VALUE must fit SIZE bytes\n"
    "\n"
    "options:\n"
    "  --board DIR   the board's state directory (default: $BOARDSIM_STATE, else\n"
    "                the default state directory); created from the built-in\n"
    "                default board when missing\n"
    "  --debug       print the library's debug lines live on stderr\n"
    "  --json        list: one JSON array of item objects; get: one item object.\n"
    "                Fields: id (\"0x%08X\"), name, flags, defaultValue, minimum, step,\n"
    "                count, options (array of strings/null, or null), lowLimit,\n"
    "                highLimit, value (null unless status is 1 or 0x21), status.\n"
    "                sensors: one JSON array of sensor objects: id, name, value (in\n"
    "                the unit, null without a reading), unit, low, high, status\n"
    "                (\"ok\", \"low\", \"high\" or \"no reading\")\n"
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
    case Command::Board: return "usage: boardtune board var list|get|set ...";
    case Command::Sensors: return "usage: boardtune sensors [--json] [--watch SECONDS [--frames N]]";
    case Command::Run: return "usage: boardtune run FILE|-";
    case Command::None: break;
  }
  return "usage: boardtune COMMAND ... (see boardtune --help)";
}

// The checks after CLI11 has placed the words.
ParseResult Finish(const std::vector<std::string>& arguments, const std::vector<std::string>& extras,
                   const std::string& valueText, const std::string& watchText,
                   const std::string& framesText, Options* options, std::string* error) {
  for (const std::string& extra : extras) {
    if (IsOptionWord(extra)) {
      *error = "unknown option " + extra + " (see boardtune --help)";
      return ParseResult::Error;
    }
  }
  const std::string first = FirstWord(arguments);
  if (options->command == Command::None) {
    if (first.empty()) return ParseResult::NoCommand;
    *error = "unknown command \"" + first + "\" (see boardtune --help)";
    return ParseResult::Error;
  }
  if (!extras.empty() && !first.empty() && std::find(extras.begin(), extras.end(), first) != extras.end()) {
    *error = "unknown command \"" + first + "\" (see boardtune --help)";
    return ParseResult::Error;
  }
  if (!extras.empty()) {
    *error = UsageOf(options->command);
    return ParseResult::Error;
  }
  switch (options->command) {
    case Command::Get:
      if (options->item.empty()) return *error = UsageOf(Command::Get), ParseResult::Error;
      break;
    case Command::Set:
      if (options->item.empty() || (valueText.empty() && !options->bufferGiven)) {
        return *error = UsageOf(Command::Set), ParseResult::Error;
      }
      options->valueGiven = !valueText.empty();
      if (options->valueGiven && !ParseNumber(valueText, &options->value)) {
        *error = "VALUE is not a number: \"" + valueText + "\"";
        return ParseResult::Error;
      }
      break;
    case Command::Run:
      if (options->script.empty()) return *error = UsageOf(Command::Run), ParseResult::Error;
      break;
    case Command::Sensors:
      if (options->watch) {
        char* end = nullptr;
        options->watchSeconds = std::strtod(watchText.c_str(), &end);
        if (watchText.empty() || *end != '\0' || !(options->watchSeconds > 0) ||
            options->watchSeconds > 86400) {
          *error = "--watch needs a number of seconds above 0 (at most 86400): \"" + watchText + "\"";
          return ParseResult::Error;
        }
      }
      if (options->framesGiven) {
        if (!options->watch) return *error = "--frames goes with --watch", ParseResult::Error;
        if (!ParseNumber(framesText, &options->frames) || framesText[0] == '-' || options->frames == 0) {
          *error = "--frames needs a number of frames above 0: \"" + framesText + "\"";
          return ParseResult::Error;
        }
      }
      break;
    default:
      break;
  }
  if (options->bufferGiven && !ParseNumberList(options->bufferText, &options->bufferEntries)) {
    *error = "--buffer entry is not a number: \"" + options->bufferText + "\"";
    return ParseResult::Error;
  }
  return ParseResult::Ok;
}

}  // namespace

ParseResult ParseCommandLine(const std::vector<std::string>& arguments, Options* options,
                             std::string* error) {
  CLI::App app{"boardtune"};
  app.set_help_flag();
  app.allow_extras();
  // One command per line: once it is found, later words that name commands
  // are its arguments ("board var list").
  app.require_subcommand(0, 1);
  bool help = false;
  app.add_flag("-h,--help", help);
  app.add_option("--board", options->boardDirectory)->take_last();
  app.add_flag("--debug", options->debug);
  app.add_flag("--json", options->json);
  app.add_flag("--store", options->store);
  app.add_flag("--apply", options->apply);
  CLI::Option* buffer = app.add_option("--buffer", options->bufferText)->take_last();
  std::string watchText, framesText, valueText;
  CLI::Option* watch = app.add_option("--watch", watchText)->take_last();
  CLI::Option* frames = app.add_option("--frames", framesText)->take_last();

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
  add(Command::Get, "get")->add_option("item", options->item);
  CLI::App* set = add(Command::Set, "set");
  set->add_option("item", options->item);
  set->add_option("value", valueText);
  add(Command::Log, "log");
  add(Command::Board, "board")->add_option("words", options->boardWords);
  add(Command::Sensors, "sensors");
  add(Command::Run, "run")->add_option("file", options->script);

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
  if (help) return ParseResult::Help;
  options->boardGiven = app.count("--board") != 0;
  options->bufferGiven = buffer->count() != 0;
  options->watch = watch->count() != 0;
  options->framesGiven = frames->count() != 0;
  std::vector<std::string> extras = app.remaining();
  for (const Subcommand& sub : subcommands) {
    if (!sub.app->parsed()) continue;
    options->command = sub.command;
    for (const std::string& extra : sub.app->remaining()) extras.push_back(extra);
  }
  if (options->command == Command::Board) options->boardWords.insert(options->boardWords.begin(), "board");
  return Finish(arguments, extras, valueText, watchText, framesText, options, error);
}

}  // namespace boardtune
