// The overclocking mailbox against the board's power-control unit: the
// millivolt conversions and their edges, the command and data words built
// from records, a transaction as the MSR sees it, the wrappers' round trip,
// and every way a transaction fails (busy before sending, no completion,
// halves that change, a refused command, a read the driver reports failed).
#include <string.h>

#include <string>

#include "cpu_fixture.h"
#include "items/cpu/oc_mailbox.h"
#include "sim/devices/processor_board.h"

namespace {

namespace processor = boardsim::processor;
using OcMailboxTest = CpuTest;

// Codes count in steps of 1/1024 V and both directions round to nearest: 1920 mV is 1966.08, so
// 1966, and that is 1919.92 mV, which cutting off would give back as 1919. The clamp comes after
// scaling, so 4095 mV stops at code 4095, which reads back as 3999.
TEST(VoltageConversionTest, TargetRoundTripsAndClampsToItsField) {
  struct Case {
    uint16_t millivolts, code, back;
  } cases[] = {
      {1920, 1966, 1920},  // the advertised top
      {0, 0, 0},           // no target stays no target
      {251, 257, 251},     // index 1 on the core domain
      {4095, 0xFFF, 3999}, // the clamp: 4193 would spill out of 12 bits
      {5000, 0xFFF, 3999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.millivolts);
    EXPECT_EQ(ConvertVoltageTarget(c.millivolts, VoltageDirection::ToHardware), c.code);
    EXPECT_EQ(ConvertVoltageTarget(c.code, VoltageDirection::ToMillivolts), c.back);
  }
}

// The offset uses the same 1/1024 V steps but has only 11 bits with a sign, so its codes run from
// -1024 to 1023. Rounding goes to the nearest code on both sides of zero: 50 mV is 51.2, so 51,
// and 51 is 49.8 mV, so 50.
TEST(VoltageConversionTest, OffsetRoundTripsAndNeverWrapsIntoAnotherSign) {
  struct Case {
    int16_t millivolts;
    int16_t code;
    int16_t back;  // from the 11-bit field of the code
  } cases[] = {
      {999, 1023, 999},      // 0x3FF
      {-999, -1023, -999},   // 0x401 in 11 bits
      {1500, 1023, 999},     // clamped to 1000 mV, and 1024 would read as -1000
      {1000, 1023, 999},
      {-1000, -1024, -1000}, // 0x400: sign-extended, not 0
      {-1500, -1024, -1000},
      {-32768, -1024, -1000},  // the magnitude is not cut to 15 bits
      {50, 51, 50},
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.millivolts);
    const int16_t code = ConvertVoltageOffset(c.millivolts, VoltageDirection::ToHardware);
    EXPECT_EQ(code, c.code);
    // Cutting the code to 11 bits gives the converter what the data word carries. The field then
    // arrives as a positive number, 0x401 for -1023, so the way back has to take the sign from bit
    // 10.
    const int16_t field = static_cast<int16_t>(static_cast<uint16_t>(code) & 0x7FF);
    EXPECT_EQ(ConvertVoltageOffset(field, VoltageDirection::ToMillivolts), c.back);
  }
}

TEST(OcMailboxBuildTest, CommandAndDataWordsFromRecords) {
  // Both words start nonzero, so the zeros expected below must have been written by the call.
  uint32_t command = 0xDEAD, data = 0xBEEF;
  OcCapabilities capabilities{};
  capabilities.DomainId = 2;
  OcMailboxBuildCommand(capabilities, &command, &data, 0x01);
  // The domain sits in bits 15:8 above the command byte: 2 << 8 | 0x01 is 0x0201.
  EXPECT_EQ(command, 0x0201u);
  EXPECT_EQ(data, 0u);

  VfSettings settings{0x2A, 1, 1920, -50, 0, 5};
  // Command 0x10 reads settings, so the filled record supplies only its domain, 5, and the data
  // word stays 0.
  OcMailboxBuildCommand(settings, &command, &data, 0x10);
  EXPECT_EQ(command, 0x0510u);
  EXPECT_EQ(data, 0u);
  settings.DomainId = 0;
  OcMailboxBuildCommand(settings, &command, &data, 0x11);
  EXPECT_EQ(command, 0x0011u);
  // The ratio takes bits 7:0, the target code bits 19:8, the mode bit 20 and the offset bits
  // 31:21. Code -51 in 11 bits is 2048 - 51 = 1997, or 0x7CD.
  EXPECT_EQ(data, 0x2Au | 1966u << 8 | 1u << 20 | 0x7CDu << 21) << "offset -50 mV is code -51";

  FivrConfig fivr{1, 1};
  OcMailboxBuildCommand(fivr, &command, &data, 0x15);
  EXPECT_EQ(command, 0x15u);
  // The two flags land in bits 2 and 3, which together make 0x0C.
  EXPECT_EQ(data, 0x0Cu);
  OcMailboxBuildCommand(fivr, &command, &data, 0x14);
  EXPECT_EQ(command, 0x14u);
  EXPECT_EQ(data, 0u);

  // Any other command, or a record of another command, gives zeros.
  command = data = 1;
  OcMailboxBuildCommand(settings, &command, &data, 0x1A);
  EXPECT_EQ(command | data, 0u);
  command = data = 1;
  OcMailboxBuildCommand(capabilities, &command, &data, 0x10);
  EXPECT_EQ(command | data, 0u);
  command = data = 1;
  OcMailboxBuildCommand(fivr, &command, &data, 0x11);
  EXPECT_EQ(command | data, 0u);
}

