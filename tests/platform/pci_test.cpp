// One-register memory accessors, PCI configuration reads through the
// window at 0xC0000000, the two graphics queries and processor
// identification.
#include <string>

#include "platform/pci.h"
#include "platform_fixture.h"
#include "sim/devices/processor_board.h"

namespace {

using PciTest = PlatformTest;

TEST_F(PciTest, MemoryAccessMapsThePageAndAccessesTheOffset) {
  // The graphics frequency registers of the board: capabilities RP0 0x21,
  // RP1 0x0F, RPn 0x03 at 0xFEDC5998, the ratio limit at 0xFEDC5994.
  uint8_t byte = 0;
  // The bytes at 0xFEDC5998 run 0x21, 0x0F, 0x03, lowest address first. The byte read therefore
  // gives 0x21, the word at +2 gives 0x0003 and the whole dword gives 0x00030F21, so a wrong
  // offset or width shows in the value.
  ASSERT_EQ(MmioRead8(0xFEDC5998, &byte).code(), 0u);
  EXPECT_EQ(byte, 0x21);
  // Taken before the other reads, which would add map entries of their own. The address is rounded
  // down to its page: 0xFEDC5998 becomes 0xFEDC5000.
  const auto maps = Board().Trace(boardsim::AccessKind::Map);
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].address, 0xFEDC5000u);
  EXPECT_EQ(maps[0].size, 0x1000u);

  uint16_t word = 0;
  uint32_t dword = 0;
  EXPECT_EQ(MmioRead16(0xFEDC599A, &word).code(), 0u);
  EXPECT_EQ(word, 0x0003);
  EXPECT_EQ(MmioRead32(0xFEDC5998, &dword).code(), 0u);
  EXPECT_EQ(dword, 0x00030F21u);
  EXPECT_EQ(MmioWrite8(0xFEDC5994, 0xAB).code(), 0u);
  EXPECT_EQ(boardsim::processor::GraphicsRatioLimitRegister(Board()), 0xAB);
  EXPECT_EQ(Board().Peek32(0xFEDC5994), 0xABu);
}

TEST_F(PciTest, UnmappablePageLeavesResultUntouched) {
  Board().RefuseMappings(0xFEDC5000, 0x1000);
  // The 0x5A pattern is neither zero nor all ones, so a failed read that cleared or filled its
  // result would be noticed.
  uint8_t byte = 0x5A;
  uint32_t dword = 0x5A5A5A5A;
  uint16_t word = 0x5A5A;
  EXPECT_EQ(MmioRead8(0xFEDC5998, &byte).code(), PlatformErrorNotMapped);
  EXPECT_EQ(MmioRead32(0xFEDC5998, &dword).code(), PlatformErrorNotMapped);
  EXPECT_EQ(MmioWrite8(0xFEDC5994, 1).code(), PlatformErrorNotMapped);
  EXPECT_EQ(byte, 0x5A);
  EXPECT_EQ(dword, 0x5A5A5A5Au);
  // 0xFF is what this register holds on a fresh board; a 1 here would mean the refused write had
  // reached it.
  EXPECT_EQ(boardsim::processor::GraphicsRatioLimitRegister(Board()), 0xFF);
  Board().RefuseMappings(0xC0000000, 0x10000000);
  EXPECT_EQ(PciRead16(0, 2, 0, 0, &word).code(), PlatformErrorNotMapped);
  EXPECT_EQ(word, 0x5A5A);
}

