// The progress of an update as the tool shows it: blocks left (the
// library's ROMX_block_count against the count its check left), rate and
// time to go in board time, the region of the current flash request and the
// last POST code.
#ifndef TOOLS_ROMFLASH_PROGRESS_H
#define TOOLS_ROMFLASH_PROGRESS_H

#include <stdint.h>

#include <string>

namespace romflash {

struct Progress {
  int32_t totalBlocks = 0;  // what the check counted
  int32_t blocksLeft = 0;   // ROMX_block_count now
  uint64_t startUs = 0;     // board time at the start of the update
  uint64_t nowUs = 0;
  std::string region;       // of the current flash request
  int postCode = -1;        // last byte written to port 0x80, -1: none yet
};

// One line: bar, percentage, blocks left, region, POST code, rate and ETA.
// `barWidth` is the number of cells of the bar.
std::string RenderProgress(const Progress& progress, int barWidth);

// "1:05" for 65 seconds, "1:02:03" from an hour on.
std::string Duration(uint64_t seconds);

}  // namespace romflash

#endif  // TOOLS_ROMFLASH_PROGRESS_H
