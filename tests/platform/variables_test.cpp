// The firmware variable channel: finding the shared buffer through the
// DSDT, the request block as the firmware receives it, gets and sets
// against the board's variable service, and requests that are not sent.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/variables.h"
#include "platform_fixture.h"
#include "sim/devices/acpi_board.h"
#include "sim/firmware/variable_service.h"

namespace {

namespace acpi = boardsim::acpi;
using VariablesTest = PlatformTest;

// The first three fields are integers, so in memory this starts 1C 59 34 40, while the text form
// reads 4034591C-48EA-4CDC-864F-E7CB61CFD0F2.
const FirmwareGuid PlatformGuid = {
    0x4034591C, 0x48EA, 0x4CDC, {0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2}};
const FirmwareGuid SetupGuid = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};

// Replaces the DSDT with `body` after a table header of the right length.
void PlaceDsdt(boardsim::Board& board, const std::vector<uint8_t>& body, uint32_t length) {
  // 36 bytes is the standard ACPI table header, with the length at offset 4. The length comes from
  // the caller and not from the body, so that a case can make the two disagree.
  std::vector<uint8_t> table(36, 0);
  memcpy(table.data(), "DSDT", 4);
  memcpy(table.data() + 4, &length, 4);
  table.insert(table.end(), body.begin(), body.end());
  board.Poke(acpi::DsdtAddress, table.data(), table.size());
}

// Counts mappings that start exactly at the buffer's base. A block transfer makes one, so a get
// gives two and a set gives one.
size_t BufferMaps() {
  size_t maps = 0;
  for (const boardsim::Access& access : boardsim::Current().Trace(boardsim::AccessKind::Map)) {
    if (access.address == acpi::VariableBufferBase) ++maps;
  }
  return maps;
}

TEST_F(VariablesTest, SharedBufferIsTheConstantAfterRamb) {
  EXPECT_EQ(LocateSharedBuffer(), 0x7FE00000u);

  // The address differs from the board's own 0x7FE00000, so a fixed answer would fail. 0x0C is the
  // AML prefix of a 32-bit constant, stored low byte first, and 46 is the 36-byte header plus
  // these 10 bytes.
  Build({});
  // Name (RAMB, 0x7FD00000) in a hand-made table.
  PlaceDsdt(Board(), {0x08, 'R', 'A', 'M', 'B', 0x0C, 0x00, 0x00, 0xD0, 0x7F}, 46);
  EXPECT_EQ(LocateSharedBuffer(), 0x7FD00000u);
}

// Mappings of the FADT and of the DSDT made since the last ClearTrace, as
// (address, size) pairs.
std::vector<std::pair<uint64_t, uint64_t>> TableMaps() {
  std::vector<std::pair<uint64_t, uint64_t>> maps;
  for (const boardsim::Access& access : boardsim::Current().Trace(boardsim::AccessKind::Map)) {
    if (access.address == acpi::FadtAddress || access.address == acpi::DsdtAddress) {
      maps.emplace_back(access.address, access.size);
    }
  }
  return maps;
}

