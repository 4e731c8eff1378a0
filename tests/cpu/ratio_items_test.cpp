// The CPU ratio items on the board's processor: how the turbo items work
// out their base ratio and count, bucket reads, the apply and store paths
// and their commits (MSRs, the core domain's overclocking ratio, the
// overclocking variable's fields), the core selects, and the ring,
// graphics and AVX items with their log lines and failures.
#include <string>
#include <vector>

#include "cpu_fixture.h"
#include "itemcore/library_state.h"
#include "items/cpu/ratio_items.h"
#include "platform/pci.h"
#include "sim/devices/processor_board.h"
#include "sim/firmware/variable_service.h"

namespace {

namespace processor = boardsim::processor;

constexpr const char* OcmrGuid = "A3A3B874-7636-4182-BA1E-F52C584494E3";
// Each byte is the limit of one bucket, with bucket 0 in the lowest byte, so setting bucket 3
// changes bits 31:24.
constexpr uint64_t DefaultTurboLimits = 0x3737373737373A3Aull;  // 58, 58, 55 x 6

class RatioItemsTest : public CpuTest {
 protected:
  // The items read the board while the group loads, so the board has to exist first. A test that
  // wants the constructors to see a changed register or fault calls Build, changes the board and
  // then calls LoadCpuGroup itself.
  void SetUp() override {
    CpuTest::SetUp();
    LoadCpuGroup();
  }

  // Starts over with a new board and newly loaded items. It leaves no gap between the two steps,
  // so it suits changes that can be given as options.
  void Reload(const Options& options = {}) {
    Build(options);
    LoadCpuGroup();
  }

  // Selects `bucket` and sets the ratio item to `value` with `operation`.
  ItemStatus SetBucket(ItemSlotIndex select, ItemSlotIndex ratio, uint32_t bucket, uint32_t value,
                       uint32_t operation) {
    // The select keeps its value without any operation bit. The status returned is the ratio
    // item's alone.
    Set(select, bucket, 0);
    return Set(ratio, value, operation);
  }
  ItemStatus GetBucket(ItemSlotIndex select, ItemSlotIndex ratio, uint32_t bucket) {
    Set(select, bucket, 0);
    return Get(ratio);
  }

