// The fan control items: the PWM/DC mode resolved from the firmware
// variables, the low-speed switches, the software temperature feed, the
// multi-source switch and the stored GPU temperature; the host buffers they
// read, their locks and the fan-hold bit around every reprogramming.
#include <vector>

#include "fan_fixture.h"
#include "host/itemhub/itemhub_registry.h"
#include "itemcore/item_init.h"
#include "itemcore/library_state.h"
#include "items/fan/fan_control.h"
#include "sim/devices/acpi_board.h"
#include "sim/devices/pch_pads_board.h"
#include "sim/firmware/variable_service.h"

namespace {

using namespace fantest;

// Ends an entry list passed to an item. It is not counted as an entry: {1, 45, 0, End} has three.
constexpr uint32_t End = 0xFFFFFFFF;

// One configuration write as ConfigWrites() decodes it. The comparison lets a test check a whole
// sequence, order included, against a literal list.
struct ConfigWrite {
  uint8_t device, index, value;
  bool operator==(const ConfigWrite& other) const {
    return device == other.device && index == other.index && value == other.value;
  }
};

// Gives each test three fans with known selector registers and checks afterwards that the item
// kept to the lock, released it and left configuration mode. A test may change the board freely,
// but it must give back a lock it took for the firmware.
class FanControlTest : public FanTest {
 protected:
  // Also called by tests inside their loops to bring the registers back to these values before the
  // next case.
  void SetUp() override {
    FanTest::SetUp();
    // Recognisable upper bits in every source register of the three fans.
    for (uint8_t bank : {0x01, 0x02, 0x08}) {
      // Each register starts with selector 0x01 in its low five bits under its own upper bits. An
      // item that keeps bits 7:5 and selects 0x0B turns 0xA1 into 0xAB; one that overwrites the
      // byte leaves 0x0B.
      SetMonitor(bank, 0x00, 0xA1);
      SetMonitor(bank, 0x1D, 0xC1);
      SetMonitor(bank, 0x1E, 0xE1);
      // Here bit 0x01 is the multi-source switch: 0x81 has it on, and 0x80 is the same register
      // with it off.
      SetMonitor(bank, 0x1F, 0x81);
    }
    Board().ClearTrace();
  }

  void TearDown() override {
    EXPECT_EQ(boardsim::superio::ViolationCount(Board()).Total(), 0u) << "a sequence ran outside the lock";
    // Bits 0 and 1 of the ACPI global lock word are pending and owned. A board without ACPI tables
    // is excused from the check.
    if (!withoutTables_) {
      EXPECT_EQ(boardsim::acpi::GlobalLockWord(Board()) & 0x3, 0u) << "the lock was left owned";
    }
    EXPECT_FALSE(boardsim::superio::InConfigMode(Board()));
    // The base class comes last, so that the checks above still see the board as the test left it.
    FanTest::TearDown();
  }

  // The firmware holds the lock: every try fails (3000 or 1000 tries of a
  // board millisecond each).
  static void HoldLockForever() {
    boardsim::acpi::HoldGlobalLock(Board(), 0);
    Board().ClearTrace();
  }
  // The lock from the firmware's side is released before TearDown checks it.
  static void ReleaseFirmwareLock() { boardsim::acpi::SetGlobalLockWord(Board(), 0); }
  // A board without ACPI tables: the lock cannot be had at the first try
  // (the same failure for the items, without the waits).
  void LoseTheLock() {
    // Rebuilding the board resets the library, so a test that uses the fan group has to call
    // LoadFanGroup() after this, not before.
    Build({{"acpi.tables", "absent"}});
    withoutTables_ = true;
  }

  bool withoutTables_ = false;

  // The fan group as its rows build it, on the board as it is now (a
  // rebuild of the board resets the library, so this comes after it); the
  // trace and the log start after it.
  static void LoadFanGroup() {
    // Empties the registry first, since tests load the group again for every case.
    ItemhubClear();
    RunChain(FirstLinkFanControl());
    Board().ClearTrace();
    Board().ClearDebug();
  }
  // Dereferences the slot, so LoadFanGroup() must have filled it for the current board.
  static C_ITEM& FanItem(ItemSlotIndex slot) { return *ItemLibrary.ItemSlots[slot]; }

