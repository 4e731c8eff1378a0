// Opening the board's persistent state directory (format marker, board.conf,
// variables.txt, flash.bin) and its shared machine file, the process's board
// (Current, OpenState, OpenEphemeral) and the power cycle. The file formats
// are in state_files.cpp, saving the stores in state_saving.cpp;
// docs/board-state.md describes the directory for outside tools.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>

#include "sim/board.h"
#include "sim/core/machine_store.h"
#include "sim/core/state_files.h"
#include "sim/firmware/power_on.h"

namespace boardsim {

namespace fs = std::filesystem;
using namespace state_files;

namespace {

// The one board of the process; never destroyed, so that libraries unloading
// late still find it.
Board& Instance() {
  static Board* board = new Board();
  return *board;
}

std::atomic<bool> opened{false};

// BOARDSIM_STRICT=1: a process that made an access the board does not model
// ends with status 3, so that a test driving a tool or host program as a
// child process fails on it like an in-process test does.
void CheckStrictAtExit() {
  const size_t count = Instance().Unmodelled().size();
  if (count == 0) return;
  fprintf(stderr, "boardsim: %zu unmodelled access(es) not acknowledged (BOARDSIM_STRICT)\n", count);
  fflush(stderr);
  _Exit(3);
}

void MarkOpened() {
  static std::atomic<bool> strictInstalled{false};
  const char* strict = getenv("BOARDSIM_STRICT");
  if (strict && *strict && strcmp(strict, "0") != 0 && !strictInstalled.exchange(true))
    atexit(CheckStrictAtExit);
  opened.store(true, std::memory_order_release);
}

std::recursive_mutex& OpenLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex();
  return *lock;
}

}  // namespace

namespace {

// A rebuild on the store's machine: on its kept hardware (an open), or at
// reset values (a power-on, which the machine records with the hardware
// options it was made with).
void RebuildOnStore(Board& board, const BoardOptions& options, bool keepHardware) {
  std::lock_guard<BoardLock> hold(board.Lock());
  MachineStore& store = board.Store();
  Machine& machine = store.machine();
  if (!keepHardware) machine.ResetHardware();
  board.Rebuild(options, keepHardware);
  store.DropReplaced();
  if (!keepHardware) {
    const std::string text = HardwareOptionsText(options).substr(0, MachineOptionsBytes);
    memcpy(machine.OptionsText(), text.data(), text.size());
    machine.Header().optionsBytes = static_cast<uint32_t>(text.size());
    ++machine.Header().powerCycles;
  }
}

}  // namespace

std::vector<std::string> Board::HardwareOptionDifferences() const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  Machine& machine = Store().machine();
  BoardOptions running;
  const uint32_t bytes = std::min(machine.Header().optionsBytes, MachineOptionsBytes);
  std::string error;
  ParseOptions(std::string(machine.OptionsText(), bytes), &running, &error);
  std::vector<std::string> lines;
  std::set<std::string> keys;
  for (const auto& entry : running.All()) keys.insert(entry.first);
  for (const auto& entry : Options().All())
    if (HardwareOption(entry.first)) keys.insert(entry.first);
  for (const std::string& key : keys) {
    const std::string now = running.Get(key, "(default)"), conf = Options().Get(key, "(default)");
    if (now != conf) lines.push_back(key + ": running " + now + ", board.conf " + conf);
  }
  return lines;
}

// --- opening ---------------------------------------------------------------------

