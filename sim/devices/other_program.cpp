// Another monitoring program on the board's operating system, as users run
// one beside the board's utility: every "other_program.period_ms" of board
// time (0, the default: never) it reads the hardware monitor through a
// Super I/O configuration session and a banked index/data pair, holding
// both open for "other_program.hold_us" (default 500) of board time, then
// reads a register of the voltage regulator over the SMBus (its period up
// to a millisecond late, as a program's timer is). It takes the
// hardware tools' named mutex of each bus first and the ACPI global lock
// for the Super I/O (letting go of the mutex and skipping that reading
// when the lock is owned, so that it never waits on the firmware while
// holding the bus), and the SMBus controller's semaphore. With
// "other_program.ignores_mutexes" = true it is a careless tool: no mutex,
// no lock, no semaphore; the chips then count its interleavings with
// everyone else (shared_use.h).
#include <stdint.h>

#include <string>

#include "sim/device.h"
#include "sim/devices/acpi_board.h"
#include "sim/devices/acpi_layout.h"
#include "sim/devices/shared_use.h"
#include "sim/devices/smbus_board.h"
#include "sim/devices/smbus_layout.h"
#include "sim/devices/super_io_layout.h"

namespace boardsim {
namespace program {
namespace {

constexpr const char* DeviceName = "other-program";
constexpr const char* IsaBusMutex = "Global\\Access_ISABUS.HTP.Method";
constexpr const char* SmbusMutex = "Global\\Access_SMBUS.HTP.Method";
constexpr const char* StepTimer = "other-program.step";
constexpr uint64_t RetryUs = 200;
constexpr uint8_t ProgramDevice = 0x09;
constexpr uint8_t VendorIdRegister = 0x4F;
constexpr uint8_t LoadLineRegister = 0x0D;

enum Step : uint32_t { SuperIoStart, SuperIoFinish, SmbusStart, SmbusFinish };

struct ProgramState {
  uint32_t periodUs = 0;
  uint32_t holdUs = 500;
  bool ignoresMutexes = false;
  bool ownsLock = false;
  MachineU64 generation = 0;
  MachineU64 turns = 0;
  MachineU64 waits = 0;
};

ProgramState& State(DeviceContext& board) { return board.Hardware<ProgramState>(DeviceName); }

void Schedule(DeviceContext& board, ProgramState& state, Step step, uint64_t delayUs) {
  board.At(board.NowUs() + delayUs, StepTimer, state.generation << 8 | step);
}

// A program's timer is not exact: up to a millisecond late, varying from
// turn to turn, so that its turns do not lock step with the firmware's
// (and with a library's millisecond polls) for ever.
uint64_t NextPeriodUs(const ProgramState& state) {
  return state.periodUs + (static_cast<uint64_t>(state.turns) * 7919u) % 1000u;
}

bool TakeMutex(DeviceContext& board, const char* name) {
  const DeviceContext::MutexTake taken = board.TakeMutexForBoard(name);
  return taken == DeviceContext::MutexTake::Taken || taken == DeviceContext::MutexTake::Abandoned;
}

void Out(DeviceContext& board, uint16_t port, uint8_t value) { board.PortWrite(port, value, 1); }
uint8_t In(DeviceContext& board, uint16_t port) { return static_cast<uint8_t>(board.PortRead(port, 1)); }

void Run(DeviceContext& board, Step step) {
  ProgramState& state = State(board);
  if (state.periodUs == 0) return;
  const bool careful = !state.ignoresMutexes;
  ActingAsProgram acting;
  switch (step) {
    case SuperIoStart: {
      if (careful && !TakeMutex(board, IsaBusMutex)) {
        ++state.waits;
        Schedule(board, state, SuperIoStart, RetryUs);
        return;
      }
      if (careful && !acpi::TryTakeGlobalLockWord(board)) {
        // Owned: this reading is skipped, the SMBus's goes ahead.
        board.ReleaseMutexForBoard(IsaBusMutex);
        ++state.waits;
        Schedule(board, state, SmbusStart, 0);
        return;
      }
      state.ownsLock = careful;
      Out(board, superio::IndexPort, superio::EnterKey);
      Out(board, superio::IndexPort, superio::EnterKey);
      Out(board, superio::IndexPort, superio::DeviceSelect);
      Out(board, superio::DataPort, ProgramDevice);
      Out(board, superio::MonitorIndexPort, superio::BankSelect);
      const uint8_t bank = In(board, superio::MonitorDataPort);
      Out(board, superio::MonitorIndexPort, superio::BankSelect);
      Out(board, superio::MonitorDataPort, static_cast<uint8_t>(bank & 0xF0));
      Out(board, superio::MonitorIndexPort, VendorIdRegister);
      Schedule(board, state, SuperIoFinish, state.holdUs);
      return;
    }
    case SuperIoFinish:
      In(board, superio::MonitorDataPort);
      Out(board, superio::IndexPort, superio::Activate);
      In(board, superio::DataPort);
      Out(board, superio::IndexPort, superio::ExitKey);
      if (state.ownsLock) acpi::ReleaseGlobalLockWord(board);
      state.ownsLock = false;
      if (careful) board.ReleaseMutexForBoard(IsaBusMutex);
      Schedule(board, state, SmbusStart, 0);
      return;
    case SmbusStart: {
      const uint16_t base = smbus::IoBase(board);
      if (base == 0) {
        ++state.turns;
        Schedule(board, state, SuperIoStart, NextPeriodUs(state));
        return;
      }
      if (careful && !TakeMutex(board, SmbusMutex)) {
        ++state.waits;
        Schedule(board, state, SmbusStart, RetryUs);
        return;
      }
      // The status read claims the semaphore when it reads clear.
      if (careful && (In(board, base + smbus::HostStatus) & smbus::StatusInUse) != 0) {
        board.ReleaseMutexForBoard(SmbusMutex);
        ++state.waits;
        Schedule(board, state, SmbusStart, RetryUs);
        return;
      }
      Out(board, base + smbus::HostStatus, smbus::StatusWriteToClear);
      Out(board, base + smbus::HostCommand, LoadLineRegister);
      Out(board, base + smbus::TransmitAddress, static_cast<uint8_t>(smbus::RegulatorAddress << 1 | 1));
      Out(board, base + smbus::HostControl, smbus::ProtocolByteData | smbus::ControlStart);
      Schedule(board, state, SmbusFinish, state.holdUs > smbus::ReadByteUs ? state.holdUs : smbus::ReadByteUs);
      return;
    }
    case SmbusFinish: {
      const uint16_t base = smbus::IoBase(board);
      In(board, base + smbus::HostStatus);
      In(board, base + smbus::HostData0);
      Out(board, base + smbus::HostStatus, smbus::StatusWriteToClear);
      if (careful) {
        Out(board, base + smbus::HostStatus, smbus::StatusInUse);
        board.ReleaseMutexForBoard(SmbusMutex);
      }
      ++state.turns;
      Schedule(board, state, SuperIoStart, NextPeriodUs(state));
      return;
    }
  }
}

void Wire(DeviceContext& board, const BoardOptions& options) {
  DeviceContext* owner = &board;
  State(board);
  board.SetTimerHandler(StepTimer, [owner](uint64_t argument) {
    if ((argument >> 8) == State(*owner).generation) Run(*owner, static_cast<Step>(argument & 0xFF));
  });
  const uint32_t periodUs = static_cast<uint32_t>(options.GetNumber("other_program.period_ms", 0) * 1000);
  const uint32_t holdUs = static_cast<uint32_t>(options.GetNumber("other_program.hold_us", 500));
  const bool ignores = options.GetBool("other_program.ignores_mutexes", false);
  // The options of every open, applied to the machine as it is: a program
  // started afresh (its step under way is dropped, with what it held).
  board.AfterOpen([owner, periodUs, holdUs, ignores] {
    ProgramState& state = State(*owner);
    if (state.periodUs == periodUs && state.holdUs == holdUs && state.ignoresMutexes == ignores) return;
    if (state.ownsLock) acpi::ReleaseGlobalLockWord(*owner);
    state.ownsLock = false;
    owner->ReleaseMutexForBoard(IsaBusMutex);
    owner->ReleaseMutexForBoard(SmbusMutex);
    ++state.generation;
    owner->CancelTimers(StepTimer);
    state.periodUs = periodUs;
    state.holdUs = holdUs;
    state.ignoresMutexes = ignores;
    if (periodUs != 0) Schedule(*owner, state, SuperIoStart, periodUs);
  });
}

// After the chips and the firmware's users of them.
DeviceRegistration registration{"other-program", {"acpi-tables", "smbus-controller", "super-io"}, Wire, nullptr};

}  // namespace

void ProgramCounts(DeviceContext& board, uint64_t* turns, uint64_t* waits) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  *turns = State(board).turns;
  *waits = State(board).waits;
}

}  // namespace program
}  // namespace boardsim