  // Looks at the variable's bytes on the board itself, so a check does not pass through the
  // service that the items use. The variable must exist on the board.
  static uint8_t OcmrByte(uint32_t offset) {
    return Board().FindVariable(OcmrGuid, "VARSTORE_OCMR_SETTINGS_NAME")->data[offset];
  }
  // The offsets of the variable sets since the last clear.
  static std::vector<uint32_t> VariableSets() {
    std::vector<uint32_t> offsets;
    for (const auto& request : boardsim::VariableServiceRequests()) {
      // Only sets are kept, in the order they were made, so a test can check the order of the
      // writes as well as their offsets.
      if (request.command == VariableCommandSet) offsets.push_back(request.offset);
    }
    return offsets;
  }
  // The command bytes the unit received, oldest first: 0x10 reads a domain's settings and 0x11
  // writes them.
  static std::vector<uint8_t> Commands() {
    std::vector<uint8_t> commands;
    for (const auto& command : processor::MailboxCommands(Board())) commands.push_back(command.command);
    return commands;
  }
};

// --- turbo ratio items ----------------------------------------------------------------

TEST_F(RatioItemsTest, TurboItemsWorkOutTheirBaseRatioAndCount) {
  // An item's index 0 stands for its minimum ratio, so count is top - minimum + 1. Unlocked that
  // is 85 - 30 + 1 = 56 and 85 - 22 + 1 = 64; locked, with bucket 0 at 58 and 43, it is 29 and 22.
  // The flex ratio is in bits 15:8 of MSR 0x194: 0x23 is 35, which gives 85 - 35 + 1 = 51 for both
  // kinds of core.
  struct Case {
    const char* name;
    Options options;
    void (*arrange)(boardsim::Board&);
    uint32_t performanceMinimum, performanceCount, efficientMinimum, efficientCount;
  } cases[] = {
      {"unlocked: up to the core domain's 85", {}, nullptr, 30, 56, 22, 64},
      {"locked: up to bucket 0's limit", {{"cpu.locked", "true"}}, nullptr, 30, 29, 22, 22},
      {"a flex ratio is the base",
       {},
       [](boardsim::Board& board) { board.SetMsr(0x194, 0x0E2300); },
       35, 51, 35, 51},
      {"not with turbo disabled",
       {},
       [](boardsim::Board& board) {
         // The flex ratio is set here too, so the expected base of 30 shows that the turbo-disable
         // bit, bit 38 of MSR 0x1A0, makes the item ignore it.
         board.SetMsr(0x194, 0x0E2300);
         board.SetMsr(0x1A0, board.GetMsr(0x1A0) | 1ull << 38);
       },
       30, 56, 22, 64},
      {"not without programmable turbo",
       {},
       [](boardsim::Board& board) {
         board.SetMsr(0x194, 0x0E2300);
         // Bit 28 of MSR 0xCE reports that the turbo limits can be programmed; without it the flex
         // ratio is ignored although it is present.
         board.SetMsr(0xCE, board.GetMsr(0xCE) & ~(1ull << 28));
       },
       30, 56, 22, 64},
      {"refused capabilities keep the built count",
       {},
       [](boardsim::Board& board) { board.SetFault("mailbox.refuse.0x1.domain0", 0x07); },
       30, 84, 22, 84},
      {"a top below the base keeps the built count",
       {{"cpu.locked", "true"}},
       [](boardsim::Board& board) { board.SetMsr(0x1AD, 0x14); board.SetMsr(0x650, 0x14); },
       30, 84, 22, 84},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own board, so registers and faults of one case do not reach the next.
    Build(c.options);
    // This has to run after Build, which makes the board, and before LoadCpuGroup, where the
    // constructors take their base and count from it.
    if (c.arrange != nullptr) c.arrange(Board());
    LoadCpuGroup();
    const ItemDescriptor performance = Info(Slot::PerformanceCoreRatio);
    EXPECT_EQ(performance.minimum, c.performanceMinimum);
    // In the last case the top is 0x14 = 20, and 20 - 30 + 1 is negative. As an unsigned count it
    // would be huge, so the item keeps the 84 it was built with.
    EXPECT_EQ(performance.count, c.performanceCount);
    EXPECT_EQ(performance.flags, 0x40000000u);
    const ItemDescriptor efficient = Info(Slot::EfficientCoreRatio);
    EXPECT_EQ(efficient.minimum, c.efficientMinimum);
    EXPECT_EQ(efficient.count, c.efficientCount);
    // The default-ratio item keeps its minimum and count in every case: neither the flex ratio nor
    // the top found for the other items moves it.
    const ItemDescriptor defaults = Info(Slot::DefaultPerformanceCoreRatio);
    EXPECT_EQ(defaults.minimum, 8u);
    EXPECT_EQ(defaults.count, 76u);
  }
}

TEST_F(RatioItemsTest, TurboConstructorStopsOnATransportError) {
  Build({});
  // A busy mailbox makes the capability query time out, unlike the refusal in the table above,
  // where the transaction works and the completion is nonzero. Both leave the built count of 84.
  Board().SetFault("mailbox.stuck_busy", 1);
  LoadCpuGroup();
  EXPECT_EQ(Info(Slot::PerformanceCoreRatio).count, 84u);
  EXPECT_EQ(Info(Slot::PerformanceCoreRatio).minimum, 30u);
  Board().SetFault("mailbox.stuck_busy", 0);
}

TEST_F(RatioItemsTest, BucketsReadAsIndexesNeverBelowZero) {
  // Byte n is bucket n: bucket 0 is 0x37 = 55, index 25 on base 30, and bucket 5 is 0x3C = 60,
  // index 30. Bucket 6 would be 29 - 30, which has to stop at 0 and not wrap around.
  Board().SetMsr(0x1AD, 0x1E1D3C3B3A393837ull);  // bucket 6 = 29 and 7 = 30: at or below 30
  const std::vector<uint32_t> expected = {25, 26, 27, 28, 29, 30, 0, 0};
  for (uint32_t bucket = 0; bucket < 8; ++bucket) {
    SCOPED_TRACE(bucket);
    const ItemStatus status = GetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, bucket);
    EXPECT_EQ(status.status, ItemStatusOk);
    EXPECT_EQ(status.value, expected[bucket]);
  }
  Board().ClearDebug();
  GetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 3);
  // The first line shows the selected bucket, 3, and the second the index returned: 58 - 30 = 28,
  // or 0x1C.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"C_TURBO_RATIO_ITEM::GetItem  = 0x3060013, ItemStatus.value = 0x3",
                                               "C_TURBO_RATIO_ITEM::GetItem  = 0x1C"}));

  // The efficient cores (MSR 0x650) and the firmware's default ratios.
  EXPECT_EQ(GetBucket(Slot::EfficientCoreSelect, Slot::EfficientCoreRatio, 2).value, 43u - 22u);
  // The live MSR now holds 55 in bucket 0, yet 58 is expected, so these ratios do not follow later
  // changes of the MSR. Their base is 8, not 30.
  EXPECT_EQ(GetBucket(Slot::PerformanceCoreSelect, Slot::DefaultPerformanceCoreRatio, 0).value, 58u - 8u);
  EXPECT_EQ(GetBucket(Slot::PerformanceCoreSelect, Slot::DefaultPerformanceCoreRatio, 7).value, 55u - 8u);

  // A bucket of 8 or more leaves the caller's value; turbo disabled reads 0.
  Set(Slot::PerformanceCoreSelect, 8, 0);
  // The record is filled by hand and passed straight to the item, so that a value left alone can
  // be told from one set to 0.
  ItemStatus status{};
  status.value = 0x1234;
  Item(Slot::PerformanceCoreRatio)->GetItem(&status);
  EXPECT_EQ(status.status, ItemStatusOk);
  EXPECT_EQ(status.value, 0x1234u);
  // The items are already loaded at this point, so the turbo-disable bit has to be checked on each
  // read and not just in the constructor.
  Board().SetMsr(0x1A0, Board().GetMsr(0x1A0) | 1ull << 38);
  for (ItemSlotIndex ratio : {Slot::PerformanceCoreRatio, Slot::DefaultPerformanceCoreRatio})
    EXPECT_EQ(GetBucket(Slot::PerformanceCoreSelect, ratio, 0).value, 0u);
  EXPECT_EQ(GetBucket(Slot::EfficientCoreSelect, Slot::EfficientCoreRatio, 0).value, 0u);
}

