// The board's flash layout: fifteen regions that tile the 16 MiB flash, and
// the two record areas the programming sequence carries over. Header-only
// constants, so that a flashing tool names the regions from the same table
// as the library without taking in any of the library's state.
#ifndef ROMFLASH_REGIONS_H
#define ROMFLASH_REGIONS_H

#include <stddef.h>
#include <stdint.h>

#include "romflash/definitions.h"

struct RegionEntry {
  const char* name;
  uint32_t offset;
  uint32_t size;
};

// The rows of RegionTable, in its order: the library names a region by one
// of these, so a misspelt region does not compile.
enum class RegionId : uint8_t {
  Me,
  Nvram,
  NvramBackup,
  FvBackup,
  FvEventLog,
  Igd,
  FvData,
  FvUsMain,
  FvMain,
  FvUsMrRom,
  FvBbAfterMemoryWrapper,
  FvFspS,
  FvFspM,
  FvFspT,
  FvBb,
};

constexpr uint32_t RegionCount = 15;
inline constexpr RegionEntry RegionTable[RegionCount] = {
    {"ME", 0x000000, 0x500000},
    {"NVRAM", 0x500000, 0x030000},
    {"NVRAM_BACKUP", 0x530000, 0x030000},
    {"FV_BACKUP", 0x560000, 0x010000},
    {"FV_EVENT_LOG", 0x570000, 0x010000},
    {"IGD", 0x580000, 0x010000},
    {"FV_DATA", 0x590000, 0x110000},
    {"FV_US_MAIN", 0x6A0000, 0x040000},
    {"FV_MAIN", 0x6E0000, 0x5E0000},
    {"FV_US_MR_ROM", 0xCC0000, 0x010000},
    {"FV_BB_AFTER_MEMORY_WRAPPER", 0xCD0000, 0x0C0000},
    {"FV_FSP_S", 0xD90000, 0x080000},
    {"FV_FSP_M", 0xE10000, 0x0E0000},
    {"FV_FSP_T", 0xEF0000, 0x010000},
    {"FV_BB", 0xF00000, 0x100000},
};
static_assert(size_t(RegionId::FvBb) + 1 == RegionCount, "one identifier per row");

constexpr const RegionEntry& Region(RegionId id) { return RegionTable[size_t(id)]; }

constexpr bool SameName(const char* left, const char* right) {
  uint32_t index = 0;
  while (left[index] != 0 && left[index] == right[index]) ++index;
  return left[index] == right[index];
}

// The row whose name equals `name` in full, or null.
constexpr const RegionEntry* FindRegion(const char* name) {
  if (name == nullptr) return nullptr;
  for (const RegionEntry& entry : RegionTable)
    if (SameName(entry.name, name)) return &entry;
  return nullptr;
}

// Whether the table has a row named `name` in full.
constexpr bool HasRegion(const char* name) {
  for (const RegionEntry& entry : RegionTable)
    if (SameName(entry.name, name)) return true;
  return false;
}

// The row that holds flash offset `offset`, or null past the flash.
constexpr const RegionEntry* RegionAt(uint32_t offset) {
  for (const RegionEntry& entry : RegionTable)
    if (offset >= entry.offset && offset - entry.offset < entry.size) return &entry;
  return nullptr;
}
static_assert(FindRegion("FV_BB")->offset == 0xF00000 && FindRegion("FV_BB_AFTER") == nullptr,
              "names match in full");
static_assert(SameName(Region(RegionId::Me).name, "ME") && SameName(Region(RegionId::FvUsMain).name, "FV_US_MAIN") &&
                  SameName(Region(RegionId::FvBbAfterMemoryWrapper).name, "FV_BB_AFTER_MEMORY_WRAPPER") &&
                  SameName(Region(RegionId::FvBb).name, "FV_BB"),
              "identifiers in the table's order");

constexpr uint32_t FlashBlockSize = 0x1000;

// The board's record store inside FV_BACKUP: a store header, then records
// (BoardRecordHeader and data) up to the end mark or the store's end.
constexpr uint32_t RecordStoreOffset = 0x564000;
constexpr uint32_t RecordStoreSize = 0x4000;
constexpr uint32_t RecordStoreHeaderSize = 8;
constexpr uint32_t RecordSicf = 0x46434953;  // "SICF"
constexpr uint32_t RecordEnd = 0xFFFFFFFF;

// Where a region's volume header keeps its signature.
constexpr uint32_t VolumeSignatureOffset = offsetof(FirmwareVolumeHeader, signature);
constexpr uint32_t VolumeSignature = FirmwareVolumeSignature;

#endif  // ROMFLASH_REGIONS_H
