// The package power limit items and the RAPL helpers under them, on the
// board: the divisors, TDP and limits by power unit, the clamping of a
// request, the power-saving table, what the four constructors do with the
// saved power-saving mode, the energy sampling of "PPT Value[W]", and
// "PPT Limit[W]", "PPT Ctrl" and "PPT PS Flag".
#include <string>
#include <vector>

#include "itemcore/library_state.h"
#include "items/power/package_power.h"
#include "power_fixture.h"
#include "sim/devices/package_power_board.h"

namespace {

using namespace power_testing;
namespace package_power = boardsim::package_power;

// Offsets of the fields the items read.
constexpr uint32_t UserLimit1 = 0x405;     // OCMR, 2 bytes
constexpr uint32_t UserLimit2 = 0x409;     // OCMR, 2 bytes
constexpr uint32_t CtdpLimit1 = 0x0C;      // AP data, 2 bytes
constexpr uint32_t CtdpLimit2 = 0x0E;      // AP data, 2 bytes
constexpr uint32_t Cores = 0x11;           // AP data
constexpr uint32_t PowerSavingMode = 0x13; // AP data
constexpr uint32_t RplRefresh = 0x14;      // AP data

TEST(PowerDivisorsTest, ShiftsOnlyWhereTheFieldGivesAUsableUnit) {
  struct Case {
    uint32_t field, power, energy;
  };
  const Case cases[] = {
      {0, 0, 0},         {1, 2, 2},         {3, 8, 8},  {7, 128, 128}, {8, 0, 256},
      {14, 0, 16384},    {15, 0, 32768},    {16, 0, 0}, {31, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PowerDivisor(c.field), c.power) << "PU " << c.field;
    EXPECT_EQ(EnergyDivisor(c.field), c.energy) << "ESU " << c.field;
  }
}

TEST_F(PowerTest, PackageTdpByPowerUnit) {
  struct Case {
    const char* unit;
    uint16_t watts;
  };
  // PU 0 counts whole watts; PU 8 has no divisor.
  for (const Case& c : {Case{"0", 125}, Case{"3", 125}, Case{"7", 125}, Case{"8", 0}}) {
    Build({{"power.unit", c.unit}});
    EXPECT_EQ(GetPackageTdp(), c.watts) << "PU " << c.unit;
  }
  Build({{"cpu.locked", "true"}});
  EXPECT_EQ(GetPackageTdp(), 65);
}

TEST_F(PowerTest, PackagePowerLimitsReadInWattsWithTheirLogLines) {
  uint32_t powerLimit1 = 0, powerLimit2 = 0;
  GetPackagePowerLimits(&powerLimit1, &powerLimit2);
  EXPECT_EQ(powerLimit1, 125u);
  EXPECT_EQ(powerLimit2, 253u);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"PowerUnit1:3", "PowerUnit2:8", "PowerLimitInteger1:1000",
                                               "PowerLimitInteger2:125", "PowerLimitInteger3:2024",
                                               "PowerLimitInteger4:253"}));

  for (const char* unit : {"0", "8"}) {
    Build({{"power.unit", unit}});
    powerLimit1 = powerLimit2 = 7;
    GetPackagePowerLimits(&powerLimit1, &powerLimit2);
    EXPECT_EQ(powerLimit1, 0u) << "PU " << unit;
    EXPECT_EQ(powerLimit2, 0u) << "PU " << unit;
    EXPECT_EQ(MsrReads(PowerLimitMsr), 0u) << "PU " << unit;
    EXPECT_EQ(Lines().size(), 2u) << "PU " << unit;
  }
}

