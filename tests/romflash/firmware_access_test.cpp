// The update library's way to the firmware: the DSDT's buffer names, the
// secure-flash buffers (the firmware's or its own, kept for the process,
// nothing left behind by a failed set-up), the SMI register conventions,
// the tool's callback, and the bounds of the ACPI discovery it shares with
// boardtune32.
#include <string.h>

#include "platform/acpi.h"
#include "romflash_fixture.h"
#include "sim/devices/acpi_board.h"
#include "sim/firmware/update_layout.h"

namespace {

namespace acpi = boardsim::acpi;
namespace asfh = boardsim::asfh;
using boardsim::AccessKind;

using FirmwareAccessTest = RomflashTest;

TEST_F(FirmwareAccessTest, DsdtNamesAreFoundOnlyWhenWholeAndNotZero) {
  struct Case {
    const char* what;
    Options options;
    bool asfhFound, anvmFound;
  } cases[] = {
      // ANVM is the DSDT's last object: its ten bytes end the table.
      {"default", {}, true, true},
      {"names absent", {{"acpi.asfh", "absent"}, {"acpi.anvm", "absent"}}, false, false},
      {"values 0", {{"acpi.asfh", "zero"}, {"acpi.anvm", "zero"}}, false, false},
      // The table ends one byte into ANVM; the byte beyond is still in memory.
      {"ANVM cut by the table's end", {{"acpi.anvm", "at_end"}}, true, false},
      {"no ACPI tables", {{"acpi.tables", "absent"}}, false, false},
      {"FADT through the memory walk", {{"acpi.firmware_table_api", "absent"}}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build(c.options);
    uint32_t value = 0xDEAD;
    EXPECT_EQ(FindDsdtName("ASFH", &value), c.asfhFound);
    if (c.asfhFound) {
      EXPECT_EQ(value, asfh::Block);
    }
    EXPECT_EQ(FindDsdtName("ANVM", &value), c.anvmFound);
    if (c.anvmFound) {
      EXPECT_EQ(value, boardsim::anvm::Block);
    }
    // The FADT buffer and the DSDT mappings go once the value is read.
    EXPECT_EQ(Board().LiveAllocations(), 0u);
    EXPECT_TRUE(Mapped().empty());
  }
}

TEST_F(FirmwareAccessTest, DsdtNamesOfDamagedTablesAreNotFound) {
  struct Case {
    const char* what;
    uint64_t address;
    uint32_t value;
  } cases[] = {
      {"FADT names no DSDT", acpi::FadtAddress + 40, 0},
      {"DSDT signature damaged", acpi::DsdtAddress, 0x54445358},  // "XSDT"
      {"DSDT shorter than its header", acpi::DsdtAddress + 4, 35},
      {"DSDT longer than memory", acpi::DsdtAddress + 4, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build({});
    Board().Poke32(c.address, c.value);
    uint32_t value = 0;
    EXPECT_FALSE(FindDsdtName("ASFH", &value));
    EXPECT_EQ(Board().LiveAllocations(), 0u);
    EXPECT_TRUE(Mapped().empty());
  }
}

TEST_F(FirmwareAccessTest, FadtBufferIsClearedBeforeTheTableIsCopiedIntoIt) {
  // A FADT that ends before its DSDT field, copied into a buffer the driver
  // did not clear: the field must read 0, not the buffer's old bytes.
  Build({});
  Board().SetFault("memory.dirty_allocations", 1);
  Board().Poke32(acpi::FadtAddress + 4, 40);
  uint32_t value = 0;
  EXPECT_FALSE(FindDsdtName("ASFH", &value));
  EXPECT_TRUE(Board().Trace(AccessKind::MapRefused).empty()) << "no DSDT looked for at 0xA5A5A5A5";
}

TEST_F(FirmwareAccessTest, SecureFlashBuffersAreTheAsfhBlocksAndStay) {
  ASSERT_TRUE(SetUpSecureFlashBuffers());
  const SecureFlashBuffers& buffers = SecureFlash();
  EXPECT_EQ(buffers.probe.address, asfh::ProbeBuffer);
  EXPECT_EQ(buffers.loadRequest.address, asfh::LoadRequestBuffer);
  EXPECT_EQ(buffers.chunk.address, asfh::ChunkBuffer);
  EXPECT_EQ(buffers.verifyRequest.address, asfh::VerifyRequestBuffer);
  // Only the FADT buffer was allocated, and it is gone.
  EXPECT_EQ(Sizes(AccessKind::Allocate), std::vector<uint64_t>{0x1000});
  EXPECT_EQ(Board().LiveAllocations(), 0u);
  const AsfhFlashBuffers flash = AsfhFlashBufferAddresses();
  EXPECT_TRUE(flash.found);
  EXPECT_EQ(flash.flashData, asfh::FlashDataBuffer);
  EXPECT_EQ(flash.flashRequest, asfh::FlashRequestBuffer);

  Board().ClearTrace();
  EXPECT_TRUE(SetUpSecureFlashBuffers());
  EXPECT_TRUE(Board().Trace().empty()) << "set up once for the process";
  EXPECT_EQ(Mapped().size(), 4u);
}

TEST_F(FirmwareAccessTest, WithoutAsfhTheSecureFlashBuffersAreAllocated) {
  Build({{"acpi.asfh", "absent"}});
  ASSERT_TRUE(SetUpSecureFlashBuffers());
  EXPECT_EQ(Sizes(AccessKind::Allocate), (std::vector<uint64_t>{0x1000, 0x200, 0x100, 0x10000, 0x100}));
  EXPECT_EQ(Sizes(AccessKind::Free), std::vector<uint64_t>{0x1000});
  EXPECT_FALSE(AsfhFlashBufferAddresses().found);
  for (const PhysicalBuffer* buffer : {&SecureFlash().probe, &SecureFlash().chunk}) {
    EXPECT_TRUE(buffer->allocated);
    EXPECT_TRUE(buffer->Mapped());
  }
}

TEST_F(FirmwareAccessTest, FailedSecureFlashSetUpLeavesNothingAndIsTriedAgain) {
  struct Case {
    const char* what;
    Options options;
    void (*fault)(boardsim::Board&);
  } cases[] = {
      {"no allocation", {{"acpi.asfh", "absent"}}, [](boardsim::Board& b) { b.RefuseAllocations(-1); }},
      // Room for the probe and load buffers only: the chunk buffer fails.
      {"pool too small for the chunk buffer", {{"acpi.asfh", "absent"}},
       [](boardsim::Board& b) { b.SetAllocationPool(0x30000000, 0x2000); }},
      {"chunk buffer unmappable", {{"acpi.asfh", "absent"}},
       [](boardsim::Board& b) { b.RefuseMappings(0x10002000, 0x10000); }},
      {"ASFH block unmappable", {}, [](boardsim::Board& b) { b.RefuseMappings(asfh::Block, 32); }},
      {"ASFH verify buffer unmappable", {},
       [](boardsim::Board& b) { b.RefuseMappings(asfh::VerifyRequestBuffer, 1); }},
      {"ASFH chunk address 0", {}, [](boardsim::Board& b) { b.Poke32(asfh::Block + asfh::Chunk, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build(c.options);
    c.fault(Board());
    EXPECT_FALSE(SetUpSecureFlashBuffers());
    EXPECT_FALSE(SecureFlashBuffersReady());
    EXPECT_EQ(Board().LiveAllocations(), 0u);
    EXPECT_TRUE(Mapped().empty());
  }
  // The next call tries again.
  Build({{"acpi.asfh", "absent"}});
  Board().RefuseAllocations(-1);
  EXPECT_FALSE(SetUpSecureFlashBuffers());
  Board().ClearFaults();
  EXPECT_TRUE(SetUpSecureFlashBuffers());
}

TEST_F(FirmwareAccessTest, SmisCarryTheirBuffersInTheChannelsSlots) {
  Build({{"acpi.asfh", "absent"}});
  ASSERT_TRUE(SetUpSecureFlashBuffers());
  Board().ClearTrace();
  SendSecureFlashSmi(0x1E, SecureFlash().probe);
  const std::vector<boardsim::Access> smis = Board().Smis();
  ASSERT_EQ(smis.size(), 1u);
  EXPECT_EQ(smis[0].address, 0xB2u);
  EXPECT_EQ(smis[0].value, 0x1Eu);
  const uint32_t expected[7] = {0, static_cast<uint32_t>(SecureFlash().probe.address), 0, 0, 0, 0, 0};
  for (int slot = 0; slot < 7; ++slot) EXPECT_EQ(smis[0].registers[slot], expected[slot]) << "slot " << slot;
  // The firmware answered in the probe buffer.
  EXPECT_NE(SecureFlash().probe.bytes[0], 0);
  EXPECT_NE(SecureFlash().probe.bytes[1], 0);
}

TEST_F(FirmwareAccessTest, CallbackGetsACopyOfTheRecordOnlyWhenGiven) {
  CurrentCallbackRecord() = CallbackRecord{0x7FE30000, 0x6A0000, 0x1000, 0xB7A9B9A0, 0x23};
  InvokeCallback(RunContext());
  EXPECT_TRUE(Calls().empty()) << "no callback given";
  RecordCallbacks();
  InvokeCallback(RunContext());
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(memcmp(&Calls()[0].record, &CurrentCallbackRecord(), sizeof(CallbackRecord)), 0);
}

// The RSDP search of the shared discovery, in this library's word size.
TEST_F(FirmwareAccessTest, TableDiscoveryStaysInsideWhatItMapped) {
  struct Case {
    const char* what;
    void (*arrange)(boardsim::Board&);
  } cases[] = {
      // "RSD PTR" so close to the area's end that its RSDT field lies beyond.
      {"RSDP at the end of the BIOS area",
       [](boardsim::Board& b) {
         b.Poke(acpi::RsdpAddress, "XXXXXXXX", 8);
         b.Poke(acpi::BiosAreaBase + acpi::BiosAreaSize - 16, "RSD PTR ", 8);
       }},
      {"RSDT shorter than its header", [](boardsim::Board& b) { b.Poke32(acpi::RsdtAddress + 4, 35); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build({{"acpi.firmware_table_api", "absent"}});
    c.arrange(Board());
    EXPECT_EQ(AcpiFindTable(AcpiSignatureFacp), 0u);
  }
}

}  // namespace
