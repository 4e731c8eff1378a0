// The flash programming sequence (see programming.h).
#include "romflash/programming.h"

#include <stddef.h>
#include <string.h>

#include "platform/hwac.h"
#include "romflash/byte_span.h"
#include "romflash/definitions.h"
#include "romflash/firmware_access.h"
#include "romflash/flash_access.h"
#include "romflash/interface.h"

namespace {

constexpr uint16_t PostCodePort = 0x80;
constexpr uint16_t CmosIndexPort = 0x70;
constexpr uint16_t CmosDataPort = 0x71;
constexpr uint8_t CmosProgressIndex = 0x6E;
constexpr uint8_t CmosProgrammingMark = 0x5A;

constexpr uint32_t NvramEraseStart = 0x500000;
constexpr uint32_t NvramEraseEnd = 0x560000;
constexpr char BsaMarker[4] = {'B', 'S', 'A', '_'};
constexpr uint32_t FtmAttributes = 7;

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
  BoardRecordHeader header;
  if (!ByteSpan{store, RecordStoreSize}.Read(position, &header) || header.signature == RecordEnd) return false;
  *signature = header.signature;
  const uint64_t bytes = sizeof header + ((uint64_t(header.length) + 3) & ~uint64_t(3));
  if (position + bytes > RecordStoreSize) return false;
  *span = static_cast<uint32_t>(bytes);
  return true;
}

// The first "BSA_" record of an area: where its data starts and its length.
// One whose data would leave the area counts as none.
bool FindBsa(ByteSpan area, uint32_t* data, uint32_t* length) {
  for (uint32_t i = 0; area.Holds(i, sizeof BsaMarker); ++i) {
    if (memcmp(area.bytes + i, BsaMarker, sizeof BsaMarker) != 0) continue;
    BoardRecordHeader header;
    if (!area.Read(i, &header) || !area.Holds(uint64_t(i) + sizeof header, header.length)) return false;
    *data = i + uint32_t(sizeof header);
    *length = header.length;
    return true;
  }
  return false;
}

}  // namespace

void CountBlocks(uint32_t length) { ROMX_block_count += static_cast<int32_t>(BlocksOf(length)); }

uint32_t ReadBackSkip(const uint8_t* data, uint32_t blockLength, uint32_t readable) {
  const ByteSpan image{data, readable};
  uint32_t signature = 0;
  uint16_t headerLength = 0, extended = 0;
  if (!image.Read(offsetof(FirmwareVolumeHeader, signature), &signature) || signature != VolumeSignature ||
      !image.Read(offsetof(FirmwareVolumeHeader, headerLength), &headerLength) ||
      !image.Read(offsetof(FirmwareVolumeHeader, extHeaderOffset), &extended))
    return 0;
  uint64_t skip = headerLength;
  if (extended != 0) {
    FirmwareVolumeExtHeader extension;
    // An extended header the image does not hold: nothing left to compare.
    if (!image.Read(extended, &extension)) return blockLength;
    skip += extension.extHeaderSize;
  }
  skip += sizeof(FfsFileHeader);
  return skip < blockLength ? static_cast<uint32_t>(skip) : blockLength;
}

void ProgramRange(UpdateContext& context, uint32_t offset, const uint8_t* data, uint32_t length,
                  uint32_t readable) {
  if (offset > FlashWindowSize || length > FlashWindowSize - offset || length > readable) {
    // Nothing of it was programmed: the run must not report it as done.
    context.failedBlocks += 1;
    return;
  }
  for (uint32_t done = 0; done < length;) {
    const uint32_t remaining = length - done;
    const uint32_t n = remaining < FlashBlockSize ? remaining : FlashBlockSize;
    const uint32_t at = offset + done;
    const uint8_t* block = data + done;
    const uint32_t skip = done == 0 ? ReadBackSkip(block, n, readable) : 0;
    uint32_t budget = ProgramRetries;
    for (;;) {
      // The last block of a range is always written.
      if (remaining > FlashBlockSize && FlashHolds(context, at, block, n)) {
        ROMX_block_count -= 1;
        InvokeCallback(context);
        break;
      }
      FlashErase(context, at, n);
      FlashWrite(context, at, n, block).Ignore("the read-back below tells whether the block took");
      if (WriteTook(context, at + skip, block + skip, n - skip)) break;
      if (budget == 0) {
        // Left as the last write left it; the sequence reports it at its end.
        context.failedBlocks += 1;
        break;
      }
      budget -= 1;
      ROMX_block_count += 1;
    }
    done += n;
  }
}