  // Infers the lock from memory mappings: any map since the last ClearTrace() counts. Clear the
  // trace first, and do not use this where the item maps something else, as the read of a
  // mode-sense pad does.
  static bool LockTaken() { return !Board().Trace(boardsim::AccessKind::Map).empty(); }

  // The configuration writes as (device, register, value written): every
  // data-port write after the device select.
  static std::vector<ConfigWrite> ConfigWrites() {
    // Replays the port writes as a small state machine. Index 0x07, data 0x07, index 0x28, data
    // 0x00 yields the single entry {0x07, 0x28, 0x00}: the first data write only names the device.
    std::vector<ConfigWrite> writes;
    uint8_t device = 0, index = 0;
    bool selecting = false;
    for (const Step& step : Steps()) {
      if (!step.write) continue;
      if (step.port == 0x2E) {
        // Index 0x07 is the device select register, so the next data write is taken as a device
        // number and not recorded.
        selecting = step.value == 0x07;
        // 0x87 and 0xAA enter and leave configuration mode and are not register numbers. A
        // register with one of these numbers would be booked under the index before it.
        if (step.value != 0x87 && step.value != 0xAA && step.value != 0x07) index = step.value;
      } else if (selecting) {
        device = step.value;
        selecting = false;
      } else {
        writes.push_back({device, index, step.value});
      }
    }
    return writes;
  }
};

// Direction register and bit of the chassis fans' Super I/O pins (groups 2
// and 5, both in device 0x09).
struct GpioGroupPins {
  uint8_t direction, bit;
};
GpioGroupPins GroupOf(uint8_t pin) {
  // The tens digit of a pin is its group and the units digit its bit: pin 26 gives register 0xE0
  // bit 6, pin 52 gives 0xF4 bit 2. Any group other than 2 is taken as group 5.
  return {static_cast<uint8_t>(pin / 10 == 2 ? 0xE0 : 0xF4), static_cast<uint8_t>(pin % 10)};
}

// Makes a failed comparison print readable registers instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const ConfigWrite& write) {
  char text[48];
  snprintf(text, sizeof text, "device 0x%02X register 0x%02X <- 0x%02X", write.device, write.index, write.value);
  return out << text;
}

// --- auto detect -----------------------------------------------------------------------

TEST_F(FanControlTest, AutoDetectResolvesTheModeFromControlAndDetection) {
  struct Case {
    ItemSlotIndex slot;
    uint32_t id;
    uint32_t featuresOffset, controlOffset;
    // Control 0 leaves the choice to the detected mode; any other control value decides alone. For
    // AUX1, control 0 with detection 2 answers 2, while control 1 with detection 0 answers 1.
    uint8_t control, detect;
    // The CPU fan answers 0 for mode 1 and 1 for modes 0 and 2. The other two fans answer the mode
    // itself.
    uint32_t value;
  } cases[] = {
      {Slot::CpuFanPwmDc, 0x04060018, 0x00, 0x00, 0, 1, 0},  // CPU: mode 1 answers 0
      {Slot::CpuFanPwmDc, 0x04060018, 0x00, 0x00, 0, 0, 1},
      {Slot::CpuFanPwmDc, 0x04060018, 0x00, 0x00, 0, 2, 1},
      {Slot::CpuFanPwmDc, 0x04060018, 0x00, 0x00, 1, 2, 0},
      {Slot::SysFanPwmDc, 0x04070078, 0x01, 0x1C, 2, 1, 2},  // SYS with control 2
      {Slot::SysFanPwmDc, 0x04070078, 0x01, 0x1C, 0, 1, 1},
      {Slot::Aux1FanPwmDc, 0x04070068, 0x03, 0x38, 0, 2, 2},
      {Slot::Aux1FanPwmDc, 0x04070068, 0x03, 0x38, 1, 0, 1},
      // A control byte above 2 is taken as mode 2.
      {Slot::CpuFanPwmDc, 0x04060018, 0x00, 0x00, 3, 1, 1},
      {Slot::Aux1FanPwmDc, 0x04070068, 0x03, 0x38, 0xFF, 1, 2},
  };
  // Loaded once for all cases: the items read the variables at every GetItem, so changing the
  // bytes between cases is enough.
  LoadFanGroup();
  for (const Case& c : cases) {
    SetVariableByte(SetupGuidText, "OrloVentraSetupData", c.controlOffset, c.control);
    SetVariableByte(SetupGuidText, "OrloFanSetupFeatures", c.featuresOffset, c.detect);
    C_ITEM& item = FanItem(c.slot);
    Board().ClearDebug();
    boardsim::ClearVariableServiceRequests();
    const ItemStatus status = Get(item);
    SCOPED_TRACE(testing::Message() << std::hex << c.id << " control " << int(c.control) << " detect "
                                    << int(c.detect));
    EXPECT_EQ(status.status, ItemStatusOk);
    EXPECT_EQ(status.value, c.value);
    char id[16], nvram[80];
    snprintf(id, sizeof id, "0x%X", c.id);
    snprintf(nvram, sizeof nvram, "Group04 GetFanModeFromNVRAM DetectMode = %X, Control = %X\n", c.detect,
             c.control);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Group04 Auto detect - GetItem " + std::string(id) + ".\n",
                                                 nvram}));
    const auto requests = boardsim::VariableServiceRequests();
    // Both variables are read, detection first, even when the control byte alone decides the mode.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].name, "OrloFanSetupFeatures");
    EXPECT_EQ(requests[0].offset, c.featuresOffset);
    EXPECT_EQ(requests[1].name, "OrloVentraSetupData");
    EXPECT_EQ(requests[1].offset, c.controlOffset);
  }
}

