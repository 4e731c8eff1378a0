// The flashing tool's vocabulary, progress line, number parser, file
// checks and backups.
#include <gtest/gtest.h>

#include <stdio.h>

#include <filesystem>
#include <fstream>

#include "tools/common/files.h"
#include "tools/common/numbers.h"
#include "tools/romflash/backups.h"
#include "tools/romflash/progress.h"
#include "tools/romflash/vocabulary.h"

namespace {

using namespace romflash;

// Two separate questions about the same id: the rows show direct callers that are also accepted,
// and accepted ones such as 0x0200 that are not direct. For 0x12340100 the low 16 bits are 0x0100,
// so it gets the same answers as that id.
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

TEST(RomflashTool, RegionsAndFlagsByName) {
  EXPECT_STREQ(RegionName(0x6E0000), "FV_MAIN");
  EXPECT_STREQ(RegionName(0x564000), "FV_BACKUP");
  // 0xFFFFFF is the last byte of a 16 MiB address range and still has a region; 0x1000000 is the
  // first address past it and gives the dash.
  EXPECT_STREQ(RegionName(0xFFFFFF), "FV_BB");
  EXPECT_STREQ(RegionName(0x1000000), "-");
  // The names are joined with a comma and a space, and the expected text fixes their order and
  // spelling.
  EXPECT_EQ(FlagsText(UPD_PARTIAL | UPD_NVRAM | UPD_CHECK_ONLY), "partial, nvram, check-only");
}

TEST(RomflashTool, ProgressLineStaysInsideItsBar) {
  Progress progress;
  progress.totalBlocks = 2773;
  progress.blocksLeft = 2773;
  // With no region, POST code or times set, the line ends after the block count instead of showing
  // empty fields.
  EXPECT_EQ(RenderProgress(progress, 10), "[..........]   0%  2773 of 2773 blocks left");

  // Done are 2773 - 1000 = 1773 blocks, or 63.9 percent, shown rounded down as 63 and as 6 of 10
  // marks. In 10 seconds that is 177.3 blocks a second, and the remaining 1000 need about 5.6
  // seconds, shown as 0:06.
  progress.blocksLeft = 1000;
  progress.startUs = 1000000;
  progress.nowUs = 1000000 + 10000000;  // 1773 blocks in 10 board seconds
  progress.region = "FV_MAIN";
  progress.postCode = 0xF8;
  EXPECT_EQ(RenderProgress(progress, 10),
            "[######....]  63%  1000 of 2773 blocks left  FV_MAIN  POST F8  177.3 blocks/s  ETA 0:06");

  // A count above the total (retries, or no check) or below zero is clamped.
  progress.blocksLeft = 5000;
  // 5000 blocks left of 2773 would make the done count negative; the bar stays empty and keeps its
  // width of 4.
  EXPECT_EQ(RenderProgress(progress, 4).substr(0, 6), "[....]");
  progress.blocksLeft = -3;
  EXPECT_EQ(RenderProgress(progress, 4).substr(0, 11), "[####] 100%");
  // 3725 seconds are 1 hour (3600), 2 minutes (120) and 5 seconds; minutes and seconds are padded
  // to two digits.
  EXPECT_EQ(Duration(3725), "1:02:05");
}

TEST(RomflashTool, NumbersInDecimalOrHexWithinTheirMaximum) {
  struct Row {
    const char* text;
    uint64_t maximum;
    bool accepted;
    uint64_t value;
  } rows[] = {
      {"256", 0xFFFFFFFF, true, 256},
      {"0x0100", 0xFFFFFFFF, true, 0x100},
      {"0XfF", 0xFF, true, 0xFF},
      {"0xFFFFFFFF", 0xFFFFFFFF, true, 0xFFFFFFFF},
      {"0x100000000", 0xFFFFFFFF, false, 0},  // one past the maximum
      {"18446744073709551616", UINT64_MAX, false, 0},  // past 64 bits
      {"9", 5, false, 0},                    // a digit above the maximum
      {"", 10, false, 0},
      {"0x", 10, false, 0},
      {"-1", 10, false, 0},
      {"+1", 10, false, 0},
      {" 1", 10, false, 0},
      {"1 ", 10, false, 0},
      {"0x1g", 100, false, 0},
      {"12a", 1000, false, 0},
  };
  // The row with 9 and maximum 5 needs care in the parser: the maximum minus the digit, taken in
  // unsigned arithmetic, wraps to a huge number instead of going below zero.
  for (const Row& row : rows) {
    uint64_t value = 0;
    EXPECT_EQ(tools::ParseNumber(row.text, row.maximum, &value), row.accepted) << '"' << row.text << '"';
    // The value is compared for accepted texts; what a refused text leaves in it is not laid down
    // here.
    if (row.accepted) {
      EXPECT_EQ(value, row.value) << row.text;
    }
  }
}

// Gives each test a directory of its own under the system's temporary one, with the test's name in
// its path so that tests of this fixture do not meet in the same files. Path and Put work inside
// it, and it is deleted after the test, also when an assertion ended the test early.
class ToolFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = std::filesystem::temp_directory_path() /
                ("romflash-tool-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted earlier run may have left under the same name; a missing directory is
    // no error for remove_all.
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
  }
  void TearDown() override { std::filesystem::remove_all(directory); }
  std::string Path(const char* name) const { return (directory / name).string(); }
  // The stream is a temporary that is destroyed at the end of the statement, so the file is closed
  // and has its full size when Put returns.
  void Put(const char* name, size_t size) const { std::ofstream(Path(name), std::ios::binary) << std::string(size, 'x'); }
  std::filesystem::path directory;
};

