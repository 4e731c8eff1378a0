// The board's clock: virtual microseconds that every access advances by its
// cost, the millisecond tick count with its base (tests start near the
// wrap), sleeps, and timers for the firmware's and devices' own timed work.
#include "sim/board.h"
#include "sim/core/board_impl.h"

namespace boardsim {

void Board::Impl::Advance(uint64_t us) {
  (*clock.now) += us;
  if (clock.timers.empty() || clock.runningTimers || clock.timers.begin()->first > (*clock.now)) return;
  clock.runningTimers = true;
  while (!clock.timers.empty() && clock.timers.begin()->first <= (*clock.now)) {
    std::function<void()> action = std::move(clock.timers.begin()->second);
    clock.timers.erase(clock.timers.begin());
    if (action) action();
  }
  clock.runningTimers = false;
}

uint64_t Board::NowUs() const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  return (*impl_->clock.now);
}

uint32_t Board::TickCount() const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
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
  impl_->Advance(uint64_t(milliseconds) * 1000 + impl_->costs.sleepUs);
}

void Board::At(uint64_t timeUs, std::function<void()> action) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->clock.timers.emplace(timeUs, std::move(action));
}

AccessCosts& Board::Costs() { return impl_->costs; }

}  // namespace boardsim
