// The firmware's record of the processor it found, in
// "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME": the numbers of performance- and
// efficient-core buckets (offsets 0x00, 0x01) and of supported cores (0x11,
// 0x12) follow the part of the board profile (cpu.performance_cores,
// cpu.efficient_cores). Runs after the default seeds; values persisted in
// the state directory are loaded over these as over every seed.
#include <algorithm>

#include "sim/device.h"
#include "sim/devices/processor_board.h"

namespace boardsim {
namespace {

constexpr const char* OcmrGuid = "A3A3B874-7636-4182-BA1E-F52C584494E3";
constexpr const char* ApDataName = "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME";

void Wire(DeviceContext& board, const BoardOptions& options) {
  Variable* apData = board.FindVariable(OcmrGuid, ApDataName);
  if (apData == nullptr || apData->data.size() < 0x13) return;
  const processor::Profile part = processor::ReadProfile(options);
  const uint8_t performance = static_cast<uint8_t>(std::min<uint32_t>(part.performanceCores, 0xFF));
  const uint8_t efficient = static_cast<uint8_t>(std::min<uint32_t>(part.efficientCores, 0xFF));
  apData->data[0x00] = performance;
  apData->data[0x01] = efficient;
  apData->data[0x11] = performance;
  apData->data[0x12] = efficient;
}

DeviceRegistration registration{"processor-ap-data", {"variable-seeds"}, Wire, nullptr};

}  // namespace
}  // namespace boardsim
