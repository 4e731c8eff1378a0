// The update library's DSDT name scans and its firmware variable channel
// on tables no one here wrote: a DSDT larger than 256 KiB naming the
// firmware's blocks past that mark, and this machine's own tables.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "romflash/firmware_access.h"
#include "romflash/flash_access.h"
#include "tests/romflash/romflash_fixture.h"

namespace {

constexpr const char* MachineTables = "/sys/firmware/acpi/tables";

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class UpdateLibraryTablesTest : public RomflashTest {};

// Found through the operating system's copy and the memory walk alike; the
// blocks lie at memory the board lacks, which reads all ones, so neither
// channel opens on them and nothing outside the board is touched.
TEST_F(UpdateLibraryTablesTest, NamesPast256KiBOfALargeDsdtAreFound) {
  const char* sets = getenv("ACPI_TABLE_SETS");
  if (sets == nullptr) GTEST_SKIP() << "ACPI_TABLE_SETS not set (the iasl-made sets are made by acpi_table_sets_made)";
  const std::string dir = std::string(sets) + "/dsdt-large";
  ASSERT_GT(FileBytes(dir + "/dsdt.dat").size(), 256u * 1024);
  for (const char* api : {"working", "absent"}) {
    SCOPED_TRACE(api);
    Build({{"acpi.tables", dir}, {"acpi.firmware_table_api", api}});
    uint32_t value = 0;
    ASSERT_TRUE(FindDsdtName("ASFH", &value));
    EXPECT_EQ(value, 0x6F000000u);
    ASSERT_TRUE(FindDsdtName("ANVM", &value));
    EXPECT_EQ(value, 0x6F001000u);
    EXPECT_FALSE(OpenVariableChannel());
    EXPECT_FALSE(OpenFlashAccess().ok());
    EXPECT_TRUE(Board().LiveMappings().empty());
  }
}

// Linux's copy of this machine's tables: the firmware's blocks are named
// only where its DSDT names them; without them the library takes buffers
// of its own, and no firmware answers its SMIs.
TEST_F(UpdateLibraryTablesTest, ThisMachinesTablesLeaveTheLibraryItsOwnBuffers) {
  const std::vector<uint8_t> dsdt = FileBytes(std::string(MachineTables) + "/DSDT");
  if (dsdt.empty()) GTEST_SKIP() << "this machine shows no readable " << MachineTables << "/DSDT";
  const bool named = std::string(dsdt.begin(), dsdt.end()).find("\x08" "ANVM") != std::string::npos;
  Build({{"acpi.tables", MachineTables}});
  uint32_t value = 0;
  EXPECT_EQ(FindDsdtName("ANVM", &value), named);
  if (named) GTEST_SKIP() << "this machine's DSDT names an ANVM block";
  ASSERT_TRUE(OpenVariableChannel());
  uintptr_t size = 4;
  uint8_t data[4];
  EXPECT_EQ(ReadFirmwareVariable(u"AmiWrapperSetup", &WrapperSetupGuid, nullptr, &size, data),
            VariableNotHandled);
  CloseVariableChannel();
  EXPECT_EQ(Board().LiveAllocations(), 0u);
}

}  // namespace