TEST_F(FanControlTest, AutoDetectWithoutTheLockReadsNothing) {
  // Has to come before the group is loaded, because the rebuild would reset the slots.
  LoseTheLock();
  LoadFanGroup();
  C_ITEM& item = FanItem(Slot::SysFanPwmDc);
  boardsim::ClearVariableServiceRequests();
  EXPECT_EQ(Get(item).status, ItemStatusInvalid);
  EXPECT_TRUE(boardsim::VariableServiceRequests().empty());
}

// --- software source ---------------------------------------------------------------------

TEST_F(FanControlTest, SoftwareSourceWritesEachFansTemperatureAndSelectsIt) {
  C_FAN_SW_SOURCE_ITEM item(Descriptor(0x04060022));
  // The list holds pairs of fan and temperature. Fan 1 has bank 0x01 and temperature register
  // 0x2F, fan 0 bank 0x02 and register 0x31, fan 2 bank 0x08 and register 0x35.
  EXPECT_EQ(SetEntries(item, {1, 45, 0, 50, End}).status, ItemStatusOk);
  EXPECT_EQ(Monitor(0x0C, 0x2F), 45);
  EXPECT_EQ(Monitor(0x0C, 0x31), 50);
  EXPECT_EQ(Monitor(0x0C, 0x35), 0) << "the third fan's temperature changed";
  EXPECT_EQ(Monitor(0x01, 0x00), 0xAB) << "bank 0x01: selector 0x0B, bits 7:5 kept";
  EXPECT_EQ(Monitor(0x02, 0x00), 0xAB);
  EXPECT_EQ(Monitor(0x01, 0x1F), 0x80) << "multi-source bit cleared, the others kept";
  EXPECT_EQ(Monitor(0x02, 0x1F), 0x80);
  EXPECT_EQ(Monitor(0x08, 0x00), 0xA1);
  EXPECT_EQ(Monitor(0x08, 0x1F), 0x81);
  // The fan hold: 0x28 bit 0x10 cleared first and set again last.
  EXPECT_EQ(ConfigWrites(), (std::vector<ConfigWrite>{{0x07, 0x28, 0x00}, {0x07, 0x28, 0x10}}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"SW Call SetItem 0x04060022.\n",
                                               "Fan 1 Bank = 0x1, Temperature = 45.\n",
                                               "Fan 0 Bank = 0x2, Temperature = 50.\n"}));
}