TEST_F(VariablesTest, SharedBufferLookupIsKeptOnceFoundAndRepeatedWhileSmiPortIsZero) {
  // First lookup: the FADT's first 127 bytes, the DSDT header, then the DSDT.
  (void)GetVariable(u"CpuTempMaxLimit", &PlatformGuid, 0, 1);
  const uint32_t dsdtLength = Board().Peek32(acpi::DsdtAddress + 4);
  // The order is compared too. Each table is mapped briefly first and then at a larger size, which
  // for the DSDT is the length read from its own header.
  const std::vector<std::pair<uint64_t, uint64_t>> lookup = {
      {acpi::FadtAddress, 36}, {acpi::FadtAddress, 127}, {acpi::DsdtAddress, 44},
      {acpi::DsdtAddress, dsdtLength}};
  EXPECT_EQ(TableMaps(), lookup);
  // Emptied so that the next two calls, a get and a set of different variables, are judged on
  // their own mappings.
  Board().ClearTrace();
  (void)GetVariable(u"CpuTempMaxLimit", &PlatformGuid, 0, 1);
  SetVariable(u"Setup", &SetupGuid, 2, 1, 0);
  EXPECT_TRUE(TableMaps().empty()) << "the buffer and port were looked up again";

  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> options;
    bool smiPortZero;
  } cases[] = {
      {"SMI port 0", {}, true},
      {"no RAMB", {{"acpi.ramb", "absent"}}, false},
  };
  for (const Case& c : cases) {
    // The rebuild also has to drop the lookup kept above, or the rounds below would map no table
    // at all.
    Build(c.options);
    if (c.smiPortZero) {
      // Offset 48 of the FADT is the SMI command port. The bytes of an ACPI table must sum to 0,
      // hence the checksum repair after the poke.
      Board().Poke32(acpi::FadtAddress + 48, 0);
      acpi::FixTableChecksum(Board(), acpi::FadtAddress);
    }
    // Both block transfers of a get (request and read-back) look again.
    for (int call = 0; call < 2; ++call) {
      Board().ClearTrace();
      (void)GetVariable(u"CpuTempMaxLimit", &PlatformGuid, 0, 1);
      const auto maps = TableMaps();
      // The 44-byte mapping happens once per lookup, so it serves as the lookup count. It is two
      // even without RAMB, where neither transfer gets a buffer.
      EXPECT_EQ(std::count(maps.begin(), maps.end(), std::make_pair(acpi::DsdtAddress, uint64_t{44})), 2)
          << c.what << ", call " << call;
    }
  }
}

TEST_F(VariablesTest, DsdtLengthFromMemoryIsBounded) {
  struct Case {
    const char* name;
    uint32_t length;
  } cases[] = {
      {"zero", 0},
      {"below a header", 20},
      // "RAMB" ends the table; its constant would lie past the length.
      {"name at the very end", 40},
      {"absurd", 0x7FFFFFFF},
      {"all ones", 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    Build({});
    // The bytes in memory are complete: with a length of 45 (36 + 9) the constant would be in
    // range. At 40 the table ends right after the name, and the five bytes of the constant lie
    // beyond it.
    PlaceDsdt(Board(), {'R', 'A', 'M', 'B', 0x0C, 0x00, 0x00, 0xE0, 0x7F}, c.length);
    EXPECT_EQ(LocateSharedBuffer(), SharedBufferNotFound) << c.name;
    EXPECT_EQ(GetVariable(u"CpuTempMaxLimit", &PlatformGuid, 0, 1), 0u) << c.name;
    // A get answers 0 on failure, which is also a possible field value, so the absence of an SMI
    // is what proves that nothing was sent.
    EXPECT_TRUE(Board().Smis().empty()) << c.name;
  }
}

TEST_F(VariablesTest, GetWritesTheRequestBlockAndRaisesSmi) {
  std::vector<uint8_t> received;
  // Replaces the variable service, so the block is seen just as written. The handler leaves it
  // unchanged, and the get therefore reads back the 0 that the request carried as its value.
  Board().SetSmiHandler(VariableServiceSmi, [&](boardsim::SmiContext& context) {
    EXPECT_EQ(context.port, acpi::SmiCommandPort);
    received.resize(sizeof(VariableRequest));
    boardsim::Current().Peek(acpi::VariableBufferBase, received.data(), received.size());
  });
  EXPECT_EQ(GetVariable(u"CpuTempMaxLimit", &PlatformGuid, 0, 1), 0u);
  ASSERT_EQ(received.size(), 272u);

  std::vector<uint8_t> expected(272, 0);
  // Offset, size, value and command, in that order.
  const uint32_t head[4] = {0, 1, 0, 0x80000006};
  memcpy(expected.data(), head, sizeof head);
  memcpy(expected.data() + 16, &PlatformGuid, 16);
  const std::string name = "CpuTempMaxLimit";
  // The name is UTF-16, so each ASCII letter takes an even byte and leaves a zero after it. The
  // unused tail must be zero as well, or the comparison fails.
  for (size_t i = 0; i < name.size(); ++i) expected[32 + 2 * i] = static_cast<uint8_t>(name[i]);
  EXPECT_EQ(received, expected);
  EXPECT_EQ(Board().PortWrites(acpi::SmiCommandPort), std::vector<uint64_t>{0x90});
}

TEST_F(VariablesTest, GetAnswersTheFieldFromTheFirmware) {
  EXPECT_EQ(GetVariable(u"CpuTempMaxLimit", &PlatformGuid, 0, 1), 100u);
  EXPECT_EQ(BufferMaps(), 2u);  // request written, answer read back
  const auto requests = boardsim::VariableServiceRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].name, "CpuTempMaxLimit");
  EXPECT_EQ(requests[0].guid, "4034591C-48EA-4CDC-864F-E7CB61CFD0F2");
  EXPECT_TRUE(requests[0].handled);
}

