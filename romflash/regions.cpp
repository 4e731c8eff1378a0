// The region table (see regions.h).
#include "romflash/regions.h"

#include <string.h>

// Holds the flash layout and finds its rows by name. Each row starts where the one before it ends:
// NVRAM's 0x500000 + 0x030000 gives NVRAM_BACKUP's 0x530000.
const RegionEntry RegionTable[RegionCount] = {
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

const RegionEntry* FindRegion(const char* name) {
  if (name == nullptr) return nullptr;
  // The whole name must match, so FV_BB passes over the FV_BB_AFTER_MEMORY_WRAPPER row that comes
  // first.
  for (const RegionEntry& entry : RegionTable)
    if (strcmp(entry.name, name) == 0) return &entry;
  return nullptr;
}
