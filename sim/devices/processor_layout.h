// The processor's registers as the board models them, with literal numbers
// and bit positions (Intel SDM volume 4 for the architectural MSRs; the
// overclocking mailbox and the graphics frequency registers of the memory
// controller hub as this part implements them). The board never shares
// these with the library that drives them.
#ifndef SIM_DEVICES_PROCESSOR_LAYOUT_H
#define SIM_DEVICES_PROCESSOR_LAYOUT_H

#include <stdint.h>

namespace boardsim {
namespace processor {

// A field of a 64-bit register, high bit first.
struct Bits {
  unsigned high, low;
  constexpr uint64_t Mask() const {
    return (high - low == 63 ? ~0ull : ((1ull << (high - low + 1)) - 1)) << low;
  }
  constexpr uint64_t Get(uint64_t value) const { return (value & Mask()) >> low; }
  constexpr uint64_t Set(uint64_t value, uint64_t field) const {
    return (value & ~Mask()) | ((field << low) & Mask());
  }
};

// --- model-specific registers ------------------------------------------------

// MSR_PLATFORM_INFO (read-only).
constexpr uint32_t MsrPlatformInfo = 0xCE;
constexpr Bits PlatformInfoMaxNonTurboRatio{15, 8};
constexpr Bits PlatformInfoProgrammableTurbo{28, 28};
constexpr Bits PlatformInfoProgrammableTdp{29, 29};
constexpr Bits PlatformInfoProgrammableTjOffset{30, 30};
constexpr Bits PlatformInfoMaxEfficiencyRatio{47, 40};

// MSR_FLEX_RATIO.
constexpr uint32_t MsrFlexRatio = 0x194;
constexpr Bits FlexRatioRatio{15, 8};
constexpr Bits FlexRatioEnable{16, 16};
constexpr Bits FlexRatioOverclockingBins{19, 17};  // 7: unlimited (an unlocked part)
constexpr uint64_t OverclockingBinsUnlimited = 7;

// IA32_PERF_STATUS (read-only): what the cores run at now.
constexpr uint32_t MsrPerfStatus = 0x198;
constexpr Bits PerfStatusRatio{15, 8};
constexpr Bits PerfStatusVoltage{47, 32};  // units of 1/8192 V

// IA32_MISC_ENABLE.
constexpr uint32_t MsrMiscEnable = 0x1A0;
constexpr Bits MiscEnableTurboDisable{38, 38};

// MSR_TURBO_RATIO_LIMIT: byte i is the limit of performance-core bucket i.
constexpr uint32_t MsrTurboRatioLimit = 0x1AD;
// The efficient cores' turbo ratio limits, byte i for bucket i.
constexpr uint32_t MsrSecondaryTurboRatioLimit = 0x650;
constexpr Bits TurboBucket(unsigned bucket) { return Bits{bucket * 8 + 7, bucket * 8}; }

// MSR_RING_RATIO_LIMIT (uncore ratio limit).
constexpr uint32_t MsrRingRatioLimit = 0x620;
constexpr Bits RingRatioMaximum{6, 0};
constexpr Bits RingRatioMinimum{14, 8};

// --- overclocking mailbox (MSR 0x150) -----------------------------------------
//
//   63     run/busy: software sets it to start; the PCU clears it when done
//   55:48  param2
//   47:40  param1 (the domain)
//   39:32  command when sent; completion code when done
//   31:0   data: argument, or result
constexpr uint32_t MsrOcMailbox = 0x150;
constexpr Bits MailboxRunBusy{63, 63};
constexpr Bits MailboxParam2{55, 48};
constexpr Bits MailboxParam1{47, 40};
constexpr Bits MailboxCommand{39, 32};
constexpr Bits MailboxData{31, 0};

// Commands.
constexpr uint8_t CommandReadCapabilities = 0x01;
constexpr uint8_t CommandReadVoltageFrequency = 0x10;
constexpr uint8_t CommandWriteVoltageFrequency = 0x11;
constexpr uint8_t CommandReadFivr = 0x14;
constexpr uint8_t CommandWriteFivr = 0x15;
constexpr uint8_t CommandAvxRatioOffset = 0x1A;

// Completion codes.
constexpr uint8_t CompletionSuccess = 0x00;
constexpr uint8_t CompletionLocked = 0x01;            // ratio overclocking is not offered
constexpr uint8_t CompletionInvalidDomain = 0x02;
constexpr uint8_t CompletionRatioAboveLimit = 0x03;
constexpr uint8_t CompletionVoltageAboveLimit = 0x04;
constexpr uint8_t CompletionNotSupported = 0x05;      // voltage override/offset not offered
constexpr uint8_t CompletionUnknownCommand = 0x1F;

// Domains (param1).
constexpr uint8_t DomainCores = 0;
constexpr uint8_t DomainGraphics = 1;
constexpr uint8_t DomainRing = 2;
constexpr uint8_t DomainSystemAgent = 4;
constexpr uint8_t DomainL2 = 5;
constexpr unsigned DomainSlots = 6;  // 0..5; 3 is not a domain

// Capabilities data word (command 0x01).
constexpr Bits CapabilitiesMaxRatio{7, 0};
constexpr Bits CapabilitiesRatioOverclocking{8, 8};
constexpr Bits CapabilitiesVoltageOverride{9, 9};
constexpr Bits CapabilitiesVoltageOffset{10, 10};

// Voltage/frequency data word (commands 0x10 and 0x11); voltages in units of
// 1/1024 V, the offset 11-bit two's complement.
constexpr Bits VfMaxRatio{7, 0};
constexpr Bits VfVoltageTarget{19, 8};
constexpr Bits VfVoltageTargetMode{20, 20};  // 0 adaptive, 1 override
constexpr Bits VfVoltageOffset{31, 21};

// FIVR configuration data word (commands 0x14 and 0x15).
constexpr Bits FivrFirstFlag{2, 2};
constexpr Bits FivrSecondFlag{3, 3};

// AVX ratio offset data word (command 0x1A). The command both reads and
// writes: a data word with bit 31 set is a write of bits 9:5, any other word
// a read, whose result carries bit 31 so that writing it back writes.
constexpr Bits AvxOffset{9, 5};
constexpr Bits AvxWrite{31, 31};

// --- memory controller hub: graphics frequency registers --------------------
constexpr uint64_t GraphicsRegistersPage = 0xFEDC5000;
constexpr uint64_t GraphicsRatioLimit = 0xFEDC5994;    // byte 0: ratio limit, 0xFF = none
constexpr uint64_t GraphicsCapabilities = 0xFEDC5998;  // byte 0 RP0 (highest), 1 RP1, 2 RPn
constexpr uint8_t GraphicsNoLimit = 0xFF;

}  // namespace processor
}  // namespace boardsim

#endif  // SIM_DEVICES_PROCESSOR_LAYOUT_H
