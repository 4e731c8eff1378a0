// The internal-voltage items on the board's power-control unit: the
// sub-value table handed out per domain with its index mapping, the host's
// pairs applied within bufferSize, the FIVR flag cleared before every
// write, the locked part's adaptive targets, the exact log lines, and the
// failures (small or null buffers, refused or failing mailbox commands).
#include <string.h>

#include <string>
#include <vector>

#include "cpu_fixture.h"
#include "items/cpu/internal_voltage.h"
#include "sim/devices/processor_board.h"

namespace {

namespace processor = boardsim::processor;

// Drives the internal-voltage items through GetItem and SetItem and compares the buffer, the log
// and the power-control unit's state with worked values. A test usually prepares a domain or a
// fault on the board, calls GetTable or SetPairs, and then reads back the mailbox commands, the
// domain or the log lines. The command record and the log accumulate between calls, so a test
// clears them where it wants to judge one call alone. A test that calls Build again must also call
// LoadCpuGroup before it uses an item.
class InternalVoltageTest : public CpuTest {
 protected:
  // The base class has to build the board first, since the chain runs on the current board.
  // Loading also empties the command record, so Commands() starts with the test's own calls.
  void SetUp() override {
    CpuTest::SetUp();
    LoadCpuGroup();
  }

  // GetItem with a buffer of `bytes` bytes (filled with 0xA5 first).
  ItemStatus GetTable(ItemSlotIndex slot, uint32_t bytes = 88) {
    // The 0xA5 fill makes untouched bytes recognisable: a failed call must leave the whole buffer
    // at that value.
    buffer_.assign(bytes, 0xA5);
    ItemStatus status{};
    // Starts from a status that no test here expects back, so an item that forgot to answer would
    // be noticed.
    status.status = ItemStatusInvalid;
    status.buffer = buffer_.data();
    status.bufferSize = bytes;
    Item(slot)->GetItem(&status);
    return status;
  }
  std::vector<uint32_t> Words() const {
    // Whole words only: 88 bytes give 22 words, and a remainder of one to three bytes would be
    // dropped.
    std::vector<uint32_t> words(buffer_.size() / 4);
    memcpy(words.data(), buffer_.data(), words.size() * 4);
    return words;
  }

  // SetItem with these words as the buffer and `bytes` as bufferSize (all of
  // them by default).
  ItemStatus SetPairs(ItemSlotIndex slot, std::vector<uint32_t> words, uint32_t bytes = UINT32_MAX) {
    // Kept in a member because the returned status still points at these words; the next SetPairs
    // replaces them.
    pairs_ = std::move(words);
    ItemStatus status{};
    status.status = ItemStatusInvalid;
    status.buffer = pairs_.data();
    // UINT32_MAX stands for the full size. A smaller value tells the item that the buffer ends
    // early, although the words behind it exist.
    status.bufferSize = bytes == UINT32_MAX ? static_cast<uint32_t>(pairs_.size() * 4) : bytes;
    Item(slot)->SetItem(&status);
    return status;
  }

  // The command bytes in the order sent. In these tests 0x14 and 0x15 read and write the FIVR
  // configuration, and 0x10 and 0x11 read and write a domain's settings.
  static std::vector<uint8_t> Commands() {
    std::vector<uint8_t> commands;
    for (const auto& command : processor::MailboxCommands(Board())) commands.push_back(command.command);
    return commands;
  }
  // The data word of the last voltage/frequency write.
  static uint32_t LastWrite() {
    // Stays 0 when no 0x11 command was recorded. Refused writes are recorded too, so the word can
    // be checked even when the domain did not take it.
    uint32_t data = 0;
    for (const auto& command : processor::MailboxCommands(Board())) {
      if (command.command == 0x11) data = command.dataIn;
    }
    return data;
  }

