// The item library's table discovery, global lock and variable channel on
// tables no one here wrote: the iasl-made sets (ACPI_TABLE_SETS) and this
// machine's own /sys/firmware/acpi/tables, through the operating system's
// copy and through the memory walk.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "itemcore/library_state.h"
#include "platform/acpi.h"
#include "platform/variables.h"
#include "sim/board.h"
#include "sim/devices/acpi_board.h"
#include "table_files.h"

namespace {

namespace acpi = boardsim::acpi;
using table_files::Get32;
using table_files::Get64;

// Any variable: no firmware answers behind these tables.
constexpr FirmwareGuid AnyGuid = {};
constexpr const char* MachineTables = "/sys/firmware/acpi/tables";

boardsim::Board& Board() { return boardsim::Current(); }

std::string SetDirectory(const std::string& name) {
  const char* sets = getenv("ACPI_TABLE_SETS");
  return sets == nullptr || *sets == 0 ? std::string() : std::string(sets) + "/" + name;
}

bool Readable(const std::string& path) { return std::ifstream(path, std::ios::binary).good(); }

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Open(const std::string& directory, const char* api) {
  boardsim::BoardOptions options;
  options.Set("acpi.tables", directory);
  options.Set("acpi.firmware_table_api", api);
  boardsim::OpenEphemeral(options);
  ItemLibraryReset();
  Board().SetTraceEnabled(true);
  Board().ClearTrace();
}

uint64_t PlacedFadt() {
  for (const acpi::GivenTable& table : acpi::GivenTables().tables)
    if (table.signature == "FACP") return table.address;
  return 0;
}

// Through GetSystemFirmwareTable and the memory walk alike: the FADT is
// found, and a set with a FACS (in either FADT field) and a PM1a event
// block gives a lock that is taken and released in it. (A table of cases,
// not a parameterised suite: this file is built without RTTI, as the item
// library is, and the suites' shared pointers would then clash with the
// board's.)
TEST(TableSets, LockIsThereExactlyWhenTheTablesGiveOne) {
  struct Case {
    const char* set;
    bool lock;
  };
  const Case cases[] = {{"fadt-rev1", true},   {"fadt-rev2", true},   {"fadt-rev5", true},
                        {"fadt-rev6", true},   {"facs-x-only", true}, {"dsdt-large", true},
                        {"malformed", true},   {"rsdt-absent-entries", false}};
  if (SetDirectory("").empty()) GTEST_SKIP() << "ACPI_TABLE_SETS not set (the iasl-made sets are made by acpi_table_sets_made)";
  for (const Case& c : cases) {
    for (const char* api : {"working", "absent"}) {
      SCOPED_TRACE(std::string(c.set) + ", GetSystemFirmwareTable " + api);
      Open(SetDirectory(c.set), api);
      ASSERT_NE(PlacedFadt(), 0u);
      EXPECT_EQ(AcpiFindTable(AcpiSignatureFacp), PlacedFadt()) << "past the RSDT's entries to absent tables too";

      ASSERT_EQ(AcquireGlobalLock(1), c.lock ? 1u : 0u);
      if (c.lock) {
        EXPECT_EQ(acpi::GlobalLockWord(Board()), 2u);
        ReleaseGlobalLock();
        EXPECT_EQ(acpi::GlobalLockWord(Board()), 0u);
      }
      // No firmware answers behind these tables: a buffer named at memory
      // the board lacks reads all ones, and no SMI reaches the firmware.
      EXPECT_EQ(GetVariable(u"Setup", &AnyGuid, 0, 1), c.set == std::string("dsdt-large") ? 0xFFFFFFFFu : 0u);
      EXPECT_TRUE(Board().Smis().empty());
      ItemLibraryReset();
    }
  }
}

// The lock of a given FACS is the one the firmware takes too: held by it,
// the library waits as pending and takes it once the firmware lets go.
TEST(TableSets, TheFirmwareAndTheLibraryShareTheGivenFacsLock) {
  if (SetDirectory("").empty()) GTEST_SKIP() << "ACPI_TABLE_SETS not set (the iasl-made sets are made by acpi_table_sets_made)";
  Open(SetDirectory("facs-x-only"), "working");
  acpi::HoldGlobalLock(Board(), 5000);
  EXPECT_EQ(AcquireGlobalLock(1), 0u);
  EXPECT_EQ(acpi::GlobalLockWord(Board()), 3u) << "owned by the firmware, the library pending";
  EXPECT_EQ(AcquireGlobalLock(3000), 1u);
  EXPECT_EQ(acpi::GlobalLockWord(Board()), 2u);
  ReleaseGlobalLock();
  ItemLibraryReset();
}

// A FADT that stops short of the PM1a field, on a board after one whose
// FADT has it: the field reads as on a freshly loaded library (zero past
// the table in the library's copy), never as the earlier board's.
TEST(GivenTables, AShortFadtAfterAFullOneReadsAsAtLoad) {
  for (const char* api : {"working", "absent"}) {
    SCOPED_TRACE(api);
    const table_files::Directory full;
    full.Write("FACP", table_files::Fadt(0x1840));
    const table_files::Directory cut;
    cut.Write("FACP", table_files::Table("FACP", 44, 1));
    Open(full.Path(), api);
    EXPECT_EQ(GetPm1aEventBlock(), 0x1840);
    Open(cut.Path(), api);
    EXPECT_EQ(GetPm1aEventBlock(), 0);
    ItemLibraryReset();
  }
}

// This machine's tables as Linux shows them: what the library makes of
// them follows from the FADT (hardware-reduced ones have no FACS and no
// PM1 block, so no lock, and no SMI port to write).
TEST(MachineTables, TheLibraryTakesWhatTheyGiveAndNothingElse) {
  const std::string fadtPath = std::string(MachineTables) + "/FACP";
  if (!Readable(fadtPath)) GTEST_SKIP() << "this machine shows no readable " << fadtPath;
  const std::vector<uint8_t> fadt = FileBytes(fadtPath);
  ASSERT_GE(fadt.size(), 60u);
  const uint32_t length = Get32(fadt, 4) < fadt.size() ? Get32(fadt, 4) : static_cast<uint32_t>(fadt.size());
  const bool facs = Get32(fadt, 36) != 0 || (length >= 140 && Get64(fadt, 132) != 0 && Get64(fadt, 132) >> 32 == 0);
  const bool pm1a = (Get32(fadt, 56) & 0xFFFF) != 0;
  const bool smi = Get32(fadt, 48) != 0;

  for (const char* api : {"working", "absent"}) {
    SCOPED_TRACE(api);
    Open(MachineTables, api);
    std::vector<uint8_t> copy(4096);
    ASSERT_EQ(AcpiGetTable(AcpiSignatureFacp, copy.data(), 4096), 1u);
    EXPECT_EQ(Get32(copy, 0), AcpiSignatureFacp);
    EXPECT_EQ(Get32(copy, 56), Get32(fadt, 56));
    EXPECT_EQ(AcquireGlobalLock(3000), facs && pm1a ? 1u : 0u);
    if (facs && pm1a) ReleaseGlobalLock();
    static_cast<void>(GetVariable(u"Setup", &AnyGuid, 0, 1));
    if (!smi) {
      EXPECT_TRUE(Board().Trace(boardsim::AccessKind::PortWrite).empty());
    }
    EXPECT_TRUE(Board().Smis().empty());
    ItemLibraryReset();
  }
}

}  // namespace
