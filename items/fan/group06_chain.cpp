// Group 0x06: the sensors items, created in chain order.
#include "itemcore/descriptors.h"
#include "itemcore/item_init.h"
#include "items/fan/sensor_items.h"
#include "seam/item_catalogue.h"

namespace {

// The chain, in creation order; each initialiser returns the next.
ItemLink Init060600A0();
// Builds the sensor group as a linked chain: temperatures, then fan speeds, then voltages. Each
// initialiser describes one reading with Sensor, constructs the matching sensor class in its own
// Slot and returns a link to the next initialiser. The return values set the order, so inserting a
// reading means relinking its predecessor. The sensor classes get nothing but the descriptor.
ItemLink Init06030012();
ItemLink Init06030015();
ItemLink Init06030020();
ItemLink Init06040013();
ItemLink Init06040050();
ItemLink Init06040051();
ItemLink Init06040059();
ItemLink Init06020011();
ItemLink Init06020080();
ItemLink Init06020081();
ItemLink Init06020082();
ItemLink Init06020083();

constexpr uint32_t SensorFlags = ItemFlagSensor;

// A reading of `count` values from `minimum` in steps of 1, with its
// default and normal range.
constexpr DescriptorBuilder Sensor(uint32_t id, const char* name, uint32_t defaultValue, uint32_t minimum,
                                   uint32_t count, uint32_t lowLimit, uint32_t highLimit) {
  // The count includes both ends, so the last value is minimum + count - 1. In the calls below
  // that equals highLimit, and minimum equals lowLimit; keep them in step when a range changes.
  return RangeItem(id, name, minimum, 1, count)
      .WithFlags(SensorFlags)
      .WithDefault(defaultValue)
      .WithLimits(lowLimit, highLimit);
}

// The group's header.
ItemLink Init060600A0() {
  const ItemDescriptor descriptor = HeaderItem(0x060600A0, 3);
  InitializeItem<Slot::SensorHeader, C_CONST_ITEM>(descriptor);
  return LinkTo(Init06030012);
}

ItemLink Init06030012() {
  // 701 values from 350 end at 1050. The ID also appears in the fan code's temperature-source
  // mapping, as do those of the next two readings, so a change here has to be made there too.
  const ItemDescriptor descriptor = Sensor(0x06030012, "CPU", 750, 350, 701, 350, 1050);
  InitializeItem<Slot::CpuTemperature, C_TEMPERATURE_SENSOR_ITEM>(descriptor);
  return LinkTo(Init06030015);
}

ItemLink Init06030015() {
  // 350 + 1451 - 1 gives the upper limit of 1800.
  const ItemDescriptor descriptor = Sensor(0x06030015, "CPU Package", 1500, 350, 1451, 350, 1800);
  InitializeItem<Slot::CpuPackageTemperature, C_TEMPERATURE_SENSOR_ITEM>(descriptor);
  return LinkTo(Init06030020);
}

ItemLink Init06030020() {
  // 350 + 551 - 1 gives 900.
  const ItemDescriptor descriptor = Sensor(0x06030020, "Motherboard", 600, 350, 551, 350, 900);
  InitializeItem<Slot::MotherboardTemperature, C_TEMPERATURE_SENSOR_ITEM>(descriptor);
  return LinkTo(Init06040013);
}

ItemLink Init06040013() {
  // The four fan speeds share one range: 200 + 7001 - 1 gives 7200.
  const ItemDescriptor descriptor = Sensor(0x06040013, "CPU Fan", 0, 200, 7001, 200, 7200);
  InitializeItem<Slot::CpuFanSpeed, C_FAN_SPEED_SENSOR_ITEM>(descriptor);
  return LinkTo(Init06040050);
}

ItemLink Init06040050() {
  const ItemDescriptor descriptor = Sensor(0x06040050, "CPU OPT Fan", 0, 200, 7001, 200, 7200);
  InitializeItem<Slot::CpuOptFanSpeed, C_FAN_SPEED_SENSOR_ITEM>(descriptor);
  return LinkTo(Init06040051);
}

ItemLink Init06040051() {
  const ItemDescriptor descriptor = Sensor(0x06040051, "Chassis Fan 1", 0, 200, 7001, 200, 7200);
  InitializeItem<Slot::ChassisFan1Speed, C_FAN_SPEED_SENSOR_ITEM>(descriptor);
  return LinkTo(Init06040059);
}

ItemLink Init06040059() {
  const ItemDescriptor descriptor = Sensor(0x06040059, "Chassis Fan 2", 0, 200, 7001, 200, 7200);
  InitializeItem<Slot::ChassisFan2Speed, C_FAN_SPEED_SENSOR_ITEM>(descriptor);
  return LinkTo(Init06020011);
}

ItemLink Init06020011() {
  // Starts at 0, so 1701 values are needed to reach 1700.
  const ItemDescriptor descriptor = Sensor(0x06020011, "CPU Core Voltage", 0, 0, 1701, 0, 1700);
  InitializeItem<Slot::CpuCoreVoltageReading, C_VOLTAGE_SENSOR_ITEM>(descriptor);
  return LinkTo(Init06020080);
}

ItemLink Init06020080() {
  // The limits are 10 percent either side of 12000, and 10800 + 2401 - 1 gives 13200.
  const ItemDescriptor descriptor = Sensor(0x06020080, "+12V", 0, 10800, 2401, 10800, 13200);
  InitializeItem<Slot::Rail12VReading, C_VOLTAGE_SENSOR_ITEM>(descriptor);
  return LinkTo(Init06020081);
}

ItemLink Init06020081() {
  // Again 10 percent around the nominal 5000: 4500 + 1001 - 1 gives 5500.
  const ItemDescriptor descriptor = Sensor(0x06020081, "+5V", 0, 4500, 1001, 4500, 5500);
  InitializeItem<Slot::Rail5VReading, C_VOLTAGE_SENSOR_ITEM>(descriptor);
  return LinkTo(Init06020082);
}

ItemLink Init06020082() {
  // 10 percent of 3300 is 330, hence 2970 to 3630 and a count of 661.
  const ItemDescriptor descriptor = Sensor(0x06020082, "+3.3V", 0, 2970, 661, 2970, 3630);
  InitializeItem<Slot::Rail3V3Reading, C_VOLTAGE_SENSOR_ITEM>(descriptor);
  return LinkTo(Init06020083);
}

ItemLink Init06020083() {
  // 1000 + 1001 - 1 gives 2000. This is the last reading, so it closes the chain.
  const ItemDescriptor descriptor = Sensor(0x06020083, "DRAM Voltage", 0, 1000, 1001, 1000, 2000);
  InitializeItem<Slot::DramVoltageReading, C_VOLTAGE_SENSOR_ITEM>(descriptor);
  return EndOfChain();
}

}  // namespace

// Returns a link to the header's initialiser, the one entry point into this chain.
ItemLink FirstLinkSensors() { return LinkTo(Init060600A0); }
