// The firmware as the other party of the ACPI global lock: it can own the
// FACS lock word (fault option "global_lock.firmware_holds" = milliseconds
// or "forever", or HoldGlobalLock from a test), watches for the other side's
// pending bit while it owns the lock, and releases it at the set time, in
// whichever process on the machine board time reaches it.
#include <string>

#include "sim/device.h"
#include "sim/devices/acpi_board.h"
#include "sim/devices/acpi_layout.h"
#include "sim/faults.h"

namespace boardsim {
namespace acpi {
namespace {

constexpr uint32_t Pending = GlobalLockPendingBit;
constexpr uint32_t Owned = GlobalLockOwnedBit;
constexpr const char* DeviceName = "global-lock-firmware";
// The machine's timers of the firmware's hold (run by whichever process
// lets their time pass).
constexpr const char* WatchTimer = "global-lock.watch";
constexpr const char* ReleaseTimer = "global-lock.release";
// The firmware's own ACPI code looks at the word once per millisecond.
constexpr uint64_t WatchPeriodUs = 1000;

GlobalLockState& State(DeviceContext& board) { return board.Hardware<GlobalLockState>(DeviceName); }

// --- faults ----------------------------------------------------------------------

// The value of the fault that never ends.
constexpr uint64_t HoldsForever = ~0ull;

// Milliseconds of board time (the library's tries are a Sleep(1) apart, so
// this bounds how many of them fail), or for ever.
bool ReadHold(const std::string& text, uint64_t* value) {
  uint64_t milliseconds = 0;
  if (fault_text::Lower(text) == "forever") {
    *value = HoldsForever;
  } else if (fault_text::Number(text, &milliseconds) && milliseconds < HoldsForever / 1000) {
    *value = milliseconds;
  } else {
    return false;
  }
  return true;
}

const FaultFamily FirmwareHolds({"global_lock.firmware_holds", nullptr, "milliseconds, or `forever` (`0`: none)",
                                 "From the open on, the firmware owns the ACPI global lock for this much board time "
                                 "(`sim/firmware/global_lock.cpp`). The library's tries are a `Sleep(1)` apart, so "
                                 "1000 outlasts 300 tries and not 3000.",
                                 ReadHold, "expected milliseconds or forever"});

void Watch(DeviceContext& board) {
  GlobalLockState& state = State(board);
  if (!state.firmwareOwns) return;
  if (state.pendingSeenUs == 0 && (GlobalLockWord(board) & Pending)) state.pendingSeenUs = board.NowUs();
  board.At(board.NowUs() + WatchPeriodUs, WatchTimer, 0);
}

void Release(DeviceContext& board) {
  GlobalLockState& state = State(board);
  if (!state.firmwareOwns) return;
  if (state.pendingSeenUs == 0 && (GlobalLockWord(board) & Pending)) state.pendingSeenUs = board.NowUs();
  SetGlobalLockWord(board, GlobalLockWord(board) & ~(Owned | Pending));
  state.firmwareOwns = false;
  state.firmwareReleasedUs = board.NowUs();
  board.CancelTimers(WatchTimer);
}

void Wire(DeviceContext& board, const BoardOptions&) {
  DeviceContext* owner = &board;
  board.SetTimerHandler(WatchTimer, [owner](uint64_t) { Watch(*owner); });
  board.SetTimerHandler(ReleaseTimer, [owner](uint64_t) { Release(*owner); });
  // A fault of every open (set from the options by fault_options.cpp),
  // applied to the machine as it is: a hold an earlier process left ends
  // here unless the fault is still named.
  board.AfterOpen([owner] {
    const uint64_t milliseconds = owner->Fault(FirmwareHolds.Key());
    if (milliseconds != 0) {
      HoldGlobalLock(*owner, milliseconds == HoldsForever ? 0 : milliseconds * 1000);
    } else if (State(*owner).firmwareOwns) {
      owner->CancelTimers(ReleaseTimer);
      Release(*owner);
    }
  });
}

// After the tables, so that the FACS exists.
DeviceRegistration registration{"global-lock-firmware", {"acpi-tables"}, Wire, nullptr};

}  // namespace

// The word of the FACS the board's tables name (a board of given tables
// places its own); none without a FACS.
uint32_t GlobalLockWord(DeviceContext& board) {
  const uint64_t facs = FacsLocation(board);
  return facs == 0 ? 0 : board.Peek32(facs + FacsGlobalLock);
}

void SetGlobalLockWord(DeviceContext& board, uint32_t word) {
  const uint64_t facs = FacsLocation(board);
  if (facs != 0) board.Poke32(facs + FacsGlobalLock, word);
}

namespace {
uint32_t* HeldLockWord(DeviceContext& board) { return reinterpret_cast<uint32_t*>(board.Backing(GlobalLockAddress, 4)); }
}  // namespace

bool TryTakeGlobalLockWord(DeviceContext& board) {
  uint32_t* word = HeldLockWord(board);
  uint32_t seen = __atomic_load_n(word, __ATOMIC_SEQ_CST);
  for (;;) {
    const bool owned = (seen & GlobalLockOwnedBit) != 0;
    const uint32_t wanted = owned ? seen | GlobalLockPendingBit : (seen & ~GlobalLockPendingBit) | GlobalLockOwnedBit;
    if (__atomic_compare_exchange_n(word, &seen, wanted, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) return !owned;
  }
}

void ReleaseGlobalLockWord(DeviceContext& board) {
  uint32_t* word = HeldLockWord(board);
  uint32_t seen = __atomic_load_n(word, __ATOMIC_SEQ_CST);
  while (!__atomic_compare_exchange_n(word, &seen, seen & ~(GlobalLockOwnedBit | GlobalLockPendingBit), false,
                                      __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
  }
}

void HoldGlobalLock(DeviceContext& board, uint64_t durationUs) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  board.CancelTimers(WatchTimer);
  board.CancelTimers(ReleaseTimer);
  GlobalLockState& state = State(board);
  state.firmwareOwns = true;
  state.pendingSeenUs = 0;
  state.firmwareReleasedUs = 0;
  SetGlobalLockWord(board, (GlobalLockWord(board) & ~Pending) | Owned);
  Watch(board);
  if (durationUs != 0) board.At(board.NowUs() + durationUs, ReleaseTimer, 0);
}

GlobalLockState GlobalLock() {
  DeviceContext& board = CurrentBoard();
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return State(board);
}

}  // namespace acpi
}  // namespace boardsim