// A table, not a parameterised suite: GoogleTest's parameter registry would
// put RTTI-less shared_ptr code into this test program (built without RTTI
// like the product), which the sanitizer flavour's vptr check then trips
// over inside the board library.
TEST_F(PowerTest, SetPackagePowerLimitsClampsEnablesAndKeepsTheOtherBits) {
  struct LimitCase {
    const char* name;
    Options options;
    uint32_t powerLimit1, powerLimit2;  // requested W
    bool writes;
    uint32_t field1, field2;            // MSR 0x610 afterwards
  };
  const LimitCase cases[] = {
      // PU 3: 65 W is 520 (0x208) units.
      {"Pu3RoundTrip", {}, 65, 65, true, 0x208, 0x208},
      {"DifferentLimits", {}, 100, 200, true, 800, 1600},
      // The default part's minimum is 35 W (280 units).
      {"BelowMinimum", {}, 10, 0, true, 280, 280},
      // No maximum reported: 0x7FFF units is the only upper bound.
      {"NoMaximumTopIs7FFF", {}, 5000, 4096, true, 0x7FFF, 0x7FFF},
      // The 65 W part reports 202 W (1616 units).
      {"AboveMaximum", {{"cpu.locked", "true"}}, 300, 203, true, 1616, 1616},
      // 8192 W at PU 3 is 65536 units: it clamps to the top instead of
      // wrapping to 0 and then to the minimum; so does a product beyond
      // 32 bits.
      {"ScaledRequestSaturatesAtTheTop", {}, 8192, 0x20000000, true, 0x7FFF, 0x7FFF},
      {"ScaledRequestSaturatesAtTheMaximum", {{"cpu.locked", "true"}}, 8192, 0xFFFFFFFF, true, 1616, 1616},
      // No divisor: nothing written.
      {"PowerUnit0WritesNothing", {{"power.unit", "0"}}, 65, 65, false, 0, 0},
      {"PowerUnit8WritesNothing", {{"power.unit", "8"}}, 65, 65, false, 0, 0},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.options);
    const uint64_t before = Msr(PowerLimitMsr);
    SetPackagePowerLimits(c.powerLimit1, c.powerLimit2);
    const std::vector<uint64_t> writes = MsrWrites(PowerLimitMsr);
    if (!c.writes) {
      EXPECT_TRUE(writes.empty());
      EXPECT_EQ(Msr(PowerLimitMsr), before);
      continue;
    }
    ASSERT_EQ(writes.size(), 1u);
    const uint64_t after = Msr(PowerLimitMsr);
    EXPECT_EQ(Limit1(after), c.field1);
    EXPECT_EQ(Limit2(after), c.field2);
    EXPECT_TRUE(Limit1Enabled(after) && Limit2Enabled(after));
    EXPECT_EQ(after & OtherLimitBits, before & OtherLimitBits);
  }
}

TEST_F(PowerTest, LockBitOfTheLimitRegisterIsNotConsulted) {
  Build({{"power.limit_locked", "true"}});
  const uint64_t before = Msr(PowerLimitMsr);
  SetPackagePowerLimits(65, 65);
  EXPECT_EQ(MsrWrites(PowerLimitMsr).size(), 1u) << "the write is made";
  EXPECT_EQ(Msr(PowerLimitMsr), before) << "and the part drops it";
}