TEST_F(RatioItemsTest, ApplyCommitWritesOnlyThePendingBucketsAndTheCoreDomainsRatio) {
  // Index 30 on base 30: ratio 60, pending until the commit.
  EXPECT_EQ(SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 3, 30, ItemOpApply).status,
            ItemStatusOk);
  EXPECT_EQ(Board().GetMsr(0x1AD), DefaultTurboLimits);
  EXPECT_EQ(ItemLibrary.ratios.PCoreApplyRatios[3], 60);
  Board().ClearDebug();
  EXPECT_EQ(SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 0xFF, 0, ItemOpApply).status,
            ItemStatusOk);
  EXPECT_EQ(Board().GetMsr(0x1AD), 0x373737373C373A3Aull) << "only byte 3";
  EXPECT_EQ(processor::Domain(Board(), 0).maxRatio, 60);
  const std::vector<std::string> expected = {
      "C_TURBO_RATIO_ITEM::SetItem 0x3060013, pStatus->value = 0x0, pStatus->operation = 0x2",
      "C_TURBO_RATIO_ITEM::SetItem ItemStatus.value = 0xFF, SwPatchFlag = 0x0",
      "VfItem.VfSettings.VoltageTargetMode  = 0x0",
      "VfItem.VfSettings.VoltageTarget  = 0x0",
      "VfItem.VfSettings.MaxOcRatio  = 0x3C",
      "VfItem.VfSettings.VoltageOffset  = 0x0",
  };
  EXPECT_EQ(Lines(), expected);
  processor::SetActiveCores(Board(), 4);
  EXPECT_EQ(processor::EffectiveCoreRatio(Board()), 60u) << "the board runs four cores at the new limit";

  // Pending entries stay: a later commit applies bucket 3 again.
  Board().SetMsr(0x1AD, DefaultTurboLimits);
  SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 1, 29, ItemOpApply);
  SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 0xFF, 0, ItemOpApply);
  EXPECT_EQ(Board().GetMsr(0x1AD), 0x373737373C373B3Aull) << "byte 1 now, byte 3 again";
}

TEST_F(RatioItemsTest, CommitWithNothingPendingSetsNoOverclockingRatio) {
  processor::DomainState cores = processor::Domain(Board(), 0);
  // A ratio of 70 is put in place so that the 0 afterwards is seen to come from the commit: the
  // highest of no pending ratios is 0, and that is what the domain gets.
  cores.maxRatio = 70;
  processor::SetDomain(Board(), 0, cores);
  EXPECT_EQ(SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 0xFF, 0, ItemOpApply).status,
            ItemStatusOk);
  EXPECT_EQ(Board().GetMsr(0x1AD), DefaultTurboLimits);
  EXPECT_EQ(processor::Domain(Board(), 0).maxRatio, 0);
}

