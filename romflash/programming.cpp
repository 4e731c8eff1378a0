// The flash programming sequence (see programming.h).
#include "romflash/programming.h"

#include <string.h>

#include "platform/hwac.h"
#include "romflash/definitions.h"
#include "romflash/firmware_access.h"
#include "romflash/flash_access.h"
#include "romflash/interface.h"
#include "romflash/regions.h"

namespace {

constexpr uint16_t PostCodePort = 0x80;
constexpr uint16_t CmosIndexPort = 0x70;
constexpr uint16_t CmosDataPort = 0x71;
constexpr uint8_t CmosProgressIndex = 0x6E;
constexpr uint8_t CmosProgrammingMark = 0x5A;

constexpr uint32_t NvramEraseStart = 0x500000;
constexpr uint32_t NvramEraseEnd = 0x560000;
constexpr char BsaMarker[4] = {'B', 'S', 'A', '_'};
constexpr uint32_t RecordHeaderSize = 8;
constexpr uint32_t FtmAttributes = 7;

uint32_t failedBlocks;
// The merged record store is built here before it replaces the image's.
uint8_t storeWork[RecordStoreSize];

uint32_t Read32(const uint8_t* bytes) {
  uint32_t value;
  memcpy(&value, bytes, sizeof value);
  return value;
}

uint16_t Read16(const uint8_t* bytes) {
  uint16_t value;
  memcpy(&value, bytes, sizeof value);
  return value;
}

void PostCode(uint8_t code) { PortWrite8(PostCodePort, code); }

void SetCmosMark(uint8_t value) {
  PortWrite8(CmosIndexPort, CmosProgressIndex);
  PortWrite8(CmosDataPort, value);
}

uint32_t BlocksOf(uint32_t length) {
  return length / FlashBlockSize + (length % FlashBlockSize != 0 ? 1 : 0);
}

// The record at `position` of a store: its signature and the bytes it
// spans (header and aligned data). False at the end of the records, and
// for a record that would run past the store whatever its length says.
bool RecordAt(const uint8_t* store, uint32_t position, uint32_t* signature, uint32_t* span) {
  if (uint64_t(position) + RecordHeaderSize > RecordStoreSize) return false;
  *signature = Read32(store + position);
  if (*signature == RecordEnd) return false;
  const uint64_t bytes = RecordHeaderSize + ((uint64_t(Read32(store + position + 4)) + 3) & ~uint64_t(3));
  if (position + bytes > RecordStoreSize) return false;
  *span = static_cast<uint32_t>(bytes);
  return true;
}

// The first "BSA_" record of an area: where its data starts and its length.
// One whose data would leave the area counts as none.
bool FindBsa(const uint8_t* area, uint32_t size, uint32_t* data, uint32_t* length) {
  for (uint32_t i = 0; uint64_t(i) + sizeof BsaMarker <= size; ++i) {
    if (memcmp(area + i, BsaMarker, sizeof BsaMarker) != 0) continue;
    if (uint64_t(i) + RecordHeaderSize > size) return false;
    *length = Read32(area + i + 4);
    if (uint64_t(i) + RecordHeaderSize + *length > size) return false;
    *data = i + RecordHeaderSize;
    return true;
  }
  return false;
}

bool WindowEquals(uint32_t offset, const uint8_t* data, uint32_t length) {
  return memcmp(FlashWindow() + offset, data, length) == 0;
}

}  // namespace

void CountBlocks(uint32_t length) { ROMX_block_count += static_cast<int32_t>(BlocksOf(length)); }

uint32_t ReadBackSkip(const uint8_t* data, uint32_t blockLength, uint32_t readable) {
  if (readable < VolumeExtHeaderOffsetOffset + 2 || Read32(data + VolumeSignatureOffset) != VolumeSignature)
    return 0;
  uint64_t skip = Read16(data + VolumeHeaderLengthOffset);
  const uint32_t extended = Read16(data + VolumeExtHeaderOffsetOffset);
  if (extended != 0) {
    // An extended header the image does not hold: nothing left to compare.
    if (uint64_t(extended) + ExtHeaderSizeOffset + 4 > readable) return blockLength;
    skip += Read32(data + extended + ExtHeaderSizeOffset);
  }
  skip += FfsFileHeaderSize;
  return skip < blockLength ? static_cast<uint32_t>(skip) : blockLength;
}

