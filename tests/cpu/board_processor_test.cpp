// The board's processor through the stand-in hwac: the ratio MSRs of each
// part profile, the power-control unit behind MSR 0x150 at the register
// level (busy time, completion codes per command and domain, faults), what
// the cores and graphics run at after settings change, the graphics
// frequency registers and the firmware's record of the part.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "seam/seam.h"
#include "sim/board.h"
#include "sim/devices/processor_board.h"

namespace {

namespace processor = boardsim::processor;

// Each test starts on a newly opened board. Settings go in through MSR writes, mostly as mailbox
// commands sent by Command, and their effect is read back through ReadMsr or asked of the
// processor model. State builds up within a test, so later expectations rest on earlier writes
// until Build opens another board.
class BoardProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override { Build({}); }
  // Tests call this again to switch profile midway; settings made on the previous board do not
  // carry over. The trace is cleared last so that it leaves out what opening the board recorded.
  void Build(const std::vector<std::pair<std::string, std::string>>& options) {
    boardsim::BoardOptions board;
    for (const auto& option : options) board.Set(option.first, option.second);
    boardsim::OpenEphemeral(board);
    Board().ClearTrace();
  }
  static boardsim::Board& Board() { return boardsim::Current(); }

  static uint64_t ReadMsr(uint32_t index) {
    uint32_t halves[2] = {0, 0};
    EXPECT_EQ(HWAC_ReadMSR(index, halves), 1u);
    return uint64_t(halves[1]) << 32 | halves[0];
  }
  // The call's result is not looked at, so a refused write shows only in a later read or in the
  // Unmodelled list.
  static void WriteMsr(uint32_t index, uint64_t value) {
    uint32_t halves[2] = {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
    HWAC_WriteMSR(index, halves);
  }

  // Sends a command and reads until run/busy clears; the register then.
  static uint64_t Command(uint8_t command, uint8_t param1, uint32_t data, uint8_t param2 = 0) {
    // The data fills bits 0-31, the command 32-39, param1 40-47, param2 starts at bit 48, and bit
    // 63 is run/busy. Command(0x11, 0, 62) writes 0x800000110000003E. The parameters are widened
    // before the shift because a promoted int is too narrow for it.
    WriteMsr(0x150, 1ull << 63 | uint64_t(param2) << 48 | uint64_t(param1) << 40 | uint64_t(command) << 32 | data);
    uint64_t value = 0;
    // Ten reads bound the wait. A mailbox still busy then returns its last value with bit 63 set.
    for (int read = 0; read < 10; ++read) {
      value = ReadMsr(0x150);
      if ((value >> 63) == 0) break;
    }
    return value;
  }
  // The byte that carried the command on the way in holds the completion code in the answer.
  static uint8_t Completion(uint64_t value) { return static_cast<uint8_t>(value >> 32); }
  static uint32_t Data(uint64_t value) { return static_cast<uint32_t>(value); }
};

TEST_F(BoardProcessorTest, RatioMsrsOfEachProfile) {
  EXPECT_EQ(ReadMsr(0xCE) & 0x1000FF00, 0x10001E00u) << "base 30, programmable turbo";
  EXPECT_EQ((ReadMsr(0x194) >> 17) & 7, 7u) << "unlocked";
  // One ratio per byte, lowest byte first: 0x3A is 58 for the first two buckets and 0x37 is 55 for
  // the other six.
  EXPECT_EQ(ReadMsr(0x1AD), 0x3737373737373A3Aull);
  EXPECT_EQ(ReadMsr(0x650), 0x2B2B2B2B2B2B2B2Bull);
  EXPECT_EQ(ReadMsr(0x620), 0x082Full);
  EXPECT_EQ((ReadMsr(0x1A0) >> 38) & 1, 0u);
  uint32_t leaf6[4];
  SeamBoardCpuid(6, 0, leaf6);
  EXPECT_EQ(leaf6[0] & 2, 2u) << "turbo available";

  Build({{"cpu.locked", "true"}, {"cpu.efficient_cores", "0"}});
  EXPECT_EQ((ReadMsr(0x194) >> 17) & 7, 0u);
  EXPECT_EQ(ReadMsr(0x650), 0u);

  // Read-only registers do not take writes.
  WriteMsr(0xCE, 0);
  WriteMsr(0x198, 0);
  // The two refused writes leave one entry apiece. The count is asserted because the next line
  // indexes the list.
  ASSERT_EQ(Board().Unmodelled().size(), 2u);
  EXPECT_NE(Board().Unmodelled()[0].text.find("read-only"), std::string::npos);
  Board().ClearUnmodelled();
  EXPECT_EQ(ReadMsr(0xCE) & 0xFF00, 0x1E00u);
}

TEST_F(BoardProcessorTest, MailboxStaysBusyForItsBusyTimeThenAnswers) {
  processor::SetMailboxBusyPolls(Board(), 3);
  WriteMsr(0x150, 1ull << 63 | 0x01ull << 32 | 0x00ull << 40);
  // With three busy polls set, three reads show bit 63 and the fourth carries the answer.
  for (int read = 0; read < 3; ++read) EXPECT_EQ(ReadMsr(0x150) >> 63, 1u) << "read " << read;
  const uint64_t done = ReadMsr(0x150);
  EXPECT_EQ(done >> 63, 0u);
  EXPECT_EQ(Completion(done), 0);
  EXPECT_EQ(Data(done), 0x755u) << "85, ratio, override and offset offered";
  EXPECT_EQ(ReadMsr(0x150), done) << "the result stays";

  // Without run/busy a write is only latched.
  WriteMsr(0x150, 0x1100000042ull);
  EXPECT_EQ(ReadMsr(0x150), 0x1100000042ull);
  EXPECT_EQ(processor::MailboxCommands(Board()).size(), 1u);
}

// The low byte of an answer is the highest ratio; bits 8, 9 and 10 offer ratio, override and
// offset. 0x755 is thus 85 with all three, 0x43A is 58 with the offset alone, and 0x646 is 70
// without the ratio. Domains 4 and 5 have no ratio to offer, hence 0x600.
TEST_F(BoardProcessorTest, CapabilitiesPerDomainAndProfile) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> options;
    // The data word for domains 0, 1, 2, 4, 5; 0 for a domain the part does
    // not have (completion 0x02).
    uint32_t answers[5];
  } cases[] = {
      {"unlocked", {}, {0x755, 0x732, 0x746, 0x600, 0x600}},
      {"locked", {{"cpu.locked", "true"}}, {0x43A, 0x421, 0x42F, 0x400, 0x400}},
      {"no graphics", {{"igd", "absent"}}, {0x755, 0, 0x746, 0x600, 0x600}},
      {"no efficient cores", {{"cpu.efficient_cores", "0"}}, {0x755, 0x732, 0x746, 0x600, 0}},
      {"no ring overclocking", {{"cpu.ring_overclocking", "unsupported"}}, {0x755, 0x732, 0x646, 0x600, 0x600}},
  };
  const uint8_t domains[5] = {0, 1, 2, 4, 5};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.options);
    for (int index = 0; index < 5; ++index) {
      SCOPED_TRACE(domains[index]);
      const uint64_t answer = Command(0x01, domains[index], 0);
      EXPECT_EQ(Completion(answer), c.answers[index] == 0 ? 0x02 : 0x00);
      if (c.answers[index] != 0) {
        EXPECT_EQ(Data(answer), c.answers[index]);
      }
    }
  }
  Build({});
  EXPECT_EQ(Completion(Command(0x01, 3, 0)), 0x02) << "3 is no domain";
  EXPECT_EQ(Completion(Command(0x01, 0, 0, 1)), 0x02) << "param2 must be 0";
}

