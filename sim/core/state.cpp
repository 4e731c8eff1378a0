// The board's persistent state directory (format marker, board.conf,
// variables.txt, flash.bin), the process's board (Current, OpenState,
// OpenEphemeral) and the GUID text helpers. docs/board-state.md describes the
// directory for outside tools.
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

#if defined(_WIN32)
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#endif

#include "sim/board.h"
#include "sim/core/board_impl.h"
#include "sim/firmware/power_on.h"

namespace boardsim {

namespace fs = std::filesystem;

namespace {

constexpr const char* FormatFile = "format";
constexpr const char* FormatText = "boardsim-state 2";
constexpr const char* FormatTextVersion1 = "boardsim-state 1";
constexpr const char* MachineFile = "machine.bin";
constexpr const char* OptionsFile = "board.conf";
constexpr const char* VariablesFile = "variables.txt";
constexpr const char* FlashFile = "flash.bin";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Trim(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

bool ReadWhole(const fs::path& path, std::string* contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  *contents = buffer.str();
  return true;
}

// Writes `contents` as the whole file. False with the cause in *why (a full
// disk, a write error), and then nothing half-written is left behind.
bool WriteWhole(const fs::path& path, const std::string& contents, std::string* why = nullptr) {
  errno = 0;
  FILE* out = fopen(path.string().c_str(), "wb");
  if (!out) {
    if (why) *why = strerror(errno);
    return false;
  }
  const bool written = fwrite(contents.data(), 1, contents.size(), out) == contents.size() && fflush(out) == 0;
  const int code = errno;
  const bool closed = fclose(out) == 0;
  if (written && closed) return true;
  if (why) *why = code != 0 ? strerror(code) : errno != 0 ? strerror(errno) : "short write";
  std::error_code ignored;
  fs::remove(path, ignored);
  return false;
}

// Variable names are written with %XX for bytes outside printable ASCII,
// blanks and '%', so that a line splits on white space.
std::string EncodeName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c > 0x20 && c < 0x7F && c != '%') {
      out += static_cast<char>(c);
    } else {
      char escaped[4];
      snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

bool DecodeName(const std::string& text, std::string* name) {
  name->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *name += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    *name += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return !name->empty();
}

std::string OptionsText(const BoardOptions& options) {
  std::string text =
      "# Board options, one \"key = value\" per line; '#' starts a comment.\n"
      "# The keys are listed in docs/board-state.md.\n";
  for (const auto& entry : options.All()) text += entry.first + " = " + entry.second + "\n";
  return text;
}

bool ParseOptions(const std::string& text, BoardOptions* options, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    line = Trim(line);
    if (line.empty()) continue;
    size_t equals = line.find('=');
    std::string key = equals == std::string::npos ? "" : Trim(line.substr(0, equals));
    if (key.empty()) {
      *error = std::string(OptionsFile) + " line " + std::to_string(number) +
               ": expected \"key = value\"";
      return false;
    }
    options->Set(key, Trim(line.substr(equals + 1)));
  }
  return true;
}

std::string VariablesText(const std::map<VariableKey, Variable>& variables) {
  std::string text =
      "# Firmware variables, one per line: GUID NAME ATTRIBUTES DATA\n"
      "# NAME uses %XX for blanks, '%' and non-ASCII bytes; DATA is hex bytes, '-' when empty.\n";
  static const char digits[] = "0123456789abcdef";
  for (const auto& entry : variables) {
    char attributes[16];
    snprintf(attributes, sizeof attributes, "0x%08X", entry.second.attributes);
    text += entry.first.guid + " " + EncodeName(entry.first.name) + " " + attributes + " ";
    if (entry.second.data.empty()) text += "-";
    for (uint8_t byte : entry.second.data) {
      text += digits[byte >> 4];
      text += digits[byte & 15];
    }
    text += "\n";
  }
  return text;
}

bool ParseVariables(const std::string& text, std::map<VariableKey, Variable>* variables,
                    std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& what) {
    *error = std::string(VariablesFile) + " line " + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    std::istringstream fields(trimmed);
    std::string guidText, nameText, attributesText, dataText, extra;
    if (!(fields >> guidText >> nameText >> attributesText >> dataText) || (fields >> extra))
      return fail("expected GUID NAME ATTRIBUTES DATA");
    uint8_t guid[16];
    if (!GuidFromText(guidText, guid)) return fail("bad GUID \"" + guidText + "\"");
    VariableKey key{GuidToText(guid), ""};
    if (!DecodeName(nameText, &key.name)) return fail("bad name \"" + nameText + "\"");
    char* end = nullptr;
    unsigned long long attributes = strtoull(attributesText.c_str(), &end, 0);
    if (!end || *end || attributes > 0xFFFFFFFFull)
      return fail("bad attributes \"" + attributesText + "\"");
    Variable variable;
    variable.attributes = static_cast<uint32_t>(attributes);
    if (dataText != "-") {
      if (dataText.size() % 2) return fail("data has an odd number of hex digits");
      variable.data.reserve(dataText.size() / 2);
      for (size_t i = 0; i < dataText.size(); i += 2) {
        int high = HexDigit(dataText[i]), low = HexDigit(dataText[i + 1]);
        if (high < 0 || low < 0) return fail("data is not hex");
        variable.data.push_back(static_cast<uint8_t>(high * 16 + low));
      }
    }
    if (variables->count(key)) return fail("variable " + key.name + " appears twice");
    (*variables)[key] = std::move(variable);
  }
  return true;
}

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

// Options that describe the hardware take effect at a power cycle; the rest
// (faults, timing, tables) at every open.
bool HardwareOption(const std::string& key) {
  static const char* const prefixes[] = {"cpu.", "fan.", "power.", "sensors.", "clock."};
  for (const char* prefix : prefixes)
    if (key.compare(0, strlen(prefix), prefix) == 0) return true;
  return false;
}

std::string HardwareOptionsText(const BoardOptions& options) {
  std::string text;
  for (const auto& entry : options.All())
    if (HardwareOption(entry.first)) text += entry.first + " = " + entry.second + "\n";
  return text;
}

std::recursive_mutex& OpenLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex();
  return *lock;
}

}  // namespace

