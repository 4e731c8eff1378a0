// The watchdog of the Super I/O chip (see watchdog_board.h): follows the
// chip's registers and counts down on the board clock with the machine's
// timers, so that whichever process on the machine lets the time pass
// sees it run out. Its state is the machine's; the record of a reset by it
// is kept on standby power for the next power-on.
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "sim/device.h"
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
constexpr const char* TickTimer = "watchdog.tick";
// The record an older board kept between runs; taken in once.
constexpr const char* OldRecordFile = "watchdog.txt";
constexpr size_t OldRecordLimit = 64 * 1024;

// The timer, in the machine (docs/board-state.md gives the layout).
struct TimerState {
  static constexpr uint32_t LayoutVersion = 1;
  uint32_t running = 0;
  uint32_t reserved = 0;
  MachineU64 nextTickUs = 0;
  // Real and board time when the count last took in the real time that
  // passed while no process let board time pass (at each open).
  MachineI64 anchorWallMs = 0;
  MachineU64 anchorBoardUs = 0;
};
static_assert(sizeof(TimerState) == 32, "fixed layout");

// What the chip keeps on standby power.
struct ResetRecord {
  static constexpr uint32_t LayoutVersion = 1;
  uint32_t recorded = 0;  // a reset the next power-on has not seen yet
  uint32_t reserved = 0;
  MachineI64 wallMs = 0;  // when the last one happened
  MachineU64 resets = 0;
};

int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TimerState& Timer(DeviceContext& board) { return board.Hardware<TimerState>("watchdog"); }
ResetRecord& Record(DeviceContext& board) { return board.Standby<ResetRecord>("watchdog-reset-record"); }

uint8_t Register(DeviceContext& board, uint8_t device, uint8_t index) {
  return superio::ConfigRegister(board, device, index);
}

uint64_t UnitUs(DeviceContext& board) {
  return (Register(board, ModeDevice, ModeRegister) & MinutesBit) ? 60000000ull : 1000000ull;
}

bool Active(DeviceContext& board) { return (Register(board, TimerDevice, ActivateRegister) & ActiveBit) != 0; }

uint64_t RemainingUs(DeviceContext& board, const TimerState& timer) {
  if (!timer.running) return 0;
  const uint8_t count = Register(board, TimerDevice, CountRegister);
  if (count == 0) return 0;
  const uint64_t now = board.NowUs();
  const uint64_t toTick = timer.nextTickUs > now ? timer.nextTickUs - now : 0;
  return toTick + (count - 1) * UnitUs(board);
}

void Anchor(DeviceContext& board, TimerState& timer) {
  timer.anchorWallMs = WallMs();
  timer.anchorBoardUs = board.NowUs();
}

void Expire(DeviceContext& board, int64_t wallMs) {
  TimerState& timer = Timer(board);
  timer.running = 0;
  board.CancelTimers(TickTimer);
  if (Register(board, ModeDevice, ModeRegister) & ResetBit) {
    ResetRecord& record = Record(board);
    record.recorded = 1;
    record.wallMs = wallMs;
    ++record.resets;
  }
}

void ScheduleTick(DeviceContext& board, uint64_t atUs) {
  Timer(board).nextTickUs = atUs;
  board.At(atUs, TickTimer, 0);
}

// One count off at every unit of board time; the last one expires.
void Tick(DeviceContext& board) {
  TimerState& timer = Timer(board);
  if (!timer.running) return;
  const uint8_t count = Register(board, TimerDevice, CountRegister);
  const uint8_t left = count > 0 ? static_cast<uint8_t>(count - 1) : 0;
  superio::SetConfigRegister(board, TimerDevice, CountRegister, left);
  if (left == 0) {
    Expire(board, WallMs());
    return;
  }
  ScheduleTick(board, timer.nextTickUs + UnitUs(board));
}

void Start(DeviceContext& board, uint64_t firstTickUs) {
  TimerState& timer = Timer(board);
  timer.running = 1;
  board.CancelTimers(TickTimer);
  Anchor(board, timer);
  ScheduleTick(board, board.NowUs() + firstTickUs);
}

