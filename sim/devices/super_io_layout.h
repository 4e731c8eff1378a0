// The Super I/O chip's register map as the board models it, written from
// the chip's documentation with literal numbers (the board includes nothing
// of the product): its ports, the configuration registers of the logical
// devices it models, the GPIO groups, the hardware monitor's banks and the
// direct window. Used by sim/devices/super_io.cpp, sensors.cpp and the
// firmware's side in sim/firmware/super_io_firmware.cpp; tests read it too.
//
// To model another register, add a row to ConfigRegisters (or
// MonitorRegisters): its device (or bank), index, reset value and which bits
// software may write. A logical device modelled in a file of its own adds
// its registers from its own steps instead (AddConfigRegister and
// OnConfigWrite, super_io_board.h).
#ifndef SIM_DEVICES_SUPER_IO_LAYOUT_H
#define SIM_DEVICES_SUPER_IO_LAYOUT_H

#include <stdint.h>

namespace boardsim {
namespace superio {

// Configuration space: index and data ports, the keys.
constexpr uint16_t IndexPort = 0x2E;
constexpr uint16_t DataPort = 0x2F;
constexpr uint8_t EnterKey = 0x87;  // twice in a row
constexpr uint8_t ExitKey = 0xAA;

// Registers below 0x30 are global (the same whichever device is selected);
// 0x30 and above belong to the selected logical device.
constexpr uint8_t FirstDeviceRegister = 0x30;
constexpr uint8_t DeviceSelect = 0x07;
constexpr uint8_t Activate = 0x30;

// Hardware monitor: banked index/data pair and the direct window.
constexpr uint16_t MonitorIndexPort = 0x295;
constexpr uint16_t MonitorDataPort = 0x296;
constexpr uint8_t BankSelect = 0x4E;  // in every bank; bits 3:0 the bank
constexpr uint16_t WindowBase = 0x0A00;
constexpr uint16_t WindowSize = 0x80;

// "Any bank" in MonitorRegisters.
constexpr uint8_t AllBanks = 0xFF;
// "Global register" in ConfigRegisters.
constexpr uint8_t Global = 0xFF;

struct RegisterRow {
  uint8_t owner;  // logical device or bank (Global / AllBanks for the shared ones)
  uint8_t index;
  uint8_t reset;
  uint8_t writable;  // bits software may change
};

// Configuration registers the board models.
constexpr RegisterRow ConfigRegisters[] = {
    {Global, 0x07, 0x00, 0xFF},  // logical device select
    {Global, 0x20, 0xD4, 0x00},  // chip ID, high byte
    {Global, 0x21, 0x2B, 0x00},  // chip ID, low byte
    {Global, 0x28, 0x10, 0xFF},  // bit 0x10: the fan controllers follow their sources
    {Global, 0x2C, 0x48, 0xFF},  // multi-function select; bit 0x08 routes the AUX1 header
    // Device 0x07: GPIO groups 6 (0xF4/0xF5), 7 (0xE0/0xE1), 8 (0xE4/0xE5), 9 (0xE8/0xE9).
    {0x07, 0x30, 0x00, 0xFF},
    {0x07, 0xE0, 0xFF, 0xFF}, {0x07, 0xE1, 0x00, 0xFF},
    {0x07, 0xE4, 0xFF, 0xFF}, {0x07, 0xE5, 0x00, 0xFF},
    {0x07, 0xE8, 0xFF, 0xFF}, {0x07, 0xE9, 0x00, 0xFF},
    {0x07, 0xF4, 0xFF, 0xFF}, {0x07, 0xF5, 0x00, 0xFF},
    // Device 0x08: GPIO groups 0 (0xE0/0xE1, enable 0x02) and 1 (0xF0/0xF1,
    // enable 0x80) and the watchdog (activate bit 0x10 of the same register
    // 0x30, count 0xF9): both sides change 0x30 by read-modify-write.
    {0x08, 0x30, 0x00, 0xFF},
    {0x08, 0xE0, 0xFF, 0xFF}, {0x08, 0xE1, 0x00, 0xFF},
    {0x08, 0xF0, 0xFF, 0xFF}, {0x08, 0xF1, 0x00, 0xFF},
    {0x08, 0xF9, 0x00, 0xFF},  // watchdog count
    // Device 0x09: GPIO groups 2 (0xE0/0xE1), 3 (0xE4/0xE5), 4 (0xF0/0xF1),
    // 5 (0xF4/0xF5). The firmware leaves groups 2 and 5 enabled for the
    // chassis fan headers: pin 26 (group 2 bit 6) drives chassis fan 2's
    // PWM/DC select low (DC) and pin 27 its low-speed line low; pin 50
    // (group 5 bit 0) drives chassis fan 1's select high (PWM) and pin 52
    // is an input.
    {0x09, 0x30, 0x09, 0xFF},
    {0x09, 0xE0, 0x3F, 0xFF}, {0x09, 0xE1, 0x00, 0xFF},
    {0x09, 0xE4, 0xFF, 0xFF}, {0x09, 0xE5, 0x00, 0xFF},
    {0x09, 0xF0, 0xFF, 0xFF}, {0x09, 0xF1, 0x00, 0xFF},
    {0x09, 0xF4, 0xFE, 0xFF}, {0x09, 0xF5, 0x01, 0xFF},
    // Device 0x0D: low-speed enables of the chassis fans (0x01 chassis 1,
    // 0x08 chassis 2) and the watchdog's mode bits (0xF0: 0x08 armed, 0x10).
    {0x0D, 0xE1, 0x00, 0xFF},
    {0x0D, 0xF0, 0x02, 0xFF},
};

// GPIO groups: device, enable bit in its register 0x30, direction register
// (1 = input) and data register. Group g holds pins g * 10 + 0..7.
struct GpioGroupRow {
  uint8_t device, enable, direction, data;
};
constexpr GpioGroupRow GpioGroups[10] = {
    {0x08, 0x02, 0xE0, 0xE1}, {0x08, 0x80, 0xF0, 0xF1}, {0x09, 0x01, 0xE0, 0xE1}, {0x09, 0x02, 0xE4, 0xE5},
    {0x09, 0x04, 0xF0, 0xF1}, {0x09, 0x08, 0xF4, 0xF5}, {0x07, 0x01, 0xF4, 0xF5}, {0x07, 0x02, 0xE0, 0xE1},
    {0x07, 0x04, 0xE4, 0xE5}, {0x07, 0x08, 0xE8, 0xE9},
};

// Fan controllers: the bank of each header's registers.
constexpr uint8_t CpuFanBank = 0x02;       // the CPU and CPU OPT headers
constexpr uint8_t Chassis1FanBank = 0x01;
constexpr uint8_t Chassis2FanBank = 0x08;
constexpr uint8_t SoftwareTemperatureBank = 0x0C;
// In a fan bank: the first source selector (bits 4:0; 7:5 the controller's
// mode), second and third selectors, and bit 0 of 0x1F: several sources.
constexpr uint8_t FirstSource = 0x00;
constexpr uint8_t SecondSource = 0x1D;
constexpr uint8_t ThirdSource = 0x1E;
constexpr uint8_t MultiSource = 0x1F;
// Source selectors.
constexpr uint8_t SourceMotherboard = 0x01;
constexpr uint8_t SourceSoftware = 0x0B;
constexpr uint8_t SourcePackage = 0x10;
constexpr uint8_t SourceCpu = 0x1C;
constexpr uint8_t SourceNone = 0x1F;

constexpr RegisterRow MonitorRegisters[] = {
    {AllBanks, 0x4E, 0x80, 0xFF},  // bank select; bit 7 is the chip's own
    {0x00, 0x4F, 0x5C, 0x00},      // vendor ID
    {0x01, 0x00, 0x41, 0xFF}, {0x01, 0x1D, 0x1F, 0xFF}, {0x01, 0x1E, 0x1F, 0xFF}, {0x01, 0x1F, 0x00, 0xFF},
    {0x02, 0x00, 0x5C, 0xFF}, {0x02, 0x1D, 0x1F, 0xFF}, {0x02, 0x1E, 0x1F, 0xFF}, {0x02, 0x1F, 0x00, 0xFF},
    {0x08, 0x00, 0x41, 0xFF}, {0x08, 0x1D, 0x1F, 0xFF}, {0x08, 0x1E, 0x1F, 0xFF}, {0x08, 0x1F, 0x00, 0xFF},
    // Software temperatures (signed degrees) for banks 0x01, 0x02, 0x08.
    {0x0C, 0x2F, 0x00, 0xFF}, {0x0C, 0x31, 0x00, 0xFF}, {0x0C, 0x35, 0x00, 0xFF},
};

// The software-temperature register of a fan bank, 0 for none.
constexpr uint8_t SoftwareTemperatureRegister(uint8_t bank) {
  return bank == 0x01 ? 0x2F : bank == 0x02 ? 0x31 : bank == 0x08 ? 0x35 : 0;
}

// Direct window offsets: voltages (one byte each), temperatures (signed
// degrees) and fan speeds (rpm, high byte first; reading the high byte
// latches the low byte).
constexpr uint8_t WindowCoreVoltage = 0x00;   // 8 mV steps behind 100/909 ohm
constexpr uint8_t Window5Volt = 0x01;         // 8 mV steps behind 12000/3000 ohm
constexpr uint8_t Window3Volt = 0x03;         // 16 mV steps
constexpr uint8_t Window12Volt = 0x04;        // 8 mV steps behind 11000/1000 ohm
constexpr uint8_t WindowDramVoltage = 0x0A;   // 16 mV steps
constexpr uint8_t WindowMotherboard = 0x10;
constexpr uint8_t WindowPackage = 0x52;
constexpr uint8_t WindowCpu = 0x71;
constexpr uint8_t WindowChassis1Fan = 0x3A;
constexpr uint8_t WindowCpuFan = 0x3C;
constexpr uint8_t WindowCpuOptFan = 0x3E;
constexpr uint8_t WindowChassis2Fan = 0x40;

}  // namespace superio
}  // namespace boardsim

#endif  // SIM_DEVICES_SUPER_IO_LAYOUT_H
