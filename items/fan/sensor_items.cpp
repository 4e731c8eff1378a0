// Temperature, fan-speed and voltage sensors over the direct window.
#include "items/fan/sensor_items.h"

#include "items/fan/fan_variables.h"
#include "items/fan/super_io.h"
#include "itemcore/variable_item.h"
#include "platform/acpi.h"
#include "seam/item_catalogue.h"

const SensorRow SensorTable[SensorTableRows] = {
    {0x06030012, 0x71, SensorScaling::Temperature, 0, 0, 0},     // "CPU"
    {0x06030015, 0x52, SensorScaling::Temperature, 0, 0, 0},     // "CPU Package"
    {0x06030020, 0x10, SensorScaling::Temperature, 0, 0, 0},     // "Motherboard"
    {0x06040013, 0x3C, SensorScaling::FanCount, 0, 0, 0},        // "CPU Fan"
    {0x06040050, 0x3E, SensorScaling::FanCount, 0, 0, 0},        // "CPU OPT Fan"
    {0x06040051, 0x3A, SensorScaling::FanCount, 0, 0, 0},        // "Chassis Fan 1"
    {0x06040059, 0x40, SensorScaling::FanCount, 0, 0, 0},        // "Chassis Fan 2"
    {0x06020011, 0x00, SensorScaling::Voltage, 0, 100, 909},     // "CPU Core Voltage"
    {0x06020080, 0x04, SensorScaling::Voltage, 0, 11000, 1000},  // "+12V"
    {0x06020081, 0x01, SensorScaling::Voltage, 0, 12000, 3000},  // "+5V"
    {0x06020082, 0x03, SensorScaling::Voltage, 0, 0, 0},         // "+3.3V"
    {0x06020083, 0x0A, SensorScaling::Voltage, 0, 0, 0},         // "DRAM Voltage"
};

const SensorRow* FindSensorRow(uint32_t id) {
  for (const SensorRow& row : SensorTable) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

namespace {

constexpr uint32_t CpuTemperatureItem = ItemIdCpuTemperature;
constexpr uint32_t CpuTemperatureMinimum = 350;  // the descriptor's minimum, 35.0 C
constexpr uint32_t FanLockAttempts = 3000;
constexpr uint32_t FanCountFloor = 165;
constexpr uint32_t ChassisFanFlag = 0x40000000;
constexpr uint8_t ChassisFanConnected = 2;

// Where each fan's lower-limit code and device status are.
struct FanLimitRow {
  uint32_t id;
  uint32_t limitOffset;   // in "OrloVentraSetupData"
  bool hasDeviceStatus;
  uint32_t statusOffset;  // in "OrloHwmDeviceStatus"
};
constexpr FanLimitRow FanLimits[] = {
    {0x06040013, 0x07, false, 0},  // "CPU Fan" and "CPU OPT Fan" share the CPU block's code
    {0x06040050, 0x07, false, 0},
    {0x06040051, 0x23, true, 0x0E},
    {0x06040059, 0x3F, true, 0x16},
};

uint8_t RowOffset(uint32_t id) {
  const SensorRow* row = FindSensorRow(id);
  return row != nullptr ? row->offset : SensorNoRow;
}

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
    : C_ITEM(descriptor), offset_(RowOffset(descriptor.id)) {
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
    : C_ITEM(descriptor),
      highOffset_(RowOffset(descriptor.id)),
      lowOffset_(static_cast<uint8_t>(RowOffset(descriptor.id) + 1)) {
  descriptor_.minimum = 200;
  for (const FanLimitRow& fan : FanLimits) {
    if (fan.id != descriptor_.id) continue;
    const uint32_t code = ReadVariableByte(FanSetupVariableName, &SetupVariableGuid, fan.limitOffset);
    descriptor_.minimum = code == 0 ? 0 : (code + 1) * 100;
    if (fan.hasDeviceStatus &&
        ReadVariableByte(HwmDeviceStatusVariableName, &SetupVariableGuid, fan.statusOffset) ==
            ChassisFanConnected) {
      descriptor_.flags |= ChassisFanFlag;
    }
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
    : C_ITEM(descriptor), offset_(RowOffset(descriptor.id)), r0_(0), r1_(0), r2_(0) {
  if (const SensorRow* row = FindSensorRow(descriptor.id)) {
    r0_ = row->r0;
    r1_ = row->r1;
    r2_ = row->r2;
  }
}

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
