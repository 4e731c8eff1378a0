// Validation before anything is written: the identity of the installed
// firmware, the installed main volumes for a partial update, and the
// capsule, which is handed to the firmware's secure-flash interface and
// verified there.
#ifndef ROMFLASH_VALIDATION_H
#define ROMFLASH_VALIDATION_H

#include <stddef.h>
#include <stdint.h>

#include "platform/result.h"
#include "platform/status.h"
#include "romflash/definitions.h"
#include "romflash/update_context.h"

// Maps the flash window, finds the identity block, copies it and unmaps.
// The block, or StatusIdentityNotFound, or StatusFlashAccessFailed (window
// not mapped).
Result<IdentityBlock> ReadInstalledIdentity();

// The identity tests in their order: ok or the first failing test's status.
Status TestIdentity(const IdentityBlock& block);
[[nodiscard]] bool ProjectCodeMatches(const IdentityBlock& block);

// Installed-volume validity of the region `name`: valid when the table has
// no such region or its installed header holds "_FVH" at +0x28; a header
// that cannot be mapped answers Unreadable.
enum class VolumeState { Valid, Invalid, Unreadable };
[[nodiscard]] VolumeState VolumeIsValid(const char* name);

// The partial-update test over its five names: ok,
// StatusInvalidInstalledVolume, or StatusIdentityNotFound for a header that
// could not be read.
Status TestPartialUpdateVolumes();

// Inside open flash access, with ROMX_message at "Image integrity check
// failed.": probe, header, size, hand-over (check-only runs) and
// verification as the caller class and the context's flags decide. The
// flash image inside the capsule, else the failure's status. The
// secure-flash probe's answer is taken once per process.
Result<uint8_t*> ValidateCapsule(const UpdateContext& context, uint8_t* capsule);

#endif  // ROMFLASH_VALIDATION_H
