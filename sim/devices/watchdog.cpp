// The watchdog of the Super I/O chip (see watchdog_board.h): follows the
// chip's registers, counts down on the board clock and keeps its record in
// the state directory.
#include <inttypes.h>
#include <stdio.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/board.h"
#include "sim/devices/super_io_board.h"
#include "sim/devices/watchdog_board.h"

namespace boardsim {
namespace watchdog {
namespace {

constexpr uint8_t TimerDevice = 0x08;
constexpr uint8_t ActivateRegister = 0x30;
constexpr uint8_t ActiveBit = 0x10;
constexpr uint8_t CountRegister = 0xF9;
constexpr uint8_t ModeDevice = 0x0D;
constexpr uint8_t ModeRegister = 0xF0;
constexpr uint8_t ResetBit = 0x08;
constexpr uint8_t MinutesBit = 0x10;
constexpr const char* RecordFile = "watchdog.txt";

struct TimerState {
  bool loaded = false;  // the state directory's record was taken in
  bool running = false;
  uint64_t generation = 0;  // ticks of an earlier start do nothing
  uint64_t nextTickUs = 0;
  bool resetRecorded = false;
  int64_t resetWallMs = 0;
  uint64_t resets = 0;
};

int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TimerState& Timer(Board& board) { return board.Device<TimerState>("watchdog"); }

uint8_t Register(Board& board, uint8_t device, uint8_t index) {
  return superio::ConfigRegister(board, device, index);
}

uint64_t UnitUs(Board& board) {
  return (Register(board, ModeDevice, ModeRegister) & MinutesBit) ? 60000000ull : 1000000ull;
}

bool Active(Board& board) { return (Register(board, TimerDevice, ActivateRegister) & ActiveBit) != 0; }

uint64_t RemainingUs(Board& board, const TimerState& timer) {
  if (!timer.running) return 0;
  const uint8_t count = Register(board, TimerDevice, CountRegister);
  if (count == 0) return 0;
  const uint64_t now = board.NowUs();
  const uint64_t toTick = timer.nextTickUs > now ? timer.nextTickUs - now : 0;
  return toTick + (count - 1) * UnitUs(board);
}

void Save(Board& board) {
  if (board.StateDirectory().empty()) return;
  TimerState& timer = Timer(board);
  const std::string path = board.StateDirectory() + "/" + RecordFile;
  const std::string temporary = path + ".new";
  FILE* file = fopen(temporary.c_str(), "w");
  if (!file) {
    fprintf(stderr, "boardsim: cannot write %s\n", temporary.c_str());
    return;
  }
  const uint8_t mode = Register(board, ModeDevice, ModeRegister);
  fprintf(file,
          "# The Super I/O watchdog between two runs (written by the board).\n"
          "running = %d\nremaining_us = %" PRIu64 "\nsaved_wall_ms = %" PRId64
          "\nresets_board = %d\nminutes = %d\nreset_recorded = %d\nreset_wall_ms = %" PRId64
          "\nresets = %" PRIu64 "\n",
          timer.running ? 1 : 0, RemainingUs(board, timer), WallMs(), (mode & ResetBit) ? 1 : 0,
          (mode & MinutesBit) ? 1 : 0, timer.resetRecorded ? 1 : 0, timer.resetWallMs, timer.resets);
  const bool written = fclose(file) == 0;
  if (!written || rename(temporary.c_str(), path.c_str()) != 0)
    fprintf(stderr, "boardsim: cannot write %s\n", path.c_str());
}

void Expire(Board& board, int64_t wallMs) {
  TimerState& timer = Timer(board);
  timer.running = false;
  ++timer.generation;
  if (Register(board, ModeDevice, ModeRegister) & ResetBit) {
    timer.resetRecorded = true;
    timer.resetWallMs = wallMs;
    ++timer.resets;
  }
}

// One count off at every unit of board time; the last one expires.
void ScheduleTick(Board& board, uint64_t atUs) {
  TimerState& timer = Timer(board);
  timer.nextTickUs = atUs;
  const uint64_t generation = timer.generation;
  Board* boardPointer = &board;
  board.At(atUs, [boardPointer, generation] {
    Board& at = *boardPointer;
    TimerState& current = Timer(at);
    if (!current.running || current.generation != generation) return;
    const uint8_t count = Register(at, TimerDevice, CountRegister);
    const uint8_t left = count > 0 ? static_cast<uint8_t>(count - 1) : 0;
    superio::SetConfigRegister(at, TimerDevice, CountRegister, left);
    if (left == 0) {
      Expire(at, WallMs());
      Save(at);
      return;
    }
    ScheduleTick(at, current.nextTickUs + UnitUs(at));
  });
}

void Start(Board& board, uint64_t firstTickUs) {
  TimerState& timer = Timer(board);
  timer.running = true;
  ++timer.generation;
  ScheduleTick(board, board.NowUs() + firstTickUs);
}

void Stop(Board& board) {
  TimerState& timer = Timer(board);
  timer.running = false;
  ++timer.generation;
}

int64_t Field(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos || line.find_first_not_of(' ', key.size()) != equals) continue;
    return std::strtoll(line.c_str() + equals + 1, nullptr, 10);
  }
  return 0;
}

// Takes in the record of the run before: the time since then has passed for
// the timer too.
void EnsureLoaded(Board& board) {
  TimerState& timer = Timer(board);
  if (timer.loaded || board.StateDirectory().empty()) return;
  timer.loaded = true;
  std::ifstream file(board.StateDirectory() + "/" + RecordFile);
  if (!file) return;
  std::stringstream contents;
  contents << file.rdbuf();
  const std::string text = contents.str();
  timer.resetRecorded = Field(text, "reset_recorded") != 0;
  timer.resetWallMs = Field(text, "reset_wall_ms");
  timer.resets = static_cast<uint64_t>(Field(text, "resets"));
  if (Field(text, "running") == 0) return;

  const int64_t savedMs = Field(text, "saved_wall_ms");
  const uint64_t remainingUs = static_cast<uint64_t>(Field(text, "remaining_us"));
  const int64_t nowMs = WallMs();
  const uint64_t elapsedUs = nowMs > savedMs ? static_cast<uint64_t>(nowMs - savedMs) * 1000 : 0;
  uint8_t mode = Register(board, ModeDevice, ModeRegister);
  mode = static_cast<uint8_t>(mode & ~(ResetBit | MinutesBit));
  if (Field(text, "resets_board")) mode |= ResetBit;
  if (Field(text, "minutes")) mode |= MinutesBit;
  if (elapsedUs >= remainingUs) {
    // It ran out between the runs and reset the board then; the chip has
    // come up with its power-on registers since.
    if (mode & ResetBit) {
      timer.resetRecorded = true;
      timer.resetWallMs = savedMs + static_cast<int64_t>(remainingUs / 1000);
      ++timer.resets;
    }
    Save(board);
    return;
  }
  // Still counting: the chip kept its registers.
  const uint64_t leftUs = remainingUs - elapsedUs;
  superio::SetConfigRegister(board, ModeDevice, ModeRegister, mode);
  const uint64_t unitUs = UnitUs(board);
  const uint64_t counts = (leftUs + unitUs - 1) / unitUs;
  superio::SetConfigRegister(board, TimerDevice, CountRegister, static_cast<uint8_t>(counts > 255 ? 255 : counts));
  superio::SetConfigRegister(board, TimerDevice, ActivateRegister,
                             static_cast<uint8_t>(Register(board, TimerDevice, ActivateRegister) | ActiveBit));
  const uint64_t firstTick = leftUs - (counts - 1) * unitUs;
  Start(board, firstTick);
}

// A write to one of the watchdog's registers (after the chip stored it).
void AfterWrite(Board& board, uint8_t device, uint8_t index) {
  const bool timerRegister = device == TimerDevice && (index == ActivateRegister || index == CountRegister);
  const bool modeRegister = device == ModeDevice && index == ModeRegister;
  if (!timerRegister && !modeRegister) return;
  TimerState& timer = Timer(board);
  const bool wasRunning = timer.running;
  const bool active = Active(board);
  const uint8_t count = Register(board, TimerDevice, CountRegister);
  const bool countLoaded = device == TimerDevice && index == CountRegister;
  if (!active || count == 0) {
    if (timer.running) Stop(board);
  } else if (countLoaded || !timer.running) {
    Start(board, UnitUs(board));  // a new count starts a whole unit
  }
  // The record changes when the timer starts, stops or takes a new count,
  // or when its mode bits change while it runs; other writes leave it.
  if (timer.running != wasRunning || (timer.running && (countLoaded || modeRegister))) Save(board);
}

void Install(Board& board, const BoardOptions&) {
  Board* at = &board;
  superio::OnConfigSession(board, [at] { EnsureLoaded(*at); });
  superio::OnConfigWrite(board, TimerDevice, [at](uint8_t index, uint8_t) { AfterWrite(*at, TimerDevice, index); });
  superio::OnConfigWrite(board, ModeDevice, [at](uint8_t index, uint8_t) { AfterWrite(*at, ModeDevice, index); });
}

// After the chip.
DeviceRegistration registration("super-io-watchdog", 210, Install);

}  // namespace

