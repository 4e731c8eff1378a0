// The Super I/O chip's GPIO pins (OemLib). A pin number is one byte that
// holds group and bit in decimal: pin = group * 10 + bit, groups 0..9, bits
// 0..7 (so 0-7, 10-17, ... 90-97 are valid; numbers ending in 8 or 9, and
// 100 and above, are refused). Each group lives in a logical device, is
// enabled by one bit of that device's register 0x30 and has a direction
// register (1 = input, 0 = output) and a data register (bit n = level of
// pin n).
//
// Like the rest of super_io.h this takes no lock: callers hold the ACPI
// global lock where the firmware may use the same pins.
#ifndef ITEMS_FAN_SUPER_IO_GPIO_H
#define ITEMS_FAN_SUPER_IO_GPIO_H

#include <stdint.h>

struct SioGpioGroup {
  uint8_t device;          // logical device holding the group
  uint8_t enableMask;      // its bit in the device's register 0x30
  uint8_t directionIndex;  // direction register (1 = input)
  uint8_t dataIndex;       // data register
};

constexpr uint32_t SioGpioGroupCount = 10;
extern const SioGpioGroup SioGpioGroupTable[SioGpioGroupCount];

// Group and bit of a valid pin number; false for a refused one.
bool SioGpioPinLocation(uint8_t pin, const SioGpioGroup** group, uint8_t* bit);

namespace OemLib {

// Makes `pin` an output driving `level` (`inOut` 0; any non-zero level
// drives high) or an input (`inOut` non-zero): activates the group, then
// sets the direction, and for an output writes the level after it. Logs
// the call; a refused pin is logged and leaves the chip untouched.
void ConfigSioGpio(uint8_t pin, uint8_t inOut, uint8_t level);

// The level of `pin` as its data register shows it (neither activates the
// group nor changes its direction); false for a refused pin. Logs the call.
bool ReadSioGpioLevel(uint8_t pin);

}  // namespace OemLib

// ReadSioGpioLevel without its log line and range check, for callers that
// hold a pin number from a constant table.
bool SioGpioLevel(uint8_t pin);

#endif  // ITEMS_FAN_SUPER_IO_GPIO_H