void SkipRegionBlocks(const UpdateContext& context, uint32_t length) {
  // Signed, as ProgramRange counts: a count already below the region's
  // blocks still goes down by them, one callback each.
  int64_t target = int64_t(ROMX_block_count) - int64_t(BlocksOf(length));
  if (target < INT32_MIN) target = INT32_MIN;
  while (int64_t(ROMX_block_count) > target) {
    InvokeCallback(context);
    ROMX_block_count -= 1;
  }
  InvokeCallback(context);
}

void ProgramRegion(UpdateContext& context, const uint8_t* image, RegionId id) {
  const RegionEntry& region = Region(id);
  const uint8_t* data = image + region.offset;
  if (FlashHolds(context, region.offset, data, region.size)) {
    SkipRegionBlocks(context, region.size);
  } else {
    ProgramRange(context, region.offset, data, region.size, FlashWindowSize - region.offset);
  }
}

void CarryOverBsa(const UpdateContext& context, uint8_t* image) {
  if (!context.RealRun()) return;
  const RegionEntry& region = Region(RegionId::FvUsMain);
  uint32_t installedData, installedLength, imageData, imageLength;
  if (!FindBsa(ByteSpan{FlashWindow() + region.offset, region.size}, &installedData, &installedLength) ||
      !FindBsa(ByteSpan{image + region.offset, region.size}, &imageData, &imageLength) ||
      installedLength != imageLength)
    return;
  memcpy(image + region.offset + imageData, FlashWindow() + region.offset + installedData, imageLength);
}

bool MergeSicfStore(UpdateContext& context, uint8_t* image) {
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

  uint8_t* work = context.mergedStore;
  const uint8_t* installed = FlashWindow() + RecordStoreOffset;
  memset(work, 0xFF, RecordStoreSize);
  memcpy(work, installed, RecordStoreHeaderSize);
  uint32_t w = RecordStoreHeaderSize;
  for (position = RecordStoreHeaderSize; RecordAt(installed, position, &signature, &span); position += span) {
    if (signature == RecordSicf) continue;
    // No installed record may be lost: a store that would not fit stays as it is.
    if (span > RecordStoreSize - w) return false;
    memcpy(work + w, installed + position, span);
    w += span;
  }
  if (sicfSpan > RecordStoreSize - w) return false;
  memcpy(work + w, store + sicfAt, sicfSpan);
  memcpy(store, work, RecordStoreSize);
  return true;
}

void SetUserVolumeSignature(const UpdateContext& context, uint8_t* image, VolumeSignatureChange change) {
  if (!context.RealRun()) return;
  const uint32_t value = change == VolumeSignatureChange::Invalidate ? 0xFFFFFFFFu : VolumeSignature;
  memcpy(image + Region(RegionId::FvUsMain).offset + VolumeSignatureOffset, &value, sizeof value);
}

bool CommitUserVolume(const UpdateContext& context, const uint8_t* image) {
  // The volume was written with 0xFFFFFFFF here: no erase is needed. This
  // write is what makes the volume valid, so it is checked as every block
  // is: a refused request or four bytes that did not take fail the update.
  const uint32_t at = Region(RegionId::FvUsMain).offset + VolumeSignatureOffset;
  return FlashWrite(context, at, 4, image + at).ok() && !LastRequestFailed() &&
         WriteTook(context, at, image + at, 4);
}

