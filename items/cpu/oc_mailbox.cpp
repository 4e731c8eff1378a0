// The overclocking mailbox: transport, command building, wrappers and the
// voltage conversions.
#include "items/cpu/oc_mailbox.h"

#include "platform/msr.h"
#include "platform/smbus.h"

namespace {

// Each poll is followed by a 1 ms delay, so one wait lasts about a second at most, and a
// transaction can wait twice.
constexpr uint32_t ReadyPolls = 1000;
// Between the two read-backs of a result.
constexpr uint32_t SettleMs = 10;

// Data word of the capabilities answer.
struct CapabilitiesDataWord : RegisterValue<CapabilitiesDataWord, uint32_t> {
  using RegisterValue::RegisterValue;
};
using CapabilitiesMaxRatio = RegisterField<CapabilitiesDataWord, 7, 0>;
using CapabilitiesRatioOc = RegisterBit<CapabilitiesDataWord, 8>;
using CapabilitiesVoltageOverride = RegisterBit<CapabilitiesDataWord, 9>;
using CapabilitiesVoltageOffset = RegisterBit<CapabilitiesDataWord, 10>;

// Data word of the FIVR configuration commands.
struct FivrDataWord : RegisterValue<FivrDataWord, uint32_t> {
  using RegisterValue::RegisterValue;
};
using FivrDataFirstFlag = RegisterBit<FivrDataWord, 2>;
using FivrDataSecondFlag = RegisterBit<FivrDataWord, 3>;

constexpr uint32_t TargetMaximumMillivolts = 4095;
// The field is twelve bits wide. The largest accepted target, 4095 mV, converts to 4193 and is cut
// to 4095 here.
constexpr uint32_t TargetCodeMaximum = 0xFFF;
constexpr int32_t OffsetMaximumMillivolts = 1000;
constexpr int32_t OffsetCodeMinimum = -1024;
// Eleven bits of two's complement end at +1023. An offset of +1000 mV rounds to code 1024, which
// the field would hold as 0x400, the code for -1000 mV, so it is cut to 1023.
constexpr int32_t OffsetCodeMaximum = 1023;

// Run/busy is left clear for Transaction to set. Command 0x11 for domain 2 with param2 0 gives
// 0x00000211.
uint32_t CommandWord(uint8_t number, uint8_t param1, uint8_t param2) {
  OcCommandWord word = CommandWordCommand::Set(OcCommandWord(), number);
  word = CommandWordParam1::Set(word, param1);
  return CommandWordParam2::Set(word, param2).value();
}

OcCommandWord UpperHalf(OcMailboxRegister value) {
  return OcCommandWord(static_cast<uint32_t>(OcMailboxCommandHalf::Get(value)));
}
uint32_t LowerHalf(OcMailboxRegister value) { return static_cast<uint32_t>(OcMailboxDataField::Get(value)); }

// One command: wait, send, wait for completion, read the result twice.
Result<OcMailboxReply> Transaction(uint32_t command, uint32_t data) {
  OcMailboxSession session;
  if (!session.Held()) return Status(OcMailboxErrorTimeout);
  RETURN_IF_ERROR(OcMailboxWaitReady());
  const OcCommandWord sent = CommandWordRunBusy::Set(OcCommandWord(command), 1);
  OcMailboxRegister request = OcMailboxCommandHalf::Set(OcMailboxRegister(), sent.value());
  request = OcMailboxDataField::Set(request, data);
  WriteMsr(request).Ignore("not examined: the run/busy handshake and the read-backs tell the outcome");
  // A command that never completes has no result to read.
  if (!OcMailboxWaitReady().ok()) return Status(OcMailboxErrorTimeout);

  OcMailboxRegister first;
  OcMailboxRegister second;
  const bool firstRead = ReadMsr(&first);
  DelayMs(SettleMs);
  const bool secondRead = ReadMsr(&second);
  if (!firstRead || !secondRead) return Status(OcMailboxErrorUnstable);
  if (UpperHalf(first) != UpperHalf(second) && LowerHalf(first) != LowerHalf(second)) {
    return Status(OcMailboxErrorUnstable);
  }
  return OcMailboxReply{static_cast<uint32_t>(CommandWordCommand::Get(UpperHalf(first))), LowerHalf(first)};
}

// Packs the four settings into one word. Ratio 50, target 1200 mV (code 0x4CD), mode 1 and offset
// -50 mV (code -51, field 0x7CD) give 0xF9B4CD32.
uint32_t VfData(const VfSettings& settings) {
  VfDataWord data = VfDataMaxRatio::Set(VfDataWord(), settings.MaxOcRatio);
  data = VfDataVoltageTarget::Set(
      data, ConvertVoltageTarget(settings.VoltageTarget, VoltageDirection::ToHardware));
  data = VfDataVoltageTargetMode::Set(data, settings.VoltageTargetMode & 1u);
  const int16_t offset = ConvertVoltageOffset(settings.VoltageOffset, VoltageDirection::ToHardware);
  // The code's two's complement bits; the field keeps the low eleven.
  return VfDataVoltageOffset::Set(data, static_cast<uint32_t>(static_cast<uint16_t>(offset))).value();
}

}  // namespace