namespace {

bool WriteFiles(const fs::path& directory, const Board& board, const FlashImage& flash,
                const std::map<VariableKey, Variable>& variables, std::string* error) {
  struct File {
    const char* name;
    std::string contents;
  } files[] = {
      {FlashFile, std::string(reinterpret_cast<const char*>(flash.data()), flash.size())},
      {VariablesFile, VariablesText(variables)},
      {OptionsFile, OptionsText(board.Options())},
      {FormatFile, std::string(FormatText) + "\n"},  // last: marks the directory complete
  };
  for (const File& file : files) {
    std::string why;
    if (!WriteWhole(directory / file.name, file.contents, &why)) {
      *error = (directory / file.name).string() + ": cannot write: " + why;
      // Nothing of a board that could not be made whole is left behind.
      std::error_code ignored;
      for (const File& written : files) fs::remove(directory / written.name, ignored);
      return false;
    }
  }
  return true;
}

bool OpenExisting(Board& board, const std::string& directoryName, std::string* error);

bool OpenInto(Board& board, const std::string& directoryName, std::string* error) {
  std::string scratch;
  if (!error) error = &scratch;
  fs::path directory(directoryName);
  std::error_code failure;
  bool present = fs::exists(directory, failure);
  // An empty directory (a fresh temporary one) counts as absent: nothing to lose.
  if (present && fs::is_directory(directory, failure) && fs::is_empty(directory, failure))
    present = false;
  if (!present) {
    // The default board, built in private memory, written out, then opened.
    board.Store().MakePrivate();
    board.Build(BoardOptions());
    const bool made = !fs::exists(directory, failure);
    fs::create_directories(directory, failure);
    if (failure) {
      *error = directory.string() + ": cannot create the state directory: " + failure.message();
      return false;
    }
    if (!WriteFiles(directory, board, board.Flash(), board.Variables(), error)) {
      if (made) fs::remove(directory, failure);
      return false;
    }
  }
  return OpenExisting(board, directoryName, error);
}

bool OpenExisting(Board& board, const std::string& directoryName, std::string* error) {
  fs::path directory(directoryName);
  std::error_code failure;
  if (!fs::is_directory(directory, failure)) {
    *error = directoryName + ": not a directory";
    return false;
  }
  auto named = [&](const char* file) { return (directory / file).string(); };

  std::string text;
  if (!ReadWhole(directory / FormatFile, &text)) {
    *error = named(FormatFile) + ": missing or unreadable (not a board state directory?)";
    return false;
  }
  // Format 1 had no machine file: it is upgraded in place (flash and
  // variables as they are, the machine at reset values).
  const bool upgrade = Trim(text) == FormatTextVersion1;
  if (Trim(text) != FormatText && !upgrade) {
    *error = named(FormatFile) + ": unknown format \"" + Trim(text) + "\", expected \"" +
             FormatText + "\"";
    return false;
  }
  BoardOptions options;
  if (!ReadWhole(directory / OptionsFile, &text)) {
    *error = named(OptionsFile) + ": missing or unreadable";
    return false;
  }
  if (!ParseOptions(text, &options, error)) {
    *error = directory.string() + "/" + *error;
    return false;
  }
  std::map<VariableKey, Variable> variables;
  if (!ReadWhole(directory / VariablesFile, &text)) {
    *error = named(VariablesFile) + ": missing or unreadable";
    return false;
  }
  if (!ParseVariables(text, &variables, error)) {
    *error = directory.string() + "/" + *error;
    return false;
  }
  // A missing flash image is made from the default board (the user may
  // have removed it to start over); a present one must be whole.
  std::error_code missing;
  const bool flashPresent = fs::exists(directory / FlashFile, missing);
  if (flashPresent) {
    const uintmax_t size = fs::file_size(directory / FlashFile, failure);
    if (failure) {
      *error = named(FlashFile) + ": unreadable";
      return false;
    }
    if (size != Board::FlashSize) {
      *error = named(FlashFile) + ": " + (size < Board::FlashSize ? "truncated" : "too long") + ": " +
               std::to_string(size) + " bytes, expected " + std::to_string(Board::FlashSize);
      return false;
    }
  } else {
    board.Store().MakePrivate();
    board.Build(options);
    const FlashImage& image = board.Flash();
    if (!WriteWhole(directory / FlashFile,
                    std::string(reinterpret_cast<const char*>(image.data()), image.size()))) {
      *error = named(FlashFile) + ": missing, and a new one cannot be written";
      return false;
    }
  }

  // Everything checked: only now is the board touched.
  bool fresh = false;
  if (!board.Store().MapDirectory(directoryName, &fresh, error)) {
    board.Store().MakePrivate();
    board.Build(BoardOptions());
    return false;
  }
  // The machine's lock is held from here to the end of the open: the store
  // is read again under it, so that a write another process made since the
  // check above is not lost to this process's next save.
  variables.clear();
  if (!ReadWhole(directory / VariablesFile, &text) || !ParseVariables(text, &variables, error)) {
    *error = named(VariablesFile) + ": changed while opening and now unreadable";
    board.Store().MakePrivate();
    board.Build(BoardOptions());
    return false;
  }
  RebuildOnStore(board, options, !fresh);
  for (auto& entry : variables) board.Variables()[entry.first] = std::move(entry.second);
  board.Store().VariablesTaken();
  board.Store().FlashReplaced();
  if (upgrade && !WriteWhole(directory / FormatFile, std::string(FormatText) + "\n")) {
    *error = named(FormatFile) + ": cannot write the new format";
    return false;
  }
  return true;
}

}  // namespace

