// The board's flash layout: fifteen regions that tile the 16 MiB flash, and
// the two record areas the programming sequence carries over. Header-only
// constants, so that a flashing tool names the regions from the same table
// as the library without taking in any of the library's state.
#ifndef ROMFLASH_REGIONS_H
#define ROMFLASH_REGIONS_H

#include <stdint.h>

struct RegionEntry {
  const char* name;
  uint32_t offset;
  uint32_t size;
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

// The row whose name equals `name` in full, or null.
constexpr const RegionEntry* FindRegion(const char* name) {
  if (name == nullptr) return nullptr;
  for (const RegionEntry& entry : RegionTable) {
    uint32_t index = 0;
    while (entry.name[index] != 0 && entry.name[index] == name[index]) ++index;
    if (entry.name[index] == name[index]) return &entry;
  }
  return nullptr;
}

// The row that holds flash offset `offset`, or null past the flash.
constexpr const RegionEntry* RegionAt(uint32_t offset) {
  for (const RegionEntry& entry : RegionTable)
    if (offset >= entry.offset && offset - entry.offset < entry.size) return &entry;
  return nullptr;
}
static_assert(FindRegion("FV_BB")->offset == 0xF00000 && FindRegion("FV_BB_AFTER") == nullptr,
              "names match in full");

constexpr uint32_t FlashBlockSize = 0x1000;

// The board's record store inside FV_BACKUP.
constexpr uint32_t RecordStoreOffset = 0x564000;
constexpr uint32_t RecordStoreSize = 0x4000;
constexpr uint32_t RecordStoreHeaderSize = 8;
constexpr uint32_t RecordSicf = 0x46434953;  // "SICF"
constexpr uint32_t RecordEnd = 0xFFFFFFFF;

// A PI firmware volume header: the signature at +0x28 ("_FVH"), the header
// length at +0x30, the extended-header offset at +0x34; the extended
// header's size at +0x10 of it.
constexpr uint32_t VolumeSignatureOffset = 0x28;
constexpr uint32_t VolumeSignature = 0x4856465F;
constexpr uint32_t VolumeHeaderLengthOffset = 0x30;
constexpr uint32_t VolumeExtHeaderOffsetOffset = 0x34;
constexpr uint32_t ExtHeaderSizeOffset = 0x10;
constexpr uint32_t FfsFileHeaderSize = 0x18;

#endif  // ROMFLASH_REGIONS_H
