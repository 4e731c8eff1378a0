// The overclocking mailbox: transport, command building, wrappers and the
// voltage conversions.
#include "items/cpu/oc_mailbox.h"

#include "platform/msr.h"
#include "platform/smbus.h"

namespace {

constexpr uint32_t ReadyPolls = 1000;
// Between the two read-backs of a result.
constexpr uint32_t SettleMs = 10;

using CapabilitiesMaxRatio = RegisterField<uint32_t, 7, 0>;
using CapabilitiesRatioOc = RegisterBit<uint32_t, 8>;
using CapabilitiesVoltageOverride = RegisterBit<uint32_t, 9>;
using CapabilitiesVoltageOffset = RegisterBit<uint32_t, 10>;
using FivrDataFirstFlag = RegisterBit<uint32_t, 2>;
using FivrDataSecondFlag = RegisterBit<uint32_t, 3>;

constexpr uint32_t TargetMaximumMillivolts = 4095;
constexpr uint32_t TargetCodeMaximum = 0xFFF;
constexpr int32_t OffsetMaximumMillivolts = 1000;
constexpr int32_t OffsetCodeMinimum = -1024;
constexpr int32_t OffsetCodeMaximum = 1023;

uint32_t CommandWord(uint8_t number, uint8_t param1, uint8_t param2) {
  uint32_t word = CommandWordCommand::Set(0, number);
  word = CommandWordParam1::Set(word, param1);
  return CommandWordParam2::Set(word, param2);
}

uint32_t UpperHalf(uint64_t value) { return static_cast<uint32_t>(value >> 32); }
uint32_t LowerHalf(uint64_t value) { return static_cast<uint32_t>(OcMailboxDataField::Get(value)); }

// One command: wait, send, wait for completion, read the result twice.
uint32_t Transaction(uint32_t command, uint32_t dataIn, uint32_t* dataOut, uint32_t* completion) {
  *completion = OcMailboxNoCompletion;
  const uint32_t ready = OcMailboxWaitReady();
  if (ready != 0) return ready;
  const uint32_t sent = CommandWordRunBusy::Set(command, 1);
  WriteMsr(OcMailboxMsr, static_cast<uint64_t>(sent) << 32 | dataIn);
  // A command that never completes has no result to read.
  if (OcMailboxWaitReady() != 0) return OcMailboxErrorTimeout;

  uint64_t first = 0;
  uint64_t second = 0;
  const bool firstRead = ReadMsr(OcMailboxMsr, &first);
  DelayMs(SettleMs);
  const bool secondRead = ReadMsr(OcMailboxMsr, &second);
  if (!firstRead || !secondRead) return OcMailboxErrorUnstable;
  if (UpperHalf(first) != UpperHalf(second) && LowerHalf(first) != LowerHalf(second)) {
    return OcMailboxErrorUnstable;
  }
  *completion = CommandWordCommand::Get(UpperHalf(first));
  if (dataOut != nullptr) *dataOut = LowerHalf(first);
  return 0;
}

uint32_t VfDataWord(const VfSettings& settings) {
  uint32_t data = VfDataMaxRatio::Set(0, settings.MaxOcRatio);
  data = VfDataVoltageTarget::Set(
      data, ConvertVoltageTarget(settings.VoltageTarget, VoltageDirection::ToHardware));
  data = VfDataVoltageTargetMode::Set(data, settings.VoltageTargetMode & 1u);
  const int16_t offset = ConvertVoltageOffset(settings.VoltageOffset, VoltageDirection::ToHardware);
  // The code's two's complement bits; the field keeps the low eleven.
  return VfDataVoltageOffset::Set(data, static_cast<uint32_t>(static_cast<uint16_t>(offset)));
}

bool Succeeded(uint32_t result, uint32_t completion) { return result == 0 && completion == 0; }

}  // namespace

uint32_t OcMailboxWaitReady() {
  bool busy = true;
  for (uint32_t poll = 0; busy && poll < ReadyPolls; ++poll) {
    busy = OcMailboxRunBusy::Get(ReadMsrOrZero(OcMailboxMsr)) != 0;
    DelayMs(1);
  }
  return busy ? OcMailboxErrorTimeout : 0;
}

uint32_t OcMailboxRead(uint32_t command, uint32_t* data, uint32_t* completion) {
  return Transaction(command, *data, data, completion);
}

uint32_t OcMailboxWrite(uint32_t command, uint32_t data, uint32_t* completion) {
  return Transaction(command, data, nullptr, completion);
}

void OcMailboxBuildCommand(const OcCapabilities& record, uint32_t* command, uint32_t* data, uint8_t number) {
  *command = 0;
  *data = 0;
  if (number == OcCommandReadCapabilities) *command = CommandWord(number, record.DomainId, 0);
}

void OcMailboxBuildCommand(const VfSettings& record, uint32_t* command, uint32_t* data, uint8_t number) {
  *command = 0;
  *data = 0;
  if (number != OcCommandReadVfSettings && number != OcCommandWriteVfSettings) return;
  *command = CommandWord(number, record.DomainId, record.Param2);
  if (number == OcCommandWriteVfSettings) *data = VfDataWord(record);
}

