// The sensor items of group 0x06: three temperatures, four fan speeds and
// five voltages, each read from the hardware monitor's direct window
// (super_io.h) and scaled to the host's units (tenths of a degree Celsius,
// rpm, millivolts). Read-only: SetItem is the base answer (status 2).
// Each item's row in group06_items.inc gives its constructor the fields it
// reads; constructors adjust their descriptor from firmware variables
// before registration.
#ifndef ITEMS_FAN_SENSOR_ITEMS_H
#define ITEMS_FAN_SENSOR_ITEMS_H

#include <stdint.h>

#include "itemcore/item.h"

// An offset in the hardware monitor's direct window, as a row gives it.
constexpr uint8_t WindowOffset(uint8_t offset) { return offset; }

// Where a fan's lower-limit code (in "OrloVentraSetupData") and, for a
// chassis fan, its device status (in "OrloHwmDeviceStatus") are.
struct FanSetupFields {
  uint32_t limitOffset;
  bool hasDeviceStatus;
  uint32_t statusOffset;
};
constexpr FanSetupFields FanLimitCode(uint32_t limitOffset) { return {limitOffset, false, 0}; }
constexpr FanSetupFields FanLimitCodeAndStatus(uint32_t limitOffset, uint32_t statusOffset) {
  return {limitOffset, true, statusOffset};
}

// A voltage divider's constants R0..R2 (R1 = R2 = 0: no divider).
struct VoltageDivider {
  uint32_t r0, r1, r2;
};
constexpr VoltageDivider NoDivider{0, 0, 0};

// Offset of an object built without a row (the one-argument constructors):
// GetItem answers status 0 and reads nothing.
constexpr uint8_t SensorNoRow = 0xFF;

// A temperature byte: 0xC1..0xC7 mean "no sensor" and read -3000 (-300.0 C);
// every other byte is signed degrees, answered in tenths.
class __attribute__((packed)) C_TEMPERATURE_SENSOR_ITEM : public C_ITEM {
 public:
  // The byte at `offset` of the direct window. "CPU" also takes its
  // default, count and high limit from "CpuTempMaxLimit" when that gives at
  // least 35 C.
  C_TEMPERATURE_SENSOR_ITEM(const ItemDescriptor& descriptor, uint8_t offset);
  explicit C_TEMPERATURE_SENSOR_ITEM(const ItemDescriptor& descriptor);
  void GetItem(ItemStatus* status) override;

 protected:
  uint8_t offset_;
};

// A 16-bit count, high byte first, read under the ACPI global lock; counts
// below 165 answer 0.
class __attribute__((packed)) C_FAN_SPEED_SENSOR_ITEM : public C_ITEM {
 public:
  // The count's high byte at `highOffset`, the low byte after it. Sets
  // `minimum` from the fan's lower-limit code; a fan with a device status
  // adds flag 0x40000000 when it says 2. Without a row, `minimum` is 200.
  C_FAN_SPEED_SENSOR_ITEM(const ItemDescriptor& descriptor, uint8_t highOffset, FanSetupFields setup);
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
  C_VOLTAGE_SENSOR_ITEM(const ItemDescriptor& descriptor, uint8_t offset, VoltageDivider divider);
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