void ProgramRange(uint32_t offset, const uint8_t* data, uint32_t length, uint32_t readable) {
  if (CheckOnly()) {
    CountBlocks(length);
    return;
  }
  if (offset > FlashWindowSize || length > FlashWindowSize - offset || length > readable) return;
  const uint8_t* window = FlashWindow();
  for (uint32_t done = 0; done < length;) {
    const uint32_t remaining = length - done;
    const uint32_t n = remaining < FlashBlockSize ? remaining : FlashBlockSize;
    const uint32_t at = offset + done;
    const uint8_t* block = data + done;
    const uint32_t skip = done == 0 ? ReadBackSkip(block, n, readable) : 0;
    uint32_t budget = ProgramRetries;
    for (;;) {
      // The last block of a range is always written.
      if (remaining > FlashBlockSize && memcmp(block, window + at, n) == 0) {
        ROMX_block_count -= 1;
        InvokeCallback();
        break;
      }
      FlashErase(at, n);
      FlashWrite(at, n, block);
      if (memcmp(block + skip, window + at + skip, n - skip) == 0) break;
      if (budget == 0) {
        // Left as the last write left it; the sequence reports it at its end.
        failedBlocks += 1;
        break;
      }
      budget -= 1;
      ROMX_block_count += 1;
    }
    done += n;
  }
}

void SkipRegionBlocks(uint32_t length) {
  // Signed, as ProgramRange counts: a count already below the region's
  // blocks still goes down by them, one callback each.
  int64_t target = int64_t(ROMX_block_count) - int64_t(BlocksOf(length));
  if (target < INT32_MIN) target = INT32_MIN;
  while (int64_t(ROMX_block_count) > target) {
    InvokeCallback();
    ROMX_block_count -= 1;
  }
  InvokeCallback();
}

void ProgramRegion(const uint8_t* image, const char* name) {
  const RegionEntry* region = FindRegion(name);
  if (region == nullptr) return;
  if (CheckOnly()) {
    CountBlocks(region->size);
    return;
  }
  const uint8_t* data = image + region->offset;
  if (WindowEquals(region->offset, data, region->size)) {
    SkipRegionBlocks(region->size);
  } else {
    ProgramRange(region->offset, data, region->size, FlashWindowSize - region->offset);
  }
}

void CarryOverBsa(uint8_t* image) {
  if (CheckOnly()) return;
  const RegionEntry* region = FindRegion("FV_US_MAIN");
  if (region == nullptr) return;
  uint32_t installedData, installedLength, imageData, imageLength;
  if (!FindBsa(FlashWindow() + region->offset, region->size, &installedData, &installedLength) ||
      !FindBsa(image + region->offset, region->size, &imageData, &imageLength) ||
      installedLength != imageLength)
    return;
  memcpy(image + region->offset + imageData, FlashWindow() + region->offset + installedData, imageLength);
}

bool MergeSicfStore(uint8_t* image) {
  uint8_t* store = image + RecordStoreOffset;
  uint32_t position = RecordStoreHeaderSize, signature = 0, span = 0;
  uint32_t sicfAt = 0, sicfSpan = 0;
  while (RecordAt(store, position, &signature, &span)) {
    if (signature == RecordSicf) {
      sicfAt = position;
      sicfSpan = span;
      break;
    }
    position += span;
  }
  if (sicfSpan == 0) return false;

  const uint8_t* installed = FlashWindow() + RecordStoreOffset;
  memset(storeWork, 0xFF, sizeof storeWork);
  memcpy(storeWork, installed, RecordStoreHeaderSize);
  uint32_t w = RecordStoreHeaderSize;
  for (position = RecordStoreHeaderSize; RecordAt(installed, position, &signature, &span); position += span) {
    if (signature == RecordSicf) continue;
    // No installed record may be lost: a store that would not fit stays as it is.
    if (span > RecordStoreSize - w) return false;
    memcpy(storeWork + w, installed + position, span);
    w += span;
  }
  if (sicfSpan > RecordStoreSize - w) return false;
  memcpy(storeWork + w, store + sicfAt, sicfSpan);
  memcpy(store, storeWork, RecordStoreSize);
  return true;
}

void SetUserVolumeSignature(uint8_t* image, VolumeSignatureChange change) {
  if (CheckOnly()) return;
  const RegionEntry* region = FindRegion("FV_US_MAIN");
  if (region == nullptr) return;
  const uint32_t value = change == VolumeSignatureChange::Invalidate ? 0xFFFFFFFFu : VolumeSignature;
  memcpy(image + region->offset + VolumeSignatureOffset, &value, sizeof value);
}