TEST_F(BoardProcessorTest, SettingsWritesAreCheckedAgainstWhatTheDomainOffers) {
  struct Case {
    const char* name;
    bool locked;
    uint8_t domain;
    // Bits 0-7 hold the ratio, 8-19 the target voltage, bit 20 selects override and 21-31 hold a
    // signed offset. Voltages count in 1/1024 V, so 2048 is exactly 2000 mV and 2049 is the first
    // target refused. Offset 0x7CD is 1997 - 2048 = -51, about -50 mV.
    uint32_t data;
    uint8_t completion;
  } cases[] = {
      {"ratio and voltages", false, 0, 60 | 1300u << 8 | 1u << 20 | 0x7CDu << 21, 0x00},
      {"ratio above the limit", false, 0, 86, 0x03},
      {"target above 2000 mV", false, 0, 2049u << 8, 0x04},
      {"a ratio on the system agent", false, 4, 10, 0x01},
      {"a locked part's ratio", true, 0, 60, 0x01},
      {"a locked part's override", true, 0, 1u << 20, 0x05},
      {"a locked part's adaptive target", true, 0, 800u << 8, 0x05},
      {"a locked part's offset", true, 0, 0x7CDu << 21, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.locked ? std::vector<std::pair<std::string, std::string>>{{"cpu.locked", "true"}}
                   : std::vector<std::pair<std::string, std::string>>{});
    EXPECT_EQ(Completion(Command(0x11, c.domain, c.data)), c.completion);
    const uint64_t read = Command(0x10, c.domain, 0);
    // Each case has its own board, so after a refusal the domain still reads 0, its state before
    // any write.
    EXPECT_EQ(Data(read), c.completion == 0 ? c.data : 0u) << "refused writes change nothing";
  }
}