TEST_F(VariablesTest, SetSendsValueAndDoesNotReadBack) {
  SetVariable(u"Setup", &SetupGuid, 0xD2C, 1, 5);
  // A second mapping would be the read-back that a get makes.
  EXPECT_EQ(BufferMaps(), 1u);
  const auto requests = boardsim::VariableServiceRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, VariableCommandSet);
  EXPECT_EQ(requests[0].value, 5u);
  EXPECT_EQ(requests[0].offset, 0xD2Cu);
  const boardsim::Variable* setup = Board().FindVariable("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "Setup");
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(setup->data[0xD2C], 5);
}

TEST_F(VariablesTest, NameThatDoesNotFitIsNotSent) {
  // The name field has 272 - 32 = 240 bytes, or 120 UTF-16 units. With the terminator 119 letters
  // fill it, and 120 are one unit too many.
  std::u16string longest(119, u'A');
  std::u16string tooLong(120, u'A');
  EXPECT_EQ(GetVariable(tooLong.c_str(), &SetupGuid, 0, 1), 0u);
  SetVariable(tooLong.c_str(), &SetupGuid, 0, 1, 1);
  EXPECT_TRUE(Board().Smis().empty());
  // The name is refused before the buffer is mapped, so the block there stays untouched.
  EXPECT_EQ(BufferMaps(), 0u);

  (void)GetVariable(longest.c_str(), &SetupGuid, 0, 1);
  const auto requests = boardsim::VariableServiceRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].name, std::string(119, 'A'));
}

TEST_F(VariablesTest, NoRambMeansNoRequest) {
  Build({{"acpi.ramb", "absent"}});
  EXPECT_EQ(LocateSharedBuffer(), SharedBufferNotFound);
  EXPECT_EQ(GetVariable(u"CpuTempMaxLimit", &PlatformGuid, 0, 1), 0u);
  SetVariable(u"Setup", &SetupGuid, 2, 1, 1);
  EXPECT_TRUE(Board().Smis().empty());
  EXPECT_EQ(BufferMaps(), 0u);
}

TEST_F(VariablesTest, SmiPortZeroWritesTheRequestWithoutSmi) {
  // Has to come before the first request, because a port once found is kept.
  Board().Poke32(acpi::FadtAddress + 48, 0);
  acpi::FixTableChecksum(Board(), acpi::FadtAddress);
  EXPECT_EQ(GetVariable(u"CpuTempMaxLimit", &PlatformGuid, 0, 1), 0u);
  EXPECT_TRUE(Board().Smis().empty());
  uint32_t command = 0;
  // Offset 12 holds the command. Finding it there shows that the block was written although no SMI
  // followed.
  Board().Peek(acpi::VariableBufferBase + 12, &command, 4);
  EXPECT_EQ(command, VariableCommandGet);
}

TEST_F(VariablesTest, UnmappableBufferSendsNothing) {
  // The ACPI tables can still be mapped, so the lookup succeeds and the failure comes at the
  // buffer itself. An SMI raised anyway would have the firmware act on whatever the buffer held
  // before.
  Board().RefuseMappings(acpi::VariableBufferBase, SharedBufferSize);
  EXPECT_EQ(GetVariable(u"CpuTempMaxLimit", &PlatformGuid, 0, 1), 0u);
  EXPECT_TRUE(Board().Smis().empty());
}

}  // namespace
