// The sensor items: the scaling of temperature, fan and voltage bytes, the
// fan reading under the global lock, and the descriptor changes their
// constructors make from the firmware variables.
#include "fan_fixture.h"
#include "host/itemhub/itemhub_registry.h"
#include "itemcore/item_init.h"
#include "itemcore/library_state.h"
#include "items/fan/sensor_items.h"
#include "sim/devices/acpi_board.h"

namespace {

using namespace fantest;

// Expected values here rest on the order of set-up: a test puts the board and its firmware
// variables in place first, calls LoadSensors so that the constructors see them, and then fetches
// its items through Sensor. A chip byte may be overridden after loading, because the readings go
// to the window when Get is called.
class SensorItemsTest : public FanTest {
 protected:
  // Builds group 0x06 afresh as its rows make it (the constructors read the
  // firmware variables as they are now); the trace starts after it.
  static void LoadSensors() {
    // Both registries are emptied before the chain runs, because a test may load several times on
    // one board and expects items constructed anew from the changed variables. References are
    // fetched again after a reload.
    ItemLibraryReset();
    ItemhubClear();
    RunChain(FirstLinkSensors());
    // Accesses made during construction are dropped, so a later ChipAccesses of 0 speaks for the
    // reading alone.
    Board().ClearTrace();
  }
  // The slot is dereferenced unchecked, so LoadSensors must have filled it first.
  static C_ITEM& Sensor(ItemSlotIndex slot) { return *ItemLibrary.ItemSlots[slot]; }
};

// Returns a copy, which stays valid when the next LoadSensors rebuilds the items.
ItemDescriptor InfoOf(C_ITEM& item) {
  ItemDescriptor descriptor{};
  item.GetInfo(&descriptor);
  return descriptor;
}

// The byte counts as a signed 8-bit number of degrees and the answer is in tenths: 0x2D is 45, so
// 450, and 0xC0 is -64, so -640. The codes tried from 0xC1 to 0xC7 answer -3000 instead; 0xC0 and
// 0xC8 pin both edges of that range.
TEST_F(SensorItemsTest, TemperatureBytesAreSignedDegreesExceptTheNoSensorCodes) {
  LoadSensors();
  C_ITEM& package = Sensor(Slot::CpuPackageTemperature);
  struct Case {
    uint8_t byte;
    int32_t tenths;
  } cases[] = {
      {0x2D, 450}, {0xFF, -10}, {0x80, -1280}, {0xC0, -640},
      {0xC1, -3000}, {0xC4, -3000}, {0xC7, -3000}, {0xC8, -560}, {0x00, 0}, {0x7F, 1270},
  };
  for (const Case& c : cases) {
    boardsim::superio::OverrideWindow(Board(), 0x52, c.byte);
    // Without this the steps of earlier passes would pile up and the comparison with a single read
    // would fail.
    Board().ClearTrace();
    const ItemStatus status = Get(package);
    EXPECT_EQ(status.status, ItemStatusOk) << int(c.byte);
    // The status value is unsigned, so it is cast back before being compared with negative tenths.
    EXPECT_EQ(static_cast<int32_t>(status.value), c.tenths) << "byte 0x" << std::hex << int(c.byte);
    EXPECT_EQ(Steps(0x0A00, 0x0A7F), (std::vector<Step>{In(0x0A52, c.byte)})) << "one read, no lock";
    EXPECT_TRUE(Board().Trace(boardsim::AccessKind::Map).empty()) << "the temperature took the lock";
  }
}

// The count is high * 256 + low: 0x03 and 0xE8 give 1000. 0x00A4 is 164 and answers 0, while
// 0x00A5 is 165 and passes, and 0xFFFF shows that no upper cut applies.
TEST_F(SensorItemsTest, FanCountReadsHighThenLowUnderTheLockAndDropsCountsBelow165) {
  LoadSensors();
  C_ITEM& fan = Sensor(Slot::ChassisFan2Speed);
  struct Case {
    uint8_t high, low;
    uint32_t rpm;
  } cases[] = {
      {0x00, 0xA4, 0}, {0x00, 0xA5, 165}, {0x03, 0xE8, 1000}, {0x00, 0x00, 0}, {0xFF, 0xFF, 65535},
  };
  for (const Case& c : cases) {
    boardsim::superio::OverrideWindow(Board(), 0x40, c.high);
    boardsim::superio::OverrideWindow(Board(), 0x41, c.low);
    Board().ClearTrace();
    const ItemStatus status = Get(fan);
    EXPECT_EQ(status.status, ItemStatusOk);
    EXPECT_EQ(status.value, c.rpm) << int(c.high) << "/" << int(c.low);
    // The vectors compare in order, so reading the low byte first would fail even with the right
    // count.
    EXPECT_EQ(Steps(0x0A00, 0x0A7F), (std::vector<Step>{In(0x0A40, c.high), In(0x0A41, c.low)}));
  }
  EXPECT_EQ(boardsim::superio::ViolationCount(Board()).Total(), 0u) << "read outside the lock";
  // The mask covers the pending bit as well as the owned bit of the ACPI global lock word, so a
  // request left behind fails too.
  EXPECT_EQ(boardsim::acpi::GlobalLockWord(Board()) & 0x3, 0u) << "the lock was left owned";
}

TEST_F(SensorItemsTest, FanReadingWithoutTheLockLeavesTheStatusUnanswered) {
  // Without ACPI tables there is no lock to be had.
  Build({{"acpi.tables", "absent"}});
  // Loading comes after Build so that the items are constructed against the board without tables.
  LoadSensors();
  C_ITEM& fan = Sensor(Slot::CpuFanSpeed);
  const ItemStatus status = Get(fan);
  // Get presets ItemStatusInvalid, so finding it afterwards means the item gave no answer, not
  // even a failure.
  EXPECT_EQ(status.status, ItemStatusInvalid);
  EXPECT_EQ(ChipAccesses(), 0u);
}

// Raw counts become millivolts by the step, then by (upper + lower) / lower of the divider: 150 *
// 8 = 1200, and 1200 * 1009 / 909 is 1332 remainder 12. On the 12 V rail a count comes to 96 mV,
// so 0x7D (125) gives 12000 and 255 gives 24480.
TEST_F(SensorItemsTest, VoltagesScaleByStepAndDividerWithRounding) {
  struct Case {
    ItemSlotIndex slot;
    uint8_t offset, raw;
    uint32_t millivolts;
  } cases[] = {
      {Slot::CpuCoreVoltageReading, 0x00, 150, 1332},  // 1200 mV through 100/909: remainder 12 rounds down
      {Slot::CpuCoreVoltageReading, 0x00, 151, 1341},  // 1208 mV: quotient 1340, remainder 812 >= 454 rounds up
      {Slot::Rail12VReading, 0x04, 0x7D, 12000},
      {Slot::Rail5VReading, 0x01, 0x7D, 5000},
      {Slot::Rail3V3Reading, 0x03, 206, 3296},     // 16 mV steps, no divider
      {Slot::DramVoltageReading, 0x0A, 84, 1344},  // 16 mV steps
      {Slot::Rail12VReading, 0x04, 0, 0},
      {Slot::Rail12VReading, 0x04, 255, 24480},
  };
  LoadSensors();
  for (const Case& c : cases) {
    C_ITEM& voltage = Sensor(c.slot);
    // The override goes to the offset named in the case, so a row wired to another input would
    // answer a different voltage.
    boardsim::superio::OverrideWindow(Board(), c.offset, c.raw);
    const ItemStatus status = Get(voltage);
    EXPECT_EQ(status.status, ItemStatusOk);
    EXPECT_EQ(status.value, c.millivolts) << "slot " << c.slot << " raw " << int(c.raw);
  }
}

// These items get a descriptor but no register or scaling arguments. They answer ItemStatusFailed,
// unlike the fan that cannot get the lock, which leaves its status unanswered.
TEST_F(SensorItemsTest, SensorBuiltWithoutARowAnswersFailedAndReadsNothing) {
  C_TEMPERATURE_SENSOR_ITEM temperature(Descriptor(0x06030099));
  C_FAN_SPEED_SENSOR_ITEM fan(Descriptor(0x06040099));
  C_VOLTAGE_SENSOR_ITEM voltage(Descriptor(0x06020099));
  Board().ClearTrace();
  EXPECT_EQ(Get(temperature).status, ItemStatusFailed);
  EXPECT_EQ(Get(fan).status, ItemStatusFailed);
  EXPECT_EQ(Get(voltage).status, ItemStatusFailed);
  EXPECT_EQ(ChipAccesses(), 0u);
  // No mapping at all shows that the fan item gives up before it tries for the lock.
  EXPECT_TRUE(Board().Trace(boardsim::AccessKind::Map).empty());
}

TEST_F(SensorItemsTest, SensorsAreReadOnly) {
  LoadSensors();
  EXPECT_EQ(Set(Sensor(Slot::Rail12VReading), 1).status, ItemStatusUnsupported);
}

// The limit is in degrees and the descriptor in tenths: 100 gives a default of 1000, a high limit
// 300 above it and a count of 1000 - 350 + 1 = 651. At 35 the count is down to 1. Limit 75 and the
// built descriptor share default and high limit, so the count of 401 against 701 tells them apart.
TEST_F(SensorItemsTest, CpuTemperatureTakesItsRangeFromTheLimitVariable) {
  struct Case {
    uint8_t limit;
    uint32_t defaultValue, highLimit, count;
  } cases[] = {
      {100, 1000, 1300, 651},
      {75, 750, 1050, 401},
      {35, 350, 650, 1},
      // Below 35 C the count would wrap below zero: the built descriptor stays.
      {34, 750, 1050, 701},
      {0, 750, 1050, 701},
  };
  for (const Case& c : cases) {
    // The variable is written before loading because the constructor is what reads it.
    SetVariableByte(CpuLimitGuidText, "CpuTempMaxLimit", 0, c.limit);
    LoadSensors();
    const ItemDescriptor d = InfoOf(Sensor(Slot::CpuTemperature));
    EXPECT_EQ(d.defaultValue, c.defaultValue) << "limit " << int(c.limit);
    EXPECT_EQ(d.highLimit, c.highLimit) << "limit " << int(c.limit);
    EXPECT_EQ(d.count, c.count) << "limit " << int(c.limit);
    EXPECT_EQ(d.minimum, 350u);
    EXPECT_EQ(d.lowLimit, 350u);
  }
  // A missing variable reads 0 as well.
  Board().Variables().erase(boardsim::VariableKey{CpuLimitGuidText, "CpuTempMaxLimit"});
  LoadSensors();
  EXPECT_EQ(InfoOf(Sensor(Slot::CpuTemperature)).count, 701u);
  // Only "CPU" reads the variable.
  EXPECT_EQ(InfoOf(Sensor(Slot::CpuPackageTemperature)).count, 1451u);
}

// Code 0 means a minimum of 0; other codes give (code + 1) * 100, so 1 gives 200 and 9 gives 1000.
TEST_F(SensorItemsTest, FanMinimumFollowsTheLowerLimitCodeAndChassisFansTheirStatus) {
  struct Case {
    ItemSlotIndex slot;
    uint32_t limitOffset;
  } fans[] = {{Slot::CpuFanSpeed, 0x07},
              {Slot::CpuOptFanSpeed, 0x07},
              {Slot::ChassisFan1Speed, 0x23},
              {Slot::ChassisFan2Speed, 0x3F}};
  for (const Case& fan : fans) {
    for (uint8_t code : {0, 1, 2, 9}) {
      SetVariableByte(SetupGuidText, "OrloVentraSetupData", fan.limitOffset, code);
      LoadSensors();
      EXPECT_EQ(InfoOf(Sensor(fan.slot)).minimum, code == 0 ? 0u : (code + 1u) * 100)
          << "slot " << fan.slot << " code " << int(code);
    }
  }
  // "CPU Fan" and "CPU OPT Fan" read the same byte.
  SetVariableByte(SetupGuidText, "OrloVentraSetupData", 0x07, 4);
  // The chassis byte gets a different code, which would give 800, so a CPU fan reading the wrong
  // offset cannot pass by chance.
  SetVariableByte(SetupGuidText, "OrloVentraSetupData", 0x23, 7);
  LoadSensors();
  EXPECT_EQ(InfoOf(Sensor(Slot::CpuFanSpeed)).minimum, 500u);
  EXPECT_EQ(InfoOf(Sensor(Slot::CpuOptFanSpeed)).minimum, 500u);

  // Status 2 adds 0x40000000 to the flags; the other values tried, 0, 1 and 3, leave 0x20000000.
  struct Status {
    ItemSlotIndex slot;
    uint32_t offset;
    uint8_t value;
    uint32_t flags;
  } statuses[] = {
      {Slot::ChassisFan1Speed, 0x0E, 2, 0x60000000}, {Slot::ChassisFan1Speed, 0x0E, 1, 0x20000000},
      {Slot::ChassisFan1Speed, 0x0E, 0, 0x20000000}, {Slot::ChassisFan2Speed, 0x16, 2, 0x60000000},
      {Slot::ChassisFan2Speed, 0x16, 3, 0x20000000},
  };
  for (const Status& s : statuses) {
    SetVariableByte(SetupGuidText, "OrloHwmDeviceStatus", s.offset, s.value);
    LoadSensors();
    EXPECT_EQ(InfoOf(Sensor(s.slot)).flags, s.flags) << "slot " << s.slot << " status " << int(s.value);
  }
  // The CPU fans never look at a device status.
  SetVariableByte(SetupGuidText, "OrloHwmDeviceStatus", 0x0E, 2);
  // Both bytes are set to 2, the value that does change a chassis fan's flags, so unchanged CPU
  // fans prove something.
  SetVariableByte(SetupGuidText, "OrloHwmDeviceStatus", 0x16, 2);
  LoadSensors();
  EXPECT_EQ(InfoOf(Sensor(Slot::CpuFanSpeed)).flags, 0x20000000u);
  EXPECT_EQ(InfoOf(Sensor(Slot::CpuOptFanSpeed)).flags, 0x20000000u);
}

// No byte is overridden here, so the readings come from the board model. The bounds are wide: 300
// to 900 is 30 to 90 C in tenths.
TEST_F(SensorItemsTest, DefaultBoardReadsPlausibleValuesThroughTheModel) {
  LoadSensors();
  C_ITEM& cpu = Sensor(Slot::CpuTemperature);
  C_ITEM& fan = Sensor(Slot::CpuFanSpeed);
  C_ITEM& twelve = Sensor(Slot::Rail12VReading);
  const int32_t celsius = static_cast<int32_t>(Get(cpu).value);
  EXPECT_GE(celsius, 300);
  EXPECT_LE(celsius, 900);
  const uint32_t rpm = Get(fan).value;
  EXPECT_GE(rpm, 300u);
  EXPECT_LE(rpm, 2000u);
  const uint32_t millivolts = Get(twelve).value;
  EXPECT_GE(millivolts, 11800u);
  EXPECT_LE(millivolts, 12300u);
}

TEST_F(SensorItemsTest, BoardModelFollowsTheLoadAndTheFanOptions) {
  LoadSensors();
  C_ITEM& cpu = Sensor(Slot::CpuTemperature);
  const int32_t idle = static_cast<int32_t>(Get(cpu).value);
  boardsim::superio::SetCpuLoad(Board(), 100);
  // Board time moves only when advanced, so the warming needs these 30 simulated seconds; the rise
  // demanded is more than 10 C.
  for (int second = 0; second < 30; ++second) Board().AdvanceUs(1000000);
  EXPECT_GT(static_cast<int32_t>(Get(cpu).value), idle + 100) << "the CPU did not warm up under load";

  // A stopped CPU fan and a missing chassis fan read 0; a DC fan on a header
  // driving PWM runs flat out.
  Build({{"fan.cpu", "stopped"}, {"fan.chassis2", "absent"}, {"fan.chassis1", "dc"}});
  // Build starts a new board, so the sensors are loaded and fetched again.
  LoadSensors();
  C_ITEM& cpuFan = Sensor(Slot::CpuFanSpeed);
  C_ITEM& chassis1 = Sensor(Slot::ChassisFan1Speed);
  C_ITEM& chassis2 = Sensor(Slot::ChassisFan2Speed);
  // Ten simulated seconds let the fan speeds settle before they are judged.
  for (int second = 0; second < 10; ++second) Board().AdvanceUs(1000000);
  EXPECT_EQ(Get(cpuFan).value, 0u);
  EXPECT_EQ(Get(chassis2).value, 0u);
  EXPECT_GT(Get(chassis1).value, 1400u);
}

}  // namespace
