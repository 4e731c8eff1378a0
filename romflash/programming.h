// The flash programming sequence: region by region in 4 KiB blocks with
// compare-before-write, read-back and retries, the records carried over
// from the installed flash, the user volume's signature written last, a
// CMOS marker and POST codes. In a check-only run (UPD_CHECK_ONLY, whose
// context counts its writes instead of sending them) it changes no flash
// and counts in ROMX_block_count the blocks the real run will work
// through. Runs inside open flash access.
#ifndef ROMFLASH_PROGRAMMING_H
#define ROMFLASH_PROGRAMMING_H

#include <stdint.h>

#include "platform/status.h"
#include "romflash/regions.h"
#include "romflash/update_context.h"

constexpr uint32_t ProgramRetries = 20;

void CountBlocks(uint32_t length);
// Programs data[0, length) at flash offset `offset`. `readable` is how many
// bytes from `data` on may be read (the image's rest), which bounds the
// volume-header fields the read-back looks at. A range that leaves the
// flash or the readable bytes is not written and counts as one failed
// block.
void ProgramRange(UpdateContext& context, uint32_t offset, const uint8_t* data, uint32_t length,
                  uint32_t readable);
void ProgramRegion(UpdateContext& context, const uint8_t* image, RegionId region);
void SkipRegionBlocks(const UpdateContext& context, uint32_t length);
// Real runs only.
void CarryOverBsa(const UpdateContext& context, uint8_t* image);
// Rebuilds the image's record store from the installed records and the
// image's SICF record, in the context's work buffer. False, and the image
// unchanged, when the image has no SICF record or the merged store would
// not fit.
[[nodiscard]] bool MergeSicfStore(UpdateContext& context, uint8_t* image);
enum class VolumeSignatureChange { Invalidate, Restore };
// Real runs only.
void SetUserVolumeSignature(const UpdateContext& context, uint8_t* image, VolumeSignatureChange change);
// Writes the user volume's signature (the sequence's last write); false
// when the firmware refused it or the flash does not read it back.
[[nodiscard]] bool CommitUserVolume(const UpdateContext& context, const uint8_t* image);

// The read-back offset of the first block of a range: past the volume
// header, its extended header and the first file header when data holds a
// volume header, clamped to `blockLength`; 0 otherwise.
[[nodiscard]] uint32_t ReadBackSkip(const uint8_t* data, uint32_t blockLength, uint32_t readable);

// The sequence on the image inside the caller's capsule (indexed by flash
// offset): ok, or StatusFlashVerificationFailed when a block or the
// signature write did not take (context.failedBlocks says how many).
Status RunProgrammingSequence(UpdateContext& context, uint8_t* image);

#endif  // ROMFLASH_PROGRAMMING_H
