// Around the update itself: the platform pre-checks a flashing tool asks
// before an update (the installed ME version, a constant, a firmware
// setting) and the read-back of the installed firmware.
#ifndef ROMFLASH_PRE_CHECKS_H
#define ROMFLASH_PRE_CHECKS_H

#include <stdint.h>

#include "platform/status.h"

// ROMX_platform_specific_update_pre_check: types 1 to 3; *result := 0
// first. A null result answers StatusUnknownCheckType. Type 1 sends its
// flash requests in a context of its own: the flash is enabled for the
// read whatever flags the last update or check call left, and those stay.
Status PlatformPreCheck(uint32_t type, uint32_t* result);

// The ME manifest version taken from a "$MN2" marker.
struct MeVersion {
  uint16_t major, minor, hotfix, build;
};
// Whether the user must secure BitLocker before updating from this version.
[[nodiscard]] bool MeVersionNeedsNotice(const MeVersion& version);

// ROMX_get_bios_image: the installed flash from the end of the ME region to
// its end into buffer at the same offsets. Null buffer or size, or *size
// below 16 MiB: StatusBufferTooSmall.
Status ReadBackInstalledImage(uint8_t* buffer, uint32_t* size);

#endif  // ROMFLASH_PRE_CHECKS_H