Status Current(Board& board) {
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  EnsureLoaded(board);
  const TimerState& timer = Timer(board);
  Status status;
  status.running = timer.running;
  const uint8_t mode = Register(board, ModeDevice, ModeRegister);
  status.resetsBoard = (mode & ResetBit) != 0;
  status.unitSeconds = (mode & MinutesBit) ? 60 : 1;
  status.remainingUs = RemainingUs(board, timer);
  status.resetRecorded = timer.resetRecorded;
  status.resetWallMs = timer.resetWallMs;
  status.resets = timer.resets;
  return status;
}

bool TakeResetAtPowerOn(Board& board, Status* before) {
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  const Status status = Current(board);
  if (before) *before = status;
  TimerState& timer = Timer(board);
  Stop(board);
  superio::SetConfigRegister(board, TimerDevice, ActivateRegister,
                             static_cast<uint8_t>(Register(board, TimerDevice, ActivateRegister) & ~ActiveBit));
  superio::SetConfigRegister(board, TimerDevice, CountRegister, 0);
  superio::SetConfigRegister(board, ModeDevice, ModeRegister,
                             static_cast<uint8_t>(Register(board, ModeDevice, ModeRegister) & ~(ResetBit | MinutesBit)));
  timer.resetRecorded = false;
  Save(board);
  return status.resetRecorded;
}

}  // namespace watchdog
}  // namespace boardsim
