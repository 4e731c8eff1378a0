// The processor's ratio MSRs: platform information (read-only), flex ratio
// with the overclocking bins that tell an unlocked part, misc enable with
// the turbo disable bit, the turbo ratio limits of both core types, the
// ring ratio limit, and IA32_PERF_STATUS, which reports the ratio and
// voltage the settings result in. The part comes from the board options
// (processor_board.h).
#include <algorithm>
#include <string>
#include <utility>

#include "sim/device.h"
#include "sim/devices/processor_board.h"
#include "sim/devices/processor_layout.h"

namespace boardsim {
namespace processor {
namespace {

constexpr const char* CoresDevice = "processor-cores";

struct CoresState {
  uint32_t activeCores = 1;
};

uint64_t Bytes(const uint8_t (&bytes)[8]) {
  uint64_t value = 0;
  for (unsigned bucket = 0; bucket < 8; ++bucket) value = TurboBucket(bucket).Set(value, bytes[bucket]);
  return value;
}

// A register the part only reads out: a write is not something it models.
// `read` computes the value, or null for the stored one.
void ReadOnly(DeviceContext& board, uint32_t index, MsrReadHandler read = nullptr) {
  DeviceContext* owner = &board;
  board.AddMsr(index, std::move(read), [owner](uint32_t msr, uint64_t value) {
    owner->RecordUnmodelled(msr, value, "MSR " + Hex(msr) + " is read-only");
  });
}

// The core voltage at `ratio` on the part's voltage/frequency curve, in mV.
uint32_t CurveMillivolts(uint32_t ratio) { return 700 + 11 * ratio; }

void Wire(DeviceContext& board, const BoardOptions&) {
  ReadOnly(board, MsrPlatformInfo);
  for (uint32_t msr : {MsrFlexRatio, MsrMiscEnable, MsrTurboRatioLimit, MsrSecondaryTurboRatioLimit, MsrRingRatioLimit})
    board.AddMsr(msr, nullptr, nullptr);
  board.Hardware<CoresState>(CoresDevice);
  DeviceContext* owner = &board;
  ReadOnly(board, MsrPerfStatus, [owner](uint32_t) {
    const uint64_t volts = uint64_t(CoreVoltageMillivolts(*owner)) * 8192 / 1000;
    return PerfStatusVoltage.Set(PerfStatusRatio.Set(0, EffectiveCoreRatio(*owner)), volts);
  });
}

void Reset(DeviceContext& board, const BoardOptions& options) {
  const Profile part = ReadProfile(options);

  uint64_t platformInfo = 0;
  platformInfo = PlatformInfoMaxNonTurboRatio.Set(platformInfo, BaseRatio);
  platformInfo = PlatformInfoProgrammableTurbo.Set(platformInfo, 1);
  platformInfo = PlatformInfoProgrammableTdp.Set(platformInfo, 1);
  platformInfo = PlatformInfoProgrammableTjOffset.Set(platformInfo, 1);
  platformInfo = PlatformInfoMaxEfficiencyRatio.Set(platformInfo, 8);
  board.ResetMsr(MsrPlatformInfo, platformInfo);

  board.ResetMsr(MsrFlexRatio, FlexRatioOverclockingBins.Set(0, part.unlocked ? OverclockingBinsUnlimited : 0));
  // Fast strings, automatic thermal control, performance monitoring, no
  // branch trace or PEBS, enhanced SpeedStep, MONITOR/MWAIT; turbo enabled.
  board.ResetMsr(MsrMiscEnable, 0x0000000000850089ull);
  board.ResetMsr(MsrTurboRatioLimit, Bytes(FusedTurbo));
  board.ResetMsr(MsrSecondaryTurboRatioLimit, part.efficientCores != 0 ? Bytes(FusedEfficientTurbo) : 0);
  board.ResetMsr(MsrRingRatioLimit,
                 RingRatioMinimum.Set(RingRatioMaximum.Set(0, RingMaximumRatio), RingMinimumRatio));
  board.ResetMsr(MsrPerfStatus, 0);
}

DeviceRegistration registration{"processor-msrs", {}, Wire, Reset};

}  // namespace

Profile ReadProfile(const BoardOptions& options) {
  Profile part;
  part.unlocked = !options.GetBool("cpu.locked", false);
  part.graphics = options.Get("igd", "present") != "absent";
  part.performanceCores = static_cast<uint32_t>(options.GetNumber("cpu.performance_cores", 8));
  part.efficientCores = static_cast<uint32_t>(options.GetNumber("cpu.efficient_cores", 16));
  part.ringOverclocking = options.Get("cpu.ring_overclocking", "supported") != "unsupported";
  return part;
}

Profile PartProfile(DeviceContext& board) { return ReadProfile(board.Options()); }

uint32_t EffectiveCoreRatio(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  if (MiscEnableTurboDisable.Get(board.GetMsr(MsrMiscEnable))) {
    return static_cast<uint32_t>(PlatformInfoMaxNonTurboRatio.Get(board.GetMsr(MsrPlatformInfo)));
  }
  const uint32_t active = std::min<uint32_t>(std::max<uint32_t>(board.Hardware<CoresState>(CoresDevice).activeCores, 1), 8);
  const unsigned bucket = active - 1;
  uint32_t ratio = static_cast<uint32_t>(TurboBucket(bucket).Get(board.GetMsr(MsrTurboRatioLimit)));
  if (!PartProfile(board).unlocked) ratio = std::min<uint32_t>(ratio, FusedTurbo[bucket]);
  const DomainState cores = Domain(board, DomainCores);
  if (cores.maxRatio != 0) ratio = std::min<uint32_t>(ratio, cores.maxRatio);
  return ratio;
}

uint32_t CoreVoltageMillivolts(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  const uint32_t ratio = EffectiveCoreRatio(board);
  const DomainState cores = Domain(board, DomainCores);
  int32_t millivolts = static_cast<int32_t>(CurveMillivolts(ratio));
  if (cores.voltageTarget != 0 && (cores.overrideMode || ratio > BaseRatio)) {
    millivolts = static_cast<int32_t>(TargetMillivolts(cores.voltageTarget));
  }
  millivolts += OffsetMillivolts(cores.voltageOffset);
  return static_cast<uint32_t>(std::max(millivolts, 0));
}

void SetActiveCores(DeviceContext& board, uint32_t cores) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  board.Hardware<CoresState>(CoresDevice).activeCores = cores;
}

}  // namespace processor
}  // namespace boardsim