TEST_F(RatioItemsTest, HighestPendingRatioIsTakenOverTheTablesBucketsOnly) {
  Reload({{"cpu.performance_cores", "12"}});
  EXPECT_EQ(ItemLibrary.ratios.PCoreCount, 12);
  EXPECT_EQ(Info(Slot::PerformanceCoreSelect).count, 12u);
  SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 0, 69,
            ItemOpStore);  // 99 waits in the store table
  SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 5, 28, ItemOpApply);
  SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 0xFF, 0, ItemOpApply);
  EXPECT_EQ(processor::Domain(Board(), 0).maxRatio, 58) << "buckets 0..7 of the apply table, nothing beyond";
}

TEST_F(RatioItemsTest, LockedPartsAndEfficientCoresCommitWithoutTheMailbox) {
  Reload({{"cpu.locked", "true"}});
  SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 2, 20, ItemOpApply);
  // Loading the items already sends mailbox commands, so the list is cleared to leave only what
  // the commit sends.
  processor::ClearMailboxCommands(Board());
  EXPECT_EQ(SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 0xFF, 0, ItemOpApply).status,
            ItemStatusOk);
  // The locked part still gets its MSR write: 20 + 30 = 50, or 0x32, in byte 2. Only the
  // overclocking ratio is left out.
  EXPECT_EQ(Board().GetMsr(0x1AD), 0x3737373737323A3Aull);
  EXPECT_TRUE(Commands().empty());

  Reload();
  SetBucket(Slot::EfficientCoreSelect, Slot::EfficientCoreRatio, 1, 24, ItemOpApply);  // ratio 46 on base 22
  processor::ClearMailboxCommands(Board());
  EXPECT_EQ(SetBucket(Slot::EfficientCoreSelect, Slot::EfficientCoreRatio, 0xFF, 0, ItemOpApply).status, ItemStatusOk);
  // Ratio 46 is 0x2E in byte 1 of the efficient cores' own register; the performance cores' limits
  // and the mailbox are not involved.
  EXPECT_EQ(Board().GetMsr(0x650), 0x2B2B2B2B2B2B2E2Bull);
  EXPECT_EQ(Board().GetMsr(0x1AD), DefaultTurboLimits);
  EXPECT_TRUE(Commands().empty());
}

TEST_F(RatioItemsTest, MailboxErrorsOfTheCommitAnswerZeroAfterTheMsrWrite) {
  // The commit runs in a fixed order: the MSR write, then the read of the domain's settings
  // (0x10), then their write (0x11). An error in a later step does not take back an earlier one,
  // so a failed status can go with new limits.
  SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 3, 30, ItemOpApply);
  Board().SetFault("mailbox.refuse.0x10.domain0", 0x05);
  Board().ClearDebug();
  EXPECT_EQ(SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 0xFF, 0, ItemOpApply).status,
            ItemStatusFailed);
  EXPECT_EQ(Board().GetMsr(0x1AD), 0x373737373C373A3Aull) << "the MSR write stays done";
  EXPECT_TRUE(Logged(
      "[C_TURBO_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x5 "));

  // The read is let through again so that the commit reaches the write. Bucket 3 is still pending,
  // so it need not be set a second time.
  Board().SetFault("mailbox.refuse.0x10.domain0", 0);
  Board().SetFault("mailbox.refuse.0x11", 0x03);
  Board().ClearDebug();
  EXPECT_EQ(SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 0xFF, 0, ItemOpApply).status,
            ItemStatusFailed);
  EXPECT_TRUE(Logged(
      "[C_TURBO_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x3 "));
}

TEST_F(RatioItemsTest, CommitThatCannotReadTheLimitsWritesNothing) {
  SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 3, 30, ItemOpApply);
  // The commit changes single bytes of the register it has read. A failed read gives 0, and
  // merging into that would set the other seven limits to 0, so it must stop before the write.
  Board().SetFault("msr.read_fails.0x1AD", 1);
  processor::ClearMailboxCommands(Board());
  EXPECT_EQ(SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 0xFF, 0, ItemOpApply).status,
            ItemStatusFailed);
  // The mailbox is itself driven by MSR writes, so an empty trace rules out both the limits and a
  // mailbox command.
  EXPECT_TRUE(Board().Trace(boardsim::AccessKind::MsrWrite).empty());
  EXPECT_EQ(Board().GetMsr(0x1AD), DefaultTurboLimits);
  EXPECT_TRUE(Commands().empty());
}

