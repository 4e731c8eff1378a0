// The ring of samples.
#include "host/boardtune/serve/history.h"

#include <algorithm>
#include <cmath>

namespace boardtune {
namespace serve {

// Keeps samples in a fixed ring that writers and readers share under one mutex: Add overwrites the
// row at next_, and Since copies a range of rows out into one vector per series. The storage gets
// its full size here, with at least one row, so the modulo by capacity_ never divides by zero.
// Callers must add samples in order of board time, because Since bisects on it.
History::History(size_t capacity, size_t seriesCount)
    : capacity_(std::max<size_t>(capacity, 1)), seriesCount_(seriesCount), times_(capacity_),
      values_(capacity_ * seriesCount_, NAN) {}

void History::Add(uint64_t boardTimeUs, const std::vector<float>& values) {
  std::lock_guard<std::mutex> guard(mutex_);
  times_[next_] = boardTimeUs;
  for (size_t s = 0; s < seriesCount_; ++s) values_[next_ * seriesCount_ + s] = s < values.size() ? values[s] : NAN;
  next_ = (next_ + 1) % capacity_;
  size_ = std::min(size_ + 1, capacity_);
}

size_t History::Size() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return size_;
}

History::Slice History::Since(uint64_t sinceUs, size_t limit) const {
  std::lock_guard<std::mutex> guard(mutex_);
  Slice slice;
  slice.series.resize(seriesCount_);
  // Adding capacity_ first keeps the unsigned subtraction from wrapping once the ring is full:
  // with capacity 4, next_ 1 and size_ 4, the oldest row is (1 + 4 - 4) % 4 = 1.
  const size_t oldest = (next_ + capacity_ - size_) % capacity_;
  // Board time only grows, so the ring is sorted: find the first sample
  // after `sinceUs` by bisection over its logical order.
  size_t low = 0, high = size_;
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (times_[(oldest + middle) % capacity_] <= sinceUs) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  const size_t count = std::min(size_ - low, limit);
  slice.more = size_ - low > count;
  slice.timesUs.reserve(count);
  for (std::vector<float>& values : slice.series) values.reserve(count);
  for (size_t at = low; at < low + count; ++at) {
    const size_t row = (oldest + at) % capacity_;
    slice.timesUs.push_back(times_[row]);
    for (size_t s = 0; s < seriesCount_; ++s) slice.series[s].push_back(values_[row * seriesCount_ + s]);
  }
  return slice;
}

}  // namespace serve
}  // namespace boardtune
