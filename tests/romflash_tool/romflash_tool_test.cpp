// The flashing tool's vocabulary, progress line, number parser, file
// checks, backups (names, classes, pruning, abandoned staging), identity
// blocks and release order, and update history.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/common/files.h"
#include "tools/common/numbers.h"
#include "tools/romflash/backups.h"
#include "tools/romflash/history.h"
#include "tools/romflash/identity.h"
#include "tools/romflash/processes.h"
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

// A process ID no process can have: past the system's largest.
unsigned long DeadProcess() {
  unsigned long maximum = 4194304;
  if (FILE* file = fopen("/proc/sys/kernel/pid_max", "r")) {
    if (fscanf(file, "%lu", &maximum) != 1) maximum = 4194304;
    fclose(file);
  }
  return maximum + 1;
}

std::vector<std::string> Paths(const std::vector<BackupEntry>& entries) {
  std::vector<std::string> paths;
  for (const BackupEntry& entry : entries) paths.push_back(entry.path);
  return paths;
}

TEST_F(ToolFiles, BackupNamesSortInTheOrderTheyWereMade) {
  // 2026-12-26 07:15:00 UTC.
  const time_t when = 1798269300;
  EXPECT_EQ(BackupName("90.10", BackupClass::Good, when, 0), "flash-20261226T071500Z-90.10.bin");
  EXPECT_EQ(BackupName("90.10", BackupClass::Good, when, 2), "flash-20261226T071500Z.02-90.10.bin");
  EXPECT_EQ(BackupName("90.20", BackupClass::Failed, when, 0), "flash-20261226T071500Z-90.20-failed.bin");
  EXPECT_EQ(BackupName("9/../0-x", BackupClass::Refused, when, 0), "flash-20261226T071500Z-9_.._0_x-refused.bin");
  EXPECT_EQ(BackupName("", BackupClass::Good, when, 0), "flash-20261226T071500Z-unknown.bin");

  // Made in this order: three in one second across releases and classes,
  // then one a second later, one a day later, one with a release that
  // sorts first. Their names sort the same way, and the listing too.
  const std::vector<uint8_t> image(64, 0xA5);
  struct Made {
    const char* release;
    BackupClass kind;
    time_t at;
  } made[] = {{"90.20", BackupClass::Good, when},          {"90.20", BackupClass::Failed, when},
              {"90.10", BackupClass::Good, when},          {"90.10", BackupClass::Refused, when + 1},
              {"90.20", BackupClass::Good, when + 86400},  {"10.00", BackupClass::Good, when + 86401}};
  std::vector<std::string> paths, names;
  for (const Made& backup : made) {
    SavedBackup saved;
    std::string error;
    ASSERT_TRUE(SaveBackup(Path("backups"), backup.release, backup.kind, backup.at, image.data(), image.size(), 10,
                           &saved, &error))
        << error;
    paths.push_back(saved.path);
    names.push_back(std::filesystem::path(saved.path).filename().string());
  }
  EXPECT_EQ(names[1], "flash-20261226T071500Z.01-90.20-failed.bin");
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, names);
  EXPECT_EQ(Paths(ListBackups(Path("backups"))), paths);

  // The names of earlier versions are backups too (good ones), in their
  // time order among the others; other files are not.
  Put("backups/flash-90.10-20261226T071459Z.bin", 1);
  Put("backups/flash-90.10-20261226T071459Z-1.bin", 1);
  Put("backups/flash-notes.bin", 1);
  Put("backups/flash-20261226T071500Z.00-90.10.bin", 1);  // no sequence 0 in a name
  const std::vector<BackupEntry> listed = ListBackups(Path("backups"));
  ASSERT_EQ(listed.size(), paths.size() + 2);
  EXPECT_EQ(listed[0].path, Path("backups") + "/flash-90.10-20261226T071459Z.bin");
  EXPECT_EQ(listed[1].path, Path("backups") + "/flash-90.10-20261226T071459Z-1.bin");
  EXPECT_EQ(listed[1].kind, BackupClass::Good);
  EXPECT_EQ(listed[3].kind, BackupClass::Failed);
  EXPECT_EQ(listed[3].release, "90.20");
  EXPECT_EQ(NewestGood(listed)->path, paths.back());
}