// Stores wait in a table of their own until 0xFF is selected. Each bucket has one byte in the
// variable, counted from 0x38, so bucket 0 goes to 0x38 and bucket 4 to 0x3C.
TEST_F(RatioItemsTest, StoresGoToTheVariableAtTheCommit) {
  SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 0, 31, ItemOpStore);  // ratio 61
  SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 4, 25, ItemOpStore);  // ratio 55
  EXPECT_TRUE(VariableSets().empty()) << "nothing before the commit";
  Board().ClearDebug();
  // An apply commit after stores writes the stored ratios, not the mode.
  EXPECT_EQ(SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 0xFF, 0, ItemOpApply).status,
            ItemStatusOk);
  // The flag is 1 because stored ratios are waiting, even though the operation here is an apply.
  EXPECT_TRUE(Logged("C_TURBO_RATIO_ITEM::SetItem ItemStatus.value = 0xFF, SwPatchFlag = 0x1"));
  EXPECT_EQ(VariableSets(), (std::vector<uint32_t>{0x38, 0x3C}));
  EXPECT_EQ(OcmrByte(0x38), 61);
  EXPECT_EQ(OcmrByte(0x3C), 55);
  EXPECT_EQ(OcmrByte(0x37), 0);
  // No bucket had an apply pending, so the limits keep their values.
  EXPECT_EQ(Board().GetMsr(0x1AD), DefaultTurboLimits);

  // A store commit writes them and the ratio mode 2.
  boardsim::ClearVariableServiceRequests();
  SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 0xFF, 0, ItemOpStore);
  // Stored entries stay in the table as applied ones do, so both buckets are written a second
  // time; the mode byte at 0x37 follows after them.
  EXPECT_EQ(VariableSets(), (std::vector<uint32_t>{0x38, 0x3C, 0x37}));
  EXPECT_EQ(OcmrByte(0x37), 2);

  // The efficient cores' fields and mode.
  boardsim::ClearVariableServiceRequests();
  SetBucket(Slot::EfficientCoreSelect, Slot::EfficientCoreRatio, 7, 20, ItemOpStore);
  SetBucket(Slot::EfficientCoreSelect, Slot::EfficientCoreRatio, 0xFF, 0, ItemOpStore);
  // The efficient cores' buckets are counted from 0x4A, right after their mode byte at 0x49, so
  // bucket 7 is 0x51. The ratio is 20 + 22 = 42.
  EXPECT_EQ(VariableSets(), (std::vector<uint32_t>{0x51, 0x49}));
  EXPECT_EQ(OcmrByte(0x51), 42);
  EXPECT_EQ(OcmrByte(0x49), 2);
}

TEST_F(RatioItemsTest, RequestsThatCannotBeTakenAnswerZeroOrNothing) {
  // A bucket other than 0..7 and 0xFF.
  EXPECT_EQ(SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 9, 1, ItemOpApply).status,
            ItemStatusFailed);
  EXPECT_EQ(SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 9, 1, ItemOpStore).status,
            ItemStatusFailed);
  // A ratio that is not a byte: 226 + 30.
  EXPECT_EQ(SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 2, 226, ItemOpApply).status,
            ItemStatusFailed);
  EXPECT_EQ(SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 2, 0xFFFFFFF0, ItemOpStore).status,
            ItemStatusFailed);
  EXPECT_EQ(ItemLibrary.ratios.PCoreApplyRatios[2], 0);
  EXPECT_EQ(ItemLibrary.ratios.PCoreStoreRatios[2], 0);
  EXPECT_EQ(SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 2, 225, ItemOpApply).status,
            ItemStatusOk);
  EXPECT_EQ(ItemLibrary.ratios.PCoreApplyRatios[2], 255);

  // Neither bit: nothing; the default ratios are read-only.
  Board().ClearTrace();
  Board().ClearDebug();
  boardsim::ClearVariableServiceRequests();
  EXPECT_EQ(SetBucket(Slot::PerformanceCoreSelect, Slot::PerformanceCoreRatio, 0xFF, 0, 0).status, ItemStatusOk);
  EXPECT_EQ(
      SetBucket(Slot::PerformanceCoreSelect, Slot::DefaultPerformanceCoreRatio, 0xFF, 5, ItemOpStore | ItemOpApply)
          .status,
      ItemStatusOk);
  EXPECT_TRUE(Board().Trace(boardsim::AccessKind::MsrWrite).empty());
  EXPECT_TRUE(boardsim::VariableServiceRequests().empty());
  EXPECT_EQ(Lines().size(), 2u) << "only the first SetItem's two lines";
}