TEST_F(FanControlTest, SoftwareSourceCountsEntriesWithinTheBuffer) {
  C_FAN_SW_SOURCE_ITEM item(Descriptor(0x04060022));
  // An odd count is refused before the lock.
  EXPECT_EQ(SetEntries(item, {1, 45, 0, End}).status, ItemStatusOk);
  // A refused list still answers Ok; the log line and the untouched chip are what tell it from an
  // accepted one.
  EXPECT_TRUE(Logged("Error: Wrong input buffer size = 3.\n"));
  EXPECT_FALSE(LockTaken());
  EXPECT_EQ(ChipAccesses(), 0u);

  // The size bounds the count: 14 bytes hold three whole entries, the
  // fourth is partial and not read.
  std::vector<uint32_t> four = {1, 45, 0, 50};
  Board().ClearDebug();
  // 14 / 4 = 3 whole entries, which is an odd count, so even the complete first pair is not
  // written.
  EXPECT_EQ(Set(item, 0, four.data(), 14).status, ItemStatusOk);
  EXPECT_TRUE(Logged("Error: Wrong input buffer size = 3.\n"));
  EXPECT_EQ(Monitor(0x0C, 0x2F), 0);

  // Without a terminator the buffer's end ends the list.
  Board().ClearDebug();
  EXPECT_EQ(Set(item, 0, four.data(), 16).status, ItemStatusOk);
  EXPECT_EQ(Monitor(0x0C, 0x2F), 45);
  EXPECT_EQ(Monitor(0x0C, 0x31), 50);

  // At most 255 entries: 300 pairs without a terminator count as 255, odd.
  std::vector<uint32_t> many(600, 1);
  Board().ClearDebug();
  Board().ClearTrace();
  // 600 values fill 2400 bytes, but counting stops at 255. The list is therefore refused as odd
  // rather than cut to 127 pairs.
  EXPECT_EQ(Set(item, 0, many.data(), static_cast<uint32_t>(many.size() * 4)).status, ItemStatusOk);
  EXPECT_TRUE(Logged("Error: Wrong input buffer size = 255.\n"));
  EXPECT_FALSE(LockTaken());

  // A null buffer has no entries: an empty, even list.
  Board().ClearDebug();
  Board().ClearTrace();
  EXPECT_EQ(Set(item, 0, nullptr, 64).status, ItemStatusOk);
  // No monitor register is touched, yet the empty list passes the even check, so the fan hold is
  // still cleared and set once.
  EXPECT_EQ(Steps(0x295, 0x296).size(), 0u);
  EXPECT_EQ(ConfigWrites(), (std::vector<ConfigWrite>{{0x07, 0x28, 0x00}, {0x07, 0x28, 0x10}}));
}

TEST_F(FanControlTest, SoftwareSourceStopsAtAFanWithoutABank) {
  C_FAN_SW_SOURCE_ITEM item(Descriptor(0x04060022));
  // The fan number is cut to its low byte: 0x103 becomes 3, which has no bank, and is logged as 3.
  for (uint32_t fan : {3u, 7u, 0xFFu, 0x103u}) {
    SetUp();
    EXPECT_EQ(SetEntries(item, {1, 45, fan, 60, 2, 70, End}).status, ItemStatusOk);
    SCOPED_TRACE(fan);
    // Pairs are applied one by one with no rollback: fan 1 keeps its 45, the bad fan ends the
    // loop, and fan 2 is never reached.
    EXPECT_EQ(Monitor(0x0C, 0x2F), 45) << "the pair before stays written";
    EXPECT_EQ(Monitor(0x0C, 0x35), 0) << "the pair after was written";
    EXPECT_EQ(Monitor(0x08, 0x00), 0xA1);
    char line[64], error[64];
    snprintf(line, sizeof line, "Fan %u Bank = 0x0, Temperature = 60.\n", fan & 0xFF);
    snprintf(error, sizeof error, "Error: Wrong Fan %u Bank = 0x0.\n", fan & 0xFF);
    const std::vector<std::string> lines = Lines();
    // The lines are the call, fan 1, the bad fan and the error. A fifth line would mean that the
    // loop had gone on to fan 2.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], line);
    EXPECT_EQ(lines[3], error);
    EXPECT_EQ(Config(0x07, 0x28) & 0x10, 0x10) << "the fan hold was not lifted";
  }
}

TEST_F(FanControlTest, SoftwareSourceWithoutTheLockTouchesNothing) {
  C_FAN_SW_SOURCE_ITEM item(Descriptor(0x04060022));
  LoseTheLock();
  EXPECT_EQ(SetEntries(item, {1, 45, End}).status, ItemStatusInvalid);
  EXPECT_EQ(ChipAccesses(), 0u);
}

// --- multi source ------------------------------------------------------------------------

