// Temperature, fan-speed and voltage sensors over the direct window.
#include "items/fan/sensor_items.h"

#include "items/fan/fan_variables.h"
#include "items/fan/super_io.h"
#include "itemcore/variable_item.h"
#include "platform/acpi.h"
#include "seam/item_catalogue.h"

namespace {

constexpr uint32_t CpuTemperatureItem = ItemIdCpuTemperature;
constexpr uint32_t CpuTemperatureMinimum = 350;  // the descriptor's minimum, 35.0 C
constexpr uint32_t FanLockAttempts = 3000;
constexpr uint32_t FanCountFloor = 165;
constexpr uint32_t ChassisFanFlag = 0x40000000;
constexpr uint8_t ChassisFanConnected = 2;

// Offsets whose readings have 16 mV steps; all others have 8 mV.
bool SixteenMillivoltStep(uint8_t offset) {
  switch (offset) {
    case 0x02: case 0x03: case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x10:
      return true;
    default:
      return false;
  }
}

}  // namespace

C_TEMPERATURE_SENSOR_ITEM::C_TEMPERATURE_SENSOR_ITEM(const ItemDescriptor& descriptor)
    : C_ITEM(descriptor), offset_(SensorNoRow) {}

C_TEMPERATURE_SENSOR_ITEM::C_TEMPERATURE_SENSOR_ITEM(const ItemDescriptor& descriptor, uint8_t offset)
    : C_ITEM(descriptor), offset_(offset) {
  if (descriptor_.id != CpuTemperatureItem) return;
  const uint32_t limit = ReadVariableByte(CpuTempMaxLimitVariableName, &CpuTempMaxLimitVariableGuid, 0);
  // A limit below the minimum of 35 C (a missing variable reads 0) would
  // make the count wrap below zero: the built descriptor stays.
  if (10 * limit < CpuTemperatureMinimum) return;
  descriptor_.defaultValue = 10 * limit;
  descriptor_.highLimit = 10 * (limit + 30);
  descriptor_.count = 10 * limit - (CpuTemperatureMinimum - 1);
}

void C_TEMPERATURE_SENSOR_ITEM::GetItem(ItemStatus* status) {
  if (offset_ == SensorNoRow) {
    status->status = ItemStatusFailed;
    return;
  }
  const uint8_t reading = HwmReadDirect(offset_);
  if (reading >= 0xC1 && reading <= 0xC7) {
    status->value = static_cast<uint32_t>(-3000);
  } else {
    status->value = static_cast<uint32_t>(10 * static_cast<int32_t>(static_cast<int8_t>(reading)));
  }
  status->status = ItemStatusOk;
}

C_FAN_SPEED_SENSOR_ITEM::C_FAN_SPEED_SENSOR_ITEM(const ItemDescriptor& descriptor)
    : C_ITEM(descriptor), highOffset_(SensorNoRow), lowOffset_(SensorNoRow) {
  descriptor_.minimum = 200;
}

C_FAN_SPEED_SENSOR_ITEM::C_FAN_SPEED_SENSOR_ITEM(const ItemDescriptor& descriptor, uint8_t highOffset,
                                                 FanSetupFields setup)
    : C_ITEM(descriptor), highOffset_(highOffset), lowOffset_(static_cast<uint8_t>(highOffset + 1)) {
  const uint32_t code = ReadVariableByte(FanSetupVariableName, &SetupVariableGuid, setup.limitOffset);
  descriptor_.minimum = code == 0 ? 0 : (code + 1) * 100;
  if (setup.hasDeviceStatus &&
      ReadVariableByte(HwmDeviceStatusVariableName, &SetupVariableGuid, setup.statusOffset) == ChassisFanConnected) {
    descriptor_.flags |= ChassisFanFlag;
  }
}

void C_FAN_SPEED_SENSOR_ITEM::GetItem(ItemStatus* status) {
  if (highOffset_ == SensorNoRow) {
    status->status = ItemStatusFailed;
    return;
  }
  SioBusHold bus;
  if (!bus.Held()) return;
  if (!AcquireGlobalLock(FanLockAttempts)) return;
  // The high byte first: it latches the count whose low byte follows.
  uint32_t count = static_cast<uint32_t>(HwmReadDirect(highOffset_)) << 8;
  count |= HwmReadDirect(lowOffset_);
  if (count < FanCountFloor) count = 0;
  status->value = count;
  status->status = ItemStatusOk;
  ReleaseGlobalLock();
}

C_VOLTAGE_SENSOR_ITEM::C_VOLTAGE_SENSOR_ITEM(const ItemDescriptor& descriptor)
    : C_ITEM(descriptor), offset_(SensorNoRow), r0_(0), r1_(0), r2_(0) {}

C_VOLTAGE_SENSOR_ITEM::C_VOLTAGE_SENSOR_ITEM(const ItemDescriptor& descriptor, uint8_t offset,
                                             VoltageDivider divider)
    : C_ITEM(descriptor), offset_(offset), r0_(divider.r0), r1_(divider.r1), r2_(divider.r2) {}

void C_VOLTAGE_SENSOR_ITEM::GetItem(ItemStatus* status) {
  // A divider with R2 = 0 has no value (the scaling divides by R2).
  if (offset_ == SensorNoRow || (r2_ == 0 && r1_ != 0)) {
    status->status = ItemStatusFailed;
    return;
  }
  const uint32_t raw = HwmReadDirect(offset_);
  const uint32_t millivolts = raw * (SixteenMillivoltStep(offset_) ? 16u : 8u);
  if (r1_ == 0 && r2_ == 0) {
    status->value = millivolts;
  } else {
    // Unsigned 32-bit arithmetic as the divider constants are given, with
    // the remainder rounding to the nearest millivolt.
    const uint32_t scaled = (r1_ + r2_) * millivolts;
    const uint32_t offsetTerm = r0_ * r1_;
    uint32_t quotient = scaled / r2_ - offsetTerm / r2_;
    if ((scaled - offsetTerm) % r2_ >= r2_ / 2) ++quotient;
    status->value = quotient;
  }
  status->status = ItemStatusOk;
}
