// romflash: the flashing tool. Loads the update library of its own word
// size on the virtual board and runs its pre-checks, the check and the
// update of a capsule (always check first, back the installed firmware up,
// then update the same buffer with the same flags), the read-back of the
// installed firmware, and makes, signs, verifies and inspects capsules and
// key pairs. Every command, option and help text comes from the grammar
// table below; the commands themselves are in *_commands.cpp and
// update_command.cpp.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>
#include <list>
#include <string>
#include <vector>

#include "tools/common/errors.h"
#include "tools/common/numbers.h"
#include "tools/romflash/commands.h"

#ifndef BOARD_TOOLS_VERSION
#  error "BOARD_TOOLS_VERSION: the project's version, set by the build"
#endif

namespace romflash {

// ---------------------------------------------------------------------------
// The grammar: every command with its arguments and help. The parser, the
// usage lines and every --help text are made from this table alone.

enum class Kind { Flag, Value, Positional, Positionals };

struct ArgumentSpec {
  const char* name;  // "--key", or "CAPSULE" for a positional
  Kind kind;
  bool required;
  const char* help;
  const char* shortName = nullptr;  // "-y" beside "--assume-yes"
};

typedef int (*CommandFunction)(const Invocation&);

// Which of the tool's own tests of a capsule a command has.
enum class CapsuleTests { None, Check, Update };

struct CommandSpec {
  const char* name;
  const char* help;
  std::vector<ArgumentSpec> arguments;
  CapsuleTests capsuleTests;  // the flags word of check and update by name, and the tool's overrides
  CommandFunction run;
};

namespace {

// Options of the tool as a whole, accepted before or after the command.
const std::vector<ArgumentSpec>& GlobalOptions() {
  static const std::vector<ArgumentSpec> options = {
      {"--library", Kind::Value, false, "the update library (default: the one of this tool's word size beside it)"},
      {"--board", Kind::Value, false,
       "the board's state directory (default: $BOARDSIM_STATE, else the default state directory)"},
      {"--caller", Kind::Value, false,
       "caller identification written to ROMX_caller_id (default 0x00000100, a direct-programming caller)"},
      {"--json", Kind::Flag, false, "print one JSON object (or array) as the result"},
  };
  return options;
}

// The overrides of the tool's own tests, on check and update alike.
const std::vector<ArgumentSpec>& CapsuleOverrides() {
  static const std::vector<ArgumentSpec> options = {
      {"--allow-older", Kind::Flag, false, "take a capsule of a release older than the installed one"},
      {"--allow-reinstall", Kind::Flag, false, "take a capsule of the release that is installed already"},
      {"--allow-other-board", Kind::Flag, false,
       "take a capsule whose image is made for another board (model, customer or project code)"},
  };
  return options;
}

const std::vector<CommandSpec>& Commands() {
  static const std::vector<CommandSpec> commands = {
      {"info", "the library's identity, the firmware release the flash holds and the caller's class", {},
       CapsuleTests::None, Info},
      {"precheck",
       "platform pre-checks (types 1, 2 and 3 by default)",
       {{"TYPE", Kind::Positionals, false, "pre-check types"}},
       CapsuleTests::None,
       PreCheck},
      {"check",
       "check a capsule against the board (nothing is written to the flash)",
       {{"CAPSULE", Kind::Positional, true, "the capsule file ('-': standard input)"}},
       CapsuleTests::Check,
       Check},
      {"update",
       "check a capsule, back the installed firmware up into the state directory, then update the flash with it",
       {{"CAPSULE", Kind::Positional, true, "the capsule file ('-': standard input)"},
        {"--no-backup", Kind::Flag, false, "do not back the installed firmware up first"},
        {"--assume-yes", Kind::Flag, false, "do not ask on a terminal before the update", "-y"}},
       CapsuleTests::Update,
       Update},
      {"backup",
       "read the installed firmware back into a 16 MiB file",
       {{"FILE", Kind::Positional, true, "the file to write (not over an existing one)"}},
       CapsuleTests::None,
       Backup},
      {"history", "the updates of the board, from the history in its state directory (the board is not opened)", {},
       CapsuleTests::None, History},
      {"inspect",
       "what a capsule carries: its header, board, release and signature (the board is not touched)",
       {{"CAPSULE", Kind::Positional, true, "the capsule file ('-': standard input)"},
        {"--public", Kind::Value, false, "the public key (PEM) to check the signature against (default: the key the board trusts)"}},
       CapsuleTests::None,
       Inspect},
      {"mkcapsule",
       "make a signed capsule of a 16 MiB flash image",
       {{"IMAGE", Kind::Positional, true, "the 16 MiB flash image ('-': standard input)"},
        {"OUT", Kind::Positional, true, "the capsule file to write (never over an existing file)"},
        {"--key", Kind::Value, true, "the private key (PEM) to sign with"}},
       CapsuleTests::None,
       MakeCapsule},
      {"sign",
       "sign a capsule again in place (after it was edited)",
       {{"CAPSULE", Kind::Positional, true, "the capsule file"},
        {"--key", Kind::Value, true, "the private key (PEM) to sign with"}},
       CapsuleTests::None,
       SignCapsule},
      {"verify",
       "check a capsule's signature as the board does",
       {{"CAPSULE", Kind::Positional, true, "the capsule file ('-': standard input)"},
        {"--public", Kind::Value, false, "the public key (PEM; default: the key the board trusts)"}},
       CapsuleTests::None,
       VerifyCapsule},
      {"keygen",
       "make a development key pair; the board of the state directory then trusts its public half",
       {{"PRIVATE", Kind::Positional, true, "the private key file to write (never over an existing file)"},
        {"--public", Kind::Value, false, "also write the public key here (never over an existing file)"}},
       CapsuleTests::None,
       KeyGen},
  };
  return commands;
}

// ---------------------------------------------------------------------------
// The parser, made from the grammar table.

// One argument in the parser; single values are bound to a text of their
// own and gathered into the invocation after the parse.
struct Bound {
  CLI::Option* option;
  std::string name;
  std::string text;
};

void AddArgument(CLI::App* app, const ArgumentSpec& spec, Invocation* run, std::list<Bound>* bound) {
  const std::string name = spec.name;
  switch (spec.kind) {
    case Kind::Flag:
      app->add_flag(spec.shortName != nullptr ? std::string(spec.shortName) + "," + name : name, run->flags[name],
                    spec.help);
      break;
    case Kind::Value:
    case Kind::Positional: {
      bound->push_back({nullptr, name, ""});
      CLI::Option* option = app->add_option(name, bound->back().text, spec.help)->type_name("TEXT");
      if (spec.required) option->required();
      bound->back().option = option;
      break;
    }
    case Kind::Positionals:
      app->add_option(name, run->values[name], spec.help)->type_name("TEXT");
      break;
  }
}

// Every name given must have a letter in it: an empty --board would
// silently mean the default state directory, an empty file name nothing.
bool RefuseEmptyNames(const Invocation& run, std::string* error) {
  for (const auto& [name, values] : run.values)
    for (const std::string& value : values)
      if (value.empty()) {
        *error = name + ": empty name";
        return false;
      }
  return true;
}

// The first word of the command line that stands where the command
// belongs and is none: the tool's options before it are skipped with
// their values. Empty when there is none.
std::string UnknownCommand(int argc, char** argv) {
  for (int index = 1; index < argc; ++index) {
    const std::string word = argv[index];
    bool takesValue = false;
    for (const ArgumentSpec& spec : GlobalOptions())
      if (spec.kind == Kind::Value && word == spec.name) takesValue = true;
    if (takesValue) {
      ++index;
      continue;
    }
    if (word.size() > 1 && word[0] == '-') continue;
    for (const CommandSpec& spec : Commands())
      if (word == spec.name) return "";
    return word;
  }
  return "";
}

int Run(int argc, char** argv) {
  CLI::App app{"romflash: checks and updates the board's firmware through the update library, "
               "pre-checks the platform, reads the installed firmware back and makes signed capsules."};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("romflash ") + BOARD_TOOLS_VERSION, "print the tool's version");
  // A path such as /tmp/key.pem is a path on every system, never a
  // Windows-style option (CLI11 takes /NAME as one in Windows builds).
  app.allow_windows_style_options(false);
  // Options of the tool are taken after the command too.
  app.fallthrough();
  Invocation run;
  const std::string unknown = UnknownCommand(argc, argv);
  if (!unknown.empty()) {
    for (int index = 1; index < argc; ++index) run.json = run.json || strcmp(argv[index], "--json") == 0;
    std::string names;
    for (const CommandSpec& spec : Commands()) names += std::string(names.empty() ? "" : ", ") + spec.name;
    return Fail(run, "unknown command \"" + unknown + "\"", ExitCannotRun,
                "the commands are " + names + " (romflash --help describes them)");
  }
  std::list<Bound> bound;
  for (const ArgumentSpec& spec : GlobalOptions()) AddArgument(&app, spec, &run, &bound);
  std::vector<std::pair<CLI::App*, const CommandSpec*>> commands;
  std::vector<bool> flagSet(UpdateFlagNames().size());
  for (const CommandSpec& spec : Commands()) {
    CLI::App* command = app.add_subcommand(spec.name, spec.help);
    command->fallthrough();
    command->footer("Options of the tool (--library, --board, --caller, --json) go before or after the command.");
    for (const ArgumentSpec& argument : spec.arguments) AddArgument(command, argument, &run, &bound);
    if (spec.capsuleTests != CapsuleTests::None) {
      for (size_t index = 0; index < UpdateFlagNames().size(); ++index) {
        const FlagName& flag = UpdateFlagNames()[index];
        std::string help = flag.help;
        if (spec.capsuleTests == CapsuleTests::Update && flag.bit == UPD_FORCE_PROGRAM)
          help += "; also updates a board whose last update failed or was cut off, without restoring it first";
        command->add_flag_callback(std::string("--") + flag.option, [&flagSet, index] { flagSet[index] = true; },
                                   help);
      }
      for (const ArgumentSpec& argument : CapsuleOverrides()) AddArgument(command, argument, &run, &bound);
    }
    commands.push_back({command, &spec});
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const bool json = std::find(argv + 1, argv + argc, std::string("--json")) != argv + argc;
    if (!json || error.get_exit_code() == 0) return app.exit(error) == 0 ? 0 : ExitCannotRun;
    fputs(tools::ErrorText("romflash", error.what(), ExitCannotRun, {}, true).c_str(), stderr);
    return ExitCannotRun;
  }
  for (const auto& [command, spec] : commands)
    if (command->parsed()) run.command = spec;
  for (const Bound& argument : bound)
    if (argument.option->count() > 0) run.values[argument.name].push_back(argument.text);
  run.json = run.Flag("--json");
  run.library = run.Value("--library");
  run.board = run.Value("--board");
  std::string error;
  if (!RefuseEmptyNames(run, &error)) return Fail(run, error);
  if (run.Has("--caller")) {
    uint64_t caller = 0;
    if (!tools::ParseNumber(run.Value("--caller"), 0xFFFFFFFF, &caller))
      return Fail(run, "--caller: \"" + run.Value("--caller") + "\" is not a 32-bit number");
    run.callerId = static_cast<uint32_t>(caller);
  }
  for (size_t index = 0; index < flagSet.size(); ++index)
    if (flagSet[index]) run.updateFlags |= UpdateFlagNames()[index].bit;
  if (run.command == nullptr) return ExitCannotRun;
  return run.command->run(run);
}

}  // namespace
}  // namespace romflash

int main(int argc, char** argv) {
  // The last resort: nothing the tool meets leaves it as an abort.
  try {
    return romflash::Run(argc, argv);
  } catch (const std::exception& failure) {
    fprintf(stderr, "romflash: %s\n", failure.what());
  } catch (...) {
    fprintf(stderr, "romflash: an unexpected failure\n");
  }
  return romflash::ExitCannotRun;
}
