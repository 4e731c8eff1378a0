// The board serving a directory of raw tables (acpi.tables = DIR) as
// firmware publishes them: root pointer and tables in memory, the FADT's
// pointers at where the FACS and DSDT went, GetSystemFirmwareTable, damaged
// tables served as they are, and what the tables name that the board does
// not have answering as absent hardware.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "seam/seam.h"
#include "sim/board.h"
#include "sim/devices/acpi_board.h"
#include "table_files.h"

namespace {

using namespace table_files;
namespace acpi = boardsim::acpi;

boardsim::Board& Board() { return boardsim::Current(); }

void Open(const std::string& directory) {
  boardsim::BoardOptions options;
  options.Set("acpi.tables", directory);
  boardsim::OpenEphemeral(options);
  Board().ClearTrace();
}

std::vector<uint8_t> Memory(uint64_t address, uint32_t length) {
  std::vector<uint8_t> bytes(length);
  EXPECT_TRUE(Board().Peek(address, bytes.data(), length)) << std::hex << address;
  return bytes;
}

std::vector<uint8_t> TableAt(uint64_t address) {
  const uint32_t length = Board().Peek32(address + 4);
  return length < 36 || length > (1u << 20) ? std::vector<uint8_t>() : Memory(address, length);
}

// The RSDT's (4-byte) or XSDT's (8-byte) entries.
std::vector<uint64_t> Entries(const std::vector<uint8_t>& root, uint32_t width) {
  std::vector<uint64_t> entries;
  for (size_t at = 36; at + width <= root.size(); at += width)
    entries.push_back(width == 4 ? Get32(root, at) : Get64(root, at));
  return entries;
}

std::vector<uint8_t> SystemTable(uint32_t signature) {
  auto call = reinterpret_cast<SeamGetSystemFirmwareTable>(
      GetProcAddress(LoadLibraryA("kernel32.dll"), "GetSystemFirmwareTable"));
  if (call == nullptr) return {};
  std::vector<uint8_t> buffer(4096);
  const uint32_t copied = call(acpi::FirmwareTableProviderAcpi, signature, buffer.data(), 4096);
  buffer.resize(copied <= 4096 ? copied : 0);
  return buffer;
}

bool HasLine(const std::string& text) {
  for (const std::string& line : acpi::GivenTables().lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

struct NamingStyle {
  const char* what;
  const char *fadt, *facs, *dsdt, *ssdt, *apic;
};

class NamingStyleTest : public ::testing::TestWithParam<NamingStyle> {};

TEST_P(NamingStyleTest, TablesArePublishedAsFirmwareDoes) {
  const NamingStyle& style = GetParam();
  Directory dir;
  const std::vector<uint8_t> fadt = Fadt(0x1800);
  const std::vector<uint8_t> dsdt = Dsdt(NameObject("TEST", 0x12345678));
  const std::vector<uint8_t> ssdt = Table("SSDT", 60, 2);
  const std::vector<uint8_t> apic = Table("APIC", 44, 5);
  dir.Write(style.fadt, fadt);
  dir.Write(style.facs, Facs());
  dir.Write(style.dsdt, dsdt);
  dir.Write(style.ssdt, ssdt);
  dir.Write(style.apic, apic);
  Open(dir.Path());

  const std::vector<uint8_t> rsdp = Memory(acpi::RsdpAddress, 36);
  ASSERT_EQ(memcmp(rsdp.data(), "RSD PTR ", 8), 0);
  EXPECT_EQ(rsdp[15], 2) << "ACPI 2.0 root pointer";
  EXPECT_EQ(Sum(rsdp.data(), 20), 0);
  EXPECT_EQ(Sum(rsdp.data(), 36), 0);
  const std::vector<uint8_t> rsdt = TableAt(Get32(rsdp, 16));
  const std::vector<uint8_t> xsdt = TableAt(Get64(rsdp, 24));
  ASSERT_EQ(std::string(rsdt.begin(), rsdt.begin() + 4), "RSDT");
  ASSERT_EQ(std::string(xsdt.begin(), xsdt.begin() + 4), "XSDT");
  EXPECT_EQ(Sum(rsdt.data(), rsdt.size()), 0);
  EXPECT_EQ(Sum(xsdt.data(), xsdt.size()), 0);
  const std::vector<uint64_t> listed = Entries(rsdt, 4);
  EXPECT_EQ(listed, Entries(xsdt, 8));

  // The FADT first; the DSDT and FACS only through the FADT.
  std::vector<std::string> signatures;
  for (uint64_t address : listed) {
    const std::vector<uint8_t> table = TableAt(address);
    signatures.push_back(table.size() < 4 ? std::string() : std::string(table.begin(), table.begin() + 4));
  }
  EXPECT_EQ(signatures, (std::vector<std::string>{"FACP", "APIC", "SSDT"}));
  ASSERT_FALSE(listed.empty());
  const std::vector<uint8_t> placed = TableAt(listed[0]);
  ASSERT_EQ(placed.size(), fadt.size());
  EXPECT_EQ(Sum(placed.data(), placed.size()), 0) << "checksum kept right after the pointers moved";
  const uint32_t facs = Get32(placed, 36), dsdtAt = Get32(placed, 40);
  EXPECT_EQ(Get64(placed, 132), facs);
  EXPECT_EQ(Get64(placed, 140), dsdtAt);
  EXPECT_EQ(Board().Peek32(facs), acpi::SignatureFacs);
  EXPECT_EQ(facs % 64, 0u) << "the FACS on its 64-byte boundary";
  EXPECT_EQ(TableAt(dsdtAt), dsdt);
  EXPECT_EQ(TableAt(listed[1]), apic);
  EXPECT_EQ(TableAt(listed[2]), ssdt);
  // Apart from the two pointers, the FADT is the firmware's.
  std::vector<uint8_t> restored = placed;
  for (uint32_t offset : {36u, 40u}) Put32(restored, offset, Get32(fadt, offset));
  for (uint32_t offset : {132u, 140u}) Put64(restored, offset, Get64(fadt, offset));
  restored[9] = fadt[9];
  EXPECT_EQ(restored, fadt);

  // The operating system answers the same tables.
  EXPECT_EQ(SystemTable(acpi::SignatureFacp), placed);
  EXPECT_EQ(SystemTable(acpi::SignatureDsdt), dsdt);
  EXPECT_TRUE(Board().Unmodelled().empty());
}

INSTANTIATE_TEST_SUITE_P(Styles, NamingStyleTest,
                         ::testing::Values(NamingStyle{"acpixtract", "facp.dat", "facs.dat", "dsdt.dat", "ssdt1.dat",
                                                       "apic.dat"},
                                           NamingStyle{"sysfs", "FACP", "FACS", "DSDT", "SSDT1", "APIC"}),
                         [](const ::testing::TestParamInfo<NamingStyle>& info) { return std::string(info.param.what); });

// Tables cut short, running past their length or with a wrong checksum
// reach memory byte for byte, and the board says what is wrong with each.
TEST(GivenTables, DamagedTablesAreServedAsTheyAreWithALine) {
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;
    const char* line;
  };
  std::vector<uint8_t> badSum = Table("APIC", 44, 5);
  badSum[40] ^= 0x5A;
  std::vector<uint8_t> cut = Table("SSDT", 200, 2);
  cut.resize(120);
  std::vector<uint8_t> longer = Table("HPET", 56, 1);
  longer.resize(80, 0xEE);
  const std::vector<Case> cases = {
      {"APIC", badSum, "APIC (APIC): its checksum is off"},
      {"SSDT1", cut, "its length says 200 bytes, the file holds 120"},
      {"HPET", longer, "the file holds 80 bytes, more than its length of 56"},
  };
  Directory dir;
  dir.Write("FACP", Fadt(0x1800));
  dir.Write("DSDT", Dsdt({}));
  for (const Case& c : cases) dir.Write(c.file, c.bytes);
  Open(dir.Path());

  const acpi::GivenTableSet set = acpi::GivenTables();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const acpi::GivenTable* table = nullptr;
    for (const acpi::GivenTable& t : set.tables)
      if (t.file == c.file) table = &t;
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->listed);
    EXPECT_FALSE(table->notes.empty());
    EXPECT_EQ(Memory(table->address, static_cast<uint32_t>(c.bytes.size())), c.bytes);
    EXPECT_TRUE(HasLine(c.line)) << c.line;
  }
  // A table cut short reads zeros beyond its file up to its length.
  for (const acpi::GivenTable& t : set.tables) {
    if (t.file == "SSDT1") {
      EXPECT_EQ(Memory(t.address + 120, 80), std::vector<uint8_t>(80, 0));
    }
  }
  EXPECT_TRUE(Board().Unmodelled().empty());
}

