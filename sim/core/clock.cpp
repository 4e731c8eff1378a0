// The board's clock: virtual microseconds that every access advances by its
// cost, the millisecond tick count with its base (tests start near the
// wrap), sleeps, and timers for the firmware's and devices' own timed work:
// those of the machine (plain data in a slot, run by whichever process lets
// their time pass) and a process's own closures.
#include <string.h>

#include "sim/board.h"
#include "sim/core/board_impl.h"

namespace boardsim {

// The table is looked up on the first call and its address kept in clock.machineTimers, so the
// check Advance makes on its way through costs little more than a pointer test.
MachineTimers& Board::Impl::Timers() {
  if (!clock.machineTimers) clock.machineTimers = &board.Hardware<MachineTimers>("board-timers");
  return *clock.machineTimers;
}

namespace {

// The earliest due entry (by time, then by the order it was set); -1: none.
int Earliest(const MachineTimers& timers) {
  int found = -1;
  for (uint32_t i = 0; i < MachineTimers::Capacity; ++i) {
    const MachineTimer& entry = timers.entries[i];
    // An empty name marks a free entry; its other fields may be left over from an earlier timer.
    if (entry.handler[0] == 0) continue;
    // Two timers due at 500 with sequences 7 and 9 run in that order, wherever they sit in the
    // table.
    if (found < 0 || entry.dueUs < timers.entries[found].dueUs ||
        (entry.dueUs == timers.entries[found].dueUs && entry.sequence < timers.entries[found].sequence))
      found = static_cast<int>(i);
  }
  return found;
}

// Clearing the name's first byte frees the entry. nextDueUs is then found again by a full scan,
// with ~0 for an empty table, because Advance relies on it alone to skip the table.
void Remove(MachineTimers& timers, int index) {
  timers.entries[index].handler[0] = 0;
  if (timers.used > 0) --timers.used;
  const int next = Earliest(timers);
  timers.nextDueUs = next < 0 ? ~0ull : static_cast<uint64_t>(timers.entries[next].dueUs);
}

}  // namespace

void Board::Impl::Advance(uint64_t us) {
  (*clock.now) += us;
  // A handler that advances time itself only moves the clock; the loop already running rereads it
  // and picks up what has become due.
  if (clock.runningTimers) return;
  const bool local = !clock.timers.empty() && clock.timers.begin()->first <= *clock.now;
  // Not while the devices' steps run: a handler may not be registered yet.
  if (!local && (Timers().nextDueUs > *clock.now || building)) return;
  RunDueTimers();
}

// Merges both kinds of timer in time order: with now at 1000, a machine timer due at 300 runs
// before a closure due at 400.
void Board::Impl::RunDueTimers() {
  clock.runningTimers = true;
  MachineTimers& shared = Timers();
  for (;;) {
    const uint64_t now = *clock.now;
    const uint64_t localUs = clock.timers.empty() ? ~0ull : clock.timers.begin()->first;
    const int index = shared.nextDueUs <= now && !building ? Earliest(shared) : -1;
    const uint64_t sharedUs = index < 0 ? ~0ull : static_cast<uint64_t>(shared.entries[index].dueUs);
    if (localUs > now && sharedUs > now) break;
    // A tie goes to the closure. Past the break at least one time is due, so the smaller one
    // belongs to a real entry.
    if (localUs <= sharedUs) {
      // Taken out before it runs, since the action may call At() and change the container.
      std::function<void()> action = std::move(clock.timers.begin()->second);
      clock.timers.erase(clock.timers.begin());
      if (action) action();
      continue;
    }
    // Copied and freed first, so the handler can set itself again, even in a table that was full.
    const MachineTimer entry = shared.entries[index];
    Remove(shared, index);
    const std::string name(entry.handler, strnlen(entry.handler, sizeof entry.handler));
    auto handler = clock.handlers.find(name);
    // The entry is already gone, so this is reported once and not tried again.
    if (handler == clock.handlers.end() || !handler->second) {
      Unmodelled(0, entry.argument, "machine timer \"" + name + "\" has no handler in this process");
      continue;
    }
    handler->second(entry.argument);
  }
  clock.runningTimers = false;
}

uint64_t Board::NowUs() const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  return (*impl_->clock.now);
}

uint32_t Board::TickCount() const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  // The cast wraps like a 32-bit counter: base 0xFFFFFFF0 plus 32 ms reads 0x10.
  return static_cast<uint32_t>((*impl_->clock.tickBase) + (*impl_->clock.now) / 1000);
}

void Board::SetTickBase(uint32_t milliseconds) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  // Keep TickCount() == milliseconds now, whatever time has passed.
  (*impl_->clock.tickBase) = milliseconds - static_cast<uint32_t>((*impl_->clock.now) / 1000);
}

void Board::AdvanceUs(uint64_t microseconds) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->Advance(microseconds);
}

void Board::SleepMs(uint32_t milliseconds) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  // Widened before multiplying, as 5,000,000 ms is already more microseconds than 32 bits hold.
  impl_->Advance(uint64_t(milliseconds) * 1000 + impl_->costs.sleepUs);
}

void Board::At(uint64_t timeUs, std::function<void()> action) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->clock.timers.emplace(timeUs, std::move(action));
}

void Board::SetTimerHandler(const std::string& handler, TimerHandler action) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->clock.handlers[handler] = std::move(action);
}

void Board::At(uint64_t timeUs, const std::string& handler, uint64_t argument) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  MachineTimers& timers = impl_->Timers();
  // An empty name would read as a free entry, and the longest must leave room for its NUL.
  if (handler.empty() || handler.size() >= sizeof(MachineTimer::handler)) {
    impl_->Unmodelled(0, argument, "machine timer name \"" + handler + "\" is empty or too long");
    return;
  }
  for (MachineTimer& entry : timers.entries) {
    if (entry.handler[0] != 0) continue;
    memset(&entry, 0, sizeof entry);
    memcpy(entry.handler, handler.data(), handler.size());
    entry.dueUs = timeUs;
    entry.argument = argument;
    entry.sequence = timers.nextSequence++;
    ++timers.used;
    // Adding a timer can only bring the next due time forward, so no scan is needed.
    if (timeUs < timers.nextDueUs) timers.nextDueUs = timeUs;
    return;
  }
  impl_->Unmodelled(0, argument, "the machine's timers are full (\"" + handler + "\" dropped)");
}

// Drops every pending entry of that name; a timer whose handler is running has already left the
// table.
void Board::CancelTimers(const std::string& handler) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  MachineTimers& timers = impl_->Timers();
  for (uint32_t i = 0; i < MachineTimers::Capacity; ++i) {
    const MachineTimer& entry = timers.entries[i];
    if (entry.handler[0] != 0 && strncmp(entry.handler, handler.c_str(), sizeof entry.handler) == 0)
      Remove(timers, static_cast<int>(i));
  }
}

AccessCosts& Board::Costs() { return impl_->costs; }

}  // namespace boardsim
