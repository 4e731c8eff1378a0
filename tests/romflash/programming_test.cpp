// The programming sequence, in both word sizes: compare-before-write and
// the skipped regions, read-back with its volume-header skip and retries,
// the block count, the record carry-over, the order of a full update with
// its POST codes and CMOS marker, the flags that narrow it, and the check-
// only form.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "romflash/programming.h"
#include "romflash/regions.h"
#include "tests/romflash/update_fixture.h"

namespace {

using boardsim::flash_functions::Request;

// Runs single programming steps inside open flash access, then the whole sequence as
// ROMX_check_bios_image followed by ROMX_update_bios_firmware. Results are judged by the logged
// erase (0x22) and write (0x23) requests, ROMX_block_count and the flash contents. The check sets
// the block count and the update counts it down. Records carried over from the board are put into
// the caller's image before it is programmed, so the tests of a whole update compare the flash
// with the capsule where such records lie, and with the release elsewhere.
constexpr uint32_t RecordStore = 0x564000;
constexpr uint32_t UserVolume = 0x6A0000;

// memcpy because the offsets read may not be aligned for a 32-bit load.
uint32_t Read32(const uint8_t* bytes) {
  uint32_t value;
  memcpy(&value, bytes, 4);
  return value;
}

class ProgrammingTest : public UpdateTest {
 protected:
  // Inside open flash access, the flash enabled, flags as given.
  void Open(uint32_t flags) {
    // The flags go in before the enable, which takes the run context. After a Rebuild, Open has to
    // be called again for the new board.
    SetRunFlags(flags);
    // A failed ASSERT in this helper returns from Open only; the calling test runs on.
    ASSERT_EQ(OpenFlashAccess().code(), 0u);
    FlashEnable(RunContext());
    Board().ClearTrace();
    Calls().clear();
    // Remembers how many requests were already logged, so that the enable just sent does not show
    // up in Sent().
    requestsBefore_ = Requests().size();
  }
  // Requests since Open.
  std::vector<Request> Sent() const {
    const std::vector<Request> all = Requests();
    return std::vector<Request>(all.begin() + requestsBefore_, all.end());
  }
  size_t requestsBefore_ = 0;
  // Counts from the start of the board's log, not from Open. That makes no difference for erases
  // and writes, as Open sends neither.
  static std::vector<uint32_t> Offsets(uint8_t function) {
    std::vector<uint32_t> offsets;
    for (const Request& request : Requests(function)) offsets.push_back(request.flashOffset);
    return offsets;
  }
  // The name must be a full region name: FindRegion gives null for anything else, and the result
  // is dereferenced unchecked.
  static const RegionEntry& Region(const char* name) { return *FindRegion(name); }
  // Both ranges are half-open, so touching ends do not overlap: a block at 0x563000 ends at
  // 0x564000 and does not touch the record store.
  static bool Touched(const Request& request, uint32_t from, uint32_t to) {
    return request.flashOffset < to && request.flashOffset + request.byteCount > from;
  }
};

TEST_F(ProgrammingTest, RegionTableTilesTheFlashAndNamesMatchInFull) {
  // Starting at 0, each entry must begin where the one before it ended, so a gap, an overlap or a
  // wrong order fails at the entry that causes it.
  uint32_t next = 0;
  for (const RegionEntry& entry : RegionTable) {
    EXPECT_EQ(entry.offset, next) << entry.name;
    next = entry.offset + entry.size;
  }
  EXPECT_EQ(next, 0x1000000u);
  EXPECT_EQ(FindRegion("FV_BB")->offset, 0xF00000u);
  // FV_BB_AFTER is longer than FV_BB and shorter than FV_BB_AFTER_MEMORY_WRAPPER, so a prefix
  // comparison in either direction would find something.
  EXPECT_EQ(FindRegion("FV_BB_AFTER"), nullptr);
  EXPECT_EQ(FindRegion("FV_BB_AFTER_MEMORY"), nullptr);
  EXPECT_EQ(FindRegion("NVRAM_BACKUPX"), nullptr);
}

TEST_F(ProgrammingTest, CountBlocksRoundsUp) {
  for (auto [length, blocks] : {std::pair<uint32_t, int>{0, 0}, {1, 1}, {0x1000, 1}, {0x1001, 2}, {0x4000, 4}}) {
    // Starting from 5 shows that the blocks are added to the count and do not replace it: 0x1001
    // bytes are two blocks and give 7.
    ROMX_block_count = 5;
    CountBlocks(length);
    EXPECT_EQ(ROMX_block_count, 5 + blocks) << length;
  }
}

TEST_F(ProgrammingTest, AnEqualRegionIsSkippedWithOneCallbackPerBlockAndOneMore) {
  Open(0);
  RecordCallbacks();
  const Bytes image = Installed();
  // More than the region's 256 blocks, so the count ends at 44. Skipped blocks must count down as
  // written ones do, or the count would not reach 0 at the end of an update.
  ROMX_block_count = 300;
  ProgramRegion(RunContext(), image.data(), RegionId::FvBb);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Calls().size(), 257u);
  EXPECT_EQ(ROMX_block_count, 300 - 256);
}