TEST_F(OcMailboxTest, TransactionWritesTheCommandWithRunBusyAndReadsTheResultTwice) {
  const uint64_t before = Board().NowUs();
  OcCapabilities capabilities{};
  capabilities.DomainId = 0;
  // The completion starts at 0xFF, so the 0 checked below can only come from the transaction.
  uint32_t completion = 0xFF;
  EXPECT_EQ(GetOcCapabilities(&capabilities, &completion).code(), 0u);
  EXPECT_EQ(completion, 0u);
  EXPECT_EQ(capabilities.MaxOcRatioLimit, 85);
  EXPECT_EQ(capabilities.RatioOcSupported, 1);
  EXPECT_EQ(capabilities.VoltageOverridesSupported, 1);
  EXPECT_EQ(capabilities.VoltageOffsetSupported, 1);
  EXPECT_GE(Board().NowUs() - before, 12000u) << "two waits and the 10 ms between the read-backs";

  const auto writes = Board().Trace(boardsim::AccessKind::MsrWrite);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].address, 0x150u);
  // Bit 63 is run/busy, the command word fills the high half (0x01 at bit 32) and the data word
  // the low half, which is 0 for a read command.
  EXPECT_EQ(writes[0].value, 0x8000000100000000ull);
  const auto commands = processor::MailboxCommands(Board());
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].command, 0x01);
}

TEST_F(OcMailboxTest, SettingsRoundTripThroughTheUnit) {
  VfSettings written{0x30, 1, 1300, -100, 0, OcDomainRing};
  uint32_t completion = 0xFF;
  ASSERT_EQ(SetVfSettings(written, &completion).code(), 0u);
  ASSERT_EQ(completion, 0u);
  // The ring is domain 2 on the board. Looking at the unit's state directly shows that the write
  // arrived, which reading back through the same wrappers could not prove alone.
  const processor::DomainState ring = processor::Domain(Board(), 2);
  EXPECT_EQ(ring.maxRatio, 0x30);
  EXPECT_TRUE(ring.overrideMode);
  EXPECT_EQ(processor::TargetMillivolts(ring.voltageTarget), 1300u);
  EXPECT_EQ(processor::OffsetMillivolts(ring.voltageOffset), -100);

  VfSettings read{};
  // The domain is an input of the read: it selects whose settings fill the rest of the record.
  read.DomainId = OcDomainRing;
  ASSERT_EQ(GetVfSettings(&read, &completion).code(), 0u);
  EXPECT_EQ(read.MaxOcRatio, 0x30);
  EXPECT_EQ(read.VoltageTargetMode, 1);
  EXPECT_EQ(read.VoltageTarget, 1300);
  EXPECT_EQ(read.VoltageOffset, -100);
  EXPECT_EQ(read.DomainId, OcDomainRing) << "the read leaves Param2 and DomainId";

  FivrConfig fivr{};
  ASSERT_EQ(GetFivrConfig(&fivr, &completion).code(), 0u);
  EXPECT_EQ(fivr.FirstFlag, 1);
  EXPECT_EQ(fivr.SecondFlag, 1);
  ASSERT_EQ(SetFivrConfig(FivrConfig{1, 0}, &completion).code(), 0u);
  // With the second flag cleared only bit 2 is left, which also tells the two flags' bits apart.
  EXPECT_EQ(processor::FivrConfiguration(Board()), 0x04u);
}