TEST_F(PowerTest, CtdpOptimizeTableRowsAndMisses) {
  struct Case {
    bool locked;
    uint32_t refresh, cores, atomCores, tdp;
    uint32_t value;  // 0xAAAA: unchanged
  };
  const Case cases[] = {
      // Unlocked, refresh.
      {false, 1, 8, 16, 125, 125}, {false, 1, 8, 12, 125, 80}, {false, 1, 6, 8, 125, 80},
      // Unlocked, not refresh.
      {false, 0, 8, 16, 125, 70}, {false, 0, 8, 8, 125, 80}, {false, 0, 6, 8, 125, 70},
      // Locked, refresh.
      {true, 1, 8, 16, 65, 65}, {true, 1, 8, 12, 65, 65}, {true, 1, 6, 8, 65, 65}, {true, 1, 6, 4, 65, 65},
      {true, 1, 4, 0, 60, 50}, {true, 1, 4, 0, 58, 50},
      // Locked, not refresh.
      {true, 0, 8, 16, 65, 55}, {true, 0, 8, 8, 65, 55}, {true, 0, 6, 8, 65, 55}, {true, 0, 6, 4, 65, 55},
      // Rows of another table, or of none, do not match.
      {false, 1, 8, 8, 125, 0xAAAA}, {false, 0, 8, 16, 65, 0xAAAA}, {true, 1, 8, 16, 125, 0xAAAA},
      {true, 0, 4, 0, 60, 0xAAAA}, {false, 1, 7, 16, 125, 0xAAAA},
      // The TDP is compared as 16 bits; "refresh" means exactly 1.
      {false, 1, 8, 16, 0x1007D, 125}, {false, 2, 8, 16, 125, 70},
  };
  for (const Case& c : cases) {
    Build({{"cpu.locked", c.locked ? "true" : "false"}});
    for (uint32_t generation : {1u, 2u}) {
      uint32_t value = 0xAAAA;
      GetCtdpOptimizeValue(generation, c.refresh, c.cores, c.atomCores, c.tdp, &value);
      EXPECT_EQ(value, c.value) << (c.locked ? "locked" : "unlocked") << " refresh " << c.refresh << " cores "
                                << c.cores << "+" << c.atomCores << " TDP " << c.tdp << " generation "
                                << generation;
    }
  }
  // Another generation leaves the value as it was.
  for (uint32_t generation : {0u, 3u, 0xFFu}) {
    uint32_t value = 0xAAAA;
    GetCtdpOptimizeValue(generation, 1, 8, 16, 65, &value);
    EXPECT_EQ(value, 0xAAAAu) << "generation " << generation;
  }
}

// --- the constructors -------------------------------------------------------

TEST_F(PowerTest, SavedPowerSavingModeIsAppliedByEachConstructor) {
  SetApData(PowerSavingMode, 1, 1);
  RunChain(FirstLinkPower());
  // Four objects, four times the same limits.
  const std::vector<uint64_t> writes = MsrWrites(PowerLimitMsr);
  ASSERT_EQ(writes.size(), 4u);
  for (uint64_t value : writes) {
    EXPECT_EQ(Limit1(value), 1000u);
    EXPECT_EQ(Limit2(value), 1000u);
  }
  EXPECT_TRUE(VariableSets().empty()) << "the saved mode is kept";
  EXPECT_EQ(Get(Slot::PptControl).value, 1u);
}

TEST_F(PowerTest, UserLimitOrNoTableValueResetsThePowerSavingMode) {
  struct Case {
    const char* name;
    uint32_t userLimit1, userLimit2, cores;
    uint32_t ctrlFlags;
  };
  for (const Case& c : {Case{"user PL1", 100, 0, 8, 0x08000000}, Case{"user PL2", 0, 200, 8, 0x08000000},
                        Case{"no table value", 0, 0, 7, 0x48000000}}) {
    SCOPED_TRACE(c.name);
    Build({});
    SetApData(PowerSavingMode, 1, 1);
    SetOcmr(UserLimit1, 2, c.userLimit1);
    SetOcmr(UserLimit2, 2, c.userLimit2);
    SetApData(Cores, 1, c.cores);
    const uint64_t before = Msr(PowerLimitMsr);
    RunChain(FirstLinkPower());
    EXPECT_TRUE(MsrWrites(PowerLimitMsr).empty());
    EXPECT_EQ(Msr(PowerLimitMsr), before);
    const VariableSet reset{ApDataName, PowerSavingMode, 0};
    EXPECT_EQ(VariableSets(), std::vector<VariableSet>(4, reset)) << "each constructor stores 0";
    EXPECT_EQ(ApData(PowerSavingMode), 0u);
    EXPECT_EQ(Get(Slot::PptControl).value, 0u);
    EXPECT_EQ(Info(Slot::PptControl).flags, c.ctrlFlags);
    for (C_ITEM*& slot : ItemLibrary.ItemSlots) slot = nullptr;
  }
}