TEST_F(ToolFiles, FailedRunsNeverPushTheGoodBackupsOut) {
  const time_t when = 1798269300;
  const std::vector<uint8_t> image(64, 0x5A);
  auto save = [&](const char* release, BackupClass kind, time_t at, SavedBackup* saved) {
    std::string error;
    ASSERT_TRUE(SaveBackup(Path("backups"), release, kind, at, image.data(), image.size(), 3, saved, &error)) << error;
  };
  SavedBackup good;
  save("90.10", BackupClass::Good, when, &good);
  // Four failed runs in a row, two of them in the good one's second: the
  // good backup stays, the failed ones are kept to the newest three, and
  // every removal is reported.
  std::vector<std::string> failed;
  for (int run = 0; run < 4; ++run) {
    SavedBackup saved;
    save("90.20", BackupClass::Failed, when + run / 2, &saved);
    failed.push_back(saved.path);
    EXPECT_EQ(saved.removed, run < 3 ? std::vector<std::string>{} : std::vector<std::string>{failed[0]}) << run;
  }
  EXPECT_EQ(Paths(ListBackups(Path("backups"))),
            (std::vector<std::string>{good.path, failed[1], failed[2], failed[3]}));
  EXPECT_EQ(NewestGood(ListBackups(Path("backups")))->path, good.path);

  // Good ones push out good ones only, the oldest first.
  std::vector<std::string> goods = {good.path};
  for (int run = 0; run < 3; ++run) {
    SavedBackup saved;
    save("90.20", BackupClass::Good, when + 10, &saved);
    goods.push_back(saved.path);
    EXPECT_EQ(saved.removed, run < 2 ? std::vector<std::string>{} : std::vector<std::string>{goods[0]}) << run;
  }
  EXPECT_EQ(Paths(ListBackups(Path("backups"))),
            (std::vector<std::string>{failed[1], failed[2], failed[3], goods[1], goods[2], goods[3]}));

  // A file where the directory should be: refused, nothing written.
  Put("blocked", 1);
  SavedBackup saved;
  std::string error;
  EXPECT_FALSE(SaveBackup(Path("blocked"), "90.10", BackupClass::Good, when, image.data(), image.size(), 3, &saved,
                          &error));
  EXPECT_NE(error.find("blocked"), std::string::npos) << error;
}

TEST_F(ToolFiles, StagedBackupsOfRunsThatAreGoneAreRemoved) {
  const std::string dead = std::to_string(DeadProcess()), live = std::to_string(ProcessId());
  for (const std::string& name : std::vector<std::string>{"staged-" + dead + ".part", "staged-" + dead + ".part.tmp-" + dead + "-1",
                                  "staged-" + live + ".part", "staged-x.part", "staged-" + dead + ".partial",
                                  std::string("flash-20261226T071500Z-90.10.bin")})
    Put(name.c_str(), 8);
  std::vector<std::string> removed = RemoveAbandonedStaging(directory.string());
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{Path(("staged-" + dead + ".part").c_str()),
                                               Path(("staged-" + dead + ".part.tmp-" + dead + "-1").c_str())}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory), {}), 4);
  EXPECT_TRUE(ProcessAlive(ProcessId()));
  EXPECT_FALSE(ProcessAlive(DeadProcess()));
}

