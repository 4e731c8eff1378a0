// The Super I/O chip and its hardware monitor, as every item that reaches
// the chip uses them (fan control and sensors here; the watchdog, lighting
// and load-line items elsewhere). Four kinds of access, all byte-wide port
// I/O through hwac:
//
//   configuration space  registers of a logical device, index port 0x2E and
//                        data port 0x2F, between the enter key (0x87 twice)
//                        and the exit key (0xAA); each Sio* operation below
//                        is one or two complete transactions
//   banked monitor       registers of a hardware-monitor bank, index port
//                        0x295 and data port 0x296, the bank chosen by
//                        register 0x4E before every access
//   direct window        monitor bytes read at port 0x0A00 + offset
//   OemLib               the chip's GPIO pins by pin number (super_io_gpio.h)
//
// Nothing here takes a lock or caches a register. Every item operation that
// reaches the chip holds SioBusHold (the field's mutex for the chip, shared
// with the other programs that drive it) around all of its accesses; one
// that needs a multi-step sequence undisturbed by the firmware, which
// drives the same chip from its ACPI code, also holds the ACPI global lock
// (platform/acpi.h), taken after the mutex. The global lock is not
// recursive, so none of these functions may be called to take it.
//
// All device numbers, register numbers, banks and values are bytes.
#ifndef ITEMS_FAN_SUPER_IO_H
#define ITEMS_FAN_SUPER_IO_H

#include <stdint.h>

#include "platform/register_field.h"
#include "platform/shared_locks.h"

// The chip's shared-bus mutex for one item operation, waited for at most
// SharedBusWaitMs; an operation that does not get it touches nothing (the
// wait logs that the Super I/O is held by another program).
class SioBusHold : public ScopedSharedLock {
 public:
  SioBusHold() : ScopedSharedLock(SharedLock::IsaBus, SharedBusWaitMs) {}
};

// Fixed ports and keys of the chip.
constexpr uint16_t SioIndexPort = 0x2E;
constexpr uint16_t SioDataPort = 0x2F;
constexpr uint8_t SioEnterKey = 0x87;  // written twice
constexpr uint8_t SioExitKey = 0xAA;
constexpr uint8_t SioLogicalDeviceSelect = 0x07;
constexpr uint8_t SioDeviceActivate = 0x30;  // per-device enable bits

constexpr uint16_t HwmIndexPort = 0x295;
constexpr uint16_t HwmDataPort = 0x296;
constexpr uint16_t HwmDirectWindowBase = 0x0A00;

// The configuration registers by number: of the selected logical device,
// or the chip's global registers (below 0x30) reached through any.
struct SioConfigSpace {
  using Word = uint8_t;
};
// The hardware-monitor registers by index, in the bank that holds them.
struct HwmSpace {
  using Word = uint8_t;
};

// Register 0x30 of a logical device: its per-function enable bits.
struct SioActivateRegister : RegisterAt<SioActivateRegister, SioConfigSpace, SioDeviceActivate> {
  using RegisterAt::RegisterAt;
};

// Register 0x4E: bits 3:0 choose the bank; bits 7:4 belong to the chip and
// are kept.
struct HwmBankSelectRegister : RegisterAt<HwmBankSelectRegister, HwmSpace, 0x4E> {
  using RegisterAt::RegisterAt;
};
using HwmBankField = RegisterField<HwmBankSelectRegister, 3, 0>;

// Logical devices the items use.
constexpr uint8_t SioDeviceGpio6To9 = 0x07;         // GPIO groups 6..9; fan hold bit (global 0x28)
constexpr uint8_t SioDeviceGpio0To1Watchdog = 0x08; // GPIO groups 0, 1 and the watchdog (0x30 shared)
constexpr uint8_t SioDeviceGpio2To5 = 0x09;         // GPIO groups 2..5
constexpr uint8_t SioDeviceFanControl = 0x0D;       // low-speed enables, watchdog mode bits

// --- configuration space -----------------------------------------------------
// The steps of a transaction, for callers that build their own.
void SioConfigEnter();                  // 0x87, 0x87 to 0x2E
void SioConfigExit();                   // 0xAA to 0x2E
void SioSelectDevice(uint8_t device);   // 0x07 to 0x2E, `device` to 0x2F

// One transaction each: enter, select `device`, access register `index`, exit.
uint8_t SioReadConfig(uint8_t device, uint8_t index);
void SioWriteConfig(uint8_t device, uint8_t index, uint8_t value);
// Read-modify-write inside one transaction: OR in / clear `mask`.
void SioSetConfigBits(uint8_t device, uint8_t index, uint8_t mask);
void SioClearConfigBits(uint8_t device, uint8_t index, uint8_t mask);
// Two transactions: read register 0x30, write it back with `mask` OR-ed in.
void SioActivateDevice(uint8_t device, uint8_t mask);
// The same for a register type: one transaction each.
template <class Register>
constexpr uint8_t SioIndex() {
  static_assert(RegisterInSpace<Register, SioConfigSpace>, "a configuration register");
  return static_cast<uint8_t>(Register::Index);
}
template <class Register>
Register SioRead(uint8_t device) {
  return Register(SioReadConfig(device, SioIndex<Register>()));
}
template <class Register>
void SioWrite(uint8_t device, Register value) {
  SioWriteConfig(device, SioIndex<Register>(), value.value());
}
// The same for every bit of `Field` in its register of `device`.
template <class Field>
void SioSetConfigField(uint8_t device) {
  SioSetConfigBits(device, SioIndex<typename Field::RegisterType>(), Field::Mask);
}
template <class Field>
void SioClearConfigField(uint8_t device) {
  SioClearConfigBits(device, SioIndex<typename Field::RegisterType>(), Field::Mask);
}
// Two transactions: read `index`, replace bit `bit` (0..7) with 1 when
// `value` is non-zero, else 0, write it back.
void SioWriteConfigBit(uint8_t device, uint8_t index, uint8_t bit, uint8_t value);

// --- banked hardware monitor -----------------------------------------------------
// Selects `bank` (its low nibble) in register 0x4E, keeping the upper nibble.
// The bank stays selected afterwards; nothing restores it.
void HwmSelectBank(uint8_t bank);
// Select the bank, then one index/data access.
uint8_t HwmReadRegister(uint8_t bank, uint8_t index);
void HwmWriteRegister(uint8_t bank, uint8_t index, uint8_t value);
// Read-modify-write of `Field` in its register of `bank`: bits outside the
// field are kept. Two banked accesses (a read, then a write).
template <class Field>
void HwmUpdateRegister(uint8_t bank, uint8_t field) {
  using Register = typename Field::RegisterType;
  static_assert(RegisterInSpace<Register, HwmSpace>, "a hardware-monitor register");
  constexpr uint8_t index = static_cast<uint8_t>(Register::Index);
  const Register value(HwmReadRegister(bank, index));
  HwmWriteRegister(bank, index, Field::Set(value, field).value());
}

// --- direct window -------------------------------------------------------------------
// One byte read of port 0x0A00 + `offset`; no bank, no index.
uint8_t HwmReadDirect(uint8_t offset);

#endif  // ITEMS_FAN_SUPER_IO_H