// --- "PPT Value[W]" ---------------------------------------------------------

class PptValueTest : public PowerTest {
 protected:
  // Loads the group with the clock at the start of a millisecond, so that
  // the reads that follow stay clear of a tick.
  void LoadAligned() {
    LoadPowerGroup();
    Board().AdvanceUs(1000 - Board().NowUs() % 1000);
    ClearRecords();
  }
  // The number after `prefix` in the logged line that starts with it.
  uint32_t Logged(const std::string& prefix) {
    for (const std::string& line : Lines()) {
      if (line.compare(0, prefix.size(), prefix) == 0) return static_cast<uint32_t>(std::stoul(line.substr(prefix.size()), nullptr, 0));
    }
    ADD_FAILURE() << "no line " << prefix;
    return 0;
  }
};

TEST_F(PptValueTest, FirstReadSleepsASecondAndAnswersTenthsOfAWatt) {
  LoadAligned();
  const uint64_t start = Board().NowUs();
  const ItemStatus status = Get(Slot::PptValue);
  EXPECT_EQ(status.status, ItemStatusOk);
  EXPECT_EQ(status.value, 1250u) << "125 W under PL1";
  EXPECT_GE(Board().NowUs() - start, 1000000u);
  EXPECT_EQ(MsrReads(EnergyStatusMsr), 2u);
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].compare(0, 12, "MsrValue1:0x"), 0);
  EXPECT_EQ(lines[1].compare(0, 12, "MsrValue2:0x"), 0);
  EXPECT_EQ(Logged("EnergyInterval:"), Logged("MsrValue2:") - Logged("MsrValue1:"));
  EXPECT_EQ(lines[3], "PowerUnit:16384");
  EXPECT_EQ(lines[6], "Get item PPT Value[W]:1250");
}

TEST_F(PptValueTest, ReadInTheSameMillisecondAnswersTheLastPowerWithoutASample) {
  LoadAligned();
  const uint32_t first = Get(Slot::PptValue).value;
  ClearRecords();
  const uint64_t start = Board().NowUs();
  const ItemStatus again = Get(Slot::PptValue);
  EXPECT_EQ(again.status, ItemStatusOk);
  EXPECT_EQ(again.value, first);
  EXPECT_EQ(MsrReads(EnergyStatusMsr), 1u) << "one read, no second sample";
  EXPECT_LT(Board().NowUs() - start, 1000u) << "no sleep";
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4], "DelayTime:0");
}

TEST_F(PptValueTest, LaterReadsMeasureSinceThePreviousOneAndFollowTheLimit) {
  LoadAligned();
  EXPECT_EQ(Get(Slot::PptValue).value, 1250u);
  EXPECT_EQ(Set(Slot::PptLimit, 65, ItemOpStore | ItemOpApply).status, ItemStatusOk);
  Board().SleepMs(2000);
  ClearRecords();
  EXPECT_NEAR(Get(Slot::PptValue).value, 650.0, 1.0);
  EXPECT_EQ(MsrReads(EnergyStatusMsr), 1u);
  EXPECT_NEAR(Logged("DelayTime:"), 2000.0, 1.0);
}

TEST_F(PptValueTest, CounterWrapBetweenReadsCountsFromThePreviousSample) {
  package_power::SetEnergyCounter(Board(), 0xFFFFFFFFu - 3000000);
  LoadAligned();
  Get(Slot::PptValue);
  Board().SleepMs(1000);
  ClearRecords();
  const uint32_t value = Get(Slot::PptValue).value;
  const uint32_t previous = Logged("PrevData:"), data = Logged("Data:");
  ASSERT_LT(data, previous) << "the counter wrapped";
  EXPECT_EQ(Logged("EnergyInterval:"), 0xFFFFFFFFu - previous + data);
  EXPECT_NEAR(value, 1250.0, 1.0);
}

