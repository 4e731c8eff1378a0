// The flash programming sequence: region by region in 4 KiB blocks with
// compare-before-write, read-back and retries, the records carried over
// from the installed flash, the user volume's signature written last, a
// CMOS marker and POST codes. In a check-only run (UPD_CHECK_ONLY) it
// changes no flash and counts in ROMX_block_count the blocks the real run
// will work through. Runs inside open flash access.
#ifndef ROMFLASH_PROGRAMMING_H
#define ROMFLASH_PROGRAMMING_H

#include <stdint.h>

constexpr uint32_t ProgramRetries = 20;

void CountBlocks(uint32_t length);
// Programs data[0, length) at flash offset `offset`. `readable` is how many
// bytes from `data` on may be read (the image's rest), which bounds the
// volume-header fields the read-back looks at.
void ProgramRange(uint32_t offset, const uint8_t* data, uint32_t length, uint32_t readable);
void ProgramRegion(const uint8_t* image, const char* name);
void SkipRegionBlocks(uint32_t length);
void CarryOverBsa(uint8_t* image);
// Rebuilds the image's record store from the installed records and the
// image's SICF record. False, and the image unchanged, when the image has
// no SICF record or the merged store would not fit.
bool MergeSicfStore(uint8_t* image);
enum class VolumeSignatureChange { Invalidate, Restore };
void SetUserVolumeSignature(uint8_t* image, VolumeSignatureChange change);
// Writes the user volume's signature (the sequence's last write); false
// when the firmware refused it or the flash does not read it back.
bool CommitUserVolume(const uint8_t* image);

// The read-back offset of the first block of a range: past the volume
// header, its extended header and the first file header when data holds a
// volume header, clamped to `blockLength`; 0 otherwise.
uint32_t ReadBackSkip(const uint8_t* data, uint32_t blockLength, uint32_t readable);

// Blocks that still differed after their last retry in this process's last
// run, the signature write counted as one (tests and the sequence's result).
uint32_t FailedBlocks();

// The sequence on the image inside the caller's capsule (indexed by flash
// offset): 0, or StatusFlashVerificationFailed when a block or the
// signature write did not take.
uint32_t RunProgrammingSequence(uint8_t* image);

#endif  // ROMFLASH_PROGRAMMING_H
