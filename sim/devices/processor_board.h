// The processor as tests and other devices see it: the part the board
// carries (its profile, from board options), the power-control unit behind
// the overclocking mailbox with the settings it holds per domain, and what
// the cores and graphics run at as a result. The devices themselves live in
// processor_identity.cpp (CPUID), processor_msrs.cpp (ratio MSRs and the
// performance status), processor_mailbox.cpp (MSR 0x150) and
// graphics_ratio.cpp (the graphics frequency registers); the register maps
// are in processor_layout.h.
#ifndef SIM_DEVICES_PROCESSOR_BOARD_H
#define SIM_DEVICES_PROCESSOR_BOARD_H

#include <stdint.h>

#include <vector>

#include "sim/device.h"
#include "sim/devices/processor_layout.h"

namespace boardsim {
namespace processor {

// The part on the board, from the options (docs/board-state.md):
// cpu.locked, igd, cpu.performance_cores, cpu.efficient_cores,
// cpu.ring_overclocking.
struct Profile {
  bool unlocked = true;          // overclocking bins unlimited, ratio overclocking offered
  bool graphics = true;          // integrated graphics (option igd)
  uint32_t performanceCores = 8;
  uint32_t efficientCores = 16;  // 0: no efficient cores, no L2 domain
  bool ringOverclocking = true;  // the ring domain offers ratio overclocking (unlocked parts)
};
BOARDSIM_API Profile ReadProfile(const BoardOptions& options);
BOARDSIM_API Profile PartProfile(DeviceContext& board);

// The part's own turbo limits (MSR 0x1AD and 0x650 at reset) and base ratio.
constexpr uint8_t BaseRatio = 30;              // 3.0 GHz at 100 MHz
constexpr uint8_t EfficientBaseRatio = 22;
constexpr uint8_t FusedTurbo[8] = {58, 58, 55, 55, 55, 55, 55, 55};
constexpr uint8_t FusedEfficientTurbo[8] = {43, 43, 43, 43, 43, 43, 43, 43};
constexpr uint8_t RingMaximumRatio = 47;
constexpr uint8_t RingMinimumRatio = 8;
constexpr uint8_t GraphicsRp0 = 33, GraphicsRp1 = 15, GraphicsRpn = 3;  // units of 50 MHz

// One mailbox domain as the power-control unit holds it.
struct DomainState {
  bool present = false;  // commands for an absent domain complete with 0x02
  // Capabilities (command 0x01).
  uint8_t maxRatioLimit = 0;
  bool offersRatio = false;     // ratio overclocking
  bool offersOverride = false;  // voltage override (targets)
  bool offersOffset = false;    // voltage offset
  // Settings (commands 0x10 / 0x11), in the mailbox's units.
  uint8_t maxRatio = 0;         // 0: no overclocking ratio set
  uint16_t voltageTarget = 0;   // 1/1024 V, 12 bits; 0: none
  bool overrideMode = false;    // false: adaptive
  uint16_t voltageOffset = 0;   // 11-bit two's complement, 1/1024 V
};

// A command the unit ran, as it saw it.
struct MailboxCommandRecord {
  uint8_t command, param1, param2;
  uint32_t dataIn;
  uint8_t completion;
  uint32_t dataOut;
};

BOARDSIM_API DomainState Domain(DeviceContext& board, uint8_t domain);
BOARDSIM_API void SetDomain(DeviceContext& board, uint8_t domain, const DomainState& state);
BOARDSIM_API uint32_t FivrConfiguration(DeviceContext& board);  // the data word of command 0x14
BOARDSIM_API void SetFivrConfiguration(DeviceContext& board, uint32_t word);
BOARDSIM_API uint8_t AvxRatioOffset(DeviceContext& board);
BOARDSIM_API void SetAvxRatioOffset(DeviceContext& board, uint8_t offset);
// Commands since the board was built (or ClearMailboxCommands), in order.
BOARDSIM_API std::vector<MailboxCommandRecord> MailboxCommands(DeviceContext& board);
BOARDSIM_API void ClearMailboxCommands(DeviceContext& board);
// Reads of MSR 0x150 that still see run/busy after a command is written
// (default 1).
BOARDSIM_API void SetMailboxBusyPolls(DeviceContext& board, uint32_t polls);

// Voltage codes of the mailbox (1/1024 V) from and to millivolts, rounded
// to the nearest code; the offset as its 11-bit two's complement field.
BOARDSIM_API uint16_t TargetCode(uint32_t millivolts);
BOARDSIM_API uint32_t TargetMillivolts(uint16_t code);
BOARDSIM_API uint16_t OffsetCode(int32_t millivolts);
BOARDSIM_API int32_t OffsetMillivolts(uint16_t code);

// What the cores run at: the turbo limit of the bucket of the active cores
// (MSR 0x1AD), capped by the core domain's overclocking ratio when one is
// set and, on a locked part, by the part's own limits; the base ratio with
// turbo disabled (IA32_MISC_ENABLE bit 38). Reported in IA32_PERF_STATUS.
BOARDSIM_API uint32_t EffectiveCoreRatio(DeviceContext& board);
// The core voltage the part asks its regulator for, in mV: the target in
// override mode, else the voltage/frequency curve at the effective ratio
// (or the adaptive target, when set, above the base ratio), plus the offset.
// This is what the hardware monitor reads as the core voltage.
BOARDSIM_API uint32_t CoreVoltageMillivolts(DeviceContext& board);
// Active performance cores (1 at start), which pick the turbo bucket.
BOARDSIM_API void SetActiveCores(DeviceContext& board, uint32_t cores);
// The graphics ratio: the domain's overclocking ratio when set, else the
// limit register (0xFEDC5994) when set, else RP0, never above the domain's
// highest ratio.
BOARDSIM_API uint32_t EffectiveGraphicsRatio(DeviceContext& board);
BOARDSIM_API uint8_t GraphicsRatioLimitRegister(DeviceContext& board);

}  // namespace processor
}  // namespace boardsim

#endif  // SIM_DEVICES_PROCESSOR_BOARD_H