Status OcMailboxWaitReady() {
  bool busy = true;
  for (uint32_t poll = 0; busy && poll < ReadyPolls; ++poll) {
    busy = OcMailboxRunBusy::Get(ReadMsrOrZero<OcMailboxRegister>()) != 0;
    // The delay also follows the poll that finds the mailbox ready, so every wait costs at least 1
    // ms.
    DelayMs(1);
  }
  return busy ? Status(OcMailboxErrorTimeout) : Status::Ok();
}

Result<OcMailboxReply> OcMailboxRead(uint32_t command, uint32_t data) { return Transaction(command, data); }

Status OcMailboxWrite(uint32_t command, uint32_t data, uint32_t* completion) {
  const Result<OcMailboxReply> reply = Transaction(command, data);
  *completion = OcMailboxCompletion(reply);
  return reply.status();
}

void OcMailboxBuildCommand(const OcCapabilities& record, uint32_t* command, uint32_t* data, uint8_t number) {
  *command = 0;
  *data = 0;
  if (number == OcCommandReadCapabilities) *command = CommandWord(number, record.DomainId, 0);
}

void OcMailboxBuildCommand(const VfSettings& record, uint32_t* command, uint32_t* data, uint8_t number) {
  *command = 0;
  *data = 0;
  // An unsupported number leaves both words zero; the caller gets no other sign of it.
  if (number != OcCommandReadVfSettings && number != OcCommandWriteVfSettings) return;
  *command = CommandWord(number, record.DomainId, record.Param2);
  // A read sends a zero data word, so the record's voltages and ratio matter only for a write.
  if (number == OcCommandWriteVfSettings) *data = VfData(record);
}

void OcMailboxBuildCommand(const FivrConfig& record, uint32_t* command, uint32_t* data, uint8_t number) {
  *command = 0;
  *data = 0;
  if (number != OcCommandReadFivrConfig && number != OcCommandWriteFivrConfig) return;
  *command = CommandWord(number, 0, 0);
  // These commands carry no domain, so both parameters are 0. The first flag alone gives data 0x4,
  // both flags give 0xC.
  if (number == OcCommandWriteFivrConfig) {
    *data = FivrDataSecondFlag::Set(FivrDataFirstFlag::Set(FivrDataWord(), record.FirstFlag & 1u), record.SecondFlag & 1u)
                .value();
  }
}

Status GetOcCapabilities(OcCapabilities* capabilities, uint32_t* completion) {
  uint32_t command = 0;
  uint32_t data = 0;
  OcMailboxBuildCommand(*capabilities, &command, &data, OcCommandReadCapabilities);
  const Result<OcMailboxReply> reply = OcMailboxRead(command, data);
  *completion = OcMailboxCompletion(reply);
  if (OcMailboxSucceeded(reply)) {
    const CapabilitiesDataWord answer(reply.value().data);
    capabilities->MaxOcRatioLimit = static_cast<uint8_t>(CapabilitiesMaxRatio::Get(answer));
    capabilities->RatioOcSupported = static_cast<uint8_t>(CapabilitiesRatioOc::Get(answer));
    capabilities->VoltageOverridesSupported = static_cast<uint8_t>(CapabilitiesVoltageOverride::Get(answer));
    capabilities->VoltageOffsetSupported = static_cast<uint8_t>(CapabilitiesVoltageOffset::Get(answer));
  }
  return reply.status();
}

