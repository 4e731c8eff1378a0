// The processor's overclocking mailbox in MSR 0x150: the transport (wait,
// read, write, command building), the records exchanged over it
// (capabilities, voltage/frequency settings, FIVR flags), their command
// wrappers, and the millivolt conversions of the voltage fields.
//
// Every operation returns a transport status (success, OcMailboxErrorUnstable
// or OcMailboxErrorTimeout) and reports the processor's completion code
// separately (0 = success): the raw read in its reply, the others through
// an out-parameter. Callers treat a non-zero code of either kind as
// an error; the wrappers leave their output fields untouched then, so
// callers zero their records first.
#ifndef ITEMS_CPU_OC_MAILBOX_H
#define ITEMS_CPU_OC_MAILBOX_H

#include <stdint.h>

#include "platform/msr.h"
#include "platform/register_field.h"
#include "platform/result.h"
#include "platform/shared_locks.h"
#include "platform/status.h"

constexpr uint32_t OcMailboxMsr = 0x150;

// Transport codes.
constexpr uint32_t OcMailboxErrorUnstable = 0x80000002;  // the result was not read consistently
constexpr uint32_t OcMailboxErrorTimeout = 0x80000012;   // run/busy never cleared
// The completion reported when the processor gave none (time-out, or a
// result that could not be read): outside the processor's codes 0..255.
constexpr uint32_t OcMailboxNoCompletion = 0x100;

// The mailbox register: data in 31:0, command (sent) or completion code
// (answered) in 39:32, param1 in 47:40, param2 in 55:48, run/busy in 63.
struct OcMailboxRegister : RegisterAt<OcMailboxRegister, MsrSpace, OcMailboxMsr> {
  using RegisterAt::RegisterAt;
};
using OcMailboxDataField = RegisterField<OcMailboxRegister, 31, 0>;
using OcMailboxCommandHalf = RegisterField<OcMailboxRegister, 63, 32>;  // the command word
using OcMailboxRunBusy = RegisterBit<OcMailboxRegister, 63>;

// The command word (the register's upper half): command | param1 << 8 |
// param2 << 16 | run/busy << 31.
struct OcCommandWord : RegisterValue<OcCommandWord, uint32_t> {
  using RegisterValue::RegisterValue;
};
using CommandWordCommand = RegisterField<OcCommandWord, 7, 0>;
using CommandWordParam1 = RegisterField<OcCommandWord, 15, 8>;
using CommandWordParam2 = RegisterField<OcCommandWord, 23, 16>;
using CommandWordRunBusy = RegisterBit<OcCommandWord, 31>;

enum OcMailboxCommand : uint8_t {
  OcCommandReadCapabilities = 0x01,
  OcCommandReadVfSettings = 0x10,
  OcCommandWriteVfSettings = 0x11,
  OcCommandReadFivrConfig = 0x14,
  OcCommandWriteFivrConfig = 0x15,
  OcCommandAvxRatioOffset = 0x1A,  // read, and written back with the same command
};

// Domains (param1).
enum OcMailboxDomain : uint8_t {
  OcDomainCores = 0,
  OcDomainGraphics = 1,
  OcDomainRing = 2,
  OcDomainSystemAgent = 4,
  OcDomainL2 = 5,
};

// Data word of the voltage/frequency commands; voltages in 1/1024 V, the
// offset an 11-bit two's complement.
struct VfDataWord : RegisterValue<VfDataWord, uint32_t> {
  using RegisterValue::RegisterValue;
};
using VfDataMaxRatio = RegisterField<VfDataWord, 7, 0>;
using VfDataVoltageTarget = RegisterField<VfDataWord, 19, 8>;
using VfDataVoltageTargetMode = RegisterBit<VfDataWord, 20>;
using VfDataVoltageOffset = RegisterField<VfDataWord, 31, 21>;

// Data word of the AVX ratio offset command.
struct AvxDataWord : RegisterValue<AvxDataWord, uint32_t> {
  using RegisterValue::RegisterValue;
};
using AvxDataOffset = RegisterField<AvxDataWord, 9, 5>;

#pragma pack(push, 1)
// What a domain offers (command 0x01). DomainId is sent; the rest is the
// answer (0/1 flags).
struct OcCapabilities {
  uint8_t MaxOcRatioLimit;
  uint8_t RatioOcSupported;
  uint8_t VoltageOverridesSupported;
  uint8_t VoltageOffsetSupported;
  uint8_t DomainId;
};

