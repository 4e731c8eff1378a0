// The sampler's memory: a ring of the last samples, each a board time and
// one number per series (NaN where a sample has no value), kept in one
// block sized at start so that an hour of history costs what it costs on
// the first sample. Safe to add to and read from different threads.
#ifndef HOST_BOARDTUNE_SERVE_HISTORY_H
#define HOST_BOARDTUNE_SERVE_HISTORY_H

#include <stddef.h>
#include <stdint.h>

#include <mutex>
#include <vector>

namespace boardtune {
namespace serve {

class History {
 public:
  History(size_t capacity, size_t seriesCount);

  // Adds a sample (`values` has one entry per series); the oldest goes
  // once the ring is full.
  void Add(uint64_t boardTimeUs, const std::vector<float>& values);

  struct Slice {
    std::vector<uint64_t> timesUs;
    std::vector<std::vector<float>> series;  // series[s][i] belongs to timesUs[i]
    bool more = false;                       // samples after the last one were left out
  };
  // The samples taken after `sinceUs`, oldest first, at most `limit`.
  Slice Since(uint64_t sinceUs, size_t limit) const;

  size_t Capacity() const { return capacity_; }
  size_t Size() const;

 private:
  const size_t capacity_, seriesCount_;
  mutable std::mutex mutex_;
  std::vector<uint64_t> times_;
  std::vector<float> values_;  // capacity_ rows of seriesCount_
  size_t next_ = 0, size_ = 0;
};

}  // namespace serve
}  // namespace boardtune

#endif  // HOST_BOARDTUNE_SERVE_HISTORY_H