Status RunProgrammingSequence(UpdateContext& context, uint8_t* image) {
  const bool real = context.RealRun();
  const bool partial = context.Has(UPD_PARTIAL);
  const bool userVolume = !partial || context.Has(UPD_USER_VOLUME);
  const bool nvram = !partial || context.Has(UPD_NVRAM);
  context.failedBlocks = 0;
  bool userVolumeFailed = false;

  SetMessage(MessageOutdated);
  PostCode(0xF0);
  FlashEnable(context);
  if (context.Has(UPD_NVRAM)) ClearNvRequest();
  if (!partial && real)
    for (uint32_t offset = NvramEraseStart; offset < NvramEraseEnd; offset += FlashBlockSize)
      FlashErase(context, offset, FlashBlockSize);
  if (!context.Has(UPD_USER_VOLUME)) CarryOverBsa(context, image);
  SetCmosMark(CmosProgrammingMark);
  if (userVolume) {
    PostCode(0xFE);
    SetUserVolumeSignature(context, image, VolumeSignatureChange::Invalidate);
    const uint32_t before = context.failedBlocks;
    ProgramRegion(context, image, RegionId::FvUsMain);
    userVolumeFailed = context.failedBlocks != before;
    SetUserVolumeSignature(context, image, VolumeSignatureChange::Restore);
  }
  if (!partial) {
    PostCode(0xF1);
    ProgramRegion(context, image, RegionId::FvBb);
    PostCode(0xF2);
    ProgramRegion(context, image, RegionId::FvFspS);
    ProgramRegion(context, image, RegionId::FvFspM);
    ProgramRegion(context, image, RegionId::FvFspT);
    PostCode(0xF3);
    ProgramRegion(context, image, RegionId::FvBbAfterMemoryWrapper);
    PostCode(0xF4);
    ProgramRegion(context, image, RegionId::FvData);
    PostCode(0xF5);
    ProgramRegion(context, image, RegionId::FvUsMrRom);
    PostCode(0xF8);
    ProgramRegion(context, image, RegionId::FvMain);
  }
  if (!context.Has(UPD_BACKUP_VOLUME) && MergeSicfStore(context, image)) {
    PostCode(0xE1);
    context.recordMark = true;
    ProgramRange(context, RecordStoreOffset, image + RecordStoreOffset, RecordStoreSize,
                 FlashWindowSize - RecordStoreOffset);
    context.recordMark = false;
  }
  if (context.Has(UPD_BACKUP_VOLUME)) {
    PostCode(0xE2);
    ProgramRegion(context, image, RegionId::FvBackup);
  }
  if (nvram) {
    PostCode(0xFA);
    ProgramRegion(context, image, RegionId::NvramBackup);
    PostCode(0xFB);
    ProgramRegion(context, image, RegionId::Nvram);
  }
  if (userVolume) {
    PostCode(0xFC);
    // A volume with a block that did not take stays marked invalid.
    if (!userVolumeFailed && !CommitUserVolume(context, image)) context.failedBlocks += 1;
  }
  if (real) ROMX_block_count = 0;
  FlashDisable(context);
  PostCode(0xFF);
  SetCmosMark(0);
  if (context.failedBlocks == 0) SetMessage(MessageUpdated);
  if (real && context.Has(UPD_SET_FTM_ACTIVE)) {
    if (OpenVariableChannel()) {
      const uint8_t active = 1;
      // The flag is a hint for the next boot: the update stands without it.
      static_cast<void>(WriteFirmwareVariable(u"FTMActiveFlag", &PlatformVariablesGuid, FtmAttributes,
                                              sizeof active, &active));
    }
    CloseVariableChannel();
  }
  if (context.failedBlocks != 0) {
    SetMessage(MessageFlashVerification);
    return Status(StatusFlashVerificationFailed);
  }
  return Status::Ok();
}
