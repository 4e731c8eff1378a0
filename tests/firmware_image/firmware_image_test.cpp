// The board's firmware images as the update library meets them: the
// default board's installed flash and the next release. Each FV region
// starts with a volume header, the identity block is where the library's
// search finds it, the ME manifest carries its version, the record store
// holds a SICF record, and FV_US_MAIN a "BSA_" record of the same length in
// both releases (so that it is carried over).
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/board.h"

namespace {

using Image = std::vector<uint8_t>;

struct Region {
  const char* name;
  uint32_t offset, size;
};
const Region Regions[] = {
    {"NVRAM", 0x500000, 0x30000},       {"NVRAM_BACKUP", 0x530000, 0x30000},
    {"FV_BACKUP", 0x560000, 0x10000},   {"FV_EVENT_LOG", 0x570000, 0x10000},
    {"FV_DATA", 0x590000, 0x110000},    {"FV_US_MAIN", 0x6A0000, 0x40000},
    {"FV_MAIN", 0x6E0000, 0x5E0000},    {"FV_US_MR_ROM", 0xCC0000, 0x10000},
    {"FV_BB_AFTER_MEMORY_WRAPPER", 0xCD0000, 0xC0000},
    {"FV_FSP_S", 0xD90000, 0x80000},    {"FV_FSP_M", 0xE10000, 0xE0000},
    {"FV_FSP_T", 0xEF0000, 0x10000},    {"FV_BB", 0xF00000, 0x100000},
};

uint32_t Word32(const Image& image, size_t at) {
  uint32_t value;
  memcpy(&value, image.data() + at, 4);
  return value;
}
uint16_t Word16(const Image& image, size_t at) {
  uint16_t value;
  memcpy(&value, image.data() + at, 2);
  return value;
}

Image Installed() {
  boardsim::OpenEphemeral(boardsim::BoardOptions());
  return boardsim::Current().Flash();
}

Image Update() {
  std::ifstream in(FIRMWARE_UPDATE_IMAGE, std::ios::binary);
  return Image(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The identity search of the update library: the last 8-byte-aligned
// IDENTITY_GUID, then the first "$BOOTEFI$" at or after it. -1: none.
long FindIdentity(const Image& image) {
  const uint8_t guid[16] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                            0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};
  long n = static_cast<long>((image.size() & ~size_t(7)) - 16);
  while (n > 0 && memcmp(image.data() + n, guid, 16) != 0) n -= 8;
  if (n <= 0) return -1;
  for (size_t j = static_cast<size_t>(n); j + 9 < image.size(); ++j)
    if (memcmp(image.data() + j, "$BOOTEFI$", 9) == 0) return static_cast<long>(j);
  return -1;
}

// Position of the first `marker` in [from, from + length), or -1.
long Find(const Image& image, const char* marker, size_t from, size_t length) {
  const size_t size = strlen(marker);
  for (size_t i = from; i + size <= from + length; ++i)
    if (memcmp(image.data() + i, marker, size) == 0) return static_cast<long>(i);
  return -1;
}

class FirmwareImageTest : public ::testing::TestWithParam<const char*> {
 protected:
  Image Load() const { return std::string(GetParam()) == "installed" ? Installed() : Update(); }
};

TEST_P(FirmwareImageTest, EveryFvRegionStartsWithAVolumeHeader) {
  const Image image = Load();
  ASSERT_EQ(image.size(), 0x1000000u);
  bool extendedHeaderSeen = false;
  for (const Region& region : Regions) {
    SCOPED_TRACE(region.name);
    EXPECT_EQ(Word32(image, region.offset + 0x28), 0x4856465Fu) << "\"_FVH\"";
    const uint64_t length = Word32(image, region.offset + 0x20);
    EXPECT_LE(length, region.size);
    const uint16_t extended = Word16(image, region.offset + 0x34);
    if (extended != 0) {
      extendedHeaderSeen = true;
      // The read-back skip of the first block stays inside the block.
      const uint32_t skip = Word16(image, region.offset + 0x30) +
                            Word32(image, region.offset + extended + 0x10) + 0x18;
      EXPECT_LT(skip, 0x1000u);
    }
  }
  EXPECT_TRUE(extendedHeaderSeen);
}

TEST_P(FirmwareImageTest, IdentityBlockIsFoundNearTheEnd) {
  const Image image = Load();
  const long at = FindIdentity(image);
  ASSERT_GT(at, 0xF00000);
  ASSERT_LE(static_cast<size_t>(at) + 157, image.size());
  EXPECT_EQ(image[at + 0x0B], 0) << "guard byte";
  EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + at + 0x0E), "KESTREL-Z900-QX-R");
  EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + at + 0x4A), "ORLO");
  EXPECT_EQ(memcmp(image.data() + at + 0x6A, "T3Q8Z", 5), 0);
}

