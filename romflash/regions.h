// The board's flash layout: fifteen regions that tile the 16 MiB flash, and
// the two record areas the programming sequence carries over.
#ifndef ROMFLASH_REGIONS_H
#define ROMFLASH_REGIONS_H

#include <stdint.h>

struct RegionEntry {
  const char* name;
  uint32_t offset;
  uint32_t size;
};

constexpr uint32_t RegionCount = 15;
extern const RegionEntry RegionTable[RegionCount];

// The row whose name equals `name` in full, or null.
const RegionEntry* FindRegion(const char* name);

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
