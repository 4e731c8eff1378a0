// The ACPI structures as the board's firmware lays them out (ACPI
// specification 6.x: RSDP, the system description table header, RSDT,
// FADT, FACS), written here with literal offsets so that the board never
// shares a layout with the library that reads them.
#ifndef SIM_DEVICES_ACPI_LAYOUT_H
#define SIM_DEVICES_ACPI_LAYOUT_H

#include <stdint.h>

namespace boardsim {
namespace acpi {

// A table signature as the 32-bit little-endian value of its characters.
constexpr uint32_t Signature(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}
constexpr uint32_t SignatureFacp = Signature("FACP");
constexpr uint32_t SignatureDsdt = Signature("DSDT");
constexpr uint32_t SignatureFacs = Signature("FACS");
constexpr uint32_t SignatureRsdt = Signature("RSDT");
constexpr uint32_t SignatureXsdt = Signature("XSDT");

// GetSystemFirmwareTable's provider of the ACPI tables: the characters
// 'A' 'C' 'P' 'I' as a multi-character constant, first character highest.
constexpr uint32_t FirmwareTableProviderAcpi = static_cast<uint32_t>('A') << 24 |
                                               static_cast<uint32_t>('C') << 16 |
                                               static_cast<uint32_t>('P') << 8 |
                                               static_cast<uint32_t>('I');

// RSDP (ACPI 1.0 part, 20 bytes).
constexpr uint32_t RsdpLength = 20;
constexpr uint32_t RsdpChecksum = 8;
constexpr uint32_t RsdpOemId = 9;
constexpr uint32_t RsdpRsdtAddress = 16;
// ACPI 2.0 and later: 36 bytes, with the XSDT and an extended checksum.
constexpr uint32_t RsdpRevision = 15;
constexpr uint32_t RsdpExtendedLength = 36;
constexpr uint32_t RsdpLengthField = 20;
constexpr uint32_t RsdpXsdtAddress = 24;
constexpr uint32_t RsdpExtendedChecksum = 32;

// System description table header (36 bytes).
constexpr uint32_t HeaderLength = 36;
constexpr uint32_t HeaderTableLength = 4;
constexpr uint32_t HeaderRevision = 8;
constexpr uint32_t HeaderChecksum = 9;
constexpr uint32_t HeaderOemId = 10;
constexpr uint32_t HeaderOemTableId = 16;
constexpr uint32_t HeaderOemRevision = 24;
constexpr uint32_t HeaderCreatorId = 28;
constexpr uint32_t HeaderCreatorRevision = 32;

// FADT fields.
constexpr uint32_t FadtFirmwareCtrl = 36;
constexpr uint32_t FadtDsdt = 40;
constexpr uint32_t FadtPreferredProfile = 45;
constexpr uint32_t FadtSciInterrupt = 46;
constexpr uint32_t FadtSmiCommand = 48;
constexpr uint32_t FadtAcpiEnable = 52;
constexpr uint32_t FadtAcpiDisable = 53;
constexpr uint32_t FadtPm1aEventBlock = 56;
constexpr uint32_t FadtPm1aControlBlock = 64;
constexpr uint32_t FadtPmTimerBlock = 76;
constexpr uint32_t FadtGpe0Block = 80;
constexpr uint32_t FadtPm1EventLength = 88;
constexpr uint32_t FadtPm1ControlLength = 89;
constexpr uint32_t FadtPmTimerLength = 91;
constexpr uint32_t FadtGpe0Length = 92;
// The other fixed blocks (32-bit I/O addresses, lengths at 88..93).
constexpr uint32_t FadtPm1bEventBlock = 60;
constexpr uint32_t FadtPm1bControlBlock = 68;
constexpr uint32_t FadtPm2ControlBlock = 72;
constexpr uint32_t FadtGpe1Block = 84;
constexpr uint32_t FadtPm2ControlLength = 90;
constexpr uint32_t FadtGpe1Length = 93;
constexpr uint32_t FadtFlags = 112;  // bit 20: hardware-reduced ACPI
// Revision 2 on: the reset register; revision 3 on: the 64-bit FACS and
// DSDT addresses and the blocks as generic address structures (12 bytes:
// space ID, bit width, bit offset, access size, 64-bit address).
constexpr uint32_t FadtResetRegister = 116;
constexpr uint32_t FadtXFirmwareCtrl = 132;
constexpr uint32_t FadtXDsdt = 140;
constexpr uint32_t FadtXPm1aEventBlock = 148;
constexpr uint32_t FadtXGpe1Block = 232;
constexpr uint32_t FadtSleepControl = 244;  // revision 5 on
constexpr uint32_t FadtSleepStatus = 256;
constexpr uint32_t GasLength = 12;
constexpr uint32_t GasBitWidth = 1;
constexpr uint32_t GasAddress = 4;
constexpr uint8_t GasSystemIo = 1;

// FACS fields: the global lock word (bit 0 pending, bit 1 owned).
constexpr uint32_t FacsLength = 4;
constexpr uint32_t FacsHardwareSignature = 8;
constexpr uint32_t FacsGlobalLock = 16;
constexpr uint32_t FacsVersion = 32;
constexpr uint32_t GlobalLockPendingBit = 0x1;
constexpr uint32_t GlobalLockOwnedBit = 0x2;

}  // namespace acpi
}  // namespace boardsim

#endif  // SIM_DEVICES_ACPI_LAYOUT_H
