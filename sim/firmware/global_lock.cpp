// The firmware as the other party of the ACPI global lock: it can own the
// FACS lock word (fault option "global_lock.firmware_holds" = milliseconds
// or "forever", or HoldGlobalLock from a test), watches for the other side's
// pending bit while it owns the lock, and releases it at the set time.
#include <string>

#include "sim/board.h"
#include "sim/devices/acpi_board.h"
#include "sim/devices/acpi_layout.h"

namespace boardsim {
namespace acpi {
namespace {

constexpr uint32_t Pending = GlobalLockPendingBit;
constexpr uint32_t Owned = GlobalLockOwnedBit;
constexpr const char* DeviceName = "global-lock-firmware";
// The firmware's own ACPI code looks at the word once per millisecond.
constexpr uint64_t WatchPeriodUs = 1000;

void Watch(Board& board, GlobalLockState* state) {
  if (!state->firmwareOwns) return;
  if (state->pendingSeenUs == 0 && (GlobalLockWord(board) & Pending)) state->pendingSeenUs = board.NowUs();
  board.At(board.NowUs() + WatchPeriodUs, [&board, state] { Watch(board, state); });
}

void Release(Board& board, GlobalLockState* state) {
  if (!state->firmwareOwns) return;
  if (state->pendingSeenUs == 0 && (GlobalLockWord(board) & Pending)) state->pendingSeenUs = board.NowUs();
  SetGlobalLockWord(board, GlobalLockWord(board) & ~(Owned | Pending));
  state->firmwareOwns = false;
  state->firmwareReleasedUs = board.NowUs();
}

void Install(Board& board, const BoardOptions&) {
  // A fault of every open (set from the options by fault_options.cpp),
  // applied to the machine as it is: a hold an earlier process left ends
  // here unless the fault is still named.
  Board* owner = &board;
  board.AfterOpen([owner] {
    GlobalLockState* state = &owner->Hardware<GlobalLockState>(DeviceName);
    const uint64_t milliseconds = owner->Fault("global_lock.firmware_holds");
    if (milliseconds != 0) {
      HoldGlobalLock(*owner, milliseconds == ~0ull ? 0 : milliseconds * 1000);
    } else if (state->firmwareOwns) {
      Release(*owner, state);
    }
  });
}

// After the tables (order 100) so that the FACS exists.
DeviceRegistration registration("global-lock-firmware", 210, Install);

}  // namespace

uint32_t GlobalLockWord(Board& board) { return board.Peek32(FacsAddress + FacsGlobalLock); }

void SetGlobalLockWord(Board& board, uint32_t word) { board.Poke32(FacsAddress + FacsGlobalLock, word); }

void HoldGlobalLock(Board& board, uint64_t durationUs) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  GlobalLockState* state = &board.Hardware<GlobalLockState>(DeviceName);
  state->firmwareOwns = true;
  state->pendingSeenUs = 0;
  state->firmwareReleasedUs = 0;
  SetGlobalLockWord(board, (GlobalLockWord(board) & ~Pending) | Owned);
  Watch(board, state);
  if (durationUs != 0) board.At(board.NowUs() + durationUs, [&board, state] { Release(board, state); });
}

GlobalLockState GlobalLock() {
  Board& board = Current();
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return board.Hardware<GlobalLockState>(DeviceName);
}

}  // namespace acpi
}  // namespace boardsim
