// Names and GUIDs of the fan and sensor variables.
#include "items/fan/fan_variables.h"

// Defines the variable names and GUID that select firmware data for the fan and sensor items, plus
// a one-byte read helper.
const char16_t FanSetupFeaturesVariableName[] = u"OrloFanSetupFeatures";
const char16_t HwmDeviceStatusVariableName[] = u"OrloHwmDeviceStatus";
const char16_t CpuTempMaxLimitVariableName[] = u"CpuTempMaxLimit";
const FirmwareGuid CpuTempMaxLimitVariableGuid = {
    0x4034591C, 0x48EA, 0x4CDC, {0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2}};

// Requests one byte; the cast drops higher bits.
uint8_t ReadVariableByte(const char16_t* name, const FirmwareGuid* guid, uint32_t offset) {
  return static_cast<uint8_t>(GetVariable(name, guid, offset, 1));
}