TEST_F(BoardProcessorTest, FivrAndAvxWords) {
  EXPECT_EQ(Data(Command(0x14, 0, 0)), 0x0Cu);
  // The value has bit 3 clear and the other bits set; masked to bits 2 and 3 it leaves 0x04.
  EXPECT_EQ(Completion(Command(0x15, 0, 0xFFFFFFF7)), 0);
  EXPECT_EQ(Data(Command(0x14, 0, 0)), 0x04u) << "only bits 2 and 3 are kept";

  EXPECT_EQ(Data(Command(0x1A, 0, 0)), 0x80000000u);
  // Command 0x1A serves both directions, told apart by bit 31 of the data. The offset sits from
  // bit 5 up, and the low five bits sent here do not come back.
  Command(0x1A, 0, 0x80000000u | 9u << 5 | 0x1F);  // a write: bit 31 set
  EXPECT_EQ(processor::AvxRatioOffset(Board()), 9);
  EXPECT_EQ(Data(Command(0x1A, 0, 0)), 0x80000000u | 9u << 5);
}

TEST_F(BoardProcessorTest, UnknownCommandIsUnmodelled) {
  EXPECT_EQ(Completion(Command(0x42, 0, 0)), 0x1F);
  ASSERT_EQ(Board().Unmodelled().size(), 1u);
  EXPECT_NE(Board().Unmodelled()[0].text.find("mailbox command 0x42"), std::string::npos);
  Board().ClearUnmodelled();
}

TEST_F(BoardProcessorTest, MailboxFaults) {
  Board().SetFault("mailbox.refuse.0x10", 0x07);
  // A refusal fault's value is the completion code to answer with. The name may end in a domain,
  // and that narrower fault wins over the one for the whole command.
  Board().SetFault("mailbox.refuse.0x10.domain2", 0x06);
  EXPECT_EQ(Completion(Command(0x10, 0, 0)), 0x07);
  EXPECT_EQ(Completion(Command(0x10, 2, 0)), 0x06) << "the domain's fault first";
  EXPECT_EQ(Completion(Command(0x11, 0, 5)), 0x00);

  Board().SetFault("mailbox.unstable", 1);
  Command(0x14, 0, 0);
  // No command is sent between these reads, so a difference comes from the fault alone. Value 1
  // disturbs both halves of the register, value 2 the data half only.
  const uint64_t second = ReadMsr(0x150), third = ReadMsr(0x150);
  EXPECT_NE(Data(second), Data(third));
  EXPECT_NE(second >> 32, third >> 32);
  Board().SetFault("mailbox.unstable", 2);
  const uint64_t fourth = ReadMsr(0x150), fifth = ReadMsr(0x150);
  EXPECT_NE(Data(fourth), Data(fifth));
  EXPECT_EQ(fourth >> 32, fifth >> 32);
  Board().SetFault("mailbox.unstable", 0);

  Board().SetFault("mailbox.stuck_busy", 1);
  EXPECT_EQ(ReadMsr(0x150) >> 63, 1u);
  // Counted before the write, since the commands sent earlier in the test are in the list too.
  const size_t commands = processor::MailboxCommands(Board()).size();
  WriteMsr(0x150, 1ull << 63 | 0x14ull << 32);
  EXPECT_EQ(processor::MailboxCommands(Board()).size(), commands) << "writes are ignored";
}

