// The base-clock item and the load-line group on the board's regulator:
// levels and their codes, the stored level at load, phase control rows,
// the global lock around every access, failed SMBus accesses, and the
// group without integrated graphics.
#include <string>
#include <vector>

#include "cpu_fixture.h"
#include "items/cpu/load_line_items.h"
#include "platform/pci.h"
#include "sim/devices/acpi_board.h"
#include "sim/devices/smbus_board.h"
#include "sim/firmware/variable_service.h"

namespace {

namespace smbus = boardsim::smbus;

// Exercises the base-clock item and the load-line group through Set and Get, then checks the
// regulator registers, the SMBus transactions and the answers. Stored levels come from a variable
// that is read when the group loads, so StoreField has to be called before LoadGroups. After that
// the items combine what the regulator holds with the level they remember, and tests change
// registers directly to tell the two apart. Each test must end with the global lock released, as
// TearDown checks it.
constexpr const char* OcmrGuid = "A3A3B874-7636-4182-BA1E-F52C584494E3";

// The register helpers go straight to the simulated board, so they add nothing to what the items
// themselves do on the bus and work while an item's access would fail.
class LoadLineItemsTest : public CpuTest {
 protected:
  void TearDown() override {
    // Read before the base class tears down, and masked to the low two bits of the lock word,
    // which must both be clear.
    EXPECT_EQ(boardsim::acpi::GlobalLockWord(Board()) & 0x3, 0u) << "the lock was left owned";
    CpuTest::TearDown();
  }
  // Groups 0x03 (which asks for the graphics device) and 0x0E, as at load.
  void LoadGroups() {
    // Group 0x03 must run first, because the load-line group's choice of items depends on the
    // graphics device found there. The records are cleared afterwards, so tests count their own
    // accesses and not those of loading.
    RunChain(FirstLinkCpu());
    RunChain(FirstLinkLoadLine());
    smbus::ClearTransactions(Board());
    Board().ClearDebug();
    Board().ClearTrace();
  }
  // Edits the stored variable in place, behind the variable service. It has no effect on items
  // that are already loaded.
  static void StoreField(uint32_t offset, uint8_t value) {
    Board().FindVariable(OcmrGuid, "VARSTORE_OCMR_SETTINGS_NAME")->data.at(offset) = value;
  }
  static uint8_t Regulator(uint8_t index) { return smbus::RegulatorRegister(Board(), index); }
  static void SetRegulator(uint8_t index, uint8_t value) { smbus::SetRegulatorRegister(Board(), index, value); }
  static size_t BusAccesses() { return smbus::Transactions(Board()).size(); }
  // Judges by memory mappings in the trace, so the trace must be cleared before the call in
  // question.
  static bool LockTaken() { return !Board().Trace(boardsim::AccessKind::Map).empty(); }
};

TEST_F(LoadLineItemsTest, LoadLineLevelsWriteTheirCodeAndReadBack) {
  LoadGroups();
  // Indexed by level: level 0 is 0xEE and level 7 is 0x00. The CPU item writes its code to both
  // 0x0D and 0x0E, the graphics item to 0x2E.
  const uint8_t codes[8] = {0xEE, 0xCC, 0x99, 0x88, 0x66, 0x44, 0x22, 0x00};
  for (uint32_t level = 0; level < 8; ++level) {
    SCOPED_TRACE(level);
    EXPECT_EQ(Set(Slot::CpuLoadLineCalibration, level, 0).status, ItemStatusOk) << "the operation is not consulted";
    EXPECT_EQ(Regulator(0x0D), codes[level]);
    EXPECT_EQ(Regulator(0x0E), codes[level]);
    EXPECT_EQ(Get(Slot::CpuLoadLineCalibration).value, level);
    EXPECT_EQ(Set(Slot::CpuGraphicsLoadLineCalibration, level, ItemOpStore).status, ItemStatusOk);
    EXPECT_EQ(Regulator(0x2E), codes[level]);
    EXPECT_EQ(Get(Slot::CpuGraphicsLoadLineCalibration).value, level);
  }
  for (ItemSlotIndex slot : {Slot::CpuLoadLineCalibration, Slot::CpuGraphicsLoadLineCalibration}) {
    smbus::ClearTransactions(Board());
    Board().ClearTrace();
    // Level 8 is one past the table and is refused before the lock or the bus is touched.
    EXPECT_EQ(Set(slot, 8, ItemOpApply).status, ItemStatusFailed);
    EXPECT_EQ(BusAccesses(), 0u);
    EXPECT_FALSE(LockTaken());
  }
  // Still the code of level 7, the last one the loop set.
  EXPECT_EQ(Regulator(0x0D), 0x00);
}

TEST_F(LoadLineItemsTest, CodesMatchingNoLevelAnswerTheLevelLastSetOrStored) {
  StoreField(0x4B7, 4);  // level 3, stored as level + 1
  StoreField(0x4C4, 0);  // never set: level 0
  LoadGroups();
  // 0x99 and 0x88 are the codes of levels 2 and 3, but the two registers disagree, so the pair
  // matches no level and the stored one is answered.
  SetRegulator(0x0D, 0x99);
  SetRegulator(0x0E, 0x88);
  const ItemStatus stored = Get(Slot::CpuLoadLineCalibration);
  EXPECT_EQ(stored.status, ItemStatusOk);
  EXPECT_EQ(stored.value, 3u);
  SetRegulator(0x2E, 0x12);
  EXPECT_EQ(Get(Slot::CpuGraphicsLoadLineCalibration).value, 0u);

  // The set replaces level 3 as the remembered level. Reading level 2 from the controller does not
  // replace it in turn: once the registers disagree again, the answer is 5.
  Set(Slot::CpuLoadLineCalibration, 5, ItemOpApply);
  SetRegulator(0x0D, 0x99);
  SetRegulator(0x0E, 0x99);
  EXPECT_EQ(Get(Slot::CpuLoadLineCalibration).value, 2u) << "the controller's level wins when it is one";
  SetRegulator(0x0E, 0x88);
  EXPECT_EQ(Get(Slot::CpuLoadLineCalibration).value, 5u);
  // Loading did read the variable, so its requests are dropped before counting.
  boardsim::ClearVariableServiceRequests();
  Set(Slot::CpuLoadLineCalibration, 1, ItemOpStore | ItemOpApply);
  Get(Slot::CpuLoadLineCalibration);
  EXPECT_TRUE(boardsim::VariableServiceRequests().empty()) << "the variable is read once, at load";
}

TEST_F(LoadLineItemsTest, PhaseControlProgramsItsTableRowAndAcceptsThreeWithoutAccess) {
  StoreField(0x4C0, 2);  // Extreme
  LoadGroups();
  EXPECT_EQ(Get(Slot::CpuPowerPhaseControl).value, 1u);
  // The starting values have bits set outside the fields being programmed, so a plain overwrite
  // would show up as lost bits.
  SetRegulator(0x05, 0xFF);
  SetRegulator(0x1D, 0x10);
  SetRegulator(0x1E, 0x20);
  EXPECT_EQ(Set(Slot::CpuPowerPhaseControl, 1, 0).status, ItemStatusOk);
  EXPECT_EQ(Regulator(0x1D) & 0x30, 0x30) << "bit 5 set, VID select kept";
  EXPECT_EQ(Regulator(0x1E), 0x30);
  const uint8_t extreme[] = {0x33, 0x33, 0x19, 0x00};
  for (uint8_t index = 0; index < 4; ++index) EXPECT_EQ(Regulator(1 + index), extreme[index]) << int(index);
  // 0xFF with bits 6 to 4 cleared is 0x8F.
  EXPECT_EQ(Regulator(0x05), 0x8F) << "bits 6:4 from the row, the others kept";
  EXPECT_EQ(Regulator(0x06), 0x00);
  EXPECT_EQ(Regulator(0x0B), 0x33);
  EXPECT_EQ(Regulator(0x0C), 0x33);

  EXPECT_EQ(Set(Slot::CpuPowerPhaseControl, 0, 0).status, ItemStatusOk);
  // The whole register is compared here, including bit 6, which the mask 0x30 above left out.
  EXPECT_EQ(Regulator(0x1D), 0x50) << "bit 5 cleared";
  EXPECT_EQ(Regulator(0x1E), 0x20) << "bit 4 cleared";
  for (uint8_t index = 1; index <= 4; ++index) EXPECT_EQ(Regulator(index), 0x00);
  EXPECT_EQ(Get(Slot::CpuPowerPhaseControl).value, 0u);

  smbus::ClearTransactions(Board());
  // Level 3 is remembered without programming anything, and the refused levels 4 and 2 leave it in
  // place.
  EXPECT_EQ(Set(Slot::CpuPowerPhaseControl, 3, 0).status, ItemStatusOk);
  EXPECT_EQ(Get(Slot::CpuPowerPhaseControl).value, 3u);
  EXPECT_EQ(Set(Slot::CpuPowerPhaseControl, 4, 0).status, ItemStatusFailed);
  // Level 2 is offered by no row of the table.
  EXPECT_EQ(Set(Slot::CpuPowerPhaseControl, 2, 0).status, ItemStatusFailed);
  EXPECT_EQ(Get(Slot::CpuPowerPhaseControl).value, 3u);
  EXPECT_EQ(BusAccesses(), 0u) << "phase control is never read";
}

TEST_F(LoadLineItemsTest, WithoutTheGlobalLockNothingIsAccessedAndStatusStaysInvalid) {
  LoadGroups();
  // Known levels other than 0, so that the failed sets to 0 below would be visible if they had
  // taken effect.
  Set(Slot::CpuLoadLineCalibration, 2, 0);
  Set(Slot::CpuPowerPhaseControl, 1, 0);
  boardsim::acpi::HoldGlobalLock(Board(), 0);
  smbus::ClearTransactions(Board());
  for (ItemSlotIndex slot :
       {Slot::CpuLoadLineCalibration, Slot::CpuPowerPhaseControl, Slot::CpuGraphicsLoadLineCalibration}) {
    const ItemStatus get = Get(slot);
    // A lock that cannot be had leaves the status as it was, unlike a failed SMBus access, which
    // answers Failed.
    EXPECT_EQ(get.status, ItemStatusInvalid);
    EXPECT_EQ(Set(slot, 0, 0).status, ItemStatusInvalid);
  }
  EXPECT_EQ(BusAccesses(), 0u);
  // Released by hand: the reads below need the lock, and TearDown expects it free.
  boardsim::acpi::SetGlobalLockWord(Board(), 0);
  EXPECT_EQ(Get(Slot::CpuLoadLineCalibration).value, 2u) << "the failed sets kept the level";
  EXPECT_EQ(Get(Slot::CpuPowerPhaseControl).value, 1u);
  EXPECT_EQ(boardsim::acpi::GlobalLockWord(Board()) & 0x3, 0u);
}

TEST_F(LoadLineItemsTest, FailedSmbusAccessesAnswerZeroAndKeepTheLevel) {
  LoadGroups();
  Set(Slot::CpuLoadLineCalibration, 2, 0);
  Board().SetFault("smbus.20.read.0e", 1);
  // A failed read yields 0, and 0x00 is also the code of level 7, so the item has to look at the
  // access status. It answers the remembered level 2 beside the failure.
  const ItemStatus unread = Get(Slot::CpuLoadLineCalibration);
  EXPECT_EQ(unread.status, ItemStatusFailed) << "a failed read is not level 7";
  EXPECT_EQ(unread.value, 2u);
  Board().ClearFaults();

  Board().SetFault("smbus.20.write.0e", 1);
  EXPECT_EQ(Set(Slot::CpuLoadLineCalibration, 6, 0).status, ItemStatusFailed);
  Board().ClearFaults();
  // 0x12 is no level's code, which forces the answer from memory: 2, because the failed set to 6
  // was not remembered.
  SetRegulator(0x0D, 0x12);
  EXPECT_EQ(Get(Slot::CpuLoadLineCalibration).value, 2u);

  Board().SetFault("smbus.20.read.2e", 1);
  EXPECT_EQ(Get(Slot::CpuGraphicsLoadLineCalibration).status, ItemStatusFailed);
  Board().ClearFaults();

  // A phase read-modify-write whose read fails writes nothing further.
  EXPECT_EQ(Set(Slot::CpuPowerPhaseControl, 1, 0).status, ItemStatusOk);
  smbus::ClearTransactions(Board());
  Board().SetFault("smbus.20.read.1e", 1);
  EXPECT_EQ(Set(Slot::CpuPowerPhaseControl, 0, 0).status, ItemStatusFailed);
  // The fault hits the read of 0x1E, the second register in the sequence, so the write to 0x1D has
  // already happened and nothing after it may follow.
  for (const smbus::Transaction& t : smbus::Transactions(Board())) {
    if (!t.read) {
      EXPECT_EQ(t.command, 0x1D) << "only the first register was written";
    }
  }
  EXPECT_EQ(Regulator(0x02), 0x33) << "Extreme's row stays";
  Board().ClearFaults();
  EXPECT_EQ(Get(Slot::CpuPowerPhaseControl).value, 1u) << "the level set before";
}

TEST_F(LoadLineItemsTest, GroupHasItsHeaderAndHidesTheGraphicsLevelWithoutGraphics) {
  const struct {
    Options options;
    std::vector<uint32_t> registered;
  } cases[] = {
      {{}, {0x0E0600A0, 0x0E080020, 0x0E080026, 0x0E08002A}},
      {{{"igd", "absent"}}, {0x0E0600A0, 0x0E080020, 0x0E080026}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.registered.size());
    // Called by hand so that the lock check also covers the board about to be replaced.
    TearDown();
    Build(c.options);
    RunChain(FirstLinkCpu());
    // Empties the hub after the CPU group, so the count and the order below belong to the
    // load-line group alone.
    ItemhubClear();
    Board().ClearDebug();
    RunChain(FirstLinkLoadLine());
    ASSERT_EQ(ItemhubCount(), c.registered.size());
    for (uint32_t index = 0; index < ItemhubCount(); ++index) {
      ItemhubCallbacks entry{};
      ItemhubEntry(index, &entry);
      ItemDescriptor d{};
      entry.info(&d);
      EXPECT_EQ(d.id, c.registered[index]);
    }
    // Both lines must appear exactly when the graphics level is missing from the hub; the item is
    // then registered internally instead.
    EXPECT_EQ(Logged("IGD_OR_OGD = 0 "), c.registered.size() == 3);
    EXPECT_EQ(Logged("register internal item 0E08002A"), c.registered.size() == 3);
  }
  const ItemDescriptor llc = Info(Slot::CpuLoadLineCalibration);
  ASSERT_EQ(llc.count, 7u);
  EXPECT_STREQ(llc.options[0], "Level 1");
  EXPECT_STREQ(llc.options[6], "Level 7");
  EXPECT_EQ(Info(Slot::CpuPowerPhaseControl).count, 2u);
  EXPECT_STREQ(Info(Slot::CpuPowerPhaseControl).options[1], "Extreme");
  EXPECT_EQ(Get(Slot::LoadLineHeader).value, 3u);
}

TEST_F(LoadLineItemsTest, BaseClockEchoesTheCallersValueAndStoresNothing) {
  RunChain(FirstLinkCpu());
  boardsim::ClearVariableServiceRequests();
  smbus::ClearTransactions(Board());
  // Filled by hand because the value passed in is itself the input of this test.
  ItemStatus status{};
  status.status = ItemStatusInvalid;
  status.value = 0x1234;
  Item(Slot::BclkFrequency)->GetItem(&status);
  EXPECT_EQ(status.status, ItemStatusOk);
  EXPECT_EQ(status.value, 0x1234u);
  // Both operation flags are given, and still neither the variable service nor the bus sees a
  // request.
  EXPECT_EQ(Set(Slot::BclkFrequency, 7000, ItemOpStore | ItemOpApply).status, ItemStatusOk);
  EXPECT_TRUE(boardsim::VariableServiceRequests().empty());
  EXPECT_EQ(BusAccesses(), 0u);
  const ItemDescriptor d = Info(Slot::BclkFrequency);
  EXPECT_EQ(d.defaultValue, 6000u);
  EXPECT_EQ(d.minimum, 0xFF009C40u);
  EXPECT_EQ(d.count, 49801u);
}

}  // namespace
