// Validation before anything is written: the identity of the installed
// firmware, the installed main volumes for a partial update, and the
// capsule, which is handed to the firmware's secure-flash interface and
// verified there.
#ifndef ROMFLASH_VALIDATION_H
#define ROMFLASH_VALIDATION_H

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)
// The installed firmware's identity block (157 bytes, the first "$BOOTEFI$"
// at or after the last 8-aligned IDENTITY_GUID of the flash).
struct IdentityBlock {
  char marker[9];        // "$BOOTEFI$"
  uint8_t unread0[2];
  uint8_t guardByte;     // 0x0B: must be 0
  uint8_t unread1[2];
  char modelName[0x3C];  // 0x0E
  char customerName[0x20];  // 0x4A
  char projectCode[5];   // 0x6A, no terminator
  uint8_t unread2[157 - 0x6F];
};
#pragma pack(pop)
static_assert(sizeof(IdentityBlock) == 157 && offsetof(IdentityBlock, guardByte) == 0x0B &&
                  offsetof(IdentityBlock, modelName) == 0x0E &&
                  offsetof(IdentityBlock, customerName) == 0x4A &&
                  offsetof(IdentityBlock, projectCode) == 0x6A,
              "IdentityBlock layout");

// Maps the flash window, finds the identity block, copies it and unmaps.
// 0, StatusIdentityNotFound, or StatusFlashAccessFailed (window not mapped).
uint32_t ReadInstalledIdentity(IdentityBlock* block);

// The identity tests in their order: 0 or the first failing test's status.
uint32_t TestIdentity(const IdentityBlock& block);
bool ProjectCodeMatches(const IdentityBlock& block);

// Installed-volume validity of the region `name`: valid when the table has
// no such region or its installed header holds "_FVH" at +0x28; a header
// that cannot be mapped answers Unreadable.
enum class VolumeState { Valid, Invalid, Unreadable };
VolumeState VolumeIsValid(const char* name);

// The partial-update test over its five names: 0,
// StatusInvalidInstalledVolume, or StatusIdentityNotFound for a header that
// could not be read.
uint32_t TestPartialUpdateVolumes();

// Inside open flash access, with ROMX_message at "Image integrity check
// failed.": probe, header, size, hand-over (check-only runs) and
// verification as the caller class and flags decide. 0 with *image set to
// the flash image inside the capsule, else the failure's status.
uint32_t ValidateCapsule(uint8_t* capsule, uint8_t** image);

// The secure-flash probe's answer is taken once per process; tests that
// rebuild the board forget it.
void ForgetSecureProbe();

#endif  // ROMFLASH_VALIDATION_H
