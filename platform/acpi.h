// ACPI table discovery (through the operating system when it offers
// GetSystemFirmwareTable, else by walking physical memory from the RSDP) and
// the ACPI global lock of the FACS with its release signal. Free of item
// dependencies: the update library reuses the discovery.
#ifndef PLATFORM_ACPI_H
#define PLATFORM_ACPI_H

#include <stdint.h>

#include "platform/acpi_definitions.h"

// Physical address of the first RSDT table whose signature (little-endian
// value, "FACP" = 0x50434146) matches, or 0. For "FACP" a second pass also
// accepts a table whose DSDT field points to a "DSDT" table. The RSDT
// address is found once by searching 0xE0000..0xFFFFF for "RSD PTR".
[[nodiscard]] uint32_t AcpiFindTable(uint32_t signature);

// Copies the table with `signature` into `buffer` (at most `size` bytes):
// through GetSystemFirmwareTable when kernel32 has it and it answers with a
// size that fits, else through the physical-memory walk. 1 on a copy, else 0.
[[nodiscard]] uint32_t AcpiGetTable(uint32_t signature, void* buffer, uint32_t size);

// The FACS or DSDT address a FADT copy of `bytes` bytes gives: its 32-bit
// field, else (ACPI 2.0 on, which may leave that field 0) the 64-bit one,
// each only where the FADT's length and the copy reach and, for the 64-bit
// one, below 4 GiB, the reach of the addresses the libraries keep. 0: none.
[[nodiscard]] uint32_t AcpiFadtFacsAddress(const uint8_t* fadt, uint32_t bytes);
[[nodiscard]] uint32_t AcpiFadtDsdtAddress(const uint8_t* fadt, uint32_t bytes);

// The 16-bit I/O address of the PM1a event block (from the FADT), 0 if not
// found. Cached once found.
[[nodiscard]] uint16_t GetPm1aEventBlock();

// 1 once the global-lock enable bit of PM1 enable is set; 0 when it stayed
// clear through `attempts` waits of 1 ms (0: wait without limit) or there is
// no PM1a event block.
[[nodiscard]] uint32_t WaitGlobalLockEnabled(uint32_t attempts);

// Takes the FACS global lock with at most `attempts` tries 1 ms apart (0: no
// limit). 1 when held (the caller then calls ReleaseGlobalLock), 0 if not.
[[nodiscard]] uint32_t AcquireGlobalLock(uint32_t attempts);

// Releases the global lock; when another party set the pending bit, signals
// it through the PM1a event block.
void ReleaseGlobalLock();

// The global lock for one operation: taken with at most `attempts` tries,
// released on every path out of the scope that took it.
class ScopedGlobalLock {
 public:
  explicit ScopedGlobalLock(uint32_t attempts) : held_(AcquireGlobalLock(attempts) != 0) {}
  ~ScopedGlobalLock() {
    if (held_) ReleaseGlobalLock();
  }
  ScopedGlobalLock(const ScopedGlobalLock&) = delete;
  ScopedGlobalLock& operator=(const ScopedGlobalLock&) = delete;
  bool Held() const { return held_; }

 private:
  bool held_;
};

// The library never invalidates the addresses it found; tests that rebuild
// the board with another table layout forget them between boards through
// each library's one reset (ItemLibraryReset, itemcore/library_state.h;
// UpdateLibraryReset, romflash/library_state.h).
void AcpiForgetCachedAddresses();

// Bounds applied to lengths read from firmware tables.
constexpr uint32_t AcpiRsdtMaximumEntries = 256;
constexpr uint32_t AcpiRsdtMappedBytes = 0x424;  // header + 256 entries
constexpr uint32_t AcpiTableHeaderLength = sizeof(AcpiTableHeader);

// Number of RSDT entries examined for a table length read from memory: what
// the length holds, at most 256, none for a length below the header.
constexpr uint32_t AcpiRsdtEntryCount(uint32_t length) {
  // In 32-bit words, so that the 64-bit update library computes the same.
  return length < AcpiTableHeaderLength
             ? 0
             : ((length - AcpiTableHeaderLength) / 4 > AcpiRsdtMaximumEntries
                    ? AcpiRsdtMaximumEntries
                    : (length - AcpiTableHeaderLength) / 4);
}

#endif  // PLATFORM_ACPI_H