TEST_F(ToolFiles, ReadsOnlyRegularFilesOfTheirFormatsSize) {
  const tools::FileRule rule = {"a block", 16, 16, false};
  Put("right.bin", 16);
  Put("short.bin", 15);
  Put("long.bin", 17);
  {
    // A sparse file of 4 GiB: refused by its size, without a byte read.
    std::ofstream sparse(Path("sparse.bin"), std::ios::binary);
    // Seeking to offset 4294967295 and writing one byte gives a size of exactly 4294967296, the
    // number the refusal must name. It does not fit in 32 bits, so a size cut to that width would
    // read as 0.
    sparse.seekp((4ll << 30) - 1);
    sparse.put(0);
  }
  struct Row {
    std::string path;
    const char* reason;  // empty: read
  } rows[] = {
      {Path("right.bin"), ""},
      {Path("short.bin"), "15 bytes; a block is 16 bytes"},
      {Path("long.bin"), "17 bytes; a block is 16 bytes"},
      {Path("sparse.bin"), "4294967296 bytes; a block is 16 bytes"},
      {directory.string(), "a directory, not a file"},
      {"/dev/zero", "a device, not a regular file"},
      {Path("missing.bin"), "no such file"},
      {"", "empty file name"},
      {"-", "no such file"},  // standard input only where the rule allows it
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> data;
    std::string error;
    const bool read = tools::ReadCheckedFile(row.path, rule, &data, &error);
    EXPECT_EQ(read, *row.reason == 0) << row.path << ": " << error;
    if (read) {
      EXPECT_EQ(data.size(), 16u);
    } else {
      EXPECT_NE(error.find(row.reason), std::string::npos) << row.path << ": " << error;
      // The reason has to stay on one line.
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
  }
  // Read at an offset: the bytes before it are the caller's.
  std::vector<uint8_t> data(4, 7);
  std::string error;
  // The offset 4 equals the bytes already in the vector, so the 16 bytes read follow them: 4 + 16
  // = 20, with the 7s kept and the first x at index 4.
  ASSERT_TRUE(tools::ReadCheckedFile(Path("right.bin"), rule, &data, &error, 4)) << error;
  EXPECT_EQ(data.size(), 20u);
  EXPECT_EQ(data[3], 7);
  EXPECT_EQ(data[4], 'x');
}

TEST_F(ToolFiles, WritesAllOrNone) {
  const std::string text = "contents";
  // The returned OutputFile points into text instead of holding a copy made here, so text must
  // outlive each WriteFiles call.
  auto file = [&](const std::string& path, bool secret, bool mayReplace) {
    return tools::OutputFile{path, reinterpret_cast<const uint8_t*>(text.data()), text.size(), secret, mayReplace};
  };
  Put("old.txt", 3);
  std::string error;
  // The third file cannot be made: none of the three is left.
  EXPECT_FALSE(tools::WriteFiles({file(Path("new.pem"), true, false), file(Path("old.txt"), false, true),
                                  file(Path("missing/x.pem"), false, false)},
                                 &error));
  EXPECT_NE(error.find("missing/x.pem"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(Path("new.pem")));
  // Though old.txt may be replaced, it keeps its 3 bytes: a failure in a later file must not cost
  // the contents of an earlier one.
  EXPECT_EQ(std::filesystem::file_size(Path("old.txt")), 3u);
  // old.txt is the one entry allowed to remain, so the count also catches a temporary file of
  // whatever name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory), {}), 1) << "temporaries left behind";

  // A new file never replaces one; a file that may replace does.
  EXPECT_FALSE(tools::WriteFiles({file(Path("old.txt"), false, false)}, &error));
  EXPECT_NE(error.find("exists; not overwritten"), std::string::npos) << error;
  // The same two files as above without the impossible third, so both now go through and old.txt
  // grows from 3 to 8 bytes.
  ASSERT_TRUE(tools::WriteFiles({file(Path("new.pem"), true, false), file(Path("old.txt"), false, true)}, &error))
      << error;
  EXPECT_EQ(std::filesystem::file_size(Path("old.txt")), text.size());
#if !defined(_WIN32)
  // new.pem was written with the secret flag, and its mode must be read and write for the owner
  // with nothing for group or others.
  EXPECT_EQ(std::filesystem::status(Path("new.pem")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
}

TEST_F(ToolFiles, BackupsAreNamedByReleaseAndUtcTimeAndPrunedToTheLastThree) {
  // 2026-12-26 07:15:00 UTC.
  const time_t when = 1798269300;
  EXPECT_EQ(BackupName("90.10", when, 0), "flash-90.10-20261226T071500Z.bin");
  // The slashes become underscores, so a release text cannot lead the backup's path out of its
  // directory. A sequence number of 0 adds no suffix, while 2 adds -2.
  EXPECT_EQ(BackupName("9/../0", when, 2), "flash-9_.._0-20261226T071500Z-2.bin");

  const std::vector<uint8_t> image(64, 0xA5);
  Put("flash-notes.bin", 1);  // not a backup's name: left alone
  std::vector<std::string> made;
  for (int run = 0; run < 5; ++run) {
    SavedBackup saved;
    std::string error;
    // Two in the same second, then one release later.
    const time_t at = when + (run < 2 ? 0 : run);
    ASSERT_TRUE(SaveBackup(Path("backups"), run < 4 ? "90.10" : "90.20", at, image.data(), image.size(), 3, &saved,
                           &error))
        << error;
    made.push_back(saved.path);
    // Three are kept: runs 0 to 2 remove nothing, run 3 removes the first backup and run 4 the
    // second, so made[2] to made[4] remain.
    EXPECT_EQ(saved.removed.size(), run < 3 ? 0u : 1u) << run;
    EXPECT_EQ(std::filesystem::file_size(saved.path), image.size());
  }
  EXPECT_EQ(made[1], Path("backups") + "/flash-90.10-20261226T071500Z-1.bin");
  // The list runs from the oldest to the newest, and the comparison depends on that order.
  EXPECT_EQ(ListBackups(Path("backups")), (std::vector<std::string>{made[2], made[3], made[4]}));

  // Updates in quick succession: five backups in one second, across a
  // release change, still leave the last three made (in several seconds, as
  // the listing's order of equal names' files depends on the names).
  for (int second = 0; second < 8; ++second) {
    SCOPED_TRACE(second);
    // Each round gets a new directory, so its removal counts start from nothing. This local name
    // hides the fixture's member of the same name within the loop.
    const std::string directory = Path("quick") + "-" + std::to_string(second);
    std::vector<std::string> quick;
    for (int run = 0; run < 5; ++run) {
      SavedBackup saved;
      std::string error;
      ASSERT_TRUE(SaveBackup(directory, run == 0 ? "90.10" : "90.20", when + second, image.data(), image.size(), 3,
                             &saved, &error))
          << error;
      quick.push_back(saved.path);
      EXPECT_EQ(saved.removed.size(), run < 3 ? 0u : 1u) << run;
    }
    // All five share one time stamp, so the time in the name cannot rank them; the order in which
    // they were made has to survive the change of release too.
    EXPECT_EQ(ListBackups(directory), (std::vector<std::string>{quick[2], quick[3], quick[4]}));
  }

  // A file where the directory should be: refused, nothing written.
  Put("blocked", 1);
  SavedBackup saved;
  std::string error;
  EXPECT_FALSE(SaveBackup(Path("blocked"), "90.10", when, image.data(), image.size(), 3, &saved, &error));
  EXPECT_NE(error.find("blocked"), std::string::npos) << error;
}

}  // namespace
