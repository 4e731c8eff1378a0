// ACPI table discovery and the FACS global lock.
#include "platform/acpi.h"

#include <string.h>

#include "platform/hwac.h"
#include "seam/seam.h"

namespace {

constexpr HwacPhysicalAddress RsdpSearchBase = 0xE0000;
constexpr uint32_t RsdpSearchSize = 0x20000;
constexpr uint32_t FadtBufferSize = 4096;
// Room for the FADT's DSDT field at offset 40 in a second-pass candidate.
constexpr uint32_t FadtDsdtFieldEnd = offsetof(AcpiFadt, dsdt) + 4;

uint32_t CachedRsdtAddress;
uint32_t CachedFacsAddress;
uint16_t CachedPm1aEventBlock;
alignas(4) uint8_t FadtBuffer[FadtBufferSize];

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

uint32_t FacsAddress() {
  if (CachedFacsAddress == 0) {
    if (!AcpiGetTable(AcpiSignatureFacp, FadtBuffer, FadtBufferSize)) return 0;
    memcpy(&CachedFacsAddress, FadtBuffer + offsetof(AcpiFadt, firmwareCtrl), 4);
  }
  return CachedFacsAddress;
}

// The global lock word of a mapped FACS, for the locked operations on it,
// or null when it is not 4-byte aligned. The ACPI specification places the
// FACS on a 64-byte boundary, but its address comes from the firmware's
// FADT: a misplaced one is no lock this library can take (the firmware,
// which must use the same word, cannot take it atomically either).
uint32_t* GlobalLockWord(const PhysicalMapping& facs) {
  static_assert(offsetof(AcpiFacs, globalLock) % 4 == 0, "lock word on a 4-byte boundary");
  uint8_t* word = facs.Bytes() + offsetof(AcpiFacs, globalLock);
  if (reinterpret_cast<uintptr_t>(word) % alignof(uint32_t) != 0) return nullptr;
  return reinterpret_cast<uint32_t*>(__builtin_assume_aligned(word, 4));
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

uint16_t GetPm1aEventBlock() {
  if (CachedPm1aEventBlock == 0 && AcpiGetTable(AcpiSignatureFacp, FadtBuffer, FadtBufferSize)) {
    uint32_t block;
    memcpy(&block, FadtBuffer + offsetof(AcpiFadt, pm1aEventBlock), 4);
    CachedPm1aEventBlock = static_cast<uint16_t>(block);
  }
  return CachedPm1aEventBlock;
}

uint32_t WaitGlobalLockEnabled(uint32_t attempts) {
  const uint16_t port = GetPm1aEventBlock();
  if (port == 0) return 0;
  for (uint32_t used = 0; (PortRead32(port) & Pm1GlobalLockEnableDword) == 0; ++used) {
    if (attempts != 0 && used == attempts) return 0;
    Sleep(1);
  }
  return 1;
}

uint32_t AcquireGlobalLock(uint32_t attempts) {
  if (!WaitGlobalLockEnabled(10000)) return 0;
  const uint32_t facs = FacsAddress();
  if (facs == 0) return 0;
  PhysicalMapping mapping(facs, sizeof(AcpiFacs));
  if (!mapping.Mapped()) return 0;
  uint32_t* word = GlobalLockWord(mapping);
  if (word == nullptr) return 0;

  uint32_t seen = __atomic_load_n(word, __ATOMIC_SEQ_CST);
  for (uint32_t used = 1;; ++used) {
    // Owned by someone else: mark ourselves pending so the owner signals us.
    const uint32_t wanted = (seen & GlobalLockOwned) ? GlobalLockOwned | GlobalLockPending
                                                     : GlobalLockOwned;
    const uint32_t current = __sync_val_compare_and_swap(word, seen, wanted);
    if (current == seen && (seen & GlobalLockOwned) == 0) return 1;
    if (attempts != 0 && used >= attempts) return 0;
    Sleep(1);
    seen = current;
  }
}

void ReleaseGlobalLock() {
  const uint32_t facs = FacsAddress();
  if (facs == 0) return;
  PhysicalMapping mapping(facs, sizeof(AcpiFacs));
  if (!mapping.Mapped()) return;
  uint32_t* word = GlobalLockWord(mapping);
  if (word == nullptr) return;

  uint32_t seen = __atomic_load_n(word, __ATOMIC_SEQ_CST);
  for (;;) {
    const uint32_t current =
        __sync_val_compare_and_swap(word, seen, seen & ~(GlobalLockOwned | GlobalLockPending));
    if (current == seen) break;
    seen = current;
  }
  if ((seen & GlobalLockPending) == 0) return;

  const uint16_t port = GetPm1aEventBlock();
  if (port == 0) return;
  const uint16_t enable = port + Pm1EnableOffset;
  const uint16_t status = port + Pm1StatusOffset;
  const uint16_t release = port + Pm1ReleaseOffset;
  PortWrite8(enable, PortRead8(enable) | Pm1GlobalLockBit);
  PortWrite8(status, PortRead8(status) | Pm1GlobalLockBit);
  PortWrite8(release, PortRead8(release) | Pm1ReleaseBit);
}

void AcpiForgetCachedAddresses() {
  CachedRsdtAddress = 0;
  CachedFacsAddress = 0;
  CachedPm1aEventBlock = 0;
}
