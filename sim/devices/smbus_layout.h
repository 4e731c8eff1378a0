// The chipset's SMBus host controller (I/O-mapped, as on the PCH family:
// register offsets from the I/O base that PCI 0:31.4 register 0x20 holds)
// and the register maps of the two devices behind it on this board: the
// voltage regulator controller of the core and graphics rails and the trim
// device of the DRAM, processor input and PLL termination rails. Literal
// offsets and bits; the board never shares these with the library.
#ifndef SIM_DEVICES_SMBUS_LAYOUT_H
#define SIM_DEVICES_SMBUS_LAYOUT_H

#include <stdint.h>

namespace boardsim {
namespace smbus {

// --- host controller registers (byte-wide) ----------------------------------
constexpr uint16_t RegisterSpace = 0x20;  // the I/O BAR's size
constexpr uint16_t HostStatus = 0x00;
constexpr uint16_t HostControl = 0x02;
constexpr uint16_t HostCommand = 0x03;
constexpr uint16_t TransmitAddress = 0x04;  // 7-bit address << 1, bit 0 set for a read
constexpr uint16_t HostData0 = 0x05;
constexpr uint16_t HostData1 = 0x06;
constexpr uint16_t AuxiliaryStatus = 0x0C;
constexpr uint16_t AuxiliaryControl = 0x0D;

// Host status; bits 1..7 are cleared by writing 1. Reading the register
// while the in-use semaphore is free claims it (the claiming read still
// shows it clear); writing 1 to it releases it.
constexpr uint8_t StatusHostBusy = 0x01;
constexpr uint8_t StatusInterrupt = 0x02;  // the transaction completed
constexpr uint8_t StatusDeviceError = 0x04;
constexpr uint8_t StatusBusError = 0x08;
constexpr uint8_t StatusFailed = 0x10;
constexpr uint8_t StatusSmbAlert = 0x20;
constexpr uint8_t StatusInUse = 0x40;
constexpr uint8_t StatusByteDone = 0x80;
constexpr uint8_t StatusWriteToClear = 0xBE;

// Host control: protocol in bits 4:2, start in bit 6 (reads 0), kill bit 1.
constexpr uint8_t ControlKill = 0x02;
constexpr uint8_t ControlProtocolMask = 0x1C;
constexpr uint8_t ProtocolByteData = 0x08;
constexpr uint8_t ControlStart = 0x40;

constexpr uint8_t AuxiliaryControlBits = 0x03;  // bit 0 CRC, bit 1 32-byte buffer

// Bus time of one transaction at 100 kHz (address, command, data and the
// repeated start of a read).
constexpr uint64_t ReadByteUs = 400;
constexpr uint64_t WriteByteUs = 300;

// --- devices on the bus (7-bit addresses) --------------------------------------
constexpr uint8_t RegulatorAddress = 0x20;
constexpr uint8_t TrimAddress = 0x10;

// Voltage regulator controller: 256 byte registers; those in use:
constexpr uint8_t RegulatorPhase1 = 0x01;          // 0x01..0x06: phase control
constexpr uint8_t RegulatorPhase5 = 0x05;          // bits 6:4 phase shedding
constexpr uint8_t RegulatorCoreOffset0 = 0x07;     // 0x07..0x0A: core offset, steps of 5 mV
constexpr uint8_t RegulatorPhaseB = 0x0B;
constexpr uint8_t RegulatorPhaseC = 0x0C;
constexpr uint8_t RegulatorCoreLoadLine0 = 0x0D;
constexpr uint8_t RegulatorCoreLoadLine1 = 0x0E;
constexpr uint8_t RegulatorCoreVid = 0x14;         // code 71 = 600 mV, 5 mV a step
constexpr uint8_t RegulatorCoreMode1 = 0x1D;
constexpr uint8_t RegulatorCoreMode2 = 0x1E;
constexpr uint8_t RegulatorGraphicsOffset0 = 0x2B;  // 0x2B, 0x2C
constexpr uint8_t RegulatorGraphicsLoadLine = 0x2E;
constexpr uint8_t RegulatorGraphicsVid = 0x32;
constexpr uint8_t RegulatorGraphicsMode1 = 0x39;
constexpr uint8_t RegulatorGraphicsMode2 = 0x3A;
// Mode register 1: bit 4 selects VID mode; bit 6 reports the mode in use
// (it follows bit 4). Mode register 2: bit 5 adds the offset registers to
// the VID.
constexpr uint8_t ModeSelectVid = 0x10;
constexpr uint8_t ModeVidActive = 0x40;
constexpr uint8_t ModeOffsetAddsToVid = 0x20;

// Trim device: 16 byte registers; a sign-magnitude step count relative to
// the rail's default (bit 7 set: below by bits 6:0). Others are not
// acknowledged.
constexpr uint8_t TrimRegisters = 0x10;
constexpr uint8_t TrimCpuInput = 0x01;
constexpr uint8_t TrimPllTermination = 0x02;
constexpr uint8_t TrimDram = 0x03;

}  // namespace smbus
}  // namespace boardsim

#endif  // SIM_DEVICES_SMBUS_LAYOUT_H