void OcMailboxBuildCommand(const FivrConfig& record, uint32_t* command, uint32_t* data, uint8_t number) {
  *command = 0;
  *data = 0;
  if (number != OcCommandReadFivrConfig && number != OcCommandWriteFivrConfig) return;
  *command = CommandWord(number, 0, 0);
  if (number == OcCommandWriteFivrConfig) {
    *data = FivrDataSecondFlag::Set(FivrDataFirstFlag::Set(0, record.FirstFlag & 1u), record.SecondFlag & 1u);
  }
}

uint32_t GetOcCapabilities(OcCapabilities* capabilities, uint32_t* completion) {
  uint32_t command = 0;
  uint32_t data = 0;
  OcMailboxBuildCommand(*capabilities, &command, &data, OcCommandReadCapabilities);
  const uint32_t result = OcMailboxRead(command, &data, completion);
  if (Succeeded(result, *completion)) {
    capabilities->MaxOcRatioLimit = static_cast<uint8_t>(CapabilitiesMaxRatio::Get(data));
    capabilities->RatioOcSupported = static_cast<uint8_t>(CapabilitiesRatioOc::Get(data));
    capabilities->VoltageOverridesSupported = static_cast<uint8_t>(CapabilitiesVoltageOverride::Get(data));
    capabilities->VoltageOffsetSupported = static_cast<uint8_t>(CapabilitiesVoltageOffset::Get(data));
  }
  return result;
}

uint32_t GetVfSettings(VfSettings* settings, uint32_t* completion) {
  uint32_t command = 0;
  uint32_t data = 0;
  OcMailboxBuildCommand(*settings, &command, &data, OcCommandReadVfSettings);
  const uint32_t result = OcMailboxRead(command, &data, completion);
  if (Succeeded(result, *completion)) {
    settings->MaxOcRatio = static_cast<uint8_t>(VfDataMaxRatio::Get(data));
    settings->VoltageTargetMode = static_cast<uint8_t>(VfDataVoltageTargetMode::Get(data));
    settings->VoltageTarget = ConvertVoltageTarget(static_cast<uint16_t>(VfDataVoltageTarget::Get(data)),
                                                   VoltageDirection::ToMillivolts);
    settings->VoltageOffset = ConvertVoltageOffset(static_cast<int16_t>(VfDataVoltageOffset::Get(data)),
                                                   VoltageDirection::ToMillivolts);
  }
  return result;
}

uint32_t SetVfSettings(VfSettings settings, uint32_t* completion) {
  uint32_t command = 0;
  uint32_t data = 0;
  OcMailboxBuildCommand(settings, &command, &data, OcCommandWriteVfSettings);
  return OcMailboxWrite(command, data, completion);
}

uint32_t GetFivrConfig(FivrConfig* config, uint32_t* completion) {
  uint32_t command = 0;
  uint32_t data = 0;
  OcMailboxBuildCommand(*config, &command, &data, OcCommandReadFivrConfig);
  const uint32_t result = OcMailboxRead(command, &data, completion);
  if (Succeeded(result, *completion)) {
    config->FirstFlag = static_cast<uint8_t>(FivrDataFirstFlag::Get(data));
    config->SecondFlag = static_cast<uint8_t>(FivrDataSecondFlag::Get(data));
  }
  return result;
}

uint32_t SetFivrConfig(FivrConfig config, uint32_t* completion) {
  uint32_t command = 0;
  uint32_t data = 0;
  OcMailboxBuildCommand(config, &command, &data, OcCommandWriteFivrConfig);
  return OcMailboxWrite(command, data, completion);
}

uint16_t ConvertVoltageTarget(uint16_t value, VoltageDirection direction) {
  if (value == 0) return 0;
  if (direction == VoltageDirection::ToMillivolts) {
    return static_cast<uint16_t>((static_cast<uint32_t>(value) * 1000 + 512) / 1024);
  }
  const uint32_t millivolts = value < TargetMaximumMillivolts ? value : TargetMaximumMillivolts;
  const uint32_t code = (millivolts * 1024 + 500) / 1000;
  return static_cast<uint16_t>(code < TargetCodeMaximum ? code : TargetCodeMaximum);
}

int16_t ConvertVoltageOffset(int16_t value, VoltageDirection direction) {
  if (value == 0) return 0;
  if (direction == VoltageDirection::ToMillivolts) {
    int32_t field = value & 0x7FF;
    if (field & 0x400) field -= 0x800;
    const int32_t magnitude = field < 0 ? -field : field;
    const int32_t millivolts = (magnitude * 1000 + 512) / 1024;
    return static_cast<int16_t>(field < 0 ? -millivolts : millivolts);
  }
  int32_t magnitude = value < 0 ? -static_cast<int32_t>(value) : value;
  if (magnitude > OffsetMaximumMillivolts) magnitude = OffsetMaximumMillivolts;
  int32_t code = (magnitude * 1024 + 500) / 1000;
  if (value < 0) code = -code;
  if (code < OffsetCodeMinimum) code = OffsetCodeMinimum;
  if (code > OffsetCodeMaximum) code = OffsetCodeMaximum;
  return static_cast<int16_t>(code);
}