bool CommitUserVolume(const uint8_t* image) {
  if (CheckOnly()) {
    ROMX_block_count += 1;
    return true;
  }
  const RegionEntry* region = FindRegion("FV_US_MAIN");
  if (region == nullptr) return true;
  // The volume was written with 0xFFFFFFFF here: no erase is needed. This
  // write is what makes the volume valid, so it is checked as every block
  // is: a refused request or four bytes that did not take fail the update.
  const uint32_t at = region->offset + VolumeSignatureOffset;
  const bool sent = FlashWrite(at, 4, image + at);
  return sent && !LastRequestFailed() && WindowEquals(at, image + at, 4);
}

uint32_t FailedBlocks() { return failedBlocks; }

uint32_t RunProgrammingSequence(uint8_t* image) {
  const bool real = !CheckOnly();
  const bool partial = FlagSet(UPD_PARTIAL);
  const bool userVolume = !partial || FlagSet(UPD_USER_VOLUME);
  const bool nvram = !partial || FlagSet(UPD_NVRAM);
  failedBlocks = 0;
  bool userVolumeFailed = false;

  SetMessage(MessageOutdated);
  PostCode(0xF0);
  FlashEnable();
  if (FlagSet(UPD_NVRAM)) ClearNvRequest();
  if (!partial && real)
    for (uint32_t offset = NvramEraseStart; offset < NvramEraseEnd; offset += FlashBlockSize)
      FlashErase(offset, FlashBlockSize);
  if (!FlagSet(UPD_USER_VOLUME)) CarryOverBsa(image);
  SetCmosMark(CmosProgrammingMark);
  if (userVolume) {
    PostCode(0xFE);
    SetUserVolumeSignature(image, VolumeSignatureChange::Invalidate);
    const uint32_t before = failedBlocks;
    ProgramRegion(image, "FV_US_MAIN");
    userVolumeFailed = failedBlocks != before;
    SetUserVolumeSignature(image, VolumeSignatureChange::Restore);
  }
  if (!partial) {
    PostCode(0xF1);
    ProgramRegion(image, "FV_BB");
    PostCode(0xF2);
    ProgramRegion(image, "FV_FSP_S");
    ProgramRegion(image, "FV_FSP_M");
    ProgramRegion(image, "FV_FSP_T");
    PostCode(0xF3);
    ProgramRegion(image, "FV_BB_AFTER_MEMORY_WRAPPER");
    PostCode(0xF4);
    ProgramRegion(image, "FV_DATA");
    PostCode(0xF5);
    ProgramRegion(image, "FV_US_MR_ROM");
    PostCode(0xF8);
    ProgramRegion(image, "FV_MAIN");
  }
  if (!FlagSet(UPD_BACKUP_VOLUME) && MergeSicfStore(image)) {
    PostCode(0xE1);
    writeMark = true;
    ProgramRange(RecordStoreOffset, image + RecordStoreOffset, RecordStoreSize,
                 FlashWindowSize - RecordStoreOffset);
    writeMark = false;
  }
  if (FlagSet(UPD_BACKUP_VOLUME)) {
    PostCode(0xE2);
    ProgramRegion(image, "FV_BACKUP");
  }
  if (nvram) {
    PostCode(0xFA);
    ProgramRegion(image, "NVRAM_BACKUP");
    PostCode(0xFB);
    ProgramRegion(image, "NVRAM");
  }
  if (userVolume) {
    PostCode(0xFC);
    // A volume with a block that did not take stays marked invalid.
    if (!userVolumeFailed && !CommitUserVolume(image)) failedBlocks += 1;
  }
  if (real) ROMX_block_count = 0;
  FlashDisable();
  PostCode(0xFF);
  SetCmosMark(0);
  if (failedBlocks == 0) SetMessage(MessageUpdated);
  if (real && FlagSet(UPD_SET_FTM_ACTIVE)) {
    if (OpenVariableChannel()) {
      const uint8_t active = 1;
      WriteFirmwareVariable(u"FTMActiveFlag", &PlatformVariablesGuid, FtmAttributes, sizeof active, &active);
    }
    CloseVariableChannel();
  }
  if (failedBlocks != 0) {
    SetMessage(MessageFlashVerification);
    return StatusFlashVerificationFailed;
  }
  return 0;
}