#if defined(_WIN32)
// Under Windows the product's Sleep and GetTickCount are the system's, so
// the board's time cannot advance on them: it follows the real clock
// instead, from one anchor in the machine for every process, so that the
// energy counter, the sensors and the watchdog move as on a board.
static void FollowRealClock(Board& board, MachineHeader& header) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const uint64_t wallUs = ((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) / 10;
  const uint64_t anchor = header.wallAnchorUs;
  header.wallAnchorUs = wallUs;
  if (anchor != 0 && wallUs > anchor) board.AdvanceUs(wallUs - anchor);
}
#endif

struct StateAccess {
  static void SetDirectory(Board& board, const std::string& directory) {
    board.impl_->persistent.stateDirectory = directory;
  }
  static MachineBacking& BackingOf(Board& board) { return *static_cast<MachineBacking*>(board.mutex_.machine_); }
  // Back to private memory (nothing shared), e.g. before building the
  // default board that a new state directory is made from.
  static void MakePrivate(Board& board) {
    std::lock_guard<BoardLock> hold(board.mutex_);
    MachineBacking& backing = BackingOf(board);
    if (backing.machine.Shared()) {
      backing.machine.Leave();
      backing.machine.Close();
    }
    board.impl_->persistent.stateDirectory.clear();
    if (!backing.machine.Private()) backing.machine.OpenPrivate();
    board.AttachMachine();
  }
  // Maps flash.bin and machine.bin of `directory` in place of the board's
  // memory. Called with the board's lock held; the machine's lock is taken
  // so that the outermost unlock releases it.
  static bool MapMachine(Board& board, const fs::path& directory, bool* fresh, std::string* error) {
    std::lock_guard<BoardLock> hold(board.mutex_);
    MachineBacking& backing = BackingOf(board);
    HostMemory flash;
    if (!MapFlashFile((directory / FlashFile).string(), static_cast<size_t>(Board::FlashSize), &flash, error))
      return false;
    if (backing.machine.Shared()) backing.machine.Leave();
    if (!backing.machine.OpenFile((directory / MachineFile).string(), fresh, error)) {
      flash.Release();
      return false;
    }
    // OpenFile returns with the machine's lock held: the outermost unlock of
    // the board's lock releases it.
    backing.machine.TakeRecovered();
    // The old regions still point at the old flash memory: the rebuild that
    // follows drops them before that memory goes.
    backing.retired.push_back(backing.flash);
    backing.flash = flash;
    backing.flashShared = true;
    return true;
  }
  static void Rebuild(Board& board, const BoardOptions& options, bool keepHardware) {
    std::lock_guard<BoardLock> hold(board.mutex_);
    MachineBacking& backing = BackingOf(board);
    if (!keepHardware) backing.machine.ResetHardware();
    board.Rebuild(options, keepHardware);
    for (HostMemory& memory : backing.retired) memory.Release();
    backing.retired.clear();
    if (!keepHardware) {
      const std::string text = HardwareOptionsText(options).substr(0, MachineOptionsBytes);
      memcpy(backing.machine.OptionsText(), text.data(), text.size());
      backing.machine.Header().optionsBytes = static_cast<uint32_t>(text.size());
      ++backing.machine.Header().powerCycles;
    }
  }
  static void KeepFlash(Board& board, bool keep) { BackingOf(board).keepFlash = keep; }
  static void VariablesTaken(Board& board) {
    board.impl_->persistent.variablesGeneration = BackingOf(board).machine.Header().variablesGeneration;
  }
  static void Entered(Board& board) {
    MachineBacking& backing = BackingOf(board);
    PersistentModel& persistent = board.impl_->persistent;
    if (!backing.machine.Shared() || backing.building) return;
#if defined(_WIN32)
    FollowRealClock(board, backing.machine.Header());
#endif
    const uint64_t generation = backing.machine.Header().variablesGeneration;
    if (generation == persistent.variablesGeneration || persistent.stateDirectory.empty()) return;
    persistent.variablesGeneration = generation;
    std::string text, error;
    std::map<VariableKey, Variable> variables;
    const fs::path path = fs::path(persistent.stateDirectory) / VariablesFile;
    if (!ReadWhole(path, &text) || !ParseVariables(text, &variables, &error)) {
      fprintf(stderr, "boardsim: cannot take in %s changed by another process: %s\n", path.string().c_str(),
              error.c_str());
      return;
    }
    persistent.variables = std::move(variables);
  }
  // The whole image changed under the devices (flash.bin was loaded).
  static void FlashReplaced(Board& board) {
    PersistentModel& persistent = board.impl_->persistent;
    if (persistent.flashListener) persistent.flashListener(0, Board::FlashSize);
  }
};