// An image of `size` bytes with the identity GUID at `guid` and an
// identity block at `block` (none when past the image).
std::vector<uint8_t> ImageWithIdentity(size_t size, size_t guid, size_t block, const char* model = "KESTREL-Z900-QX-R") {
  static const uint8_t Guid[16] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                                   0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};
  std::vector<uint8_t> image(size, 0xFF);
  memcpy(image.data() + guid, Guid, 16);
  if (block + 9 <= size) memcpy(image.data() + block, "$BOOTEFI$", 9);
  if (block + 157 <= size) {
    memset(image.data() + block + 9, 0, 157 - 9);
    memcpy(image.data() + block + 0x0E, model, strnlen(model, 0x3C));
    memcpy(image.data() + block + 0x2E, "90.20", 5);
    memcpy(image.data() + block + 0x3E, "06/30/2026", 10);
    memcpy(image.data() + block + 0x4A, "ORLO", 4);
    memcpy(image.data() + block + 0x6A, "T3Q8Z", 5);
  }
  return image;
}

TEST(RomflashTool, IdentityBlocksAreFoundAsTheLibraryFindsThem) {
  struct Row {
    const char* what;
    std::vector<uint8_t> image;
    long offset;  // -1: not found
  } rows[] = {
      {"GUID, then the block", ImageWithIdentity(0x10000, 0x8000, 0x8010), 0x8010},
      {"GUID only at offset 0", ImageWithIdentity(0x10000, 0, 0x10), -1},
      {"no marker after the GUID", ImageWithIdentity(0x10000, 0x8000, 0x10000), -1},
      {"block would end past the image", ImageWithIdentity(0x10000, 0xFF00, 0xFFA0), -1},
      {"block ends at the image's end", ImageWithIdentity(0x10000, 0xFF00, 0x10000 - 157), 0x10000 - 157},
      {"GUID not 8-aligned", ImageWithIdentity(0x10000, 0x8004, 0x8014), -1},
      {"image shorter than a GUID", std::vector<uint8_t>(8, 0), -1},
  };
  for (const Row& row : rows) {
    const FirmwareIdentity identity = ReadIdentity(row.image.data(), row.image.size());
    EXPECT_EQ(identity.found, row.offset >= 0) << row.what;
    if (identity.found) {
      EXPECT_EQ(identity.offset, static_cast<uint32_t>(row.offset)) << row.what;
    }
  }
  // The last GUID counts; every field is read within its own.
  std::vector<uint8_t> image = ImageWithIdentity(0x10000, 0x9000, 0x9100);
  memcpy(image.data() + 0x4000, image.data() + 0x9000, 16);
  memset(image.data() + 0x9100 + 0x0E, 'M', 0x3C);  // a model with no terminator
  const FirmwareIdentity identity = ReadIdentity(image.data(), image.size());
  ASSERT_TRUE(identity.found);
  EXPECT_EQ(identity.offset, 0x9100u);
  EXPECT_EQ(identity.model, std::string(32, 'M'));
  EXPECT_EQ(identity.release, "MMMMMMMMMMMMMMMM");  // the overlong model runs over it, as the bytes say
  EXPECT_EQ(identity.customer, "ORLO");
  EXPECT_EQ(identity.project, "T3Q8Z");
  EXPECT_EQ(Printable("a\tb\\\xff"), "a\\x09b\\\\\\xFF");
}