TEST_F(OcMailboxTest, BusyBeforeSendingTimesOutWithoutTouchingTheMailbox) {
  Board().SetFault("mailbox.stuck_busy", 1);
  const uint64_t before = Board().NowUs();
  const Result<OcMailboxReply> reply = OcMailboxRead(0x1A, 0);
  EXPECT_EQ(reply.status().code(), OcMailboxErrorTimeout);
  EXPECT_EQ(OcMailboxCompletion(reply), OcMailboxNoCompletion);
  EXPECT_TRUE(Board().Trace(boardsim::AccessKind::MsrWrite).empty());
  EXPECT_EQ(Board().Trace(boardsim::AccessKind::MsrRead).size(), 1000u);
  EXPECT_GE(Board().NowUs() - before, 1000u * 1000u);
}

TEST_F(OcMailboxTest, CommandThatNeverCompletesIsATimeOutNotAResult) {
  // The mailbox is free at first, so the command goes out; it then stays busy for longer than the
  // wrapper polls.
  processor::SetMailboxBusyPolls(Board(), 100000);
  VfSettings settings{};
  settings.MaxOcRatio = 0x77;  // must stay as it was
  uint32_t completion = 0;
  EXPECT_EQ(GetVfSettings(&settings, &completion).code(), OcMailboxErrorTimeout);
  EXPECT_EQ(completion, OcMailboxNoCompletion);
  EXPECT_EQ(settings.MaxOcRatio, 0x77);
  EXPECT_EQ(Board().Trace(boardsim::AccessKind::MsrWrite).size(), 1u) << "sent once";
}

TEST_F(OcMailboxTest, ResultMustNotChangeInBothHalvesBetweenTheReadBacks) {
  Board().SetFault("mailbox.unstable", 1);
  const Result<OcMailboxReply> unstable = OcMailboxRead(0x1A, 0);
  EXPECT_EQ(unstable.status().code(), OcMailboxErrorUnstable);
  EXPECT_EQ(unstable.value().data, 0u) << "no result handed out";
  Board().SetFault("mailbox.unstable", 2);  // only the data half moves
  const Result<OcMailboxReply> settled = OcMailboxRead(0x1A, 0);
  EXPECT_EQ(settled.status().code(), 0u);
  EXPECT_EQ(OcMailboxCompletion(settled), 0u);
  EXPECT_EQ(settled.value().data, 0x80000000u) << "the first read-back's data";
}

// Two results have to be checked: code() tells whether the transaction itself worked, and the
// completion tells whether the unit accepted the command. A refusal gives code 0 with a nonzero
// completion.
TEST_F(OcMailboxTest, RefusedCommandReportsItsCompletionAndLeavesTheRecord) {
  Board().SetFault("mailbox.refuse.0x10.domain1", 0x05);
  VfSettings settings;
  // The 0xAA fill makes a stray write to the record visible; only the fields that go into the
  // command get real values afterwards.
  memset(&settings, 0xAA, sizeof settings);
  settings.DomainId = OcDomainGraphics;
  settings.Param2 = 0;
  uint32_t completion = 0;
  EXPECT_EQ(GetVfSettings(&settings, &completion).code(), 0u);
  EXPECT_EQ(completion, 0x05u);
  EXPECT_EQ(settings.MaxOcRatio, 0xAA);
  EXPECT_EQ(settings.VoltageTarget, 0xAAAA);
  // Another domain is not refused; an absent domain is refused by the unit.
  settings.DomainId = OcDomainCores;
  EXPECT_EQ(GetVfSettings(&settings, &completion).code(), 0u);
  EXPECT_EQ(completion, 0u);
  settings.DomainId = 3;
  EXPECT_EQ(GetVfSettings(&settings, &completion).code(), 0u);
  EXPECT_EQ(completion, 0x02u);
}

// A failed read hands back 0, which taken at face value means not busy, completion 0 and data 0, a
// perfect success. The transaction must therefore look at what ReadMsr returns and not just at the
// value.
TEST_F(OcMailboxTest, ReadBackTheDriverReportsFailedIsNotAResult) {
  Board().SetFault("msr.read_fails.0x150", 1);
  OcCapabilities capabilities{};
  uint32_t completion = 0;
  EXPECT_EQ(GetOcCapabilities(&capabilities, &completion).code(), OcMailboxErrorUnstable);
  EXPECT_EQ(completion, OcMailboxNoCompletion);
  EXPECT_EQ(capabilities.RatioOcSupported, 0);
}

}  // namespace
