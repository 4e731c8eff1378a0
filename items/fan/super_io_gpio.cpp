// OemLib: the Super I/O GPIO pins over the configuration-space helpers.
#include "items/fan/super_io_gpio.h"

#include "debuglog/debug_log.h"
#include "items/fan/super_io.h"

// Maps decimal pin numbers to Super I/O registers and drives or reads the pins through them. Each
// entry point first turns the pin into a table row and bit, then hands the row's device and
// register numbers to the configuration-space helpers. The row's position is its group number, so
// the order of rows matters. No state is kept between calls; setting up an output takes six
// separate chip transactions.
const SioGpioGroup SioGpioGroupTable[SioGpioGroupCount] = {
    {SioDeviceGpio0To1Watchdog, 0x02, 0xE0, 0xE1},  // 0
    {SioDeviceGpio0To1Watchdog, 0x80, 0xF0, 0xF1},  // 1
    {SioDeviceGpio2To5, 0x01, 0xE0, 0xE1},          // 2
    {SioDeviceGpio2To5, 0x02, 0xE4, 0xE5},          // 3
    {SioDeviceGpio2To5, 0x04, 0xF0, 0xF1},          // 4
    {SioDeviceGpio2To5, 0x08, 0xF4, 0xF5},          // 5
    {SioDeviceGpio6To9, 0x01, 0xF4, 0xF5},          // 6
    {SioDeviceGpio6To9, 0x02, 0xE0, 0xE1},          // 7
    {SioDeviceGpio6To9, 0x04, 0xE4, 0xE5},          // 8
    {SioDeviceGpio6To9, 0x08, 0xE8, 0xE9},          // 9
};

// Pin 73 gives row 7 and bit 3, so device 0x07 with data register 0xE1. On refusal both outputs
// stay unset and must not be used.
bool SioGpioPinLocation(uint8_t pin, const SioGpioGroup** group, uint8_t* bit) {
  const uint32_t groupIndex = pin / 10u;
  const uint32_t bitIndex = pin % 10u;
  if (bitIndex > 7 || groupIndex >= SioGpioGroupCount) return false;
  *group = &SioGpioGroupTable[groupIndex];
  *bit = static_cast<uint8_t>(bitIndex);
  return true;
}

namespace {

void LogRefusedPin() { DebugLog("Pin Number over 7 or Pin Group over 9.\n"); }

}  // namespace

namespace OemLib {

void ConfigSioGpio(uint8_t pin, uint8_t inOut, uint8_t level) {
  DebugLog("OemLib::ConfigSioGpio, Pin = %d, InOut = %d, Level = %d.\n", pin, inOut, level);
  const SioGpioGroup* group;
  uint8_t bit;
  if (!SioGpioPinLocation(pin, &group, &bit)) return LogRefusedPin();
  // The enable bit is OR-ed in, so other groups sharing the device stay as they were.
  SioActivateDevice(group->device, group->enableMask);
  if (inOut != 0) {
    SioWriteConfigBit(group->device, group->directionIndex, bit, 1);
    return;
  }
  SioWriteConfigBit(group->device, group->directionIndex, bit, 0);
  SioWriteConfigBit(group->device, group->dataIndex, bit, level);
}

bool ReadSioGpioLevel(uint8_t pin) {
  DebugLog("OemLib::ReadSioGpioLevel, Pin = %d.\n", pin);
  const SioGpioGroup* group;
  uint8_t bit;
  if (!SioGpioPinLocation(pin, &group, &bit)) {
    LogRefusedPin();
    return false;
  }
  // The shift binds before the mask: data 0x08 with bit 3 gives 1.
  return (SioReadConfig(group->device, group->dataIndex) >> bit & 1) != 0;
}

}  // namespace OemLib

// A refused pin also reads false, silently, just like a low one.
bool SioGpioLevel(uint8_t pin) {
  const SioGpioGroup* group;
  uint8_t bit;
  if (!SioGpioPinLocation(pin, &group, &bit)) return false;
  return (SioReadConfig(group->device, group->dataIndex) >> bit & 1) != 0;
}