void Stop(DeviceContext& board) {
  Timer(board).running = 0;
  board.CancelTimers(TickTimer);
}

// The timer runs on with `leftUs` to go, in the chip's current unit.
void Resume(DeviceContext& board, uint64_t leftUs) {
  const uint64_t unitUs = UnitUs(board);
  const uint64_t counts = (leftUs + unitUs - 1) / unitUs;
  superio::SetConfigRegister(board, TimerDevice, CountRegister, static_cast<uint8_t>(counts > 255 ? 255 : counts));
  superio::SetConfigRegister(board, TimerDevice, ActivateRegister,
                             static_cast<uint8_t>(Register(board, TimerDevice, ActivateRegister) | ActiveBit));
  Start(board, leftUs - (counts - 1) * unitUs);
}

// Real hardware counts while no tool runs; the board clock stands still
// then. At each open a running timer takes off the real time since its
// anchor that board time has not covered. (Under Windows board time follows
// the real clock for every process, so there is nothing to take in.)
void CatchUp(DeviceContext& board) {
  TimerState& timer = Timer(board);
#if !defined(_WIN32)
  if (timer.running) {
    const int64_t wallMs = WallMs();
    const uint64_t wallUs =
        wallMs > timer.anchorWallMs ? static_cast<uint64_t>(wallMs - timer.anchorWallMs) * 1000 : 0;
    const uint64_t boardUs = board.NowUs() - timer.anchorBoardUs;
    if (wallUs > boardUs) {
      const uint64_t extraUs = wallUs - boardUs;
      const uint64_t remainingUs = RemainingUs(board, timer);
      if (extraUs >= remainingUs) {
        // It ran out in between and reset the board then.
        superio::SetConfigRegister(board, TimerDevice, CountRegister, 0);
        Expire(board, wallMs - static_cast<int64_t>((extraUs - remainingUs) / 1000));
      } else {
        Resume(board, remainingUs - extraUs);
      }
    }
  }
#endif
  Anchor(board, timer);
}

int64_t Field(const std::string& text, const std::string& key) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.compare(0, key.size(), key) != 0) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos || line.find_first_not_of(' ', key.size()) != equals) continue;
    return std::strtoll(line.c_str() + equals + 1, nullptr, 10);
  }
  return 0;
}

// An older board's watchdog.txt, taken in when the machine is powered on
// afresh from such a directory (the upgrade), then removed: the machine
// holds the watchdog from then on.
void TakeOldRecord(DeviceContext& board) {
  if (board.StateDirectory().empty()) return;
  const std::string path = board.StateDirectory() + "/" + OldRecordFile;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return;
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() <= OldRecordLimit) text.append(buffer, got);
  fclose(file);
  if (text.size() > OldRecordLimit) {
    fprintf(stderr, "boardsim: %s is longer than %u bytes: not a watchdog record, ignored\n", path.c_str(),
            static_cast<unsigned>(OldRecordLimit));
    return;
  }
  ResetRecord& record = Record(board);
  record.recorded = Field(text, "reset_recorded") != 0;
  record.wallMs = Field(text, "reset_wall_ms");
  const int64_t resets = Field(text, "resets");
  record.resets = resets > 0 ? static_cast<uint64_t>(resets) : 0;
  if (Field(text, "running") != 0) {
    const int64_t savedMs = Field(text, "saved_wall_ms");
    const int64_t remaining = Field(text, "remaining_us");
    const uint64_t remainingUs = remaining > 0 ? static_cast<uint64_t>(remaining) : 0;
    const int64_t nowMs = WallMs();
    const uint64_t elapsedUs = nowMs > savedMs ? static_cast<uint64_t>(nowMs - savedMs) * 1000 : 0;
    uint8_t mode = static_cast<uint8_t>(Register(board, ModeDevice, ModeRegister) & ~(ResetBit | MinutesBit));
    if (Field(text, "resets_board")) mode |= ResetBit;
    if (Field(text, "minutes")) mode |= MinutesBit;
    if (elapsedUs >= remainingUs) {
      // It ran out in between and reset the board then; the chip has come
      // up with its power-on registers since.
      if (mode & ResetBit) {
        record.recorded = 1;
        record.wallMs = savedMs + static_cast<int64_t>(remainingUs / 1000);
        ++record.resets;
      }
    } else {
      superio::SetConfigRegister(board, ModeDevice, ModeRegister, mode);
      Resume(board, remainingUs - elapsedUs);
    }
  }
  if (remove(path.c_str()) != 0) fprintf(stderr, "boardsim: cannot remove %s (taken into the machine)\n", path.c_str());
}