TEST_F(PptValueTest, CounterWrapDuringTheFirstSleepIsNotANegativeInterval) {
  package_power::SetEnergyCounter(Board(), 0xFFFFFFFFu - 1000000);
  LoadAligned();
  const uint32_t value = Get(Slot::PptValue).value;
  const uint32_t first = Logged("MsrValue1:"), second = Logged("MsrValue2:");
  ASSERT_LT(second, first) << "the counter wrapped";
  EXPECT_EQ(Logged("EnergyInterval:"), 0xFFFFFFFFu - first + second);
  EXPECT_NEAR(value, 1250.0, 1.0);
}

TEST_F(PptValueTest, EnergyUnitWithoutDivisorAnswersZero) {
  for (const char* unit : {"0", "16", "31"}) {
    Build({{"power.energy_unit", unit}});
    LoadAligned();
    const ItemStatus status = Get(Slot::PptValue);
    EXPECT_EQ(status.status, ItemStatusOk) << "ESU " << unit;
    EXPECT_EQ(status.value, 0u) << "ESU " << unit;
    for (C_ITEM*& slot : ItemLibrary.ItemSlots) slot = nullptr;
  }
}

// --- "PPT Limit[W]", "PPT Ctrl", "PPT PS Flag" ------------------------------

TEST_F(PowerTest, PptLimitReadsPl2AndSetsBothLimits) {
  LoadPowerGroup();
  const uint64_t before = Msr(PowerLimitMsr);
  ItemStatus status = Get(Slot::PptLimit);
  EXPECT_EQ(status.status, ItemStatusOk);
  EXPECT_EQ(status.value, 253u);
  EXPECT_EQ(Lines().back(), "Get item PL2[W]:253");

  EXPECT_EQ(Set(Slot::PptLimit, 65, ItemOpApply).status, ItemStatusOk);
  uint64_t after = Msr(PowerLimitMsr);
  EXPECT_EQ(Limit1(after), 0x208u);
  EXPECT_EQ(Limit2(after), 0x208u);
  EXPECT_TRUE(Limit1Enabled(after) && Limit2Enabled(after));
  EXPECT_EQ(after & OtherLimitBits, before & OtherLimitBits);
  EXPECT_EQ(Get(Slot::PptLimit).value, 65u);

  // 0: the firmware's limits again.
  EXPECT_EQ(Set(Slot::PptLimit, 0, ItemOpStore).status, ItemStatusOk);
  EXPECT_EQ(Msr(PowerLimitMsr), before);
}

TEST_F(PowerTest, PptLimitZeroRestoresOnlyTheStoredLimits) {
  struct Case {
    const char* name;
    uint32_t ctdp1, ctdp2;
    uint32_t field1, field2;  // after 65 W and then 0
    size_t writes;            // of the restore
  };
  for (const Case& c : {Case{"no stored PL2", 125, 0, 1000, 520, 1}, Case{"no stored PL1", 0, 253, 520, 2024, 1},
                        Case{"none stored", 0, 0, 520, 520, 0}}) {
    SCOPED_TRACE(c.name);
    Build({});
    SetApData(CtdpLimit1, 2, c.ctdp1);
    SetApData(CtdpLimit2, 2, c.ctdp2);
    LoadPowerGroup();
    Set(Slot::PptLimit, 65, ItemOpApply);
    ClearRecords();
    EXPECT_EQ(Set(Slot::PptLimit, 0, ItemOpApply).status, ItemStatusOk);
    EXPECT_EQ(MsrWrites(PowerLimitMsr).size(), c.writes);
    const uint64_t after = Msr(PowerLimitMsr);
    EXPECT_EQ(Limit1(after), c.field1);
    EXPECT_EQ(Limit2(after), c.field2);
    EXPECT_TRUE(Limit1Enabled(after) && Limit2Enabled(after));
    for (C_ITEM*& slot : ItemLibrary.ItemSlots) slot = nullptr;
  }
}