// The SMI port, the PM1 blocks and the firmware buffers a foreign FADT and
// DSDT name are hardware this board lacks: reads give all ones, writes go
// nowhere, and no SMI reaches the board's firmware. Anything else stays
// unmodelled.
TEST(GivenTables, WhatTheTablesNameAndTheBoardLacksIsAbsentHardware) {
  Directory dir;
  dir.Write("facp.dat", Fadt(0x400));
  dir.Write("dsdt.dat", Dsdt(NameObject("RAMB", 0x6E000000)));
  Open(dir.Path());

  EXPECT_EQ(Board().PortRead(0x400, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Board().PortRead(0x430, 1), 0xFFu) << "the global lock's release byte";
  Board().PortWrite(0xB2, 0x90, 1);
  EXPECT_TRUE(Board().Smis().empty());
  uint64_t handle = 0;
  void* buffer = Board().Map(0x6E000000, 16, &handle);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(*static_cast<uint32_t*>(buffer), 0xFFFFFFFFu);
  EXPECT_TRUE(Board().Unmap(handle, buffer));
  EXPECT_TRUE(Board().Unmodelled().empty());

  // The board's own PM1a block and the ports nothing names are unchanged.
  EXPECT_EQ(Board().PortRead(0x1802, 2) & 0x20, 0x20u) << "global-lock enable of the board's PM1 block";
  Board().PortRead(0x404, 1);
  EXPECT_EQ(Board().Unmodelled().size(), 1u);
  Board().ClearUnmodelled();
}

// An RSDT of the firmware's with more entries than the directory holds
// tables: the extra entries point at memory that holds no table.
TEST(GivenTables, RsdtEntriesToAbsentTablesPointAtEmptyMemory) {
  Directory dir;
  std::vector<uint8_t> rsdt = Table("RSDT", 36 + 4 * 5, 1);
  dir.Write("rsdt.dat", rsdt);
  dir.Write("facp.dat", Fadt(0x1800));
  dir.Write("dsdt.dat", Dsdt({}));
  dir.Write("facs.dat", Facs());
  Open(dir.Path());

  const acpi::GivenTableSet set = acpi::GivenTables();
  EXPECT_EQ(set.absentEntries, 4u) << "five listed, one (the FADT) given";
  const std::vector<uint64_t> listed = Entries(TableAt(set.rsdt), 4);
  ASSERT_EQ(listed.size(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Board().Peek32(listed[i]), 0xFFFFFFFFu) << i;
  EXPECT_EQ(Board().Peek32(listed[4]), acpi::SignatureFacp);
  EXPECT_TRUE(HasLine("4 entries point at memory without a table"));
  EXPECT_TRUE(Board().Unmodelled().empty());
}

TEST(GivenTables, ADirectoryThatIsNotThereIsReported) {
  Open("/nonexistent/acpi-tables");
  ASSERT_FALSE(Board().Unmodelled().empty());
  EXPECT_NE(Board().Unmodelled()[0].text.find("/nonexistent/acpi-tables is no directory"), std::string::npos);
  Board().ClearUnmodelled();
}

}  // namespace
