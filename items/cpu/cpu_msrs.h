// The processor MSRs the CPU items use, each a register type with the
// fields they read or write (Intel SDM volume 4 names; 64-bit registers
// read and written whole).
#ifndef ITEMS_CPU_CPU_MSRS_H
#define ITEMS_CPU_CPU_MSRS_H

#include <stdint.h>

#include "platform/msr.h"
#include "platform/register_field.h"

constexpr uint32_t MSR_PLATFORM_INFO = 0xCE;
struct PlatformInfo : RegisterAt<PlatformInfo, MsrSpace, MSR_PLATFORM_INFO> {
  using RegisterAt::RegisterAt;
};
using PlatformInfoMaxNonTurboRatio = RegisterField<PlatformInfo, 15, 8>;
using PlatformInfoProgrammableTurbo = RegisterBit<PlatformInfo, 28>;

constexpr uint32_t MSR_FLEX_RATIO = 0x194;
struct FlexRatio : RegisterAt<FlexRatio, MsrSpace, MSR_FLEX_RATIO> {
  using RegisterAt::RegisterAt;
};
using FlexRatioRatio = RegisterField<FlexRatio, 15, 8>;
using FlexRatioOverclockingBins = RegisterField<FlexRatio, 19, 17>;
// Overclocking bins of a part whose ratios are not limited (unlocked).
constexpr uint64_t OverclockingBinsUnlimited = 7;

constexpr uint32_t IA32_MISC_ENABLE = 0x1A0;
struct MiscEnable : RegisterAt<MiscEnable, MsrSpace, IA32_MISC_ENABLE> {
  using RegisterAt::RegisterAt;
};
using MiscEnableTurboDisable = RegisterBit<MiscEnable, 38>;

// Byte i is the turbo ratio limit of bucket i (performance cores).
constexpr uint32_t MSR_TURBO_RATIO_LIMIT = 0x1AD;
// The same for the efficient cores.
constexpr uint32_t MSR_SECONDARY_TURBO_RATIO_LIMIT = 0x650;
constexpr uint32_t TurboRatioBuckets = 8;
// Either turbo ratio limit register: one layout at two indexes.
struct TurboRatioLimit : RegisterValue<TurboRatioLimit, uint64_t> {
  using RegisterValue::RegisterValue;
};

// Uncore (ring) ratio limit.
constexpr uint32_t MSR_RING_RATIO_LIMIT = 0x620;
struct RingRatioLimit : RegisterAt<RingRatioLimit, MsrSpace, MSR_RING_RATIO_LIMIT> {
  using RegisterAt::RegisterAt;
};
using RingRatioMaximum = RegisterField<RingRatioLimit, 6, 0>;
using RingRatioMinimum = RegisterField<RingRatioLimit, 14, 8>;

// Byte `bucket` of a turbo ratio limit register.
inline uint8_t TurboBucketRatio(TurboRatioLimit limits, uint32_t bucket) {
  return static_cast<uint8_t>(limits.value() >> (8 * bucket));
}
inline TurboRatioLimit WithTurboBucketRatio(TurboRatioLimit limits, uint32_t bucket, uint8_t ratio) {
  const uint32_t shift = 8 * bucket;
  return TurboRatioLimit((limits.value() & ~(static_cast<uint64_t>(0xFF) << shift)) |
                         static_cast<uint64_t>(ratio) << shift);
}

// True when MSR_FLEX_RATIO says the part is unlocked (bins 19:17 all ones).
inline bool FlexRatioUnlocked(FlexRatio flexRatio) {
  return FlexRatioOverclockingBins::Get(flexRatio) == OverclockingBinsUnlimited;
}

#endif  // ITEMS_CPU_CPU_MSRS_H