TEST_F(ProgrammingTest, ADifferentBlockAndTheLastOneAreWritten) {
  Open(0);
  Bytes image = Installed();
  const RegionEntry& data = Region("FV_DATA");
  // Byte 0x123 of block 100, at 0x5F4123. The expected requests start at the block's own address,
  // 0x5F4000.
  const uint32_t changed = data.offset + 100 * 0x1000 + 0x123;
  image[changed] ^= 0x5A;
  ROMX_block_count = 272;
  ProgramRegion(RunContext(), image.data(), RegionId::FvData);
  // The last block is equal, but it is written once another block of the region differs. In a
  // wholly equal region it is skipped with the rest.
  const std::vector<uint32_t> expected = {data.offset + 100 * 0x1000, data.offset + data.size - 0x1000};
  EXPECT_EQ(Offsets(0x22), expected);
  EXPECT_EQ(Offsets(0x23), expected);
  // The region has 272 blocks and only two were written; the 270 equal ones were counted down as
  // well.
  EXPECT_EQ(ROMX_block_count, 0);
  EXPECT_EQ(Board().Flash()[changed], image[changed]);
}

TEST_F(ProgrammingTest, ABlockIsRetriedUntilItReadsBackAndCountsOnceInAll) {
  // Each try is an erase and a write. With three failures the fourth try takes, which makes 4
  // pairs; a block that never takes gets 1 + 20 = 21. Only the second case adds to failedBlocks.
  struct Row {
    const char* failing;
    size_t pairs;
    uint32_t failed;  // more blocks that did not take
  } rows[] = {
      {"0xD90000:3", 4, 0},       // takes the fourth write
      {"0xD90000:always", 21, 1}, // the first write and 20 retries
  };
  for (const Row& row : rows) {
    Rebuild({{"flash.failing_sectors", row.failing}});
    Open(0);
    Bytes image = update_test::NextRelease();
    ROMX_block_count = 10;
    // Only the difference is tested, so the test does not depend on Open resetting the counter.
    const uint32_t failedBefore = RunContext().failedBlocks;
    const uint32_t at = 0xD90000;
    ProgramRange(RunContext(), at, image.data() + at, 0x1000, 0x1000000 - at);
    EXPECT_EQ(Requests(0x22).size(), row.pairs) << row.failing;
    EXPECT_EQ(Requests(0x23).size(), row.pairs) << row.failing;
    // The retries are not counted: 10 goes to 9 after 4 tries and after 21.
    EXPECT_EQ(ROMX_block_count, 9) << row.failing;
    EXPECT_EQ(RunContext().failedBlocks - failedBefore, row.failed) << row.failing;
  }
}

TEST_F(ProgrammingTest, ReadBackSkipsTheVolumeHeaderClampedToTheBlock) {
  // Builds the start of a firmware volume with only the fields the skip is worked out from: the
  // signature at 0x28, the header length at 0x30, the extended header's offset at 0x34 and, inside
  // that header, its size at 0x10.
  auto volume = [](uint16_t headerLength, uint16_t extOffset, uint32_t extSize) {
    Bytes data(0x2000, 0);
    memcpy(data.data() + 0x28, "_FVH", 4);
    memcpy(data.data() + 0x30, &headerLength, 2);
    memcpy(data.data() + 0x34, &extOffset, 2);
    // An extended header outside the buffer gets no size field, as in the row with offset 0xFFF0.
    // There the function must not read the size either.
    if (extOffset + 0x14u <= data.size()) memcpy(data.data() + extOffset + 0x10, &extSize, 4);
    return data;
  };
  // The skip is header length + extended size + 0x18, cut to the block: 0x48 + 0x14 + 0x18 = 0x74
  // for the board's volumes, but 0x40 for a block of 0x40 bytes. With 0xFFFFFFF0 a 32-bit sum
  // would wrap to 0x50 and compare almost the whole block, so the expected skip is the full
  // 0x1000.
  struct Row {
    const char* what;
    Bytes data;
    uint32_t block, readable, skip;
  } rows[] = {
      {"no volume header", Bytes(0x1000, 0), 0x1000, 0x1000, 0},
      {"header only", volume(0x48, 0, 0), 0x1000, 0x2000, 0x48 + 0x18},
      {"with extended header (the board's volumes)", volume(0x48, 0x60, 0x14), 0x1000, 0x2000, 0x48 + 0x14 + 0x18},
      {"extended size that would wrap 32 bits", volume(0x48, 0x60, 0xFFFFFFF0), 0x1000, 0x2000, 0x1000},
      {"skip past the block: nothing compared", volume(0x48, 0x60, 0x2000), 0x1000, 0x2000, 0x1000},
      {"short block", volume(0x48, 0x60, 0x14), 0x40, 0x2000, 0x40},
      {"extended header beyond the image", volume(0x48, 0xFFF0, 0), 0x1000, 0x2000, 0x1000},
  };
  for (const Row& row : rows)
    EXPECT_EQ(ReadBackSkip(row.data.data(), row.block, row.readable), row.skip) << row.what;
}

