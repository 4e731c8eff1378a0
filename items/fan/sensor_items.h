// The sensor items of group 0x06: three temperatures, four fan speeds and
// five voltages, each read from the hardware monitor's direct window
// (super_io.h) and scaled to the host's units (tenths of a degree Celsius,
// rpm, millivolts). Read-only: SetItem is the base answer (status 2).
// Constructors take what they need from SensorTable by item ID and adjust
// their descriptor from firmware variables before registration.
#ifndef ITEMS_FAN_SENSOR_ITEMS_H
#define ITEMS_FAN_SENSOR_ITEMS_H

#include <stdint.h>

#include "itemcore/item.h"

enum class SensorScaling : uint8_t { Temperature, FanCount, Voltage };

// One row of SensorTable. A fan row names the high byte; the low byte is
// at the next offset. R0..R2 are the voltage divider's constants (R1 = R2 =
// 0: no divider).
struct SensorRow {
  uint32_t id;
  uint8_t offset;
  SensorScaling scaling;
  uint32_t r0, r1, r2;
};

constexpr uint32_t SensorTableRows = 12;
extern const SensorRow SensorTable[SensorTableRows];

// The first row with `id`, or null.
const SensorRow* FindSensorRow(uint32_t id);

// Offset of an object whose ID has no row: GetItem answers status 0 and
// reads nothing.
constexpr uint8_t SensorNoRow = 0xFF;

// A temperature byte: 0xC1..0xC7 mean "no sensor" and read -3000 (-300.0 C);
// every other byte is signed degrees, answered in tenths.
class __attribute__((packed)) C_TEMPERATURE_SENSOR_ITEM : public C_ITEM {
 public:
  // "CPU" also takes its default, count and high limit from
  // "CpuTempMaxLimit" when that gives at least 35 C.
  explicit C_TEMPERATURE_SENSOR_ITEM(const ItemDescriptor& descriptor);
  void GetItem(ItemStatus* status) override;

 protected:
  uint8_t offset_;
};

// A 16-bit count, high byte first, read under the ACPI global lock; counts
// below 165 answer 0.
class __attribute__((packed)) C_FAN_SPEED_SENSOR_ITEM : public C_ITEM {
 public:
  // Sets `minimum` from the fan's lower-limit code in "OrloVentraSetupData";
  // the chassis fans add flag 0x40000000 when "OrloHwmDeviceStatus" says 2.
  explicit C_FAN_SPEED_SENSOR_ITEM(const ItemDescriptor& descriptor);
  void GetItem(ItemStatus* status) override;

 protected:
  uint8_t highOffset_;
  uint8_t lowOffset_;
};

// A reading of 8 or 16 mV per step (by offset), through the divider with
// rounding to the nearest millivolt.
class __attribute__((packed)) C_VOLTAGE_SENSOR_ITEM : public C_ITEM {
 public:
  explicit C_VOLTAGE_SENSOR_ITEM(const ItemDescriptor& descriptor);
  void GetItem(ItemStatus* status) override;

 protected:
  uint8_t offset_;
  uint32_t r0_;
  uint32_t r1_;
  uint32_t r2_;
};

#if defined(__i386__)
static_assert(sizeof(C_TEMPERATURE_SENSOR_ITEM) == 45, "offset byte");
static_assert(sizeof(C_FAN_SPEED_SENSOR_ITEM) == 46, "two offset bytes");
static_assert(sizeof(C_VOLTAGE_SENSOR_ITEM) == 57, "offset byte and three divider words");
#endif

#endif  // ITEMS_FAN_SENSOR_ITEMS_H