// --- core selects ------------------------------------------------------------------------

TEST_F(RatioItemsTest, CoreSelectsCountTheFirmwaresBucketsAndKeepAnyValue) {
  EXPECT_EQ(Info(Slot::PerformanceCoreSelect).count, 8u);
  EXPECT_EQ(Info(Slot::EfficientCoreSelect).count, 16u);
  EXPECT_EQ(ItemLibrary.ratios.PCoreCount, 8);
  EXPECT_EQ(Get(Slot::PerformanceCoreSelect).value, 0u);
  EXPECT_EQ(Set(Slot::EfficientCoreSelect, 0x12C, 0).status, ItemStatusOk);
  EXPECT_EQ(Get(Slot::EfficientCoreSelect).value, 0x2Cu) << "the low byte, not checked against count";
}

// --- ring ratio ----------------------------------------------------------------------------

TEST_F(RatioItemsTest, RingRatioReadsAndSetsBothRingFieldsAndTheRingDomain) {
  // Index 0 is ratio 8, so the count is 70 - 8 + 1 = 63 and the current maximum of 47 reads as
  // index 39.
  EXPECT_EQ(Info(Slot::CpuCacheRatio).minimum, 8u);
  EXPECT_EQ(Info(Slot::CpuCacheRatio).count, 63u) << "up to the ring domain's 70";
  EXPECT_EQ(Get(Slot::CpuCacheRatio).value, 39u);
  // The maximum is the low field, here 5. 5 - 8 would wrap around as an unsigned index, so the
  // read stops at 0.
  Board().SetMsr(0x620, 0x80000805ull);  // a maximum below the minimum index
  EXPECT_EQ(Get(Slot::CpuCacheRatio).value, 0u);

  // The ring item has no buckets and no commit: even a plain store changes the MSR and the domain
  // at once. 40 + 8 is 48, or 0x30.
  EXPECT_EQ(Set(Slot::CpuCacheRatio, 40, ItemOpStore).status, ItemStatusOk);
  EXPECT_EQ(Board().GetMsr(0x620), 0x80003030ull) << "ratio 48 in both fields, bit 31 kept";
  EXPECT_EQ(processor::Domain(Board(), 2).maxRatio, 48);

  // 120 + 8 does not fit the seven-bit fields.
  Board().ClearTrace();
  EXPECT_EQ(Set(Slot::CpuCacheRatio, 120, ItemOpApply).status, ItemStatusFailed);
  EXPECT_TRUE(Board().Trace(boardsim::AccessKind::MsrWrite).empty());
  // 119 + 8 = 127 still fits the field, so the MSR is written first and only then does the unit
  // refuse the ratio.
  EXPECT_EQ(Set(Slot::CpuCacheRatio, 119, ItemOpApply).status, ItemStatusFailed) << "127 is above the domain's 70";
  EXPECT_EQ(Board().GetMsr(0x620), 0x80007F7Full) << "the MSR write is not undone";
}

TEST_F(RatioItemsTest, RingSettingsThatCannotBeReadAreNotWrittenBack) {
  Board().SetFault("mailbox.refuse.0x10.domain2", 0x07);
  processor::ClearMailboxCommands(Board());
  EXPECT_EQ(Set(Slot::CpuCacheRatio, 40, ItemOpApply).status, ItemStatusFailed);
  // Just the read was sent. Writing a domain sends its ratio and voltages together, so without the
  // settings read first the write would replace voltages with values nobody chose.
  EXPECT_EQ(Commands(), (std::vector<uint8_t>{0x10}));
  EXPECT_TRUE(Logged(
      "[C_RING_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x7 "));
  Board().SetFault("mailbox.refuse.0x10.domain2", 0);
  // Now the read works and the write is refused, which gives the other log line with the unit's
  // completion, 3.
  Board().SetFault("mailbox.refuse.0x11.domain2", 0x03);
  EXPECT_EQ(Set(Slot::CpuCacheRatio, 40, ItemOpApply).status, ItemStatusFailed);
  EXPECT_TRUE(Logged(
      "[C_RING_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x3 "));

  // The item keeps the register's other bits, such as bit 31, from what it reads, so a failed read
  // must end the set before the MSR or the mailbox is written.
  Board().SetFault("msr.read_fails.0x620", 1);
  Board().ClearTrace();
  EXPECT_EQ(Set(Slot::CpuCacheRatio, 40, ItemOpApply).status, ItemStatusFailed);
  EXPECT_TRUE(Board().Trace(boardsim::AccessKind::MsrWrite).empty());
}