TEST_F(ProgrammingTest, AFirmwareThatSkipsTheVolumeHeaderStillReadsBack) {
  // The board's firmware leaves the first 0x40 bytes of every block as they
  // were: inside a volume's first block that is header, which the read-back
  // skips; elsewhere it is data, which is retried to the end.
  Rebuild({{"flash.unwritten_prefix", "0x40"}});
  Open(0);
  Bytes image = update_test::NextRelease();
  // The region starts with a volume header, whose skip covers the 0x40 bytes left unwritten, so
  // one write is enough.
  const uint32_t at = Region("FV_FSP_T").offset;
  ROMX_block_count = 0;
  ProgramRange(RunContext(), at, image.data() + at, 0x1000, 0x1000000 - at);
  EXPECT_EQ(Requests(0x23).size(), 1u);
  // Zeros hold no volume signature, so nothing is skipped and the unwritten prefix shows up at
  // each comparison.
  Bytes plain(0x1000, 0x00);
  const uint32_t failedBefore = RunContext().failedBlocks;
  ProgramRange(RunContext(), 0x590000 + 0x5000, plain.data(), 0x1000, 0x1000);
  // One write for the volume block and 21 for the plain one; Requests counts both calls.
  EXPECT_EQ(Requests(0x23).size(), 1u + 21u);
  EXPECT_EQ(RunContext().failedBlocks, failedBefore + 1);
}

// A range the flash or the image does not hold is not programmed, and the
// run must not report it as done.
TEST_F(ProgrammingTest, ARangeOutsideTheFlashOrTheImageCountsAsFailed) {
  // The second row starts inside the flash but would end at 0x1001000. In the third the flash has
  // room, but the data ends after 0x1000 bytes.
  struct Row {
    const char* what;
    uint32_t offset, length, readable;
  } rows[] = {
      {"starts past the flash", 0x1000001, 0x1000, 0x1000},
      {"runs past the flash", 0xFFF000, 0x2000, 0x2000},
      {"longer than the image holds", 0x590000, 0x2000, 0x1000},
  };
  Open(0);
  const Bytes data(0x2000, 0x5A);
  for (const Row& row : rows) {
    ROMX_block_count = 7;
    const uint32_t failedBefore = RunContext().failedBlocks;
    ProgramRange(RunContext(), row.offset, data.data(), row.length, row.readable);
    // A refused range counts as one failure whatever its length, and the check is made before any
    // request, callback count or block is spent.
    EXPECT_EQ(RunContext().failedBlocks, failedBefore + 1) << row.what;
    EXPECT_EQ(ROMX_block_count, 7) << row.what;
    EXPECT_TRUE(Sent().empty()) << row.what;
  }
}

TEST_F(ProgrammingTest, SkippedBlocksCountDownSignedBelowZero) {
  Open(0);
  RecordCallbacks();
  ROMX_block_count = 10;
  SkipRegionBlocks(RunContext(), 0x40000);
  // 10 - 64 is -54, so the count has to be signed; an unsigned one would jump to a huge value.
  EXPECT_EQ(ROMX_block_count, 10 - 64);
  EXPECT_EQ(Calls().size(), 65u);
  Calls().clear();
  SkipRegionBlocks(RunContext(), 0x1800);  // a partial block counts as one
  // 0x1800 bytes round up to two blocks. The three callbacks are one for each block and one more,
  // as for 0x40000 bytes with 65.
  EXPECT_EQ(ROMX_block_count, 10 - 64 - 2);
  EXPECT_EQ(Calls().size(), 3u);
}