// --- GUIDs -----------------------------------------------------------------------

bool GuidFromText(const std::string& text, uint8_t bytes[16]) {
  if (text.size() != 36) return false;
  uint8_t raw[16];
  size_t n = 0;
  for (size_t i = 0; i < 36; ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return false;
      continue;
    }
    int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0 || i + 1 == 8 || i + 1 == 13 || i + 1 == 18 || i + 1 == 23) return false;
    raw[n++] = static_cast<uint8_t>(high * 16 + low);
    ++i;
  }
  if (n != 16) return false;
  // The first three fields are stored little-endian.
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) bytes[i] = raw[order[i]];
  return true;
}

std::string GuidToText(const uint8_t bytes[16]) {
  char text[40];
  snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
           bytes[3], bytes[2], bytes[1], bytes[0], bytes[5], bytes[4], bytes[7], bytes[6], bytes[8],
           bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

// --- saving ----------------------------------------------------------------------

bool Board::SaveVariables() {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  MachineHeader& header = impl_->backing->machine.Header();
  PersistentModel& persistent = impl_->persistent;
  if (persistent.stateDirectory.empty()) {
    persistent.variablesGeneration = ++header.variablesGeneration;
    return true;
  }
  fs::path directory(persistent.stateDirectory);
  fs::path temporary = directory / (std::string(VariablesFile) + ".tmp");
  std::string why;
  std::error_code failure;
  if (!WriteWhole(temporary, VariablesText(persistent.variables), &why)) {
    persistent.saveFailure = "cannot write " + temporary.string() + ": " + why;
  } else {
    fs::rename(temporary, directory / VariablesFile, failure);
    if (!failure) {
      // Other processes on the machine take the store in at their next access.
      persistent.variablesGeneration = ++header.variablesGeneration;
      return true;
    }
    fs::remove(temporary, failure);
    persistent.saveFailure = "cannot replace " + (directory / VariablesFile).string() + ": " + failure.message();
  }
  fprintf(stderr, "boardsim: %s\n", persistent.saveFailure.c_str());
  // Like a firmware whose store is full: the write did not happen. The
  // store goes back to what variables.txt holds.
  std::string text, ignored;
  std::map<VariableKey, Variable> saved;
  if (ReadWhole(directory / VariablesFile, &text) && ParseVariables(text, &saved, &ignored))
    persistent.variables = std::move(saved);
  return false;
}

std::string Board::TakeSaveFailure() {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  std::string failure;
  failure.swap(impl_->persistent.saveFailure);
  return failure;
}

void Board::SaveFlash(uint64_t offset, uint64_t length) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  // The image is flash.bin's shared mapping: the bytes are in the file already.
  if (offset >= FlashSize) return;
  if (length > FlashSize - offset) length = FlashSize - offset;
  if (length == 0) return;
  if (impl_->persistent.flashListener) impl_->persistent.flashListener(offset, length);
}

