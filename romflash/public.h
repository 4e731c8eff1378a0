// What the update library and a flashing tool both name: the flags word of
// the update and check calls, the caller classes of ROMX_caller_id and the
// flash regions. Constants and inline functions only, with none of the
// library's state, so that the tool includes the library's own definitions
// instead of a copy of them.
#ifndef ROMFLASH_PUBLIC_H
#define ROMFLASH_PUBLIC_H

#include <stdint.h>

#include "romflash/regions.h"

// --- UpdateFlags ----------------------------------------------------------------------
constexpr uint32_t UPD_SKIP_IDENTITY = 0x8;
constexpr uint32_t UPD_FORCE_PROGRAM = 0x10;
constexpr uint32_t UPD_PARTIAL = 0x100;
constexpr uint32_t UPD_BACKUP_VOLUME = 0x400;
constexpr uint32_t UPD_NVRAM = 0x800;
constexpr uint32_t UPD_USER_VOLUME = 0x1000;
constexpr uint32_t UPD_NO_VOLUME_CHECK = 0x2000;
constexpr uint32_t UPD_SET_FTM_ACTIVE = 0x8000;
constexpr uint32_t UPD_CHECK_ONLY = 0x80000000u;

// --- caller classes ---------------------------------------------------------------------
// Bits 8 to 15 equal 0x01 and the low 16 bits are not 0x0101: the library
// programs the flash itself. Every other ID lets the firmware program it.
constexpr bool IsDirectProgrammingCaller(uint32_t callerId) {
  return (callerId >> 8 & 0xFF) == 0x01 && (callerId & 0xFFFF) != 0x0101;
}
// The IDs ROMX_check_bios_image accepts.
constexpr bool CheckAcceptsCaller(uint32_t callerId) {
  const uint32_t low = callerId & 0xFFFF;
  return (callerId >> 8 & 0xFF) == 0x01 || low == 0x0200 || low == 0x0202 || low == 0x2101 ||
         low == 0x0300;
}

#endif  // ROMFLASH_PUBLIC_H
