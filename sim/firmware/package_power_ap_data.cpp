// The firmware's record of the part's configurable-TDP power limits in
// "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME" (offset 0x0C: power limit 1, 0x0E:
// power limit 2, both in W, 16 bits), as the power profile of the board
// gives them (package_power_board.h). Runs after the default seeds; values
// persisted in the state directory are loaded over these.
#include "sim/device.h"
#include "sim/devices/package_power_board.h"

namespace boardsim {
namespace {

constexpr const char* OcmrGuid = "A3A3B874-7636-4182-BA1E-F52C584494E3";
constexpr const char* ApDataName = "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME";

void PutWord(Variable& variable, size_t offset, uint32_t value) {
  const uint16_t word = static_cast<uint16_t>(value > 0xFFFF ? 0xFFFF : value);
  variable.data[offset] = static_cast<uint8_t>(word);
  variable.data[offset + 1] = static_cast<uint8_t>(word >> 8);
}

void Wire(DeviceContext& board, const BoardOptions& options) {
  Variable* apData = board.FindVariable(OcmrGuid, ApDataName);
  if (apData == nullptr || apData->data.size() < 0x10) return;
  const package_power::Profile part = package_power::ReadProfile(options);
  PutWord(*apData, 0x0C, part.tdpWatts);
  PutWord(*apData, 0x0E, part.powerLimit2Watts);
}

// After the variable seeds and the processor's record.
DeviceRegistration registration{"package-power-ap-data", {"processor-ap-data", "variable-seeds"}, Wire, nullptr};

}  // namespace
}  // namespace boardsim