void Board::SetFlashListener(std::function<void(uint64_t offset, uint64_t length)> listener) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->persistent.flashListener = std::move(listener);
}

// Called at the outermost lock of a process on a shared machine: the
// variable store another process changed is read again.
void MachineEntered(Board& board) { StateAccess::Entered(board); }

std::vector<std::string> Board::HardwareOptionDifferences() const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  Machine& machine = impl_->backing->machine;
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
    StateAccess::MakePrivate(board);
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
    StateAccess::MakePrivate(board);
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
  if (!StateAccess::MapMachine(board, directory, &fresh, error)) {
    StateAccess::MakePrivate(board);
    board.Build(BoardOptions());
    return false;
  }
  // The machine's lock is held from here to the end of the open: the store
  // is read again under it, so that a write another process made since the
  // check above is not lost to this process's next save.
  variables.clear();
  if (!ReadWhole(directory / VariablesFile, &text) || !ParseVariables(text, &variables, error)) {
    *error = named(VariablesFile) + ": changed while opening and now unreadable";
    StateAccess::MakePrivate(board);
    board.Build(BoardOptions());
    return false;
  }
  StateAccess::SetDirectory(board, directoryName);
  StateAccess::Rebuild(board, options, !fresh);
  for (auto& entry : variables) board.Variables()[entry.first] = std::move(entry.second);
  StateAccess::VariablesTaken(board);
  StateAccess::FlashReplaced(board);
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
  // An installer or handler reaching Current() while the board is being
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
  StateAccess::MakePrivate(board);
  board.Build(options);
  MarkOpened();
}

std::vector<std::string> Board::PowerCycle() {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  BoardOptions options = Options();
  const std::string directory = impl_->persistent.stateDirectory;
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
  std::map<VariableKey, Variable> variables = impl_->persistent.variables;
  StateAccess::KeepFlash(*this, true);
  StateAccess::Rebuild(*this, options, false);
  StateAccess::KeepFlash(*this, false);
  for (auto& entry : variables) impl_->persistent.variables[entry.first] = std::move(entry.second);
  StateAccess::VariablesTaken(*this);
  return PowerOn(*this).lines;
}

std::vector<std::string> PowerCycle() { return Current().PowerCycle(); }

}  // namespace boardsim