  std::vector<uint8_t> buffer_;
  std::vector<uint32_t> pairs_;
};

// An index is the value minus the domain's minimum. An offset of +50 mV from -999 gives 1049, and
// from the system agent's 0 gives 50; a target of 251 mV from 250 gives 1, and 1000 mV from 700
// gives 300. The offset minimum 0x00FFFC19 is -999 cut to its low 24 bits, and 0x7CF is 1999, the
// number of values from -999 to +999.
TEST_F(InternalVoltageTest, TableOfEachDomainWithCurrentIndexes) {
  struct Case {
    ItemSlotIndex slot;
    uint8_t domain;
    int32_t offsetMillivolts;
    uint32_t targetMillivolts;
    bool overrideMode;
    uint32_t offsetIndex, targetIndex;
    uint32_t offsetMinimum, offsetCount, targetDefault, targetMinimum, targetCount;
    const char* caseLine;
  } cases[] = {
      // +50 mV: index 1049 where index 0 is -999 mV, index 50 on the system agent.
      {Slot::GlobalCoreSvidVoltage, 0, 50, 251, false, 1049, 1, 0x00FFFC19, 0x7CF, 0x2EE, 0xFA, 0x687,
       "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x030D0012"},
      {Slot::CpuSystemAgentVoltage, 4, 50, 1000, true, 50, 300, 0, 0x3E8, 0x12C, 0x2BC, 0x385,
       "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x030D0022"},
      // A target at or below the domain's base reads as index 0.
      {Slot::CpuL2Voltage, 5, -20, 650, false, 979, 0, 0x00FFFC19, 0x7CF, 0x2EE, 0x2BC, 0x44D,
       "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x030D0026"},
      {Slot::CacheSvidVoltage, 2, 0, 1200, true, 999, 950, 0x00FFFC19, 0x7CF, 0x2EE, 0xFA, 0x687,
       "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x030D0028"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caseLine);
    // Starts from the domain's present state, so just the three fields under test change.
    processor::DomainState domain = processor::Domain(Board(), c.domain);
    domain.voltageOffset = processor::OffsetCode(c.offsetMillivolts);
    domain.voltageTarget = processor::TargetCode(c.targetMillivolts);
    domain.overrideMode = c.overrideMode;
    processor::SetDomain(Board(), c.domain, domain);
    Board().ClearDebug();

    const ItemStatus status = GetTable(c.slot);
    EXPECT_EQ(status.status, ItemStatusOk);
    EXPECT_EQ(status.bufferSize, 88u);
    // Three rows of seven words, each opened by its sub-index 0, 1 or 2, and a closing 0xFFFFFFFF:
    // 3 * 7 + 1 = 22 words, which is the 88 bytes expected above.
    const std::vector<uint32_t> expected = {
        0, c.offsetIndex, 0x08000000, 0, c.offsetMinimum, 1, c.offsetCount,
        1, c.targetIndex, 0x08000000, c.targetDefault, c.targetMinimum, 1, c.targetCount,
        2, c.overrideMode ? 1u : 0u, 0x08000000, 0, 0, 1, 2,
        0xFFFFFFFF};
    EXPECT_EQ(Words(), expected);
    // The log prints the offset in millivolts as an unsigned 32-bit number, so -20 appears as
    // 0xFFFFFFEC.
    const char* offsetLine = c.offsetMillivolts == 50 ? "0x32" : c.offsetMillivolts == -20 ? "0xFFFFFFEC" : "0x0";
    const std::vector<std::string> lines = Lines();
    // Fatal on a mismatch, because the lines are indexed up to 5 below.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage");
    EXPECT_EQ(lines[1], std::string("CurrentVfItem.VfSettings.VoltageTargetMode  = 0x") + (c.overrideMode ? "1" : "0"));
    // Only the start of the target line is compared; its value is left open.
    EXPECT_EQ(lines[2].rfind("CurrentVfItem.VfSettings.VoltageTarget  = 0x", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "CurrentVfItem.VfSettings.MaxOcRatio  = 0x0");
    EXPECT_EQ(lines[4], std::string("CurrentVfItem.VfSettings.VoltageOffset  = ") + offsetLine);
    EXPECT_EQ(lines[5], c.caseLine);
  }
}

// The index is handed out as an unsigned word, so an unclamped -1 would come out as 0xFFFFFFFF,
// the same word that ends the table. The two domains need separate cases because their index 0
// differs: -1000 + 999 = -1 on the cores, and -30 - 0 = -30 on the system agent.
TEST_F(InternalVoltageTest, OffsetsThatWouldIndexBelowZeroReadAsZero) {
  processor::DomainState cores = processor::Domain(Board(), 0);
  cores.voltageOffset = 0x400;  // -1000 mV: index -1 on the core domain
  processor::SetDomain(Board(), 0, cores);
  processor::DomainState agent = processor::Domain(Board(), 4);
  agent.voltageOffset = processor::OffsetCode(-30);  // the system agent's index 0 is 0 mV
  processor::SetDomain(Board(), 4, agent);
  ASSERT_EQ(GetTable(Slot::GlobalCoreSvidVoltage).status, ItemStatusOk);
  // Word 1 is the current offset index, the second word of the table's first row.
  EXPECT_EQ(Words()[1], 0u);
  ASSERT_EQ(GetTable(Slot::CpuSystemAgentVoltage).status, ItemStatusOk);
  EXPECT_EQ(Words()[1], 0u);
}

// 87 bytes is one short of the 22-word table, so it tests the exact limit.
TEST_F(InternalVoltageTest, SmallOrMissingBufferGetsNoTable) {
  const ItemStatus small = GetTable(Slot::GlobalCoreSvidVoltage, 87);
  EXPECT_EQ(small.status, ItemStatusBufferTooSmall);
  EXPECT_EQ(small.bufferSize, 87u);
  EXPECT_EQ(buffer_, std::vector<uint8_t>(87, 0xA5)) << "buffer untouched";

  // Cleared so that the empty record below speaks for the null-buffer call alone.
  processor::ClearMailboxCommands(Board());
  ItemStatus none{};
  // The size is sufficient, so the missing pointer is what makes the call fail; the answer is
  // Failed and not BufferTooSmall.
  none.bufferSize = 88;
  Item(Slot::GlobalCoreSvidVoltage)->GetItem(&none);
  EXPECT_EQ(none.status, ItemStatusFailed);
  EXPECT_TRUE(Commands().empty()) << "no hardware access without a buffer";
}

TEST_F(InternalVoltageTest, RefusedReadFailsWithItsLogLine) {
  Board().SetFault("mailbox.refuse.0x10", 0x07);
  EXPECT_EQ(GetTable(Slot::CacheSvidVoltage).status, ItemStatusFailed);
  // The settings are read before the table is written, so a refused read leaves every byte as it
  // was.
  EXPECT_EQ(buffer_, std::vector<uint8_t>(88, 0xA5));
  EXPECT_TRUE(Logged("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x7 "));
}

TEST_F(InternalVoltageTest, PairsSetTheFieldsAfterTheFivrFlagIsCleared) {
  // Three pairs and the terminator: offset index 1049 - 999 = +50 mV, target index 1 + 250 = 251
  // mV, and mode 1 for override.
  const ItemStatus status = SetPairs(Slot::GlobalCoreSvidVoltage, {0, 1049, 1, 1, 2, 1, 0xFFFFFFFF});
  EXPECT_EQ(status.status, ItemStatusOk);
  // The order matters: the flag is dealt with first, and the settings are read before they are
  // written so that fields no pair names keep their values.
  EXPECT_EQ(Commands(), (std::vector<uint8_t>{0x14, 0x15, 0x10, 0x11}));
  // The configuration starts as 0x0C, so clearing bit 3 (0x08) leaves 0x04.
  EXPECT_EQ(processor::FivrConfiguration(Board()), 0x04u) << "bit 3 cleared, bit 2 kept";
  const processor::DomainState cores = processor::Domain(Board(), 0);
  EXPECT_EQ(processor::OffsetMillivolts(cores.voltageOffset), 50);
  EXPECT_EQ(processor::TargetMillivolts(cores.voltageTarget), 251u) << "index 1 on the core domain";
  EXPECT_TRUE(cores.overrideMode);
  const std::vector<std::string> expected = {
      "C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage",
      "*ptr  : 0x0, *(ptr + 1)  : 0x419",
      "*ptr  : 0x1, *(ptr + 1)  : 0x1",
      "*ptr  : 0x2, *(ptr + 1)  : 0x1",
      "VfItem.VfSettings.VoltageTargetMode  = 0x1",
      "VfItem.VfSettings.VoltageTarget  = 0xFB",
      "VfItem.VfSettings.MaxOcRatio  = 0x0",
      "VfItem.VfSettings.VoltageOffset  = 0x32",
      "C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x030D0012",
  };
  // Compares the whole log, so an extra, missing or reordered line fails the test. The pairs are
  // logged as the host sent them, the settings as they are about to be written: 0x419 is index
  // 1049, 0x32 is 50 mV.
  EXPECT_EQ(Lines(), expected);

  // Index 0 is no target; the system agent's pair line has one blank less.
  Board().ClearDebug();
  // The target pair comes before the offset pair here, and both are applied. The offset minimum of
  // this domain is 0, so index 40 is +40 mV; target index 0 writes code 0 and not the 700 mV base.
  EXPECT_EQ(SetPairs(Slot::CpuSystemAgentVoltage, {1, 0, 0, 40, 0xFFFFFFFF}).status, ItemStatusOk);
  EXPECT_TRUE(Logged("*ptr  : 0x1, *(ptr + 1) : 0x0"));
  EXPECT_TRUE(Logged("*ptr  : 0x0, *(ptr + 1) : 0x28"));
  const processor::DomainState agent = processor::Domain(Board(), 4);
  EXPECT_EQ(agent.voltageTarget, 0);
  EXPECT_EQ(processor::OffsetMillivolts(agent.voltageOffset), 40);
}

TEST_F(InternalVoltageTest, TerminatorAloneStillClearsTheFlagAndRewritesTheSettings) {
  // The offset and the ratio get values of their own, so a rewrite that lost either of them would
  // differ from the word that was read.
  processor::DomainState ring = processor::Domain(Board(), 2);
  ring.voltageOffset = processor::OffsetCode(-60);
  ring.maxRatio = 45;
  processor::SetDomain(Board(), 2, ring);
  EXPECT_EQ(SetPairs(Slot::CacheSvidVoltage, {0xFFFFFFFF}).status, ItemStatusOk);
  EXPECT_EQ(Commands(), (std::vector<uint8_t>{0x14, 0x15, 0x10, 0x11}));
  const auto commands = processor::MailboxCommands(Board());
  // Entry 2 is the settings read and entry 3 the write, as the command list above shows.
  EXPECT_EQ(commands[3].dataIn, commands[2].dataOut) << "the settings as read";
  EXPECT_EQ(processor::FivrConfiguration(Board()), 0x04u);
}

// The size counts bytes, so 8 admits two words, which is one pair. 12 admits a third word, the
// sub-index 1 whose value lies outside, and the target stays 0. 16 admits both pairs, giving 1009
// - 999 = +10 mV and 700 + 250 = 950 mV, and reading stops at the size without a terminator.
TEST_F(InternalVoltageTest, PairsAreReadOnlyInsideBufferSize) {
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    uint32_t bytes;
    int32_t offsetMillivolts;
    uint32_t targetMillivolts;
  } cases[] = {
      {"one pair of three", {0, 1009, 1, 700, 0xFFFFFFFF}, 8, 10, 0},
      {"a sub-index without its value", {0, 1009, 1, 700}, 12, 10, 0},
      {"no terminator inside the size", {0, 1009, 1, 700}, 16, 10, 950},
      {"unknown sub-indices are skipped", {7, 5, 0, 1009, 0xFFFFFFFF}, 20, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the domain for each row. A set keeps the fields it is not given, so the 950 mV of the
    // third row would otherwise still be there in the fourth, which expects 0.
    processor::SetDomain(Board(), 0, processor::DomainState{true, 85, true, true, true});
    EXPECT_EQ(SetPairs(Slot::GlobalCoreSvidVoltage, c.words, c.bytes).status, ItemStatusOk);
    const processor::DomainState cores = processor::Domain(Board(), 0);
    EXPECT_EQ(processor::OffsetMillivolts(cores.voltageOffset), c.offsetMillivolts);
    EXPECT_EQ(processor::TargetMillivolts(cores.voltageTarget), c.targetMillivolts);
  }

  processor::ClearMailboxCommands(Board());
  ItemStatus none{};
  // A nonzero size with a null pointer: the size alone must not start the pair loop.
  none.bufferSize = 64;
  Item(Slot::GlobalCoreSvidVoltage)->SetItem(&none);
  EXPECT_EQ(none.status, ItemStatusFailed);
  EXPECT_TRUE(Commands().empty()) << "a null buffer answers before any hardware access";
}

TEST_F(InternalVoltageTest, HostIndexesAreClampedBeforeTheyAreNarrowed) {
  // 0xFFFFFFFF - 999 would be +1000 mV only after a clamp; cut to 16 bits
  // it would be another offset altogether.
  EXPECT_EQ(SetPairs(Slot::GlobalCoreSvidVoltage, {0, 0xFFFFFFFF, 0xFFFFFFFF}).status, ItemStatusOk);
  // The middle 0xFFFFFFFF is a value and not the terminator, because the end is recognised in the
  // sub-index position alone.
  EXPECT_EQ(processor::Domain(Board(), 0).voltageOffset, 0x3FF) << "+1023, the largest code";
  // A target far above the field is clamped to its top code, which the
  // unit refuses as above its limit.
  EXPECT_EQ(SetPairs(Slot::GlobalCoreSvidVoltage, {1, 70000, 0xFFFFFFFF}).status, ItemStatusFailed);
  // Bits 8 to 19 of the data word carry the target, so 0xFFF is its highest code. Index 70000 +
  // 250 = 70250 mV lies far beyond it. The sent word is examined because the unit refused it.
  EXPECT_EQ((LastWrite() >> 8) & 0xFFF, 0xFFFu);
  EXPECT_TRUE(Logged("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x4 "));
}

TEST_F(InternalVoltageTest, LockedPartSendsNoTargetInAdaptiveMode) {
  Build({{"cpu.locked", "true"}});
  // Build made a new board and reset the library, so the group must be loaded again for this part.
  LoadCpuGroup();
  // Target index 500 is 750 mV and offset index 949 is -50 mV. The call succeeds and the offset
  // takes effect although the target is dropped.
  EXPECT_EQ(SetPairs(Slot::GlobalCoreSvidVoltage, {1, 500, 2, 0, 0, 949, 0xFFFFFFFF}).status, ItemStatusOk);
  EXPECT_EQ((LastWrite() >> 8) & 0xFFF, 0u) << "target 0 whatever the host asked";
  EXPECT_EQ(processor::OffsetMillivolts(processor::Domain(Board(), 0).voltageOffset), -50);
  // Override mode keeps the target, which this part refuses.
  EXPECT_EQ(SetPairs(Slot::GlobalCoreSvidVoltage, {1, 500, 2, 1, 0xFFFFFFFF}).status, ItemStatusFailed);
  // The target was sent as asked, so the refusal comes from the unit and its code 0x5 reaches the
  // log.
  EXPECT_EQ((LastWrite() >> 8) & 0xFFF, processor::TargetCode(750));
  EXPECT_TRUE(Logged("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x5 "));

  // An unlocked part keeps an adaptive target.
  Build({});
  LoadCpuGroup();
  // The same target and mode as on the locked part, now kept: 500 + 250 = 750 mV.
  EXPECT_EQ(SetPairs(Slot::GlobalCoreSvidVoltage, {1, 500, 2, 0, 0xFFFFFFFF}).status, ItemStatusOk);
  EXPECT_EQ(processor::TargetMillivolts(processor::Domain(Board(), 0).voltageTarget), 750u);
}

TEST_F(InternalVoltageTest, FivrFailuresAreLoggedAndAFailedReadIsNotWrittenBack) {
  Board().SetFault("mailbox.refuse.0x14", 0x01);
  // A FIVR failure is logged but does not stop the settings from being written, so the item still
  // answers Ok. Offset index 999 is 0 mV.
  EXPECT_EQ(SetPairs(Slot::GlobalCoreSvidVoltage, {0, 999, 0xFFFFFFFF}).status, ItemStatusOk);
  EXPECT_EQ(Commands(), (std::vector<uint8_t>{0x14, 0x10, 0x11})) << "no FIVR write after a failed read";
  EXPECT_TRUE(Logged("GetFivrConfig error!!! error code:0x1 "));
  // The starting value, unchanged since no write was sent.
  EXPECT_EQ(processor::FivrConfiguration(Board()), 0x0Cu);

  // A new board drops the fault on 0x14; with it still set, the write command 0x15 would not be
  // reached.
  Build({});
  LoadCpuGroup();
  Board().SetFault("mailbox.refuse.0x15", 0x06);
  EXPECT_EQ(SetPairs(Slot::GlobalCoreSvidVoltage, {0, 999, 0xFFFFFFFF}).status, ItemStatusOk);
  EXPECT_TRUE(Logged("SetFivrConfig error!!! error code:0x6 "));
  EXPECT_EQ(Commands(), (std::vector<uint8_t>{0x14, 0x15, 0x10, 0x11}));
}

TEST_F(InternalVoltageTest, FailedSettingsReadOrWriteAnswersZero) {
  Board().SetFault("mailbox.refuse.0x10", 0x07);
  EXPECT_EQ(SetPairs(Slot::CacheSvidVoltage, {0, 1000, 0xFFFFFFFF}).status, ItemStatusFailed);
  // Without the settings as read there is nothing to merge the pairs into, so the sequence ends at
  // 0x10.
  EXPECT_EQ(Commands(), (std::vector<uint8_t>{0x14, 0x15, 0x10})) << "nothing written back";
  EXPECT_TRUE(Logged("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x7 "));

  Build({});
  LoadCpuGroup();
  // The cache item works on domain 2, so the fault is limited to that domain's write.
  Board().SetFault("mailbox.refuse.0x11.domain2", 0x06);
  EXPECT_EQ(SetPairs(Slot::CacheSvidVoltage, {0, 1000, 0xFFFFFFFF}).status, ItemStatusFailed);
  // The FIVR write comes before the settings write and is not undone when the latter fails.
  EXPECT_EQ(processor::FivrConfiguration(Board()), 0x04u) << "the flag was changed before";
  EXPECT_TRUE(Logged("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x6 "));
}

}  // namespace