// The record store: the installed records, then the image's SICF record.
TEST_F(ProgrammingTest, MergeKeepsInstalledRecordsAndTakesTheNewSicf) {
  Open(0);
  Bytes image = update_test::NextRelease();
  // The merge writes into the image's store, not into the flash, so the checks below read the
  // image.
  ASSERT_TRUE(MergeSicfStore(RunContext(), image.data()));
  const uint8_t* store = image.data() + RecordStore;
  std::vector<std::string> signatures;
  // Records start after the store's 8-byte header, each with a 4-byte signature and a 4-byte
  // length in front of its data.
  uint32_t position = 8;
  // An erased signature, 0xFFFFFFFF, ends the list; the first condition ends the walk when no full
  // record header fits any more.
  while (position + 8 <= 0x4000 && Read32(store + position) != 0xFFFFFFFF) {
    signatures.emplace_back(reinterpret_cast<const char*>(store + position), 4);
    if (signatures.back() == "SERN") {
      EXPECT_EQ(memcmp(store + position + 8, "KZ9QR-2611-004217", 17), 0);
    }
    if (signatures.back() == "SICF") {
      EXPECT_EQ(memcmp(store + position + 8, "SICF-CONFIG-2", 13), 0);
    }
    // Data is padded to 4 bytes: a length of 17 takes 20, so the next record starts 28 bytes on.
    position += 8 + ((Read32(store + position + 4) + 3) & ~3u);
  }
  // The installed records keep their order and SICF comes last, wherever it stood before.
  EXPECT_EQ(signatures, (std::vector<std::string>{"MACA", "SERN", "UUID", "OEMC", "SICF"}));
  EXPECT_EQ(memcmp(store, Installed().data() + RecordStore, 8), 0);
}

// Stores whose records would not fit or whose lengths run away: the walk
// stays inside the 0x4000 bytes, and a store that cannot be merged whole is
// left as it is.
TEST_F(ProgrammingTest, MergeStaysInsideTheStoreAndLosesNoRecord) {
  // Writes the 8-byte record header only; the data after it stays whatever the store held.
  auto put = [](uint8_t* store, uint32_t position, const char* signature, uint32_t length) {
    memcpy(store + position, signature, 4);
    memcpy(store + position + 4, &length, 4);
  };
  // A record at 8 with length 0x3FE0 ends at 0x3FF0 and leaves 16 bytes, too few for the SICF
  // record. Length 0xFFFFFFFC plus the 8-byte header wraps to a step of 4, which would keep a
  // 32-bit walk going inside the record. The same bad length is tolerated in the installed store
  // but refuses the merge when it is in the image.
  struct Row {
    const char* what;
    uint32_t installedLength;  // of a big installed record at 8 (0: the store as installed)
    uint32_t imageLength;      // of the image's first record at 8, a non-SICF one (0: as released)
    bool merged;
  } rows[] = {
      {"installed records fill the store", 0x3FE0, 0, false},
      {"an installed length that wraps 32 bits", 0xFFFFFFFC, 0, true},
      {"an image length that wraps 32 bits", 0, 0xFFFFFFFC, false},
      {"an image length past the store", 0, 0x4000, false},
      {"as released", 0, 0, true},
  };
  for (const Row& row : rows) {
    Rebuild({});
    if (row.installedLength != 0) {
      put(Board().Flash().data() + RecordStore, 8, "BIGR", row.installedLength);
      Board().SaveFlash(RecordStore, 16);
    }
    Open(0);
    Bytes image = update_test::NextRelease();
    if (row.imageLength != 0) put(image.data() + RecordStore, 8, "MACA", row.imageLength);
    // Copied after the bad record is put in, so the comparison covers only what the merge itself
    // changes.
    const Bytes before(image.begin() + RecordStore, image.begin() + RecordStore + 0x4000);
    EXPECT_EQ(MergeSicfStore(RunContext(), image.data()), row.merged) << row.what;
    if (!row.merged) {
      // A refused merge must not leave a half-merged store, so all 0x4000 bytes are compared.
      EXPECT_TRUE(std::equal(before.begin(), before.end(), image.begin() + RecordStore)) << row.what;
    }
  }
}

TEST_F(ProgrammingTest, AnOverfullMergeProgramsNoRecordStoreInCheckOrUpdate) {
  // Points into the board's own flash array, so the two memcpy calls below change the installed
  // store.
  uint8_t* installed = Board().Flash().data() + RecordStore;
  const uint32_t big = 0x3FE0;
  memcpy(installed + 8, "BIGR", 4);
  memcpy(installed + 12, &big, 4);
  Board().SaveFlash(RecordStore, 16);
  const Bytes storeBefore(installed, installed + 0x4000);
  Bytes capsule = update_test::NextCapsule();
  ASSERT_EQ(ROMX_check_bios_image(capsule.data(), nullptr, 0), 0u);
  // The check already finds that the merge does not fit and leaves the store's four blocks out of
  // the count.
  EXPECT_EQ(ROMX_block_count, 2773 - 4);
  // Leaving the store alone is not an error: the rest is programmed, the status is 0 and the board
  // keeps its old records.
  ASSERT_EQ(ROMX_update_bios_firmware(capsule.data(), nullptr, 0), 0u);
  for (const Request& request : Requests())
    EXPECT_FALSE(Touched(request, RecordStore, RecordStore + 0x4000)) << std::hex << request.flashOffset;
  EXPECT_TRUE(std::equal(storeBefore.begin(), storeBefore.end(), Board().Flash().begin() + RecordStore));
}

