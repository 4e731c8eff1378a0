// Rendering of the update progress line.
#include "tools/romflash/progress.h"

#include <stdio.h>

namespace romflash {

// Turns a Progress snapshot into one line of text. The block counts are clamped first, and the
// bar, percentage, rate and time to go all come from the clamped values. Region, POST code and
// rate are appended only when there is something to show, and Duration formats the ETA. No state
// is kept between calls.
std::string Duration(uint64_t seconds) {
  char text[32];
  if (seconds >= 3600) {
    snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
             static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
  } else {
    snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
             static_cast<unsigned long long>(seconds % 60));
  }
  return text;
}

std::string RenderProgress(const Progress& progress, int barWidth) {
  // A retry raises the count again, and a count above the total (an update
  // without its check) must not draw past the bar.
  const int32_t total = progress.totalBlocks > 0 ? progress.totalBlocks : 0;
  int32_t left = progress.blocksLeft < 0 ? 0 : progress.blocksLeft;
  if (left > total) left = total;
  const int32_t done = total - left;
  // With 8 blocks in total and 3 left, the fraction is 0.625: a bar of 20 cells fills 13, since
  // the bar rounds, while the percentage is cut to 62.
  const double fraction = total > 0 ? static_cast<double>(done) / total : 0.0;
  const int filled = static_cast<int>(fraction * barWidth + 0.5);

  std::string line = "[";
  for (int cell = 0; cell < barWidth; ++cell) line += cell < filled ? '#' : '.';
  line += "]";
  char text[160];
  snprintf(text, sizeof text, " %3d%%  %d of %d blocks left", static_cast<int>(fraction * 100), left, total);
  line += text;
  if (!progress.region.empty()) line += "  " + progress.region;
  if (progress.postCode >= 0) {
    snprintf(text, sizeof text, "  POST %02X", progress.postCode);
    line += text;
  }
  // The times are unsigned, so a clock that stepped back would wrap to a huge interval.
  const uint64_t elapsedUs = progress.nowUs > progress.startUs ? progress.nowUs - progress.startUs : 0;
  // A finished block is needed for a rate above zero, which the ETA divides by.
  if (elapsedUs > 0 && done > 0) {
    const double rate = done / (static_cast<double>(elapsedUs) / 1e6);
    snprintf(text, sizeof text, "  %.1f blocks/s  ETA %s", rate,
             Duration(static_cast<uint64_t>(left / rate + 0.5)).c_str());
    line += text;
  }
  return line;
}

}  // namespace romflash