TEST_F(FanControlTest, MultiSourceProgramsTheFansSelectors) {
  struct Case {
    const char* what;
    // The fan comes first, then its sources. Fan 0 has bank 0x02, fan 1 bank 0x01 and fan 2 bank
    // 0x08.
    std::vector<uint32_t> entries;
    uint8_t bank;
    // Each source becomes a five-bit selector under the kept upper bits: 0x06030015 is 0x10, so
    // 0xA1 becomes 0xB0. A source that is unmapped, or a third one left out of two, becomes 0x1F.
    // With a single source, 0x1D and 0x1E keep their old values and bit 0x01 of 0x1F is cleared.
    uint8_t first, second, third, multi;  // registers 0x00, 0x1D, 0x1E, 0x1F afterwards
    const char* line;
  } cases[] = {
      {"two sources", {2, 0x06030015, 0x06030020, End}, 0x08, 0xB0, 0xC1, 0xFF, 0x81,
       "FanId = 2, Source1 = 0x6030015, Source2 = 0x6030020.\n"},
      {"one source", {1, 0x0406002C, End}, 0x01, 0xAB, 0xC1, 0xE1, 0x80, "FanId = 1, Source1 = 0x406002C.\n"},
      {"three sources", {0, 0x06030012, 0x0406002D, 0x06030020, End}, 0x02, 0xBC, 0xCB, 0xE1, 0x81,
       "FanId = 0, Source1 = 0x6030012, Source2 = 0x406002D, Source3 = 0x6030020.\n"},
      {"four sources: the first alone", {0, 0x06030020, 0x06030012, 0x06030012, 0x06030012, End}, 0x02, 0xA1,
       0xC1, 0xE1, 0x80, "FanId = 0, Source1 = 0x6030020.\n"},
      {"unmapped second and third", {1, 0x06030012, 0x1234, 0x5678, End}, 0x01, 0xBC, 0xDF, 0xFF, 0x81,
       "FanId = 1, Source1 = 0x6030012, Source2 = 0x1234, Source3 = 0x5678.\n"},
      // An unmapped first source selects none in bits 4:0 only.
      {"unmapped single", {2, 0x12345678, End}, 0x08, 0xBF, 0xC1, 0xE1, 0x80, "FanId = 2, Source1 = 0x12345678.\n"},
      {"unmapped first of two", {2, 0x0, 0x06030015, End}, 0x08, 0xBF, 0xD0, 0xFF, 0x81,
       "FanId = 2, Source1 = 0x0, Source2 = 0x6030015.\n"},
  };
  C_FAN_MULTI_SOURCE_ITEM item(Descriptor(0x040D002B));
  for (const Case& c : cases) {
    // Restores the registers, since the single-source cases expect 0x1D and 0x1E to be unchanged.
    SetUp();
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SetEntries(item, c.entries).status, ItemStatusOk);
    EXPECT_EQ(Monitor(c.bank, 0x00), c.first);
    EXPECT_EQ(Monitor(c.bank, 0x1D), c.second);
    EXPECT_EQ(Monitor(c.bank, 0x1E), c.third);
    EXPECT_EQ(Monitor(c.bank, 0x1F), c.multi);
    for (uint8_t other : {0x01, 0x02, 0x08}) {
      if (other != c.bank) {
        EXPECT_EQ(Monitor(other, 0x00), 0xA1) << "bank " << int(other);
      }
    }
    char count[32];
    // The terminator is taken off, but the fan number counts: {1, 0x0406002C, End} logs 00000002.
    snprintf(count, sizeof count, "bSourceCnt = %08X.\n", static_cast<unsigned>(c.entries.size() - 1));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Group04 MultiSource Switch - SetItem 0x40D002B.\n", count,
                                                 c.line}));
    EXPECT_EQ(ConfigWrites(), (std::vector<ConfigWrite>{{0x07, 0x28, 0x00}, {0x07, 0x28, 0x10}}));
  }
}

TEST_F(FanControlTest, MultiSourceWithFewerThanTwoEntriesTouchesNothing) {
  C_FAN_MULTI_SOURCE_ITEM item(Descriptor(0x040D002B));
  // A fan without a source, then nothing at all. Both answer Ok and return before the lock.
  for (std::vector<uint32_t> entries : {std::vector<uint32_t>{1, End}, std::vector<uint32_t>{End}}) {
    Board().ClearTrace();
    EXPECT_EQ(SetEntries(item, entries).status, ItemStatusOk);
    EXPECT_FALSE(LockTaken());
    EXPECT_EQ(ChipAccesses(), 0u);
  }
  EXPECT_EQ(Set(item, 0, nullptr, 8).status, ItemStatusOk);
  EXPECT_TRUE(Logged("bSourceCnt = 00000000.\n"));
  std::vector<uint32_t> many(300, 0x06030012);
  // 300 entries are counted only up to 255, which the log shows as FF.
  EXPECT_EQ(Set(item, 0, many.data(), static_cast<uint32_t>(many.size() * 4)).status, ItemStatusOk);
  EXPECT_TRUE(Logged("bSourceCnt = 000000FF.\n"));
}