TEST_F(BoardProcessorTest, SettingsChangeWhatTheCoresRunAt) {
  EXPECT_EQ(processor::EffectiveCoreRatio(Board()), 58u);
  const uint32_t nominal = processor::CoreVoltageMillivolts(Board());
  EXPECT_EQ(nominal, 700u + 11u * 58u);
  EXPECT_EQ(ReadMsr(0x198) & 0xFF00, 58u << 8);
  // The upper half of 0x198 counts in 1/8192 V, rounded down: 1338 mV gives 10960.
  EXPECT_EQ(ReadMsr(0x198) >> 32, uint64_t(nominal) * 8192 / 1000);

  processor::SetActiveCores(Board(), 8);
  EXPECT_EQ(processor::EffectiveCoreRatio(Board()), 55u) << "bucket 7";
  // Only the top byte is non-zero, so a ratio of 64 proves that eight active cores use bucket 7.
  WriteMsr(0x1AD, 0x4000000000000000ull);
  EXPECT_EQ(processor::EffectiveCoreRatio(Board()), 64u);
  Command(0x11, 0, 62);  // the core domain's overclocking ratio caps it
  EXPECT_EQ(processor::EffectiveCoreRatio(Board()), 62u);
  // By the curve, ratio 62 would ask for 700 + 11 * 62 = 1382 mV; the target takes its place and
  // the offset is then added.
  Command(0x11, 0, 62 | 1250u << 8 | 0x7CDu << 21);  // adaptive target above the base, -50 mV
  EXPECT_EQ(processor::CoreVoltageMillivolts(Board()), processor::TargetMillivolts(1250) - 50);
  // Bit 38 is set by read-modify-write to keep the rest of the register.
  WriteMsr(0x1A0, ReadMsr(0x1A0) | 1ull << 38);
  EXPECT_EQ(processor::EffectiveCoreRatio(Board()), 30u) << "turbo disabled: the base ratio";
  EXPECT_EQ(processor::CoreVoltageMillivolts(Board()), 700u + 11u * 30u - 50u) << "no adaptive target at base";
  // A settings write replaces the domain's whole word, so the -50 mV offset sent before is gone.
  // The override holds even at the base ratio, where the adaptive target did not.
  Command(0x11, 0, 62 | 1250u << 8 | 1u << 20);  // override
  EXPECT_EQ(processor::CoreVoltageMillivolts(Board()), processor::TargetMillivolts(1250));

  // A locked part does not exceed its own limits.
  Build({{"cpu.locked", "true"}});
  WriteMsr(0x1AD, 0x4040404040404040ull);
  // The new board also has turbo enabled again; otherwise this would be the base ratio, 30.
  EXPECT_EQ(processor::EffectiveCoreRatio(Board()), 58u);
}

TEST_F(BoardProcessorTest, GraphicsFrequencyRegisters) {
  void* handle = nullptr;
  uint8_t* page = static_cast<uint8_t*>(MapPhysToLin(0xFEDC5000, 0x1000, &handle));
  ASSERT_NE(page, nullptr);
  uint32_t capabilities = 0;
  memcpy(&capabilities, page + 0x998, 4);
  // The low byte, 0x21, is 33, the same limit a locked part reports for domain 1.
  EXPECT_EQ(capabilities, 0x00030F21u);
  EXPECT_EQ(page[0x994], 0xFF);
  page[0x994] = 25;
  UnmapPhysicalMemory(handle, page);
  EXPECT_EQ(processor::GraphicsRatioLimitRegister(Board()), 25);
  EXPECT_EQ(processor::EffectiveGraphicsRatio(Board()), 25u);
  // 45 is above the limit of 25 just written, yet within the 50 that domain 1 offers, so the
  // result shows which source wins.
  Command(0x11, 1, 45);
  EXPECT_EQ(processor::EffectiveGraphicsRatio(Board()), 45u) << "the domain's ratio first";

  page = static_cast<uint8_t*>(MapPhysToLin(0xFEDC5000, 0x1000, &handle));
  page[0x998] = 1;
  UnmapPhysicalMemory(handle, page);
  ASSERT_EQ(Board().Unmodelled().size(), 1u) << "the capabilities are read-only";
  Board().ClearUnmodelled();

  Build({{"igd", "absent"}});
  EXPECT_EQ(Board().Peek32(0xFEDC5998), 0u);
  EXPECT_EQ(processor::EffectiveGraphicsRatio(Board()), 0u);
}

TEST_F(BoardProcessorTest, FirmwareRecordsThePartsCores) {
  Build({{"cpu.performance_cores", "6"}, {"cpu.efficient_cores", "0"}});
  const boardsim::Variable* apData =
      Board().FindVariable("A3A3B874-7636-4182-BA1E-F52C584494E3", "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME");
  ASSERT_NE(apData, nullptr);
  // The record holds the core counts twice, at 0x00 and 0x01 and again at 0x11 and 0x12; both
  // copies must follow the options.
  EXPECT_EQ(apData->data[0x00], 6);
  EXPECT_EQ(apData->data[0x01], 0);
  EXPECT_EQ(apData->data[0x11], 6);
  EXPECT_EQ(apData->data[0x12], 0);
  EXPECT_EQ(apData->data[0x0B], 22) << "the rest stays as seeded";
}

}  // namespace