TEST_F(ProgrammingTest, BsaRecordIsCarriedOverOnlyWhenBothMatch) {
  Open(0);
  const uint32_t region = Region("FV_US_MAIN").offset;
  // Returns an absolute offset. 0 can mean "not found" because the region does not start at 0.
  auto find = [region](const Bytes& bytes) {
    for (uint32_t i = 0; i + 4 <= 0x40000; ++i)
      if (memcmp(bytes.data() + region + i, "BSA_", 4) == 0) return region + i;
    return 0u;
  };
  Bytes image = update_test::NextRelease();
  const uint32_t at = find(image);
  ASSERT_NE(at, 0u);
  CarryOverBsa(RunContext(), image.data());
  // The record's data starts 8 bytes in, after signature and length. The text is the installed
  // board's, so it must have replaced what the release carried.
  EXPECT_EQ(memcmp(image.data() + at + 8, "board-serial-assignment: KZ9QR-2611-004217", 42), 0);

  // Lengths that differ, or a record that would leave the region: nothing.
  for (uint32_t length : {40u, 0x40000u, 0xFFFFFFF8u}) {
    Bytes other = update_test::NextRelease();
    memcpy(other.data() + at + 4, &length, 4);
    const Bytes before = other;
    CarryOverBsa(RunContext(), other.data());
    EXPECT_TRUE(other == before) << length;
  }
  // Check-only runs leave the image alone.
  SetRunFlags(UPD_CHECK_ONLY);
  Bytes checked = update_test::NextRelease();
  CarryOverBsa(RunContext(), checked.data());
  EXPECT_TRUE(checked == update_test::NextRelease());
}