TEST_F(FanControlTest, MultiSourceForAFanWithoutARowProgramsNoFan) {
  C_FAN_MULTI_SOURCE_ITEM item(Descriptor(0x040D002B));
  EXPECT_EQ(SetEntries(item, {3, 0x06030015, 0x06030020, End}).status, ItemStatusOk);
  // The fan is looked up only once the hold is lifted, so an unknown fan still causes the two hold
  // writes, unlike a list that is too short.
  EXPECT_EQ(Steps(0x295, 0x296).size(), 0u);
  EXPECT_EQ(ConfigWrites(), (std::vector<ConfigWrite>{{0x07, 0x28, 0x00}, {0x07, 0x28, 0x10}}));
}

TEST_F(FanControlTest, MultiSourceWithoutTheLockStaysUnanswered) {
  C_FAN_MULTI_SOURCE_ITEM item(Descriptor(0x040D002B));
  // Each try costs a board millisecond, so giving up after 1000 leaves the clock near 1 s and
  // within the limit below; 3000 tries would exceed it.
  HoldLockForever();
  EXPECT_EQ(SetEntries(item, {1, 0x0406002C, End}).status, ItemStatusInvalid);
  EXPECT_EQ(ChipAccesses(), 0u);
  // 1000 tries of a millisecond each, not 3000.
  EXPECT_LT(Board().NowUs(), 2000000u);
  ReleaseFirmwareLock();
}

// --- low-speed switches ------------------------------------------------------------------

