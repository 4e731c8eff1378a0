// Memory areas of the board saved once and put back before every input:
// rebuilding the whole board per input would cost most of the run's time,
// while the targets that use this change nothing but these areas.
#ifndef FUZZ_MEMORY_SNAPSHOT_H
#define FUZZ_MEMORY_SNAPSHOT_H

#include <stdint.h>

#include <vector>

#include "sim/board.h"

namespace fuzz {

class MemorySnapshot {
 public:
  void Save(boardsim::Board& board, uint64_t base, uint32_t size) {
    Area area{base, std::vector<uint8_t>(size)};
    board.Peek(base, area.bytes.data(), size);
    areas_.push_back(std::move(area));
  }
  void Restore(boardsim::Board& board) const {
    for (const Area& area : areas_) board.Poke(area.base, area.bytes.data(), area.bytes.size());
  }

 private:
  struct Area {
    uint64_t base;
    std::vector<uint8_t> bytes;
  };
  std::vector<Area> areas_;
};

}  // namespace fuzz

#endif  // FUZZ_MEMORY_SNAPSHOT_H