// A full update of 90.10 to 90.20 with flags 0, through the exports.
TEST_F(ProgrammingTest, AFullUpdateRunsTheSequenceInOrder) {
  Bytes capsule = update_test::NextCapsule();
  const Bytes installed = Installed();
  ASSERT_EQ(ROMX_check_bios_image(capsule.data(), nullptr, 0), 0u);
  // 0x590000 to the end of the flash is 2672 blocks; NVRAM and its backup add 96, the record store
  // 4 and the signature write 1. The 96 erases at the start are not counted.
  EXPECT_EQ(ROMX_block_count, 2773);
  EXPECT_EQ(Message(), "Image validation sucessfully completed. ");
  // The check changed no flash, sent no enable, erase, write or disable,
  // yet wrote the codes, the marker and CMOS 0x78.
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(Installed() == installed);
  const std::vector<uint8_t> codes = {0xF0, 0xFE, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF8, 0xE1, 0xFA, 0xFB, 0xFC, 0xFF};
  std::vector<uint8_t> posts = PostCodes();
  // Codes below 0xE1 are dropped, so that only the sequence's own codes are compared.
  posts.erase(std::remove_if(posts.begin(), posts.end(), [](uint8_t code) { return code < 0xE1; }), posts.end());
  EXPECT_EQ(posts, codes);
  // Lists the writes to one CMOS index in order, so a marker that was set and cleared again still
  // shows, which its final value of 0 would hide.
  auto cmos = [](uint8_t index) {
    std::vector<uint8_t> values;
    for (const auto& write : boardsim::cmos::History(Board()))
      if (write.index == index) values.push_back(write.value);
    return values;
  };
  EXPECT_EQ(cmos(0x6E), (std::vector<uint8_t>{0x5A, 0x00}));
  EXPECT_EQ(cmos(0x78), (std::vector<uint8_t>{0x00}));
  // The bytes "_FVH" read as a little-endian number: after the check the capsule's user volume
  // still has its signature.
  EXPECT_EQ(Read32(capsule.data() + 0x1000 + UserVolume + 0x28), 0x4856465Fu);

  ASSERT_EQ(ROMX_update_bios_firmware(capsule.data(), Recorder(), 0), 0u);
  EXPECT_EQ(Message(), "BIOS update successfully completed. ");
  EXPECT_EQ(ROMX_block_count, 0);
  EXPECT_EQ(cmos(0x6E), (std::vector<uint8_t>{0x5A, 0x00, 0x5A, 0x00}));
  posts = PostCodes();
  posts.erase(std::remove_if(posts.begin(), posts.end(), [](uint8_t code) { return code < 0xE1; }), posts.end());
  std::vector<uint8_t> twice = codes;
  // The board's log runs over both calls, and the update must post the same codes in the same
  // order as the check did.
  twice.insert(twice.end(), codes.begin(), codes.end());
  EXPECT_EQ(posts, twice);

  // Requests: enable, 96 erases over NVRAM, then the regions in the
  // sequence's order, the signature write, disable.
  const std::vector<Request> requests = Requests();
  // The enable, the 96 erases and the disable make 98; with fewer, the indexing below would leave
  // the vector.
  ASSERT_GE(requests.size(), 98u);
  EXPECT_EQ(requests.front().function, 0x20);
  EXPECT_EQ(requests.back().function, 0x24);
  for (size_t index = 0; index < 96; ++index) {
    EXPECT_EQ(requests[1 + index].function, 0x22);
    // The last of the 96 is 0x55F000, so the range is NVRAM with its backup and stops short of
    // FV_BACKUP at 0x560000.
    EXPECT_EQ(requests[1 + index].flashOffset, 0x500000 + index * 0x1000);
  }
  const char* order[] = {"FV_US_MAIN", "FV_BB", "FV_FSP_S", "FV_FSP_M", "FV_FSP_T", "FV_BB_AFTER_MEMORY_WRAPPER",
                         "FV_DATA", "FV_US_MR_ROM", "FV_MAIN", "RECORDS", "NVRAM_BACKUP", "NVRAM", "SIGNATURE"};
  // The order of the tests matters. The signature's four bytes lie inside FV_US_MAIN and have to
  // be recognised first. RECORDS and SIGNATURE are not region names, so index 9 is passed over and
  // the loop ends before 12; Region would dereference null for them.
  auto stage = [&](const Request& request) -> int {
    if (request.flashOffset == UserVolume + 0x28 && request.byteCount == 4) return 12;
    if (Touched(request, RecordStore, RecordStore + 0x4000)) return 9;
    for (int index = 0; index < 12; ++index) {
      if (index == 9) continue;
      const RegionEntry& region = Region(order[index]);
      if (Touched(request, region.offset, region.offset + region.size)) return index;
    }
    return -1;
  };
  int last = 0;
  std::vector<bool> seen(13, false);
  // Starts behind the enable and the 96 erases and stops before the disable.
  for (size_t index = 97; index + 1 < requests.size(); ++index) {
    const int at = stage(requests[index]);
    ASSERT_GE(at, 0) << std::hex << requests[index].flashOffset << ": outside the programmed regions";
    // A stage may have many requests, but none may come after a later stage has begun. Stages that
    // sent nothing are caught by the seen check afterwards.
    EXPECT_GE(at, last) << std::hex << requests[index].flashOffset;
    last = at;
    seen[at] = true;
    // Only the store's writes carry the mark.
    EXPECT_EQ(requests[index].recordStoreMark, at == 9 && requests[index].function == 0x23)
        << std::hex << requests[index].flashOffset;
  }
  for (int index = 0; index < 13; ++index) EXPECT_TRUE(seen[index]) << order[index];

  // The flash now holds the new image outside ME, FV_EVENT_LOG, IGD and the
  // carried-over records.
  const Bytes& release = update_test::NextRelease();
  const Bytes flash = Installed();
  for (const RegionEntry& region : RegionTable) {
    const std::string name = region.name;
    // These three regions must still hold what was installed before the update.
    const bool kept = name == "ME" || name == "FV_EVENT_LOG" || name == "IGD";
    if (kept) {
      EXPECT_TRUE(std::equal(flash.begin() + region.offset, flash.begin() + region.offset + region.size,
                             installed.begin() + region.offset)) << name;
    } else if (name != "FV_US_MAIN" && name != "FV_BACKUP") {
      EXPECT_TRUE(std::equal(flash.begin() + region.offset, flash.begin() + region.offset + region.size,
                             release.begin() + region.offset)) << name;
    }
  }
  // FV_US_MAIN: the new volume with the installed BSA_ data and a valid signature.
  EXPECT_TRUE(std::equal(flash.begin() + UserVolume, flash.begin() + UserVolume + 0x40000,
                         capsule.begin() + 0x1000 + UserVolume));
  EXPECT_EQ(Read32(flash.data() + UserVolume + 0x28), 0x4856465Fu);
  // FV_BACKUP: only the merged store changed.
  EXPECT_TRUE(std::equal(flash.begin() + 0x560000, flash.begin() + RecordStore, installed.begin() + 0x560000));
  EXPECT_TRUE(std::equal(flash.begin() + RecordStore, flash.begin() + 0x570000, capsule.begin() + 0x1000 + RecordStore));
  // The callback saw the count go down to the last blocks.
  ASSERT_FALSE(Calls().empty());
  // The callback also hears of the enable and the disable, which come first and last.
  EXPECT_EQ(Calls().front().record.functionCode, 0x20);
  EXPECT_EQ(Calls().back().record.functionCode, 0x24);
}