TEST_P(FirmwareImageTest, RecordStoreHoldsBoardRecordsAndSicf) {
  const Image image = Load();
  const size_t store = 0x564000, end = store + 0x4000;
  size_t position = store + 8;
  std::vector<std::string> signatures;
  while (position + 8 <= end && Word32(image, position) != 0xFFFFFFFF) {
    signatures.emplace_back(reinterpret_cast<const char*>(image.data() + position), 4);
    position += 8 + ((Word32(image, position + 4) + 3) & ~3u);
  }
  EXPECT_LE(position, end);
  ASSERT_GE(signatures.size(), 3u);
  EXPECT_NE(std::find(signatures.begin(), signatures.end(), "SICF"), signatures.end());
  EXPECT_NE(signatures.front(), "SICF") << "board records come before it";
}

INSTANTIATE_TEST_SUITE_P(Releases, FirmwareImageTest, ::testing::Values("installed", "update"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

TEST(FirmwareImages, ReleasesDifferWhereAnUpdateChangesThem) {
  const Image installed = Installed(), update = Update();
  ASSERT_EQ(update.size(), installed.size());
  auto differs = [&](uint32_t offset, uint32_t size) {
    return memcmp(installed.data() + offset, update.data() + offset, size) != 0;
  };
  EXPECT_TRUE(differs(0x6E0000, 0x5E0000)) << "FV_MAIN";
  EXPECT_TRUE(differs(0x500000, 0x30000)) << "NVRAM";
  EXPECT_TRUE(differs(0xF00000, 0x100000)) << "FV_BB (identity)";
  EXPECT_TRUE(differs(0x564000, 0x4000)) << "record store (SICF)";

  // ME version: the installed one asks for the BitLocker notice, the new
  // one is the first that does not.
  const uint16_t installedVersion[4] = {16, 1, 30, 2307}, updateVersion[4] = {16, 1, 40, 2765};
  for (const auto* release : {&installed, &update}) {
    const long manifest = Find(*release, "$MN2", 0, 0x20000 - 16 + 4);
    ASSERT_GE(manifest, 0);
    const uint16_t* expected = release == &installed ? installedVersion : updateVersion;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Word16(*release, manifest + 8 + 2 * i), expected[i]);
  }

  // The "BSA_" records: same length, different data, inside FV_US_MAIN.
  const long installedBsa = Find(installed, "BSA_", 0x6A0000, 0x40000);
  const long updateBsa = Find(update, "BSA_", 0x6A0000, 0x40000);
  ASSERT_GE(installedBsa, 0);
  ASSERT_GE(updateBsa, 0);
  const uint32_t length = Word32(installed, installedBsa + 4);
  EXPECT_EQ(Word32(update, updateBsa + 4), length);
  EXPECT_LE(installedBsa + 8 + length, 0x6E0000);
  EXPECT_NE(memcmp(installed.data() + installedBsa + 8, update.data() + updateBsa + 8, length), 0);
}

TEST(FirmwareImages, OptionsStartTheFlashErasedOrFromAFile) {
  boardsim::BoardOptions erased;
  erased.Set("flash.initial", "erased");
  boardsim::OpenEphemeral(erased);
  const Image& flash = boardsim::Current().Flash();
  EXPECT_EQ(std::count(flash.begin(), flash.end(), 0xFF), static_cast<long>(flash.size()));

  boardsim::BoardOptions named;
  named.Set("flash.initial", FIRMWARE_UPDATE_IMAGE);
  boardsim::OpenEphemeral(named);
  EXPECT_EQ(boardsim::Current().Flash(), Update());
}

}  // namespace
