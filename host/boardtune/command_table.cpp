// The command and option table of the tool and the help made from it.
#include "host/boardtune/command_table.h"

#include <algorithm>
#include <cstring>

namespace boardtune {

namespace {

const std::vector<CommandSpec> Commands = {
    {Command::List, "list", "list [--json]",
     "Every registered item: ID, name, kind, flags, its range in its unit (or\n"
     "its options), its value in its unit, its status."},
    {Command::Get, "get", "get ID|NAME [--json] [--buffer V1,V2,...]",
     "One item's description and value in its unit. Exits 1 when the item\n"
     "answers a failure (status 0, -1 or 2; \"write-only\" items answer 2) and\n"
     "prints the cause the run saw."},
    {Command::Set, "set", "set ID|NAME VALUE [--index] [--store] [--apply] [--buffer V1,V2,...] [--json]",
     "Writes VALUE, given in the item's unit: 1.25V or 1250mV (voltages),\n"
     "-50mV (offsets), 4.9GHz or 4900MHz (frequencies), 200W (power), 58 or\n"
     "58x (ratios), Disabled or its number (options); a number alone is in\n"
     "the item's unit. --index takes VALUE as the raw index the item\n"
     "advertises. A setting without an advertised range takes what fits its\n"
     "field (one byte for the firmware settings, 0..255 seconds for the\n"
     "watchdog). Refused (exit 2) before anything is touched, with the reason:\n"
     "a value outside the range, off its step or not among the options; an\n"
     "item whose set changes nothing (a constant, a reading, a record of the\n"
     "firmware); an item that takes its data in --buffer without one; an\n"
     "operation the item ignores (--apply alone on a firmware setting, taken\n"
     "at the next start); a value the next load of the library would undo\n"
     "(\"PPT Limit[W]\" while \"PPT Ctrl\" is 1); a turbo ratio left pending\n"
     "without a commit in the same run. Without --store/--apply both\n"
     "operation bits are set. The list-valued voltages take\n"
     "NAME=VALUE[,NAME=VALUE...] with NAME offset (-50mV), target (1.2V or\n"
     "none) or mode (adaptive or override), each at most once; sub-values not\n"
     "named keep their setting.\n"
     "After the call the value is read back (through the item, and where the\n"
     "value lands from the board: the firmware variable's field, the turbo\n"
     "ratio MSR, the watchdog) and the tool says what is true now: \"now\n"
     "...\", where it was kept, or \"pending: ...\" for a turbo ratio that\n"
     "waits for its commit. Exit 1 when the item answers a failure or the\n"
     "value did not take, with the cause (a mailbox completion code, the\n"
     "global lock not had, a variable store that could not be saved, ...)."},
    {Command::Log, "log", "log", "The library's debug lines of this run, from process attach on."},
    {Command::Power, "power", "power [--json] [--limit WATTS]",
     "The package's TDP, PL1 and PL2 with their enable bits and lock, and the\n"
     "package power measured from the energy counter over 1 s of board time;\n"
     "--limit first sets \"PPT Limit[W]\" to WATTS (200 or 200W) as set does,\n"
     "checked and read back the same way (both limits)."},
    {Command::Sensors, "sensors", "sensors [--json] [--watch SECONDS [--frames N]] [--csv FILE [--append]]",
     "The temperature, fan and voltage sensors in their units with their\n"
     "normal ranges, the firmware's lower fan limits and the CPU temperature\n"
     "limit. --watch lets SECONDS of board time pass between frames and\n"
     "redraws until interrupted (on a terminal in place); --frames N stops\n"
     "after N frames without waiting in real time. --json prints one object\n"
     "per frame, with and without --watch. --csv FILE adds one row per frame\n"
     "as it is taken (the board time and every sensor in its unit) to a new\n"
     "FILE, or with --append to an existing one with the same header."},
    {Command::Serve, "serve", "serve [--listen HOST:PORT] [--interval SECONDS] [--history SECONDS] [--allow-set]",
     "Serves the board over HTTP until interrupted (docs/serve.md): a page\n"
     "with the items by group in their units and live plots of the sensors,\n"
     "the package power against PL1/PL2 and the fans' duty; a JSON API;\n"
     "/metrics for Prometheus. One load of the library; a sample every\n"
     "--interval of board time (default 1 s), the last --history seconds\n"
     "kept (default 3600). Listens on 127.0.0.1:9180 unless --listen names\n"
     "another address (port 0: any free port); beyond loopback it warns.\n"
     "Changes only with --allow-set, by POST or PUT with the token it prints\n"
     "at start, checked and read back as set does. Must be the last command\n"
     "of a run."},
    {Command::Run, "run", "run FILE|-",
     "The commands of FILE (standard input for -), one per line with their\n"
     "options, in this run: as if joined by + in place of the run command.\n"
     "FILE must be a regular file of at most 1 MiB. In a script, blanks\n"
     "separate words, quotes group them, # starts a comment; a line may join\n"
     "commands with + too, but cannot hold the options of the run (--board,\n"
     "--create, --debug, -q, -v) or another run. An error names the script's\n"
     "line."},
    {Command::Profile, "profile", "profile save|load|diff FILE [--json]",
     "The board's settings as a file, and back:\n"
     "  profile save FILE   every setting the tool can read back and set (in\n"
     "                      its unit, by name) as a run script with a header,\n"
     "                      in an order that loads: turbo buckets selected,\n"
     "                      set and committed, \"PPT Ctrl\" before the limit\n"
     "  profile load FILE   checks the whole file first (only set commands),\n"
     "                      then applies it in one load, each set read back\n"
     "  profile diff FILE   what loading FILE would change: one line per\n"
     "                      setting whose value on the board differs (--json:\n"
     "                      one object with the differences)\n"
     "FILE of save is a new file (- prints it); load and diff take a regular\n"
     "file or - for standard input."},
    {Command::Board, "board", "board [var|msr|mailbox|boot|watchdog|power-cycle|flash|faults ...]",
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
     "                                that wait for a power cycle; the chips'\n"
     "                                shared use (sequences interleaved or run\n"
     "                                without their lock on the Super I/O, the\n"
     "                                SMBus and the mailbox) and the named\n"
     "                                mutexes held\n"
     "  board flash write FILE [--region NAME]...\n"
     "                                EXTERNAL PROGRAMMER: what a clip on a real\n"
     "                                board's flash chip does. No firmware, no\n"
     "                                locks, no secure-flash check: erases and\n"
     "                                programs the flash directly from FILE, a\n"
     "                                16 MiB image as a backup holds it. Without\n"
     "                                --region every region but ME (which backups\n"
     "                                do not hold) is written.\n"
     "  board flash read FILE         EXTERNAL PROGRAMMER: the whole 16 MiB flash\n"
     "                                into FILE (a new file or a regular file it\n"
     "                                replaces)\n"
     "  board faults                  the faults the board can be told to show, as\n"
     "                                keys of board.conf: a Markdown table of each\n"
     "                                key, its values and what the board does (the\n"
     "                                table of docs/board-state.md); opens no board"},
};

const std::vector<OptionSpec> OptionRows = {
    {"--help", "-h", nullptr, "this text, or with a command that command's help (nothing else runs)", {}, false},
    {"--version", nullptr, nullptr, "print \"boardtune VERSION\" (nothing else runs)", {}, true},
    {"--board", nullptr, "DIR",
     "the board's state directory (default: $BOARDSIM_STATE, else the\n"
     "default state directory, made from the built-in default board on\n"
     "first use); DIR must exist unless --create is given",
     {},
     true},
    {"--create", nullptr, nullptr,
     "with --board: make DIR a new board from the built-in default board when\n"
     "it does not exist",
     {},
     true},
    {"--debug", nullptr, nullptr, "print the library's debug lines live on stderr", {}, true},
    {"--quiet", "-q", nullptr,
     "print what was asked for (values, listings, readings) and errors only:\n"
     "no confirmation lines of changes",
     {},
     true},
    {"--verbose", "-v", nullptr,
     "say each command of the run as it starts, and what a set sent and\n"
     "read back, on stderr",
     {},
     true},
    {"--json", nullptr, nullptr,
     "machine-readable output; errors too, as one object per error on\n"
     "stderr: {tool, error, exitStatus, causes}. list: one JSON array of\n"
     "item objects; get: one item object. Fields: the raw words id\n"
     "(\"0x%08X\"), name, flags, defaultValue, minimum, step, count, options,\n"
     "lowLimit, highLimit, value (null unless status is 1 or 0x21), status;\n"
     "and in the item's unit: form (index, option, reading, echo), unit\n"
     "(\"mV\", \"MHz\", \"W\", \"C\", \"rpm\", \"x\" or null), quantity, text,\n"
     "range {minimum, maximum, step}. List-valued voltage items add\n"
     "subValues. set: one object (id, name, verdict \"done\", \"pending\",\n"
     "\"held\", \"failed\" or \"refused\", value, sentValue, operation, status,\n"
     "now, notes, error, causes). power: one object (tdpWatts, pl1Watts,\n"
     "pl1Enabled, pl2Watts, pl2Enabled, limitsLocked, packageWatts, sampleMs,\n"
     "powerUnit, energyUnit). sensors: one object per frame\n"
     "{boardTimeSeconds, sensors}, sensors an array of objects (id, name,\n"
     "value in the unit, unit, low, high, status \"ok\", \"low\", \"high\" or\n"
     "\"no reading\", and lowerLimit or limit where the firmware sets one).\n"
     "profile diff: {differences: [{item, board, profile}]}",
     {Command::List, Command::Get, Command::Set, Command::Power, Command::Sensors, Command::Profile},
     false},
    {"--store", nullptr, nullptr, "set: keep the value in the item's persistent setting", {Command::Set}, false},
    {"--apply", nullptr, nullptr, "set: apply the value to the hardware now", {Command::Set}, false},
    {"--index", nullptr, nullptr, "set: VALUE (and sub-values) are raw indexes", {Command::Set}, false},
    {"--buffer", nullptr, "V1,V2,...",
     "32-bit entries for list-valued items; the terminator 0xFFFFFFFF is\n"
     "added. The fan items check theirs: \"SIO Fan Source\": FAN,TEMPERATURE\n"
     "pairs (fan 0 to 2, temperature -128 to 127 C); \"VENTRA Multi Source\n"
     "Switch\": FAN,SOURCE[,SOURCE[,SOURCE]] (sources are temperature item\n"
     "IDs); the two \"Low Speed Control Switch\" items: SWITCH,MODE as two\n"
     "bytes (each 0 or 1; mode 1 = PWM, 0 = DC)",
     {Command::Get, Command::Set},
     false},
    {"--limit", nullptr, "WATTS", "power: set \"PPT Limit[W]\" to WATTS first", {Command::Power}, false},
    {"--watch", nullptr, "SECONDS", "sensors: SECONDS of board time between frames", {Command::Sensors}, false},
    {"--frames", nullptr, "N", "sensors: stop after N frames", {Command::Sensors}, false},
    {"--csv", nullptr, "FILE",
     "sensors: one row per frame into FILE as it is taken (a new file; a\n"
     "symbolic link is followed; a device, pipe or directory is refused)",
     {Command::Sensors},
     false},
    {"--append", nullptr, nullptr, "sensors: with --csv, add the rows to an existing FILE", {Command::Sensors}, false},
    {"--region", nullptr, "NAME", "board flash write: only this region (may be repeated)", {Command::Board}, false},
    {"--assume-yes", "-y", nullptr, "board flash write: do not ask on a terminal first", {Command::Board}, false},
    {"--listen", nullptr, "HOST:PORT", "serve: the address to listen on (default 127.0.0.1:9180)", {Command::Serve}, false},
    {"--interval", nullptr, "SECONDS", "serve: board time between two samples (default 1)", {Command::Serve}, false},
    {"--history", nullptr, "SECONDS", "serve: how much history to keep (default 3600)", {Command::Serve}, false},
    {"--allow-set", nullptr, nullptr, "serve: let the page and the API change items", {Command::Serve}, false},
};

}  // namespace

const std::vector<CommandSpec>& CommandTable() { return Commands; }
const std::vector<OptionSpec>& OptionTable() { return OptionRows; }

const CommandSpec* SpecOf(Command command) {
  for (const CommandSpec& spec : Commands) {
    if (spec.command == command) return &spec;
  }
  return nullptr;
}

std::string UsageOf(Command command) {
  const CommandSpec* spec = SpecOf(command);
  return spec != nullptr ? std::string("usage: boardtune ") + spec->usage
                         : "usage: boardtune COMMAND ... (see boardtune --help)";
}

bool IsOptionWord(const std::string& word) {
  if (word == "-h" || word == "-q" || word == "-v" || word == "-y") return true;
  return word.size() > 2 && word.compare(0, 2, "--") == 0;
}

bool TakesArgument(const std::string& word) {
  for (const OptionSpec& option : OptionRows) {
    if (option.argument != nullptr && word == option.name) return true;
  }
  return false;
}

namespace {

const char HelpTail[] =
    "Commands joined by a lone + run one after the other in one load of the\n"
    "library, which keeps its selections and pending requests only while it is\n"
    "loaded; options after a command belong to it. A turbo bucket, for\n"
    "example, is selected, set and committed in one run:\n"
    "  boardtune set 'Physical performance core select' 3 + set 'Performance Core Ratio' 60\n"
    "            + set 'Physical performance core select' 0xFF + set 'Performance Core Ratio' --index 0\n"
    "The whole run is checked first, scripts and board commands included:\n"
    "when any command needs the library it is loaded before the first command\n"
    "runs, and every item, value, register, variable and file the run names is\n"
    "checked then, so a mistake leaves the board untouched. The run stops at\n"
    "the first command that fails.\n"
    "\n"
    "IDs are hex (0x00060001 or 00060001); NAME is an item's exact name.\n"
    "Values are shown in their units (docs/units.md): voltages in mV,\n"
    "frequencies in MHz, power in W, temperatures in degrees C, fan speeds in\n"
    "rpm, ratios as 58x, options by name; settings add their index.\n"
    "\n"
    "Files the tool writes (board flash read, sensors --csv, profile save)\n"
    "are written whole or not at all: to a temporary file beside FILE, which\n"
    "replaces a regular FILE only once it is complete. A symbolic link is\n"
    "followed (the file it points to is written, the link kept); a device,\n"
    "pipe, socket or directory is refused, never replaced. A write error or\n"
    "a full disk is a failure with the cause, and the old file stays whole.\n"
    "\n"
    "Exit status: 0 success; 1 something ran and then a command failed (an\n"
    "item answered a failure or the value did not take, the board could not\n"
    "save, a file could not be written); 2 refused before anything was\n"
    "touched (usage, an unknown item, a value outside its range or one that\n"
    "would not last, an unreadable file, a register the board does not model,\n"
    "a board directory that does not exist or cannot be read).\n";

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
  for (const OptionSpec& option : OptionRows) {
    const bool belongs = option.commands.empty() || command == Command::None ||
                         std::find(option.commands.begin(), option.commands.end(), command) != option.commands.end();
    if (!belongs) continue;
    text += "  " + (option.shortName != nullptr ? std::string(option.shortName) + ", " : std::string()) +
            option.name + (option.argument != nullptr ? std::string(" ") + option.argument : "") + "\n" +
            Indented(option.help, 6);
  }
  return text;
}

}  // namespace

std::string HelpFor(Command command) {
  if (const CommandSpec* spec = SpecOf(command)) {
    return UsageOf(command) + "\n\n" + Indented(spec->help, 0) + "\noptions:\n" + OptionLines(command);
  }
  std::string text =
      "usage: boardtune [--board DIR [--create]] [--debug] [-q|-v] COMMAND ... [+ COMMAND ...]\n"
      "       boardtune --version | --help | COMMAND --help\n"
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

}  // namespace boardtune