// Partial updates program only what the flags select.
TEST_F(ProgrammingTest, PartialUpdatesProgramOnlyTheSelectedRegions) {
  struct Row {
    const char* what;
    uint32_t flags;
    bool userVolume, nvram;
    // The record store's 4 blocks are in each row. The user volume adds 64 blocks and the
    // signature write, 69 in all; NVRAM and its backup add 48 each, which makes 100.
    uint32_t blocks;
  } rows[] = {
      {"partial", UPD_PARTIAL, false, false, 4},
      {"partial, user volume", UPD_PARTIAL | UPD_USER_VOLUME, true, false, 4 + 64 + 1},
      {"partial, NVRAM", UPD_PARTIAL | UPD_NVRAM, false, true, 4 + 48 + 48},
  };
  for (const Row& row : rows) {
    Rebuild({});
    Bytes capsule = update_test::NextCapsule();
    ASSERT_EQ(ROMX_check_bios_image(capsule.data(), nullptr, row.flags), 0u) << row.what;
    EXPECT_EQ(ROMX_block_count, static_cast<int32_t>(row.blocks)) << row.what;
    // Read between the two calls, so that a request sent by the check can be told from one sent by
    // the update.
    const uint32_t clearNvInCheck = boardsim::flash_functions::Flash(Board()).clearNvRequests;
    ASSERT_EQ(ROMX_update_bios_firmware(capsule.data(), nullptr, row.flags), 0u) << row.what;
    bool userVolume = false, nvram = false, signature = false;
    for (const Request& request : Requests()) {
      if (request.function != 0x22 && request.function != 0x23) continue;
      // Tested before the user volume, which contains these four bytes; otherwise the signature
      // write would pass as an ordinary volume write.
      if (request.flashOffset == UserVolume + 0x28 && request.byteCount == 4) {
        signature = true;
      } else if (Touched(request, UserVolume, UserVolume + 0x40000)) {
        userVolume = true;
      } else if (Touched(request, 0x500000, 0x560000)) {
        nvram = true;
      } else {
        // Whatever is neither user volume nor NVRAM has to be the record store, which a partial
        // update programs too.
        EXPECT_TRUE(Touched(request, RecordStore, RecordStore + 0x4000)) << row.what << std::hex << request.flashOffset;
      }
    }
    EXPECT_EQ(userVolume, row.userVolume) << row.what;
    EXPECT_EQ(signature, row.userVolume) << row.what;
    EXPECT_EQ(nvram, row.nvram) << row.what;
    // ClearNV goes out with UPD_NVRAM, in the check too.
    EXPECT_EQ(boardsim::flash_functions::Flash(Board()).clearNvRequests, row.nvram ? 2u : 0u) << row.what;
    EXPECT_EQ(clearNvInCheck, row.nvram ? 1u : 0u) << row.what;
  }
}

TEST_F(ProgrammingTest, ABlockThatNeverTakesFailsTheUpdate) {
  // A failure outside the user volume does not hold back the signature, yet the update still
  // reports 0x80000030. A failure inside it does, and the four bytes stay erased.
  struct Row {
    const char* what;
    const char* sector;
    bool committed;
  } rows[] = {
      // First blocks, which differ between the releases and hold data.
      {"in FV_DATA", "0x590000:always", true},
      {"in the user volume", "0x6A0000:always", false},
  };
  for (const Row& row : rows) {
    Rebuild({{"flash.failing_sectors", row.sector}});
    Bytes capsule = update_test::NextCapsule();
    ASSERT_EQ(ROMX_check_bios_image(capsule.data(), nullptr, 0), 0u) << row.what;
    EXPECT_EQ(ROMX_update_bios_firmware(capsule.data(), nullptr, UPD_SET_FTM_ACTIVE), 0x80000030u) << row.what;
    EXPECT_EQ(Message(), "Flash verification failed.") << row.what;
    // The sequence does not stop at the bad block: the count still reaches 0, the marker is
    // cleared, the last code is posted and the flash is disabled.
    EXPECT_EQ(ROMX_block_count, 0) << row.what;
    EXPECT_EQ(boardsim::cmos::Read(Board(), 0x6E), 0) << row.what;
    EXPECT_EQ(PostCodes().back(), 0xFF) << row.what;
    const uint32_t signature = Read32(Board().Flash().data() + UserVolume + 0x28);
    EXPECT_EQ(signature, row.committed ? 0x4856465Fu : 0xFFFFFFFFu) << row.what;
    EXPECT_EQ(Requests().back().function, 0x24) << row.what;
  }
}