TEST_F(PciTest, ConfigurationReadsGoThroughTheWindow) {
  struct Case {
    uint8_t device, function;
    uint16_t offset;
    uint32_t address;
    uint32_t value;
  } cases[] = {
      {0, 0, 0x54, 0xC0000054, 0xB9},     // host bridge device enable
      {31, 4, 0x20, 0xC00FC020, 0xEFA1},  // SMBus I/O base
      {2, 0, 0x00, 0xC0010000, 0x1A208086},
      {5, 0, 0x00, 0xC0028000, 0xFFFFFFFF},  // absent device
  };
  for (const Case& c : cases) {
    // Bus goes to bit 20, device to bit 15 and function to bit 12. For device 31, function 4,
    // offset 0x20 that is 0xF8000 + 0x4000 + 0x20, giving 0xC00FC020.
    EXPECT_EQ(PciConfigurationAddress(0, c.device, c.function, c.offset), c.address);
    Board().ClearTrace();
    uint32_t value = 0;
    ASSERT_EQ(PciRead32(0, c.device, c.function, c.offset, &value).code(), 0u);
    EXPECT_EQ(value, c.value) << std::hex << c.address;
    const auto maps = Board().Trace(boardsim::AccessKind::Map);
    ASSERT_EQ(maps.size(), 1u);
    // Offsets such as 0x54 must not appear in the mapping, only in the access within the page.
    EXPECT_EQ(maps[0].address, c.address & ~0xFFFu);
  }
  uint16_t vendor = 0;
  EXPECT_EQ(PciRead16(0, 31, 4, 0, &vendor).code(), 0u);
  EXPECT_EQ(vendor, 0x8086);
}

TEST_F(PciTest, HostBridgeTellsWhetherGraphicsIsEnabled) {
  struct Case {
    uint32_t reg50, reg54;
    uint8_t enabled;
  } cases[] = {
      {0, 0x10, 1},
      {2, 0x10, 0},   // graphics disabled
      {0, 0x00, 0},   // device 2 not enabled
      {0x1C0, 0xB9, 1},
  };
  for (const Case& c : cases) {
    Build({});
    Board().Poke32(0xC0000050, c.reg50);
    Board().Poke32(0xC0000054, c.reg54);
    // 0xEE is neither answer, so the query has to store a result in both outcomes.
    uint8_t enabled = 0xEE;
    QueryHostBridgeGraphics(&enabled);
    // Graphics counts as enabled when bit 1 of Reg50 is clear and bit 4 of Reg54 is set. 0x1C0
    // leaves bit 1 clear and 0xB9 has bit 4 set, hence 1 in the last case.
    EXPECT_EQ(enabled, c.enabled) << c.reg50 << " " << c.reg54;
    const std::string log = Board().DebugText();
    char expected[64];
    snprintf(expected, sizeof expected, "Reg50 = 0x%X.\r\nReg54 = 0x%X.\r\n", c.reg50, c.reg54);
    EXPECT_NE(log.find(expected), std::string::npos) << log;
  }
}

TEST_F(PciTest, UnreadableHostBridgeCountsAsGraphicsDisabled) {
  Board().RefuseMappings(0xC0000000, 0x10000000);
  // Preset to the opposite answer, so the 0 must come from the query itself.
  uint8_t enabled = 1;
  QueryHostBridgeGraphics(&enabled);
  EXPECT_EQ(enabled, 0);
  EXPECT_NE(Board().DebugText().find("Reg50 = 0x0.\r\nReg54 = 0x0.\r\n"), std::string::npos);
  uint16_t vendor = 0;  // callers preset 0
  QueryIgdPresent(&vendor);
  EXPECT_EQ(vendor, 0);
}

TEST_F(PciTest, GraphicsVendorReadsAllOnesWithoutDevice2) {
  uint16_t vendor = 0;
  QueryIgdPresent(&vendor);
  EXPECT_EQ(vendor, 0x8086);
  EXPECT_NE(Board().DebugText().find("IGD Present = 0x8086.\r\n"), std::string::npos);

  // An absent device still has a mappable page and reads as all ones, so the vendor is 0xFFFF here
  // and not the preset 0 that remains when the window cannot be mapped.
  Build({{"igd", "absent"}});
  vendor = 0;
  QueryIgdPresent(&vendor);
  EXPECT_EQ(vendor, 0xFFFF);
  uint8_t enabled = 1;
  QueryHostBridgeGraphics(&enabled);
  EXPECT_EQ(enabled, 0);
}

TEST_F(PciTest, CpuidAnswersTheProcessorLeaf) {
  // Four different values, so that two registers swapped in the result would fail.
  Board().SetCpuid(6, 0x11, 0x22, 0x33, 0x44);
  const CpuidResult result = Cpuid(6);
  EXPECT_EQ(result.eax, 0x11u);
  EXPECT_EQ(result.ebx, 0x22u);
  EXPECT_EQ(result.ecx, 0x33u);
  EXPECT_EQ(result.edx, 0x44u);
}

}  // namespace
