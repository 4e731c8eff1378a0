// Chipset GPIO pads through the one-register memory accessors.
#include "platform/gpio.h"

#include "debuglog/debug_log.h"
#include "platform/pci.h"
#include "platform/register_field.h"

// Port ID, first pad configuration offset and pad count of each group. (The
// chipset's table also lists twelve more register offsets per group, which
// nothing here uses.)
const PchGpioGroup PchGpioGroupTable[PchGpioGroupCount] = {
    {0x6E, 0x700, 25}, {0x6E, 0x890, 23}, {0x6E, 0xA00, 12}, {0x6E, 0xAC0, 27}, {0x6E, 0xC70, 8},
    {0x6D, 0x700, 24}, {0x6D, 0x880, 8},  {0x6D, 0x900, 24}, {0x6C, 0x700, 17}, {0x6B, 0x700, 9},
    {0x6B, 0x790, 16}, {0x6B, 0x890, 24}, {0x6B, 0xA10, 84}, {0x6A, 0x700, 8},  {0x6A, 0x780, 23},
    {0x6A, 0x8F0, 15}, {0x6A, 0x9E0, 24}, {0x69, 0x700, 25}, {0x69, 0x890, 9},  {0x69, 0x920, 14},
};

namespace {

// A pad code is a packed word, not a register.
using PadGroupField = RegisterField<uint32_t, 23, 16>;
using PadNumberField = RegisterField<uint32_t, 7, 0>;
constexpr uint32_t PadConfigBytes = 16;

// Configuration word 0 of a pad, and its two low bytes as accessed alone.
struct PadConfig : RegisterValue<PadConfig, uint16_t> {
  using RegisterValue::RegisterValue;
};
using BufferDisables = RegisterField<PadConfig, 9, 8>;
using OutputStateWord = RegisterBit<PadConfig, 0>;
struct PadConfigByte0 : RegisterValue<PadConfigByte0, uint8_t> {
  static constexpr uint32_t Offset = 0;
  using RegisterValue::RegisterValue;
};
using OutputState = RegisterBit<PadConfigByte0, 0>;
using InputState = RegisterBit<PadConfigByte0, 1>;
// Bits 8 and 9 of the word.
struct PadConfigByte1 : RegisterValue<PadConfigByte1, uint8_t> {
  static constexpr uint32_t Offset = 1;
  using RegisterValue::RegisterValue;
};
using OutputBufferDisable = RegisterBit<PadConfigByte1, 0>;
using InputBufferDisable = RegisterBit<PadConfigByte1, 1>;

// Read-modify-write of one byte of the pad's word 0. A pad that cannot be
// addressed or read is not written.
template <class Register, class Change>
void UpdatePadByte(GpioPad pad, Change change) {
  const uint32_t address = PchGpioPadToMmioAddress(pad);
  if (address == 0) return;
  uint8_t value = 0;
  if (!MmioRead8(address + Register::Offset, &value).ok()) return;
  const uint32_t again = PchGpioPadToMmioAddress(pad);
  MmioWrite8(again + Register::Offset, change(Register(value)).value())
      .Ignore("the pad operations do not report a failed access");
}

}  // namespace

uint32_t PchGpioPadToMmioAddress(GpioPad pad) {
  const uint32_t groupIndex = PadGroupField::Get(pad);
  if (groupIndex >= PchGpioGroupCount) return 0;
  const PchGpioGroup& group = PchGpioGroupTable[groupIndex];
  const uint16_t offset =
      static_cast<uint16_t>(group.padConfigOffset + PadNumberField::Get(pad) * PadConfigBytes);
  DebugLog("PchGpioPadToMmioAddress, GpioPad = 0x%x, Pid = 0x%x, Offset = 0x%x.\n", pad, group.portId,
           offset);
  return PchPrivateSpaceBase | static_cast<uint32_t>(group.portId) << 16 | offset;
}

void GpioSetInputMode(GpioPad pad) {
  UpdatePadByte<PadConfigByte1>(pad, [](PadConfigByte1 value) {
    return InputBufferDisable::Set(OutputBufferDisable::Set(value, 1), 0);
  });
}

void GpioSetOutput(GpioPad pad, uint8_t level) {
  UpdatePadByte<PadConfigByte1>(pad, [](PadConfigByte1 value) {
    return InputBufferDisable::Set(OutputBufferDisable::Set(value, 0), 1);
  });
  UpdatePadByte<PadConfigByte0>(pad, [level](PadConfigByte0 value) {
    return OutputState::Set(value, level != 0 ? 1 : 0);
  });
}

GpioInput GpioReadInput(GpioPad pad) {
  const uint32_t address = PchGpioPadToMmioAddress(pad);
  uint8_t value = 0;
  if (address == 0 || !MmioRead8(address, &value).ok()) return GpioInput::Unreadable;
  return InputState::Get(PadConfigByte0(value)) != 0 ? GpioInput::High : GpioInput::Low;
}

uint8_t GpioGetInput(GpioPad pad) { return GpioReadInput(pad) == GpioInput::High ? 1 : 0; }

uint8_t GpioGetPadMode(GpioPad pad) {
  const uint32_t address = PchGpioPadToMmioAddress(pad);
  uint16_t word = 0;
  if (address == 0 || !MmioRead16(address, &word).ok()) return 0x03;
  const PadConfig config(word);
  switch (BufferDisables::Get(config)) {
    case 0x1: return 0x01;
    case 0x2: return OutputStateWord::Get(config) != 0 ? 0x11 : 0x10;
    case 0x3: return 0x03;
    default: return 0x00;
  }
}
