// The firmware variables the fan and sensor items read (one byte at a time
// through the variable channel): names and GUIDs as the firmware has them.
#ifndef ITEMS_FAN_FAN_VARIABLES_H
#define ITEMS_FAN_FAN_VARIABLES_H

#include <stdint.h>

#include "platform/variables.h"

// "OrloVentraSetupData" (FanSetupVariableName, itemcore/variable_item.h),
// "OrloFanSetupFeatures" and "OrloHwmDeviceStatus" are under the GUID of
// "Setup" (SetupVariableGuid); "CpuTempMaxLimit" has its own.
extern const char16_t FanSetupFeaturesVariableName[];   // "OrloFanSetupFeatures"
extern const char16_t HwmDeviceStatusVariableName[];    // "OrloHwmDeviceStatus"
extern const char16_t CpuTempMaxLimitVariableName[];    // "CpuTempMaxLimit"
extern const FirmwareGuid CpuTempMaxLimitVariableGuid;  // 4034591C-48EA-4CDC-864F-E7CB61CFD0F2

// The low byte of a field, as the fan and sensor items read them.
uint8_t ReadVariableByte(const char16_t* name, const FirmwareGuid* guid, uint32_t offset);

#endif  // ITEMS_FAN_FAN_VARIABLES_H