// The signature write is the sequence's last: it is checked by its request
// status and by reading it back, without an erase.
TEST_F(ProgrammingTest, TheSignatureWriteIsCheckedByStatusAndReadBack) {
  const uint32_t at = UserVolume + 0x28;
  // Programming flash can clear bits but not set them, so the signature cannot be written over
  // zeros. In that row the request itself succeeds, and only the read-back shows the failure.
  struct Row {
    const char* what;
    const char* failingWrite;  // flash.failing_writes
    uint32_t installed;        // the four bytes before the write
    bool committed;
  } rows[] = {
      {"erased, taken", "", 0xFFFFFFFF, true},
      {"the request refused", "1", 0xFFFFFFFF, false},
      {"taken, but the bytes were not erased", "", 0x00000000, false},
  };
  for (const Row& row : rows) {
    Rebuild({{"flash.failing_writes", row.failingWrite}});
    memcpy(Board().Flash().data() + at, &row.installed, 4);
    Board().SaveFlash(at, 4);
    Open(0);
    Bytes image = update_test::NextRelease();
    EXPECT_EQ(CommitUserVolume(RunContext(), image.data()), row.committed) << row.what;
    // Exactly one request: no erase goes before the write, and a failure is not retried, unlike
    // for a block.
    ASSERT_EQ(Sent().size(), 1u) << row.what;
    EXPECT_EQ(Sent()[0].function, 0x23) << row.what;
  }
}

TEST_F(ProgrammingTest, AFailedSignatureWriteFailsTheUpdate) {
  // The 416th write of the full update is the signature's.
  Rebuild({{"flash.failing_writes", "416"}});
  Bytes capsule = update_test::NextCapsule();
  ASSERT_EQ(ROMX_check_bios_image(capsule.data(), nullptr, 0), 0u);
  EXPECT_EQ(ROMX_update_bios_firmware(capsule.data(), nullptr, 0), 0x80000030u);
  EXPECT_EQ(Message(), "Flash verification failed.");
  const std::vector<Request> writes = Requests(0x23);
  // The number depends on how many blocks differ between the two releases, so a change to the test
  // images moves it. This line and the next then show that write 416 is no longer the signature's.
  ASSERT_EQ(writes.size(), 416u);
  EXPECT_EQ(writes.back().flashOffset, UserVolume + 0x28);
  EXPECT_EQ(writes.back().byteCount, 4u);
  EXPECT_EQ(writes.back().status, 1);
  // The refused write leaves the bytes erased, so the volume has no valid signature although its
  // other blocks were programmed.
  EXPECT_EQ(Read32(Board().Flash().data() + UserVolume + 0x28), 0xFFFFFFFFu);
  // The sequence still ended as it does: flash disabled, marker cleared.
  EXPECT_EQ(Requests().back().function, 0x24);
  EXPECT_EQ(boardsim::cmos::Read(Board(), 0x6E), 0);
  EXPECT_EQ(PostCodes().back(), 0xFF);
}

TEST_F(ProgrammingTest, FtmActiveFlagIsSetAfterARealUpdateThatAsksForIt) {
  Bytes capsule = update_test::NextCapsule();
  ASSERT_EQ(CheckThenUpdate(capsule, UPD_SET_FTM_ACTIVE), 0u);
  const boardsim::Variable* flag = Board().FindVariable("4034591C-48EA-4CDC-864F-E7CB61CFD0F2", "FTMActiveFlag");
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->data, (std::vector<uint8_t>{1}));
  // 7 is the UEFI combination of non-volatile, boot service access and runtime access, so the flag
  // outlasts a restart.
  EXPECT_EQ(flag->attributes, 7u);
}

TEST_F(ProgrammingTest, UpdatingWithTheInstalledImageWritesOnlyWhatTheSequenceMust) {
  // The board's own flash is signed as the update, so each write that follows comes from the
  // sequence itself and not from a difference between releases.
  Bytes capsule = update_test::SignedCapsule(Installed(), update_test::BoardKey().secret);
  ASSERT_EQ(ROMX_check_bios_image(capsule.data(), nullptr, 0), 0u);
  ASSERT_EQ(ROMX_update_bios_firmware(capsule.data(), nullptr, 0), 0u);
  // The user volume's first block (its signature was invalidated) and last
  // block, the store's first block (the SICF record moves to the end) and
  // last, NVRAM after its pre-erase, the signature.
  for (const Request& request : Requests(0x23)) {
    const bool expected = request.flashOffset == UserVolume || request.flashOffset == UserVolume + 0x3F000 ||
                          request.flashOffset == RecordStore || request.flashOffset == RecordStore + 0x3000 ||
                          (request.flashOffset >= 0x500000 && request.flashOffset < 0x560000) ||
                          request.flashOffset == UserVolume + 0x28;
    EXPECT_TRUE(expected) << std::hex << request.flashOffset;
  }
  const Bytes flash = Installed();
  // The image starts 0x1000 bytes into the capsule. The whole flash can be compared, ME included,
  // because the image was read from this board.
  const auto differs = std::mismatch(flash.begin(), flash.end(), capsule.begin() + 0x1000);
  EXPECT_TRUE(differs.first == flash.end()) << std::hex << (differs.first - flash.begin());
}

}  // namespace