TEST_F(PowerTest, PptCtrlStoresTheModeAndSetsTheLimitsWithARecordOfItsOwn) {
  // Unlocked, not refresh, 8 + 16 cores at 125 W: the power-saving limit is 70 W.
  SetApData(RplRefresh, 1, 0);
  LoadPowerGroup();
  const uint64_t firmware = Msr(PowerLimitMsr);

  ItemStatus on = Set(Slot::PptControl, 1, ItemOpStore | ItemOpApply);
  EXPECT_EQ(on.status, ItemStatusOk);
  EXPECT_EQ(on.value, 1u) << "the host's record keeps its value";
  EXPECT_EQ(on.operation, ItemOpStore | ItemOpApply);
  EXPECT_EQ(ApData(PowerSavingMode), 1u);
  EXPECT_EQ(Limit1(Msr(PowerLimitMsr)), 560u);
  EXPECT_EQ(Limit2(Msr(PowerLimitMsr)), 560u);
  EXPECT_EQ(Get(Slot::PptControl).value, 1u);
  EXPECT_EQ(Get(Slot::PptPowerSaveFlag).value, 1u) << "the power-saving limits";

  ItemStatus off = Set(Slot::PptControl, 0, 0);
  EXPECT_EQ(off.status, ItemStatusOk);
  EXPECT_EQ(ApData(PowerSavingMode), 0u) << "stored whatever the operation";
  EXPECT_EQ(Msr(PowerLimitMsr), firmware);

  // Another value is stored and changes no limit.
  ClearRecords();
  EXPECT_EQ(Set(Slot::PptControl, 2, ItemOpStore).status, ItemStatusOk);
  EXPECT_EQ(ApData(PowerSavingMode), 2u);
  EXPECT_TRUE(MsrWrites(PowerLimitMsr).empty());
  EXPECT_EQ(Get(Slot::PptControl).value, 2u);
}

TEST_F(PowerTest, PptCtrlWithoutATableValueOnlyStores) {
  SetApData(Cores, 1, 7);
  LoadPowerGroup();
  EXPECT_EQ(Set(Slot::PptControl, 1, ItemOpStore).status, ItemStatusOk);
  EXPECT_EQ(ApData(PowerSavingMode), 1u);
  EXPECT_TRUE(MsrWrites(PowerLimitMsr).empty());
}

TEST_F(PowerTest, PptPsFlagTellsPowerSavingOrFirmwareLimits) {
  LoadPowerGroup();
  // PL1 125 W is the power-saving value, PL2 253 W the firmware's.
  ItemStatus status = Get(Slot::PptPowerSaveFlag);
  EXPECT_EQ(status.status, ItemStatusOk);
  EXPECT_EQ(status.value, 1u);
  const std::vector<std::string> lines = Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "PP1[W]:125");
  EXPECT_EQ(lines[lines.size() - 1], "PP2[W]:253");

  Set(Slot::PptLimit, 65, ItemOpApply);
  EXPECT_EQ(Get(Slot::PptPowerSaveFlag).value, 0u);

  // With a user PL2 the firmware's PL2 no longer counts.
  Build({});
  SetOcmr(UserLimit2, 2, 200);
  LoadPowerGroup();
  EXPECT_EQ(Get(Slot::PptPowerSaveFlag).value, 0u);
}

TEST_F(PowerTest, ValueAndFlagItemsIgnoreWrites) {
  LoadPowerGroup();
  for (ItemSlotIndex slot : {Slot::PptValue, Slot::PptPowerSaveFlag}) {
    EXPECT_EQ(Set(slot, 5, ItemOpStore | ItemOpApply).status, ItemStatusOk);
  }
  EXPECT_TRUE(MsrWrites(PowerLimitMsr).empty());
  EXPECT_TRUE(VariableSets().empty());
}

}  // namespace
