// The chipset's GPIO pads. A pad's configuration registers live in the
// chipset's private register space, mapped at physical 0xE0000000 |
// port ID << 16 | offset; the group table gives each of the 20 pad groups
// its port ID and the offset of its first pad (16 bytes per pad). Only the
// low 16 bits of a pad's configuration word 0 are used here:
//
//   bit 0  output state      bit 8  output buffer disable
//   bit 1  input state       bit 9  input buffer disable
//
// Every operation recomputes the address (and so logs one line) per access,
// and changes a pad with separate read and write accesses; nothing is
// locked, neither against other threads nor against the firmware.
#ifndef PLATFORM_GPIO_H
#define PLATFORM_GPIO_H

#include <stdint.h>

// A pad code: bits 23:16 the group (0..19), bits 7:0 the pad in the group;
// bits 31:24 (0x08 in the codes in use) are not part of the address.
typedef uint32_t GpioPad;

constexpr uint32_t PchPrivateSpaceBase = 0xE0000000;
constexpr uint32_t PchGpioGroupCount = 20;

struct PchGpioGroup {
  uint8_t portId;
  uint16_t padConfigOffset;  // offset of the group's first pad
  uint8_t padCount;
};
extern const PchGpioGroup PchGpioGroupTable[PchGpioGroupCount];

// Physical address of the pad's configuration word 0, logging
// "PchGpioPadToMmioAddress, GpioPad = ..., Pid = ..., Offset = ...". 0 (and
// no line) for a group outside the table.
[[nodiscard]] uint32_t PchGpioPadToMmioAddress(GpioPad pad);

// Output buffer off, input buffer on.
void GpioSetInputMode(GpioPad pad);
// Output buffer on, input buffer off, output state = `level` != 0.
void GpioSetOutput(GpioPad pad, uint8_t level);

// What GpioGetInput answers: the input state bit, or that the pad could not
// be read (its group is outside the table or the page is not mapped).
enum class GpioInput : uint8_t { Low = 0, High = 1, Unreadable = 0xFF };
[[nodiscard]] GpioInput GpioReadInput(GpioPad pad);
// 1 if the pad's input state is set, else 0 (also for an unreadable pad).
[[nodiscard]] uint8_t GpioGetInput(GpioPad pad);

// The buffer setting: 0x01 input (output off, input on), 0x10 driving low,
// 0x11 driving high, 0x03 both buffers off, 0x00 both on. An unreadable pad
// answers 0x03, the code of a pad that neither drives nor senses.
[[nodiscard]] uint8_t GpioGetPadMode(GpioPad pad);

#endif  // PLATFORM_GPIO_H
