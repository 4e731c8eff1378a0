// ACPI table discovery. The FACS global lock is in acpi_global_lock.cpp, so
// that a library needing only the tables links none of the lock's imports.
#include "platform/acpi.h"

#include <string.h>

#include "platform/hwac.h"
#include "seam/seam.h"

namespace {

constexpr HwacPhysicalAddress RsdpSearchBase = 0xE0000;
constexpr uint32_t RsdpSearchSize = 0x20000;
// Room for the FADT's DSDT field at offset 40 in a second-pass candidate.
constexpr uint32_t FadtDsdtFieldEnd = offsetof(AcpiFadt, dsdt) + 4;

uint32_t CachedRsdtAddress;

// Finds the RSDP in the BIOS area and caches its RSDT address. 0 if none.
uint32_t FindRsdtAddress() {
  if (CachedRsdtAddress != 0) return CachedRsdtAddress;
  PhysicalMapping area(RsdpSearchBase, RsdpSearchSize);
  if (!area.Mapped()) return 0;
  const uint8_t* bytes = area.Bytes();
  // The RSDT field must lie inside the mapped area as well.
  for (uint32_t offset = 0; offset + sizeof(AcpiRsdp) <= RsdpSearchSize; ++offset) {
    if (memcmp(bytes + offset, "RSD PTR", 7) == 0) {
      CachedRsdtAddress = area.Read32(offset + offsetof(AcpiRsdp, rsdtAddress));
      break;
    }
  }
  return CachedRsdtAddress;
}

uint32_t TableSignatureAt(uint32_t address, bool* mapped) {
  PhysicalMapping header(address, sizeof(AcpiTableHeader));
  *mapped = header.Mapped();
  return *mapped ? header.Read32(0) : 0;
}

// A table whose DSDT field points to a "DSDT" table is the FADT whatever its
// signature says. An unmappable candidate ends the pass; an unmappable DSDT
// pointer only rules the candidate out.
uint32_t FindFadtByDsdt(const PhysicalMapping& rsdt, uint32_t count) {
  for (uint32_t index = 0; index < count; ++index) {
    const uint32_t address = rsdt.Read32(sizeof(AcpiTableHeader) + index * 4);
    uint32_t dsdt;
    {
      PhysicalMapping candidate(address, FadtDsdtFieldEnd);
      if (!candidate.Mapped()) return 0;
      if (candidate.Read32(offsetof(AcpiTableHeader, length)) < FadtDsdtFieldEnd) continue;
      dsdt = candidate.Read32(offsetof(AcpiFadt, dsdt));
    }
    bool mapped;
    if (TableSignatureAt(dsdt, &mapped) == AcpiSignatureDsdt && mapped) return address;
  }
  return 0;
}

}  // namespace

uint32_t AcpiFindTable(uint32_t signature) {
  const uint32_t rsdtAddress = FindRsdtAddress();
  if (rsdtAddress == 0) return 0;
  PhysicalMapping rsdt(rsdtAddress, AcpiRsdtMappedBytes);
  if (!rsdt.Mapped()) return 0;
  const uint32_t count = AcpiRsdtEntryCount(rsdt.Read32(offsetof(AcpiTableHeader, length)));

  uint32_t result = 0;
  for (uint32_t index = 0; index < count; ++index) {
    const uint32_t address = rsdt.Read32(sizeof(AcpiTableHeader) + index * 4);
    bool mapped;
    const uint32_t found = TableSignatureAt(address, &mapped);
    if (!mapped) break;
    if (found == signature) {
      result = address;
      break;
    }
  }
  if (result == 0 && signature == AcpiSignatureFacp) result = FindFadtByDsdt(rsdt, count);
  return result;
}

uint32_t AcpiGetTable(uint32_t signature, void* buffer, uint32_t size) {
  SeamModule kernel32 = LoadLibraryA("kernel32.dll");
  if (kernel32 == nullptr) return 0;
  SeamProc proc = GetProcAddress(kernel32, "GetSystemFirmwareTable");
  if (proc != nullptr) {
    const SeamGetSystemFirmwareTable getTable = reinterpret_cast<SeamGetSystemFirmwareTable>(proc);
    // A size of 0 is a failure and a larger one means the table did not
    // fit (nothing was copied): both fall back to the memory walk.
    const uint32_t copied = getTable(FirmwareTableProviderAcpi, signature, buffer, size);
    if (copied != 0 && copied <= size) return 1;
  }

  if (size < offsetof(AcpiTableHeader, length) + 4) return 0;
  const uint32_t address = AcpiFindTable(signature);
  if (address == 0) return 0;
  PhysicalMapping table(address, size);
  if (!table.Mapped()) return 0;
  uint32_t length = table.Read32(offsetof(AcpiTableHeader, length));
  if (length > size) length = size;
  memcpy(buffer, table.Bytes(), length);
  return 1;
}

namespace {

uint32_t FadtAddress(const uint8_t* fadt, uint32_t bytes, uint32_t field32, uint32_t field64) {
  if (bytes < sizeof(AcpiTableHeader)) return 0;
  uint32_t length;
  memcpy(&length, fadt + offsetof(AcpiTableHeader, length), 4);
  const uint32_t reach = length < bytes ? length : bytes;
  uint32_t address = 0;
  if (field32 + 4 <= reach) memcpy(&address, fadt + field32, 4);
  if (address != 0 || field64 + 8 > reach) return address;
  uint64_t wide;
  memcpy(&wide, fadt + field64, 8);
  return wide >> 32 != 0 ? 0 : static_cast<uint32_t>(wide);
}

}  // namespace

uint32_t AcpiFadtFacsAddress(const uint8_t* fadt, uint32_t bytes) {
  return FadtAddress(fadt, bytes, offsetof(AcpiFadt, firmwareCtrl), AcpiFadtXFirmwareCtrl);
}

uint32_t AcpiFadtDsdtAddress(const uint8_t* fadt, uint32_t bytes) {
  return FadtAddress(fadt, bytes, offsetof(AcpiFadt, dsdt), AcpiFadtXDsdt);
}

void AcpiForgetCachedAddresses() {
  CachedRsdtAddress = 0;
}
