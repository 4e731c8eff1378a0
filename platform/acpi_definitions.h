// Raw ACPI structures as far as this library reads them (ACPI specification:
// RSDP, system description table header, RSDT, FADT, FACS). Offsets are
// fixed by the standard; only the fields used are named.
#ifndef PLATFORM_ACPI_DEFINITIONS_H
#define PLATFORM_ACPI_DEFINITIONS_H

#include <stddef.h>
#include <stdint.h>

// Table signatures as 32-bit little-endian values of their four characters.
constexpr uint32_t AcpiSignature(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
constexpr uint32_t AcpiSignatureFacp = AcpiSignature('F', 'A', 'C', 'P');
constexpr uint32_t AcpiSignatureDsdt = AcpiSignature('D', 'S', 'D', 'T');
constexpr uint32_t AcpiSignatureRsdt = AcpiSignature('R', 'S', 'D', 'T');
constexpr uint32_t AcpiSignatureFacs = AcpiSignature('F', 'A', 'C', 'S');
static_assert(AcpiSignatureFacp == 0x50434146, "signature byte order");

// GetSystemFirmwareTable provider of the ACPI tables ('ACPI').
constexpr uint32_t FirmwareTableProviderAcpi = 0x41435049;

#pragma pack(push, 1)

// Root system description pointer (ACPI 1.0 part).
struct AcpiRsdp {
  char signature[8];  // "RSD PTR "
  uint8_t checksum;
  char oemId[6];
  uint8_t revision;
  uint32_t rsdtAddress;
};
static_assert(offsetof(AcpiRsdp, rsdtAddress) == 16, "RSDP layout");

// Header of every system description table.
struct AcpiTableHeader {
  uint32_t signature;
  uint32_t length;
  uint8_t revision;
  uint8_t checksum;
  char oemId[6];
  char oemTableId[8];
  uint32_t oemRevision;
  uint32_t creatorId;
  uint32_t creatorRevision;
};
static_assert(sizeof(AcpiTableHeader) == 36, "table header layout");

// Fixed ACPI description table, up to PM1a_EVT_BLK.
struct AcpiFadt {
  AcpiTableHeader header;
  uint32_t firmwareCtrl;  // FACS
  uint32_t dsdt;
  uint8_t reserved;
  uint8_t preferredPmProfile;
  uint16_t sciInterrupt;
  uint32_t smiCommand;
  uint8_t acpiEnable;
  uint8_t acpiDisable;
  uint8_t s4biosRequest;
  uint8_t pstateControl;
  uint32_t pm1aEventBlock;
};
static_assert(offsetof(AcpiFadt, firmwareCtrl) == 36, "FADT layout");
static_assert(offsetof(AcpiFadt, dsdt) == 40, "FADT layout");
static_assert(offsetof(AcpiFadt, smiCommand) == 48, "FADT layout");
static_assert(offsetof(AcpiFadt, pm1aEventBlock) == 56, "FADT layout");
// The 64-bit FACS and DSDT addresses of ACPI 2.0 and later.
constexpr uint32_t AcpiFadtXFirmwareCtrl = 132;
constexpr uint32_t AcpiFadtXDsdt = 140;

// Firmware ACPI control structure, up to the global lock.
struct AcpiFacs {
  uint32_t signature;
  uint32_t length;
  uint32_t hardwareSignature;
  uint32_t firmwareWakingVector;
  uint32_t globalLock;
  uint32_t flags;
};
static_assert(offsetof(AcpiFacs, globalLock) == 16, "FACS layout");
static_assert(sizeof(AcpiFacs) == 24, "FACS layout");

#pragma pack(pop)

// Global lock word bits.
constexpr uint32_t GlobalLockPending = 0x1;
constexpr uint32_t GlobalLockOwned = 0x2;

// PM1 event block: status at +0, enable at +2 (bit 5 of each is the global
// lock), and the byte at +0x30 whose bit 7 signals a release to the firmware.
constexpr uint16_t Pm1StatusOffset = 0;
constexpr uint16_t Pm1EnableOffset = 2;
constexpr uint16_t Pm1ReleaseOffset = 0x30;
constexpr uint8_t Pm1GlobalLockBit = 0x20;
constexpr uint8_t Pm1ReleaseBit = 0x80;
// The enable bit as seen in a 32-bit read at the block's port.
constexpr uint32_t Pm1GlobalLockEnableDword = 1u << 21;

#endif  // PLATFORM_ACPI_DEFINITIONS_H