TEST_F(RatioItemsTest, RingCountFollowsTheLimitRegisterOnAPartThatIsNotUnlocked) {
  Build({{"cpu.locked", "true"}});
  processor::DomainState ring = processor::Domain(Board(), 2);
  // The domain is changed between Build and LoadCpuGroup because the ring item settles its flags
  // and count while it loads.
  ring.offersRatio = true;
  processor::SetDomain(Board(), 2, ring);
  LoadCpuGroup();
  EXPECT_EQ(Info(Slot::CpuCacheRatio).flags & ItemFlagInternal, 0u);
  EXPECT_EQ(Info(Slot::CpuCacheRatio).count, 40u) << "47 - 8 + 1";
}

// --- graphics ratio --------------------------------------------------------------------------

TEST_F(RatioItemsTest, GraphicsRatioComesFromTheDomainThenTheLimitThenTheCapability) {
  EXPECT_EQ(ItemLibrary.IGD_OR_OGD, 1);
  EXPECT_EQ(GtRatioFlag, 1);
  EXPECT_EQ(Info(Slot::CpuGraphicsFrequency).defaultValue, 32u) << "RP0 33 as an index";
  EXPECT_EQ(Info(Slot::CpuGraphicsFrequency).flags, 0x48000000u);

  EXPECT_EQ(Get(Slot::CpuGraphicsFrequency).value, 32u) << "no limit set: the capability";
  EXPECT_TRUE(Logged("[GT_RATIO_ITEM::GetItem]pStatus->value = 33 "));
  Board().Poke(0xFEDC5994, "\x14", 1);
  EXPECT_EQ(Get(Slot::CpuGraphicsFrequency).value, 19u) << "the limit register";
  processor::DomainState graphics = processor::Domain(Board(), 1);
  graphics.maxRatio = 40;
  processor::SetDomain(Board(), 1, graphics);
  EXPECT_EQ(Get(Slot::CpuGraphicsFrequency).value, 39u) << "the domain's ratio";

  // Ratio 0 everywhere reads as index 0.
  graphics.maxRatio = 0;
  processor::SetDomain(Board(), 1, graphics);
  Board().Poke(0xFEDC5994, "\x00", 1);
  EXPECT_EQ(Get(Slot::CpuGraphicsFrequency).value, 0u);
}

TEST_F(RatioItemsTest, GraphicsRatioSetWritesTheDomainTheLimitAndStoresOnRequest) {
  boardsim::ClearVariableServiceRequests();
  // Index 44 is ratio 45, which goes to both the domain and the limit register; the record comes
  // back with the caller's index, not the ratio. The log prints that index in hex, 2C.
  ItemStatus status = Set(Slot::CpuGraphicsFrequency, 44, ItemOpApply);
  EXPECT_EQ(status.status, ItemStatusOk);
  EXPECT_EQ(status.value, 44u);
  EXPECT_EQ(status.operation, ItemOpApply);
  EXPECT_EQ(processor::Domain(Board(), 1).maxRatio, 45);
  EXPECT_EQ(processor::GraphicsRatioLimitRegister(Board()), 45);
  EXPECT_EQ(processor::EffectiveGraphicsRatio(Board()), 45u);
  EXPECT_TRUE(VariableSets().empty()) << "apply only: not stored";
  EXPECT_TRUE(Logged("[GT_RATIO_ITEM::SetItem]pStatus->value = 2C "));

  // A store also applies, so ratio 39 + 1 = 40 reaches the hardware and byte 0x35 of the variable
  // in one call, without a commit.
  status = Set(Slot::CpuGraphicsFrequency, 39, ItemOpStore);
  EXPECT_EQ(status.operation, ItemOpStore | ItemOpApply) << "the caller's record gets the apply bit";
  EXPECT_EQ(VariableSets(), (std::vector<uint32_t>{0x35}));
  EXPECT_EQ(OcmrByte(0x35), 40);

  // A ratio of 256 is not a byte; one above the domain's limit is refused.
  Board().ClearTrace();
  EXPECT_EQ(Set(Slot::CpuGraphicsFrequency, 255, ItemOpApply).status, ItemStatusFailed);
  EXPECT_TRUE(Board().Trace(boardsim::AccessKind::MsrWrite).empty());
  // 59 + 1 = 60 fits a byte, so it is the unit that refuses it. The domain is written before the
  // limit register, which is why the register still holds the 40 from the store above.
  EXPECT_EQ(Set(Slot::CpuGraphicsFrequency, 59, ItemOpApply).status, ItemStatusFailed);
  EXPECT_TRUE(Logged("[GT_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x3 "));
  EXPECT_EQ(processor::GraphicsRatioLimitRegister(Board()), 40) << "no limit written after a refusal";
}