TEST_F(FanControlTest, LowSpeedSwitchOffDrivesTheHeadersMode) {
  struct Case {
    const char* what;
    ItemSlotIndex slot;
    uint8_t lowSpeed, mode;
    // Switching off clears the fan's own enable bit and keeps the other: AUX1 clears 0x08 (0x09 to
    // 0x01), SYS clears 0x01 (0x09 to 0x08).
    uint8_t enableAfter;   // device 0x0D register 0xE1, from 0x09
    // Only AUX1 changes this register, clearing bit 0x08 so that 0x48 becomes 0x40.
    uint8_t selectAfter;   // global register 0x2C, from 0x48
    uint8_t selectPin, lowSpeedPin;
    // PWM drives the select pin high and turns the low-speed pin into an input; DC drives both
    // pins low.
    bool selectHigh, lowSpeedInput;
    const char* modeLine;
  } cases[] = {
      {"AUX1 off, PWM", Slot::Aux1FanLowSpeedSwitch, 0, 1, 0x01, 0x40, 26, 27, true, true, "PWM MODE\n"},
      {"AUX1 off, DC", Slot::Aux1FanLowSpeedSwitch, 0, 0, 0x01, 0x40, 26, 27, false, false, "DC Mode\n"},
      {"SYS off, DC", Slot::SysFanLowSpeedSwitch, 0, 0, 0x08, 0x48, 50, 52, false, false, "DC Mode\n"},
      {"SYS off, PWM", Slot::SysFanLowSpeedSwitch, 0, 1, 0x08, 0x48, 50, 52, true, true, "PWM MODE\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.what);
    SetConfig(0x0D, 0xE1, 0x09);
    SetConfig(0xFF, 0x2C, 0x48);
    // Both pins start as outputs driving the other way.
    SetConfig(0x09, 0xE0, 0x00);
    // 0xC0 covers bits 6 and 7, pins 26 and 27; 0x05 below covers bits 0 and 2, pins 50 and 52.
    // Starting from the opposite level proves that the item set it.
    SetConfig(0x09, 0xE1, c.selectHigh ? 0x00 : 0xC0);
    SetConfig(0x09, 0xF4, 0x00);
    SetConfig(0x09, 0xF5, c.selectHigh ? 0x00 : 0x05);
    LoadFanGroup();
    C_ITEM& item = FanItem(c.slot);
    uint8_t bytes[2] = {c.lowSpeed, c.mode};
    const ItemStatus status = Set(item, 0, bytes, 2);
    EXPECT_EQ(status.status, ItemStatusOk);
    // The answer names the full size of 18 bytes, although two are enough for a set.
    EXPECT_EQ(status.bufferSize, 18u);
    EXPECT_EQ(Config(0x0D, 0xE1), c.enableAfter);
    EXPECT_EQ(Config(0xFF, 0x2C), c.selectAfter);
    EXPECT_EQ(boardsim::superio::PinLevel(Board(), c.selectPin), c.selectHigh);
    const GpioGroupPins select = GroupOf(c.selectPin), low = GroupOf(c.lowSpeedPin);
    // A direction bit of 0 means output, 1 input.
    EXPECT_EQ((Config(0x09, select.direction) >> select.bit) & 1, 0) << "the select pin is not an output";
    EXPECT_EQ((Config(0x09, low.direction) >> low.bit) & 1, c.lowSpeedInput ? 1 : 0);
    // The level is checked only where the item drives the pin.
    if (!c.lowSpeedInput) {
      EXPECT_FALSE(boardsim::superio::PinLevel(Board(), c.lowSpeedPin));
    }
    EXPECT_TRUE(Logged(c.modeLine));
  }
}

TEST_F(FanControlTest, LowSpeedSwitchOnOrUnknownLeavesThePinsAlone) {
  struct Case {
    ItemSlotIndex slot;
    uint8_t lowSpeed;
    uint8_t enableAfter, selectAfter;
  } cases[] = {
      {Slot::SysFanLowSpeedSwitch, 1, 0x03, 0x48},   // SYS: bit 0x01 set
      {Slot::Aux1FanLowSpeedSwitch, 1, 0x0A, 0x40},  // AUX1: bit 0x08 set, 0x2C bit 0x08 cleared
      {Slot::Aux1FanLowSpeedSwitch, 2, 0x02, 0x48},  // another switch value: nothing but the lock
  };
  for (const Case& c : cases) {
    SetUp();
    SetConfig(0x0D, 0xE1, 0x02);
    SetConfig(0xFF, 0x2C, 0x48);
    LoadFanGroup();
    C_ITEM& item = FanItem(c.slot);
    // The full 18 bytes are accepted just as the two-byte form is.
    uint8_t bytes[18] = {c.lowSpeed, 1};
    EXPECT_EQ(Set(item, 0, bytes, sizeof bytes).status, ItemStatusOk);
    EXPECT_EQ(Config(0x0D, 0xE1), c.enableAfter) << "slot " << c.slot << " switch " << int(c.lowSpeed);
    EXPECT_EQ(Config(0xFF, 0x2C), c.selectAfter) << "slot " << c.slot << " switch " << int(c.lowSpeed);
    // Device 0x09 holds the pins' registers, so no write to it may appear.
    for (const ConfigWrite& write : ConfigWrites()) EXPECT_NE(write.device, 0x09) << write;
    // Even a switch value that changes nothing takes the lock first.
    EXPECT_TRUE(LockTaken());
  }
}

TEST_F(FanControlTest, LowSpeedSwitchNeedsTwoBytesBeforeItTakesTheLock) {
  LoadFanGroup();
  C_ITEM& item = FanItem(Slot::Aux1FanLowSpeedSwitch);
  uint8_t bytes[2] = {0, 1};
  struct Case {
    void* buffer;
    // A null pointer with a sufficient size and a valid pointer with too small a size are both
    // refused, so pointer and size are each checked.
    uint32_t size;
  } cases[] = {{nullptr, 2}, {nullptr, 0}, {bytes, 1}, {bytes, 0}};
  for (const Case& c : cases) {
    Board().ClearTrace();
    const ItemStatus status = Set(item, 0, c.buffer, c.size);
    EXPECT_EQ(status.status, ItemStatusFailed) << c.size;
    // The needed size is reported on refusal too.
    EXPECT_EQ(status.bufferSize, 18u);
    EXPECT_FALSE(LockTaken());
    EXPECT_EQ(ChipAccesses(), 0u);
  }
}

TEST_F(FanControlTest, LowSpeedSwitchWithoutTheLockTouchesNothing) {
  LoseTheLock();
  LoadFanGroup();
  C_ITEM& item = FanItem(Slot::SysFanLowSpeedSwitch);
  // Off with DC mode would reprogram registers and both pins, so zero chip accesses show that the
  // lock comes first.
  uint8_t bytes[2] = {0, 0};
  EXPECT_EQ(Set(item, 0, bytes, 2).status, ItemStatusInvalid);
  EXPECT_EQ(ChipAccesses(), 0u);
}

TEST_F(FanControlTest, LowSpeedSwitchReadsTheModeSensePadWithoutTheLock) {
  struct Case {
    ItemSlotIndex slot;
    uint32_t group, pad;
  } cases[] = {{Slot::SysFanLowSpeedSwitch, 11, 13}, {Slot::Aux1FanLowSpeedSwitch, 7, 17}};
  LoadFanGroup();
  for (const Case& c : cases) {
    C_ITEM& item = FanItem(c.slot);
    for (bool level : {true, false}) {
      boardsim::pads::SetPadInput(Board(), c.group, c.pad, level);
      Board().ClearDebug();
      // The map count below must cover this one read only.
      Board().ClearTrace();
      const ItemStatus status = Get(item);
      EXPECT_EQ(status.status, ItemStatusOk);
      EXPECT_EQ(status.value, level ? 1u : 0u) << "slot " << c.slot;
      EXPECT_TRUE(Logged(level ? "Mode 1 (PWM=1, DC=0).\n" : "Mode 0 (PWM=1, DC=0).\n"));
      const std::vector<boardsim::Access> maps = Board().Trace(boardsim::AccessKind::Map);
      ASSERT_EQ(maps.size(), 1u) << "one pad read and no lock";
      const uint64_t pad = boardsim::pads::PadAddress(c.group, c.pad);
      // The mapping may start below the pad, as long as its range contains the pad's address.
      EXPECT_LE(maps[0].address, pad);
      EXPECT_GT(maps[0].address + maps[0].size, pad);
    }
  }
  // A pad that cannot be mapped gives no reading.
  C_ITEM& sys = FanItem(Slot::SysFanLowSpeedSwitch);
  Board().RefuseMappings(boardsim::pads::PadAddress(11, 13), 16);
  EXPECT_EQ(Get(sys).status, ItemStatusFailed);
  Board().ClearFaults();
}

TEST_F(FanControlTest, ItemsBuiltWithoutARowAnswerFailed) {
  // Built from a descriptor alone, without what a row adds, the items answer Failed on their own
  // rather than being left unanswered, and never get as far as the lock.
  C_FAN_AUTO_DETECT_ITEM detect(Descriptor(0x04070079, 0x08000000));
  EXPECT_EQ(Get(detect).status, ItemStatusFailed);
  C_FAN_EQ_MODE_ITEM item(Descriptor(0x040D0070, 0x08000000));
  uint8_t bytes[2] = {0, 1};
  EXPECT_EQ(Get(item).status, ItemStatusFailed);
  const ItemStatus status = Set(item, 0, bytes, 2);
  EXPECT_EQ(status.status, ItemStatusFailed);
  EXPECT_EQ(status.bufferSize, 18u);
  EXPECT_FALSE(LockTaken());
  EXPECT_EQ(ChipAccesses(), 0u);
}

// --- stored value ------------------------------------------------------------------------

TEST_F(FanControlTest, GpuTemperatureKeepsTheLastValueSet) {
  C_STORED_VALUE_ITEM item(Descriptor(0x0406002C, 0x08000000));
  // Before the first set there is no value to give.
  EXPECT_EQ(Get(item).status, ItemStatusFailed);
  EXPECT_EQ(Set(item, 45).status, ItemStatusOk);
  EXPECT_EQ(Get(item).value, 45u);
  EXPECT_EQ(Get(item).status, ItemStatusOk);
  // 0xFFFFFFFF is accepted by the set but counts as no value, so the next read fails as it did at
  // the start.
  EXPECT_EQ(Set(item, 0xFFFFFFFF).status, ItemStatusOk);
  EXPECT_EQ(Get(item).status, ItemStatusFailed);
  EXPECT_EQ(ChipAccesses(), 0u) << "the value went to the chip";

  // Stored before the lock: without it the set stays unanswered but counts.
  LoseTheLock();
  // The set reports nothing, yet the read below returns 60: an unanswered set must not be taken to
  // mean that the old value stands.
  EXPECT_EQ(Set(item, 60).status, ItemStatusInvalid);
  EXPECT_EQ(Get(item).value, 60u);
}

}  // namespace
