// Faults named as board options: how the keys are read (numbers in any
// case, typos reported), a fault taken from a state directory's board.conf
// at the next open, and the mapping and allocation faults answered by the
// update library as its status codes and messages say.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sim/firmware/update_layout.h"
#include "tests/romflash/update_fixture.h"

namespace {

using FaultOptionsTest = UpdateTest;

// Copies through memcpy because the pointer may not be aligned for a 32-bit read. The value comes
// out in the host's byte order, so on a little-endian machine the bytes 5F 46 56 48 ("_FVH") read
// as 0x4856465F.
uint32_t Read32(const uint8_t* bytes) {
  uint32_t value;
  memcpy(&value, bytes, 4);
  return value;
}

// Each row writes a key one way and looks the fault up under the single spelling the devices use.
// MSR and mailbox numbers may be decimal or hex and end as 0x with capitals, so 429 becomes 0x1AD
// and 16 becomes 0x10. SMBus numbers are hex even without a prefix, lose their 0x and end as two
// small digits, so 3 becomes 03.
TEST_F(FaultOptionsTest, KeysNameTheFaultsTheDevicesLookUp) {
  struct Row {
    const char* key;
    const char* value;
    const char* fault;
    uint64_t set;
  } rows[] = {
      {"msr.read_fails.0x1ad", "1", "msr.read_fails.0x1AD", 1},
      {"msr.read_fails.429", "on", "msr.read_fails.0x1AD", 1},
      {"mailbox.refuse.16.domain2", "7", "mailbox.refuse.0x10.domain2", 7},
      {"mailbox.refuse.0x1a", "0x05", "mailbox.refuse.0x1A", 5},
      {"mailbox.unstable", "2", "mailbox.unstable", 2},
      {"smbus.20.read.1D", "yes", "smbus.20.read.1d", 1},
      {"smbus.0x10.write.3", "1", "smbus.10.write.03", 1},
      {"smbus.final_status", "0x06", "smbus.final_status", 6},
      {"memory.dirty_allocations", "true", "memory.dirty_allocations", 1},
      {"smbus.device_error", "off", "smbus.device_error", 0},
  };
  for (const Row& row : rows) {
    Rebuild({{row.key, row.value}});
    EXPECT_EQ(Board().Fault(row.fault), row.set) << row.key << " = " << row.value;
    // An accepted key must also leave no report, otherwise a key could both set its fault and be
    // called unknown.
    EXPECT_TRUE(Board().Unmodelled().empty()) << row.key;
  }
}

TEST_F(FaultOptionsTest, AMisspeltFaultOrValueIsReportedNotIgnored) {
  struct Row {
    const char* key;
    const char* value;
    const char* said;
  } rows[] = {
      {"smbus.devic_error", "1", "option smbus.devic_error: no such fault"},
      {"smbus.20.reed.1d", "1", "option smbus.20.reed.1d: no such fault"},
      {"smbus.80.read.1d", "1", "option smbus.80.read.1d: no such fault"},  // not a 7-bit address
      {"mailbox.refuse.0x10.domain", "5", "option mailbox.refuse.0x10.domain: no such fault"},
      {"msr.read_fails.rapl", "1", "option msr.read_fails.rapl: no such fault"},
      {"mailbox.stuck_busy", "sometimes", "option mailbox.stuck_busy: expected a number or on/off"},
      {"memory.refuse_mappings", "0xFF000000", "option memory.refuse_mappings: expected BASE:SIZE, ..."},
      {"memory.refuse_allocations", "many", "option memory.refuse_allocations: expected a count or all"},
  };
  for (const Row& row : rows) {
    Rebuild({{row.key, row.value}});
    const std::vector<boardsim::Access> unmodelled = Board().Unmodelled();
    // Exactly one report is expected for each bad option. The check is fatal because the next line
    // reads element 0.
    ASSERT_EQ(unmodelled.size(), 1u) << row.key;
    EXPECT_EQ(unmodelled[0].text, row.said);
    Board().ClearUnmodelled();
  }
}

TEST_F(FaultOptionsTest, AFaultInBoardConfIsTakenAtTheNextOpen) {
  const std::filesystem::path state =
      std::filesystem::path(::testing::TempDir()) / ("fault-options-" + std::to_string(getpid()));
  std::filesystem::remove_all(state);
  std::string error;
  ASSERT_TRUE(boardsim::OpenState(state.string(), &error)) << error;
  uint32_t size = update_test::Flash;
  Bytes buffer(size);
  EXPECT_EQ(ROMX_get_bios_image(buffer.data(), &size), 0u);
  UpdateLibraryReset();
  std::ofstream(state / "board.conf", std::ios::app) << "memory.refuse_mappings = 0xFF000000:0x1000000  # the flash window\n";
  ASSERT_TRUE(boardsim::OpenState(state.string(), &error)) << error;
  EXPECT_EQ(ROMX_get_bios_image(buffer.data(), &size), 0x80000010u);
  EXPECT_EQ(Message(), "Incorrect bios size in DMI.");
  Rebuild({});
  std::filesystem::remove_all(state);
}

// The mapping and allocation faults, through check and update.
TEST_F(FaultOptionsTest, MappingAndAllocationFaultsAreAnsweredWithTheirStatus) {
  const std::string flashRequest = boardsim::Hex(boardsim::asfh::FlashRequestBuffer) + ":17";
  struct Row {
    const char* what;
    Options options;
    uint32_t status;
    const char* message;
    // Compared only as zero or not zero, so a row does not fix how many allocations were refused.
    size_t refusedAllocations;
  } rows[] = {
      {"the flash window", {{"memory.refuse_mappings", "0xFF000000:0x1000000"}}, 0x80000010, "", 0},
      {"the flash request block", {{"memory.refuse_mappings", flashRequest}}, 0x80000020, "Driver shell error.", 0},
      {"every allocation, no ASFH", {{"acpi.asfh", "absent"}, {"memory.refuse_allocations", "all"}}, 0x80000020,
       "Driver shell error.", 1},
      // The first allocation is the FADT buffer of the ASFH search: the
      // library falls back to buffers of its own and goes on.
      {"the first allocation", {{"memory.refuse_allocations", "1"}}, 0, "BIOS update successfully completed. ", 1},
      {"allocations not cleared, no ASFH", {{"acpi.asfh", "absent"}, {"memory.dirty_allocations", "1"}}, 0,
       "BIOS update successfully completed. ", 0},
  };
  for (const Row& row : rows) {
    Rebuild(row.options);
    // Taken before the update, so that a failed run can be shown to have left the installed image
    // as it was.
    const Bytes installed = Installed();
    Bytes capsule = update_test::NextCapsule();
    EXPECT_EQ(CheckThenUpdate(capsule, 0), row.status) << row.what;
    EXPECT_EQ(Message(), row.message) << row.what;
    if (row.status == 0) {
      // A finished update has the bytes "_FVH" at this offset.
      EXPECT_EQ(Read32(Board().Flash().data() + 0x6A0028), 0x4856465Fu) << row.what;
    } else {
      EXPECT_TRUE(Installed() == installed) << row.what;
    }
    EXPECT_FALSE(FlashAccessOpen()) << row.what;
    size_t refused = 0;
    // A refused allocation is traced with address 0, and the comparison adds 1 for each of those.
    for (const boardsim::Access& access : Board().Trace(boardsim::AccessKind::Allocate)) refused += access.address == 0;
    EXPECT_EQ(refused != 0, row.refusedAllocations != 0) << row.what;
  }
}

}  // namespace