TEST_F(RatioItemsTest, GraphicsMailboxReadErrorsAnswerZero) {
  Board().SetFault("mailbox.refuse.0x10.domain1", 0x05);
  EXPECT_EQ(Get(Slot::CpuGraphicsFrequency).status, ItemStatusFailed);
  EXPECT_TRUE(Logged("[GT_RATIO_ITEM::GetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x5 "));
  // A set reads the domain's settings first and stops when that is refused, so the limit register
  // keeps its 0xFF.
  EXPECT_EQ(Set(Slot::CpuGraphicsFrequency, 20, ItemOpApply).status, ItemStatusFailed);
  EXPECT_TRUE(Logged("[GT_RATIO_ITEM::SetItem]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x5 "));
  EXPECT_EQ(processor::GraphicsRatioLimitRegister(Board()), 0xFF);
}

// --- AVX offset ----------------------------------------------------------------------------------

TEST_F(RatioItemsTest, AvxOffsetIsFiveBitsOfTheMailboxWord) {
  Build({});
  // The offset is set before the group loads because the item takes its default value from the
  // mailbox in its constructor.
  processor::SetAvxRatioOffset(Board(), 3);
  LoadCpuGroup();
  EXPECT_EQ(Info(Slot::AvxOffset).defaultValue, 3u);
  const ItemStatus read = Get(Slot::AvxOffset);
  EXPECT_EQ(read.status, ItemStatusOk);
  EXPECT_EQ(read.value, 3u);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"C_AVX_OFFSET_ITEM::GetItem"}));

  // 31 is the highest value five bits can hold.
  EXPECT_EQ(Set(Slot::AvxOffset, 31, ItemOpApply).status, ItemStatusOk);
  EXPECT_EQ(processor::AvxRatioOffset(Board()), 31);
  const auto commands = processor::MailboxCommands(Board());
  ASSERT_FALSE(commands.empty());
  // 31 << 5 is 0x3E0, so the word sent is 0x800003E0. The last command is checked because the item
  // reads the word before it writes it.
  EXPECT_EQ(commands.back().dataIn, 0x80000000u | 31u << 5) << "the word as read, bits 9:5 replaced";
  EXPECT_TRUE(Logged("C_AVX_OFFSET_ITEM::SetItem"));

  // 32 does not fit the field: nothing is sent.
  processor::ClearMailboxCommands(Board());
  // 32 << 5 is 0x400, which is bit 10 and outside the field, so the value is turned down before
  // the mailbox is used, even for the read.
  EXPECT_EQ(Set(Slot::AvxOffset, 32, ItemOpApply).status, ItemStatusFailed);
  EXPECT_TRUE(processor::MailboxCommands(Board()).empty());
  EXPECT_EQ(processor::AvxRatioOffset(Board()), 31);
}

TEST_F(RatioItemsTest, AvxOffsetAnswersZeroWhenTheMailboxFails) {
  Board().SetFault("mailbox.refuse.0x1A", 0x01);
  ItemStatus status{};
  // The preset value shows that a failed read leaves the caller's value alone and reports the
  // failure in the status only.
  status.value = 0x55;
  Item(Slot::AvxOffset)->GetItem(&status);
  EXPECT_EQ(status.status, ItemStatusFailed);
  EXPECT_EQ(status.value, 0x55u);
  // The set needs the current word to keep its other bits, so a refused read ends it and the
  // offset stays 0.
  EXPECT_EQ(Set(Slot::AvxOffset, 4, ItemOpApply).status, ItemStatusFailed);
  EXPECT_EQ(processor::AvxRatioOffset(Board()), 0);
}

}  // namespace