std::string DefaultStateDirectory() {
  const char* xdg = getenv("XDG_STATE_HOME");
  if (xdg && *xdg) return (fs::path(xdg) / "boardsim").string();
  const char* home = getenv("HOME");
#if defined(_WIN32)
  if (!home || !*home) home = getenv("LOCALAPPDATA");
  if (home && *home) return (fs::path(home) / ".local" / "state" / "boardsim").string();
#else
  if (home && *home) return (fs::path(home) / ".local" / "state" / "boardsim").string();
#endif
  return "boardsim-state";
}

Board& Current() {
  if (opened.load(std::memory_order_acquire)) return Instance();
  std::lock_guard<std::recursive_mutex> hold(OpenLock());
  // A device's step or handler reaching Current() while the board is being
  // opened gets the board under construction.
  static bool opening = false;
  if (opening) return Instance();
  if (!opened.load(std::memory_order_relaxed)) {
    opening = true;
    std::lock_guard<boardsim::BoardLock> board(Instance().Lock());
    const char* env = getenv("BOARDSIM_STATE");
    std::string directory = env && *env ? env : DefaultStateDirectory();
    std::string error;
    if (!OpenInto(Instance(), directory, &error)) {
      fprintf(stderr, "boardsim: cannot open the board state: %s\n", error.c_str());
      exit(2);
    }
    opening = false;
    MarkOpened();
  }
  return Instance();
}

bool IsOpen() { return opened.load(std::memory_order_acquire); }

bool OpenState(const std::string& directory, std::string* error) {
  std::lock_guard<std::recursive_mutex> hold(OpenLock());
  std::lock_guard<boardsim::BoardLock> board(Instance().Lock());
  if (!OpenInto(Instance(), directory, error)) return false;
  MarkOpened();
  return true;
}

void OpenEphemeral(const BoardOptions& options) {
  std::lock_guard<std::recursive_mutex> hold(OpenLock());
  Board& board = Instance();
  std::lock_guard<boardsim::BoardLock> locked(board.Lock());
  board.Store().MakePrivate();
  board.Build(options);
  MarkOpened();
}

std::vector<std::string> Board::PowerCycle() {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  BoardOptions options = Options();
  const std::string directory = StateDirectory();
  if (!directory.empty()) {
    // The hardware options of board.conf as it is now.
    std::string text, error;
    BoardOptions read;
    if (ReadWhole(fs::path(directory) / OptionsFile, &text) && ParseOptions(text, &read, &error)) {
      options = read;
    } else {
      fprintf(stderr, "boardsim: %s/%s unreadable (%s): the board keeps its options\n", directory.c_str(),
              OptionsFile, error.c_str());
    }
  }
  // The flash and the variable store are not volatile.
  MachineStore& store = Store();
  std::map<VariableKey, Variable> variables = store.Variables();
  store.KeepFlash(true);
  RebuildOnStore(*this, options, false);
  store.KeepFlash(false);
  for (auto& entry : variables) store.Variables()[entry.first] = std::move(entry.second);
  store.VariablesTaken();
  return PowerOn(*this).lines;
}

std::vector<std::string> PowerCycle() { return Current().PowerCycle(); }

}  // namespace boardsim