// A domain's voltage/frequency settings (commands 0x10, 0x11). A read fills
// the first four fields and leaves Param2 and DomainId, which are sent.
struct VfSettings {
  uint8_t MaxOcRatio;
  uint8_t VoltageTargetMode;  // 0 adaptive, 1 override
  uint16_t VoltageTarget;     // mV, 0 = none
  int16_t VoltageOffset;      // mV
  uint8_t Param2;             // every caller sends 0
  uint8_t DomainId;
};

// The two FIVR configuration flags (commands 0x14, 0x15): data bits 2 and 3.
struct FivrConfig {
  uint8_t FirstFlag;
  uint8_t SecondFlag;
};
#pragma pack(pop)
static_assert(sizeof(OcCapabilities) == 5, "capabilities record");
static_assert(sizeof(VfSettings) == 8, "voltage/frequency record");
static_assert(sizeof(FivrConfig) == 2, "FIVR record");

// --- transport ----------------------------------------------------------------

// The mailbox to ourselves for a whole exchange: every command below takes
// it for its own request and reply, and a caller that reads a record,
// changes it and writes it back holds one around all three, so that no
// other thread or process gets a command in between. Recursive; waited for
// at most OcMailboxWaitMs (a wait that fails logs why).
class OcMailboxSession : public ScopedSharedLock {
 public:
  OcMailboxSession() : ScopedSharedLock(SharedLock::OcMailbox, OcMailboxWaitMs) {}
};

// Polls run/busy (1 ms apart, at most 1000 polls). Success once clear,
// else OcMailboxErrorTimeout.
Status OcMailboxWaitReady();

// What the processor answered a command with.
struct OcMailboxReply {
  uint32_t completion;  // 0 = success
  uint32_t data;        // the result word
};

// Sends `command` (a command word without run/busy) with the data word
// `data`. The reply, or the transport's failure, which has no completion.
Result<OcMailboxReply> OcMailboxRead(uint32_t command, uint32_t data);

// The completion code of a read: the processor's, or OcMailboxNoCompletion
// when the transport failed.
inline uint32_t OcMailboxCompletion(const Result<OcMailboxReply>& reply) {
  return reply.ok() ? reply.value().completion : OcMailboxNoCompletion;
}

// Sends `command` with the data word `data`.
Status OcMailboxWrite(uint32_t command, uint32_t data, uint32_t* completion);

// The command word and data word of command `number` from a record:
// capabilities for 0x01, settings for 0x10 and 0x11, FIVR flags for 0x14
// and 0x15. Any other command (or record) yields zeros.
void OcMailboxBuildCommand(const OcCapabilities& record, uint32_t* command, uint32_t* data, uint8_t number);
void OcMailboxBuildCommand(const VfSettings& record, uint32_t* command, uint32_t* data, uint8_t number);
void OcMailboxBuildCommand(const FivrConfig& record, uint32_t* command, uint32_t* data, uint8_t number);

// True when both the transport and the processor report success.
inline bool OcMailboxSucceeded(Status result, uint32_t completion) { return result.ok() && completion == 0; }
inline bool OcMailboxSucceeded(const Result<OcMailboxReply>& reply) { return OcMailboxCompletion(reply) == 0; }

// --- command wrappers ------------------------------------------------------------

Status GetOcCapabilities(OcCapabilities* capabilities, uint32_t* completion);
Status GetVfSettings(VfSettings* settings, uint32_t* completion);
Status SetVfSettings(VfSettings settings, uint32_t* completion);
Status GetFivrConfig(FivrConfig* config, uint32_t* completion);
Status SetFivrConfig(FivrConfig config, uint32_t* completion);

// --- voltage conversions ---------------------------------------------------------

enum class VoltageDirection { ToHardware, ToMillivolts };

// Voltage target: mV <-> the unsigned 12-bit code in 1/1024 V. To hardware
// the value is clamped to 4095 mV and the code to 0xFFF; 0 stays 0.
uint16_t ConvertVoltageTarget(uint16_t value, VoltageDirection direction);

// Voltage offset: mV <-> the 11-bit two's complement code in 1/1024 V. To
// hardware the magnitude is clamped to 1000 mV and the code to
// -1024..+1023 (so the field never wraps into another sign); to millivolts
// the 11-bit field is sign-extended (0x400 is -1000 mV). 0 stays 0.
int16_t ConvertVoltageOffset(int16_t value, VoltageDirection direction);

#endif  // ITEMS_CPU_OC_MAILBOX_H