TEST(RomflashTool, CapsulesAreComparedByBoardAndRelease) {
  const std::vector<uint8_t> ours = ImageWithIdentity(0x10000, 0x8000, 0x8010);
  const std::vector<uint8_t> other = ImageWithIdentity(0x10000, 0x8000, 0x8010, "KESTREL-Z800-QX-R");
  FirmwareIdentity a = ReadIdentity(ours.data(), ours.size()), b = ReadIdentity(other.data(), other.size());
  EXPECT_EQ(IdentityDifference(a, a), nullptr);
  ASSERT_NE(IdentityDifference(a, b), nullptr);
  EXPECT_STREQ(IdentityDifference(a, b), "model");
  EXPECT_EQ(IdentityField(b, "model"), "KESTREL-Z800-QX-R");
  b = a;
  b.customer = "ORL";
  EXPECT_STREQ(IdentityDifference(a, b), "customer");
  b = a;
  b.project = std::string("T3Q8\0", 5);
  EXPECT_STREQ(IdentityDifference(a, b), "project code");
  b = a;
  b.release = "80.00";  // the release is not the board's identity
  EXPECT_EQ(IdentityDifference(a, b), nullptr);

  struct Row {
    const char *a, *b;
    int order;
  } rows[] = {
      {"90.10", "90.20", -1}, {"90.20", "90.20", 0},  {"90.9", "90.10", -1},  {"90.10.1", "90.10", 1},
      {"090.10", "90.10", 0}, {"91", "90.99", 1},     {"90.1a", "90.1b", -1}, {"", "90.10", -1},
      {"123456789012345678901234", "9", 1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CompareReleases(row.a, row.b), row.order) << row.a << " vs " << row.b;
    EXPECT_EQ(CompareReleases(row.b, row.a), -row.order) << row.b << " vs " << row.a;
  }
}

TEST_F(ToolFiles, HistoryKeepsEveryUpdateAndReadsACutOneAsInterrupted) {
  const std::string state = directory.string();
  std::vector<HistoryEntry> entries;
  std::string error;
  ASSERT_TRUE(ReadHistory(state, &entries, &error)) << error;
  EXPECT_TRUE(entries.empty());

  HistoryEntry done;
  done.time = HistoryTime(1798269300);
  done.from = "90.10";
  done.to = "90.20";
  done.result = UpdateResult::Failed;
  done.status = 0x80000030;
  done.backup = state + "/backups/a\tb\nc\\d.bin";  // outside bytes in a path survive the round trip
  done.capsule = "-";
  done.process = 77;
  HistoryEntry cut = done, live = done;
  cut.result = live.result = UpdateResult::Running;
  cut.process = DeadProcess();
  live.process = ProcessId();
  HistoryEntry odd;
  odd.line = "a line of another tool\twith\\q";  // not understood, but kept
  ASSERT_TRUE(WriteHistory(state, {done, odd, cut, live}, &error)) << error;

  ASSERT_TRUE(ReadHistory(state, &entries, &error)) << error;
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].time, "2026-12-26T07:15:00Z");
  EXPECT_EQ(entries[0].backup, done.backup);
  EXPECT_EQ(entries[0].status, 0x80000030u);
  EXPECT_EQ(entries[0].result, UpdateResult::Failed);
  EXPECT_EQ(entries[1].result, UpdateResult::Unreadable);
  EXPECT_EQ(entries[2].result, UpdateResult::Interrupted);
  EXPECT_EQ(entries[3].result, UpdateResult::Running);
  EXPECT_EQ(LastUpdate(entries), &entries[3]);
  ASSERT_TRUE(WriteHistory(state, entries, &error)) << error;
  std::ifstream file(HistoryPath(state));
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\n" + odd.line + "\n"), std::string::npos) << text;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory), {}), 1) << "temporaries left behind";

  // A long history keeps its newest lines within its budget.
  std::vector<HistoryEntry> many(HistoryKeptBytes / 64, done);
  many.back().to = "99.99";
  ASSERT_TRUE(WriteHistory(state, many, &error)) << error;
  EXPECT_LE(std::filesystem::file_size(HistoryPath(state)), HistoryKeptBytes);
  ASSERT_TRUE(ReadHistory(state, &entries, &error)) << error;
  EXPECT_LT(entries.size(), many.size());
  EXPECT_EQ(entries.back().to, "99.99");

  // A file past what the tool reads is refused with its size, not read.
  std::filesystem::resize_file(HistoryPath(state), HistoryMaximumBytes + 1);
  EXPECT_FALSE(ReadHistory(state, &entries, &error));
  EXPECT_NE(error.find(std::to_string(HistoryMaximumBytes + 1) + " bytes"), std::string::npos) << error;
}

}  // namespace