// A write to one of the watchdog's registers (after the chip stored it).
void AfterWrite(DeviceContext& board, uint8_t device, uint8_t index) {
  const bool timerRegister = device == TimerDevice && (index == ActivateRegister || index == CountRegister);
  const bool modeRegister = device == ModeDevice && index == ModeRegister;
  if (!timerRegister && !modeRegister) return;
  TimerState& timer = Timer(board);
  const bool active = Active(board);
  const uint8_t count = Register(board, TimerDevice, CountRegister);
  const bool countLoaded = device == TimerDevice && index == CountRegister;
  if (!active || count == 0) {
    if (timer.running) Stop(board);
  } else if (countLoaded || !timer.running) {
    Start(board, UnitUs(board));  // a new count starts a whole unit
  }
}

void Wire(DeviceContext& board, const BoardOptions&) {
  DeviceContext* at = &board;
  Timer(board);
  Record(board);
  board.SetTimerHandler(TickTimer, [at](uint64_t) { Tick(*at); });
  // Once the board is open (at a power-on the timer is not running: this
  // only anchors it).
  board.AfterOpen([at] { CatchUp(*at); });
  superio::OnConfigWrite(board, TimerDevice, [at](uint8_t index, uint8_t) { AfterWrite(*at, TimerDevice, index); });
  superio::OnConfigWrite(board, ModeDevice, [at](uint8_t index, uint8_t) { AfterWrite(*at, ModeDevice, index); });
}

// A power-on takes in an older board's record, once every device is up.
void Reset(DeviceContext& board, const BoardOptions&) {
  DeviceContext* at = &board;
  board.AfterOpen([at] { TakeOldRecord(*at); });
}

// After the chip.
DeviceRegistration registration{"super-io-watchdog", {"super-io"}, Wire, Reset};

}  // namespace

Status Current(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  const TimerState& timer = Timer(board);
  const ResetRecord& record = Record(board);
  Status status;
  status.running = timer.running != 0;
  const uint8_t mode = Register(board, ModeDevice, ModeRegister);
  status.resetsBoard = (mode & ResetBit) != 0;
  status.unitSeconds = (mode & MinutesBit) ? 60 : 1;
  status.remainingUs = RemainingUs(board, timer);
  status.resetRecorded = record.recorded != 0;
  status.resetWallMs = record.wallMs;
  status.resets = record.resets;
  return status;
}

bool TakeResetAtPowerOn(DeviceContext& board, Status* before) {
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  const Status status = Current(board);
  if (before) *before = status;
  Stop(board);
  superio::SetConfigRegister(board, TimerDevice, ActivateRegister,
                             static_cast<uint8_t>(Register(board, TimerDevice, ActivateRegister) & ~ActiveBit));
  superio::SetConfigRegister(board, TimerDevice, CountRegister, 0);
  superio::SetConfigRegister(board, ModeDevice, ModeRegister,
                             static_cast<uint8_t>(Register(board, ModeDevice, ModeRegister) & ~(ResetBit | MinutesBit)));
  Record(board).recorded = 0;
  return status.resetRecorded;
}

void LetRealTimePass(DeviceContext& board, uint64_t milliseconds) {
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  Timer(board).anchorWallMs -= static_cast<int64_t>(milliseconds);
}

}  // namespace watchdog
}  // namespace boardsim