Status GetVfSettings(VfSettings* settings, uint32_t* completion) {
  uint32_t command = 0;
  uint32_t data = 0;
  OcMailboxBuildCommand(*settings, &command, &data, OcCommandReadVfSettings);
  const Result<OcMailboxReply> reply = OcMailboxRead(command, data);
  *completion = OcMailboxCompletion(reply);
  if (OcMailboxSucceeded(reply)) {
    const VfDataWord answer(reply.value().data);
    settings->MaxOcRatio = static_cast<uint8_t>(VfDataMaxRatio::Get(answer));
    settings->VoltageTargetMode = static_cast<uint8_t>(VfDataVoltageTargetMode::Get(answer));
    settings->VoltageTarget = ConvertVoltageTarget(static_cast<uint16_t>(VfDataVoltageTarget::Get(answer)),
                                                   VoltageDirection::ToMillivolts);
    settings->VoltageOffset = ConvertVoltageOffset(static_cast<int16_t>(VfDataVoltageOffset::Get(answer)),
                                                   VoltageDirection::ToMillivolts);
  }
  return reply.status();
}

// The write replaces ratio, target, mode and offset together. To change one of them, read the
// domain with GetVfSettings first and pass the rest back as read.
Status SetVfSettings(VfSettings settings, uint32_t* completion) {
  uint32_t command = 0;
  uint32_t data = 0;
  OcMailboxBuildCommand(settings, &command, &data, OcCommandWriteVfSettings);
  return OcMailboxWrite(command, data, completion);
}

Status GetFivrConfig(FivrConfig* config, uint32_t* completion) {
  uint32_t command = 0;
  uint32_t data = 0;
  OcMailboxBuildCommand(*config, &command, &data, OcCommandReadFivrConfig);
  const Result<OcMailboxReply> reply = OcMailboxRead(command, data);
  *completion = OcMailboxCompletion(reply);
  if (OcMailboxSucceeded(reply)) {
    const FivrDataWord answer(reply.value().data);
    config->FirstFlag = static_cast<uint8_t>(FivrDataFirstFlag::Get(answer));
    config->SecondFlag = static_cast<uint8_t>(FivrDataSecondFlag::Get(answer));
  }
  return reply.status();
}

// Both flags are sent each time and the other data bits go out as zero, so changing one flag needs
// the other's current value in the record.
Status SetFivrConfig(FivrConfig config, uint32_t* completion) {
  uint32_t command = 0;
  uint32_t data = 0;
  OcMailboxBuildCommand(config, &command, &data, OcCommandWriteFivrConfig);
  return OcMailboxWrite(command, data, completion);
}

uint16_t ConvertVoltageTarget(uint16_t value, VoltageDirection direction) {
  if (value == 0) return 0;
  if (direction == VoltageDirection::ToMillivolts) {
    // Adding half the divisor rounds to the nearest millivolt: code 1229 gives 1200.
    return static_cast<uint16_t>((static_cast<uint32_t>(value) * 1000 + 512) / 1024);
  }
  const uint32_t millivolts = value < TargetMaximumMillivolts ? value : TargetMaximumMillivolts;
  // The product needs 32 bits, as 4095 * 1024 is far beyond sixteen. 1200 mV becomes code 1229,
  // which converts back to 1200.
  const uint32_t code = (millivolts * 1024 + 500) / 1000;
  return static_cast<uint16_t>(code < TargetCodeMaximum ? code : TargetCodeMaximum);
}

int16_t ConvertVoltageOffset(int16_t value, VoltageDirection direction) {
  if (value == 0) return 0;
  if (direction == VoltageDirection::ToMillivolts) {
    int32_t field = value & 0x7FF;
    // Bit 10 is the sign: 0x7CD is 1997, becomes -51 and ends as -50 mV.
    if (field & 0x400) field -= 0x800;
    const int32_t magnitude = field < 0 ? -field : field;
    const int32_t millivolts = (magnitude * 1000 + 512) / 1024;
    return static_cast<int16_t>(field < 0 ? -millivolts : millivolts);
  }
  // Widening before the negation keeps -32768 representable. Rounding works on the magnitude so
  // that both signs round alike: 50 mV gives 51 and -50 mV gives -51.
  int32_t magnitude = value < 0 ? -static_cast<int32_t>(value) : value;
  if (magnitude > OffsetMaximumMillivolts) magnitude = OffsetMaximumMillivolts;
  int32_t code = (magnitude * 1024 + 500) / 1000;
  if (value < 0) code = -code;
  if (code < OffsetCodeMinimum) code = OffsetCodeMinimum;
  if (code > OffsetCodeMaximum) code = OffsetCodeMaximum;
  return static_cast<int16_t>(code);
}
