// The update library's exported vocabulary: the status codes and the texts
// left in ROMX_message (the flags and caller classes are in public.h).
#ifndef ROMFLASH_INTERFACE_H
#define ROMFLASH_INTERFACE_H

#include <stdint.h>

#include "romflash/public.h"
#include "romflash/update_context.h"

extern "C" {
ROMX_EXPORT extern uint32_t ROMX_caller_id;
}
// ROMX_caller_id until the tool writes it: no caller class.
constexpr uint32_t CallerIdAtLoad = 0xFFFFFFFFu;

// --- status codes ---------------------------------------------------------------------
constexpr uint32_t StatusOk = 0;
constexpr uint32_t StatusProjectCodeDiffers = 0x80000001;
constexpr uint32_t StatusModelDiffers = 0x80000002;
constexpr uint32_t StatusCustomerDiffers = 0x80000004;
constexpr uint32_t StatusGuardByteSet = 0x80000005;
constexpr uint32_t StatusInvalidInstalledVolume = 0x80000009;
constexpr uint32_t StatusIdentityNotFound = 0x80000010;
// StatusFlashAccessFailed = 0x80000020 is flash_access.h's.
constexpr uint32_t StatusBufferTooSmall = 0x80000021;
constexpr uint32_t StatusCallerRefused = 0x80000022;
// A block still differed from the image after its last retry.
constexpr uint32_t StatusFlashVerificationFailed = 0x80000030;
constexpr uint32_t StatusCapsuleHeader = 0x80001000;
constexpr uint32_t StatusCapsuleLoad = 0x80001001;
constexpr uint32_t StatusSecurity = 0x80001002;
constexpr uint32_t StatusUnknownCheckType = 0xFFFFFFFF;

// --- ROMX_message texts --------------------------------------------------------------------
constexpr char MessageDriverShell[] = "Driver shell error.";
constexpr char MessageIntegrity[] = "Image integrity check failed.";
constexpr char MessageFileFormat[] =
    "The file format is not correct. Ensure that the filename extension is .CAP.";
constexpr char MessageSecureLoad[] = "Failed to securely load BIOS.";
constexpr char MessageSecurity[] = "Security verification failed.";
constexpr char MessageOutdated[] = "Image outdated. ";
constexpr char MessageUpdated[] = "BIOS update successfully completed. ";
constexpr char MessageValidated[] = "Image validation sucessfully completed. ";
constexpr char MessageFlashVerification[] = "Flash verification failed.";
constexpr char MessageBiosSize[] = "Incorrect bios size in DMI.";
constexpr char MessageImageRead[] = "Image read successfully completed.";
constexpr char MessageMeVersion[] = "Get current ME version successfully.";
// 141 characters: SetMessage keeps the first 127.
constexpr char MessageBitlocker[] =
    "Please back up your Bitlocker recovery key and suspend Bitlocker encryption in the operating "
    "system before updating your BIOS or ME firmware.";
static_assert(sizeof(MessageBitlocker) - 1 == 141, "the notice's length");

#endif  // ROMFLASH_INTERFACE_H
