// The flashing tool's vocabulary and progress line.
#include <gtest/gtest.h>

#include "tools/romflash/progress.h"
#include "tools/romflash/vocabulary.h"

namespace {

using namespace romflash;

TEST(RomflashTool, CallerClassesAndWhatTheCheckAccepts) {
  struct Row {
    uint32_t id;
    bool direct, accepted;
  } rows[] = {
      {0x0100, true, true},   {0x0102, true, true},    {0x0101, false, true},
      {0x0200, false, true},  {0x0202, false, true},   {0x0300, false, true},
      {0x2101, false, true},  {0x0000, false, false},  {0xFFFFFFFF, false, false},
      {0x12340100, true, true},  // bits 16 to 31 do not count
      {0x0201, false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsDirectProgrammingCaller(row.id), row.direct) << std::hex << row.id;
    EXPECT_EQ(CheckAcceptsCaller(row.id), row.accepted) << std::hex << row.id;
  }
}

TEST(RomflashTool, RegionsTileTheFlashAndNameOffsets) {
  uint32_t next = 0;
  for (const FlashRegion& region : FlashRegions()) {
    EXPECT_EQ(region.offset, next) << region.name;
    next = region.offset + region.size;
  }
  EXPECT_EQ(next, 0x1000000u);
  EXPECT_STREQ(RegionAt(0x6E0000), "FV_MAIN");
  EXPECT_STREQ(RegionAt(0x564000), "FV_BACKUP");
  EXPECT_STREQ(RegionAt(0xFFFFFF), "FV_BB");
  EXPECT_STREQ(RegionAt(0x1000000), "-");
  EXPECT_EQ(FlagsText(0x100 | 0x800 | 0x80000000), "partial, nvram, check-only");
}

TEST(RomflashTool, ProgressLineStaysInsideItsBar) {
  Progress progress;
  progress.totalBlocks = 2773;
  progress.blocksLeft = 2773;
  EXPECT_EQ(RenderProgress(progress, 10), "[..........]   0%  2773 of 2773 blocks left");

  progress.blocksLeft = 1000;
  progress.startUs = 1000000;
  progress.nowUs = 1000000 + 10000000;  // 1773 blocks in 10 board seconds
  progress.region = "FV_MAIN";
  progress.postCode = 0xF8;
  EXPECT_EQ(RenderProgress(progress, 10),
            "[######....]  63%  1000 of 2773 blocks left  FV_MAIN  POST F8  177.3 blocks/s  ETA 0:06");

  // A count above the total (retries, or no check) or below zero is clamped.
  progress.blocksLeft = 5000;
  EXPECT_EQ(RenderProgress(progress, 4).substr(0, 6), "[....]");
  progress.blocksLeft = -3;
  EXPECT_EQ(RenderProgress(progress, 4).substr(0, 11), "[####] 100%");
  EXPECT_EQ(Duration(3725), "1:02:05");
}

}  // namespace
