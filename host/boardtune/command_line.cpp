// The tool's command line with CLI11. The words are cut at each lone "+"
// and every command is parsed on its own: every option belongs to the main
// command and every subcommand falls through to it, so options may stand
// anywhere within the command; words CLI11 cannot place are kept as extras
// and reported in the tool's own words (unknown command, unknown option, the
// usage of the command). Which command an option belongs to, the usage
// lines and the help texts all come from command_table.cpp. Script lines
// go through the same parse.
#include "host/boardtune/command_line.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <CLI/CLI.hpp>

#include "host/boardtune/command_checks.h"
#include "host/boardtune/command_table.h"
#include "host/boardtune/input_file.h"
#include "host/boardtune/item_format.h"
#include "host/boardtune/numbers.h"
#include "sim/board.h"

namespace boardtune {

// Splits one line with a small state machine: quote holds the open quote character or 0, and
// inWord says whether a word has begun. Quoted and plain pieces that touch form one word, so set
// 'Core Ratio' 5"8"x gives set, Core Ratio and 58x. Words are appended to *words, which is not
// cleared first.
bool SplitScriptLine(const std::string& line, std::vector<std::string>* words, std::string* error) {
  std::string word;
  // Kept apart from word.empty() so that a pair of quotes with nothing between them still counts
  // as a word.
  bool inWord = false;
  char quote = 0;
  for (size_t at = 0; at < line.size(); ++at) {
    char c = line[at];
    // Inside quotes blanks and # are ordinary characters, and the other kind of quote is too; only
    // the character that opened the quote closes it.
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else if (c == '\\' && quote == '"' && at + 1 < line.size()) {
        // Within double quotes a backslash takes the next character literally, so "a\"b" gives
        // a"b. Within single quotes the backslash itself is kept.
        word += line[++at];
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == '\\' && at + 1 < line.size()) {
      // Outside quotes a backslash joins the next character to the word, even a blank or a #. As
      // the last character of the line it has nothing to escape and is kept as it is.
      word += line[++at];
      inWord = true;
    } else if (c == '#' && !inWord) {
      // A # begins a comment only between words; in a#b it is part of the word.
      break;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      // Several blanks in a row add no empty words. Counting the carriage return as a blank lets
      // files with CRLF line ends parse the same way.
      if (inWord) words->push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  // A quote cannot continue on the next line, because the caller passes one line at a time.
  if (quote != 0) {
    *error = std::string("unterminated ") + (quote == '"' ? "double" : "single") + " quote";
    return false;
  }
  // The last word has no blank after it to push it, so it is added here.
  if (inWord) words->push_back(word);
  return true;
}

namespace {

// The first word that is neither an option nor an option's argument: the
// command, as the user wrote it.
std::string FirstWord(const std::vector<std::string>& arguments) {
  for (size_t at = 0; at < arguments.size(); ++at) {
    const std::string& word = arguments[at];
    if (TakesArgument(word)) {
      // Steps over the option's argument as well, so that in "--board DIR get X" the word returned
      // is get and not DIR.
      ++at;
    } else if (!IsOptionWord(word)) {
      return word;
    }
  }
  // Only options, or no words at all; Finish reads the empty string as "no command given".
  return std::string();
}

// Returns false so that a failed check is a single return statement. Callers may build the message
// from *error itself: the joined text is a temporary that is complete before *error is
// overwritten.
bool Refuse(const std::string& message, std::string* error) {
  *error = message;
  return false;
}

// What one command's words give, beyond the step itself: the options of
// the whole run.
struct Parsed {
  bool help = false;
  bool version = false;
  bool boardGiven = false;
  std::string boardDirectory;
  bool create = false;
  bool debug = false;
  bool quiet = false;
  bool verbose = false;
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
  for (const OptionSpec& option : OptionTable()) {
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
      if (step->csvAppend && !step->csvGiven) return *error = "--append goes with --csv", ParseResult::Error;
      if (step->csvGiven && step->csvPath.empty()) return *error = "--csv: an empty file name", ParseResult::Error;
      break;
    case Command::Profile:
      if (!CheckProfileWords(step, error)) return ParseResult::Error;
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
  app.add_flag("--version", parsed->version);
  app.add_option("--board", parsed->boardDirectory)->take_last();
  app.add_flag("--create", parsed->create);
  app.add_flag("--debug", parsed->debug);
  app.add_flag("-q,--quiet", parsed->quiet);
  app.add_flag("-v,--verbose", parsed->verbose);
  app.add_flag("--append", step->csvAppend);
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
  app.add_flag("-y,--assume-yes", step->assumeYes);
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
  add(Command::Profile)->add_option("words", step->boardWords);

  try {
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& failure) {
    const std::string what = failure.what();
    for (const OptionSpec& option : OptionTable()) {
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
  if (parsed->version) return ParseResult::Version;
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
  for (const OptionSpec& option : OptionTable()) {
    if (app.count(option.name) != 0) given.push_back(option.name);
  }
  std::vector<std::string> extras = app.remaining();
  for (const Subcommand& sub : subcommands) {
    if (!sub.app->parsed()) continue;
    for (const std::string& extra : sub.app->remaining()) extras.push_back(extra);
  }
  if (step->command == Command::Board) step->boardWords.insert(step->boardWords.begin(), "board");
  if (step->command == Command::Profile) step->boardWords.insert(step->boardWords.begin(), "profile");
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
    if (parsed.boardGiven || parsed.debug || parsed.create || parsed.quiet || parsed.verbose) {
      if (script) {
        return *error = "--board, --create, --debug, -q and -v belong on the run command", ParseResult::Error;
      }
      if (parsed.boardGiven) {
        options->boardGiven = true;
        options->boardDirectory = parsed.boardDirectory;
      }
      options->create |= parsed.create;
      options->debug |= parsed.debug;
      options->quiet |= parsed.quiet;
      options->verbose |= parsed.verbose;
    }
    if (options->quiet && options->verbose) return *error = "-q and -v exclude each other", ParseResult::Error;
    options->json |= step.json;
    if (script && step.command == Command::Run) return *error = "a script cannot run another", ParseResult::Error;
    steps->push_back(step);
  }
  return ParseResult::Ok;
}

// The refusal in ParseScript states this number in its text, so the two have to change together.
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
      case ParseResult::Version: return Refuse(where + "--version belongs on the command line", error);
      case ParseResult::Help:
      case ParseResult::Error: return Refuse(where + *error, error);
    }
    for (size_t at = first; at < steps->size(); ++at) (*steps)[at].where = where;
  }
  return true;
}

bool WordsAskForJson(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
}

ParseResult ParseCommandLine(const std::vector<std::string>& arguments, Options* options,
                             std::string* error) {
  std::vector<Step> steps;
  const ParseResult result = ParseWords(arguments, false, options, &steps, error);
  if (result != ParseResult::Ok) return result;
  if (options->create && !options->boardGiven) return *error = "--create goes with --board DIR", ParseResult::Error;
  for (Step& step : steps) {
    if (step.command == Command::Profile && step.profileAction != ProfileAction::Save) {
      std::vector<uint8_t> bytes;
      if (!ReadInputFile(step.path, StandardInput::Allowed, MaxScriptBytes, 0, &bytes, error)) {
        *error = "cannot read the profile " + *error;
        return ParseResult::Error;
      }
      const std::string origin = step.path == "-" ? "standard input" : step.path;
      std::vector<Step> sets;
      if (!ParseScript(std::string(bytes.begin(), bytes.end()), origin, options, &sets, error)) {
        return ParseResult::Error;
      }
      for (const Step& set : sets) {
        if (set.command != Command::Set) {
          *error = set.where + "a profile holds set commands only";
          return ParseResult::Error;
        }
      }
      if (step.profileAction == ProfileAction::Load) {
        // Its sets join the run: checked with it, applied in its one load.
        options->steps.insert(options->steps.end(), sets.begin(), sets.end());
      } else {
        step.profileSteps = sets;
        options->steps.push_back(step);
      }
      continue;
    }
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
