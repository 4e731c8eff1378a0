// The update library's status codes, flags, caller classes and regions as
// the tool names them.
#include "tools/romflash/vocabulary.h"

namespace romflash {

const char* StatusMeaning(uint32_t status) {
  switch (status) {
    case 0x00000000: return "success";
    case 0x80000001: return "project code of the installed firmware differs";
    case 0x80000002: return "board model of the installed firmware differs";
    case 0x80000004: return "customer of the installed firmware differs";
    case 0x80000005: return "guard byte of the installed identity block is not zero";
    case 0x80000009: return "partial update refused: an installed main volume is not valid";
    case 0x80000010: return "identity block of the installed firmware not found, or no ME manifest";
    case 0x80000020: return "flash access failed to open";
    case 0x80000021: return "read-back buffer smaller than 16 MiB";
    case 0x80000022: return "caller identification not accepted by the check";
    case 0x80000030: return "flash verification failed: a block did not read back after its retries";
    case 0x80001000: return "capsule header not recognised";
    case 0x80001001: return "capsule size wrong, or the firmware refused a part of it";
    case 0x80001002: return "secure-flash interface not present, or the firmware refused the verification";
    case 0xFFFFFFFF: return "pre-check type not 1, 2 or 3";
  }
  return "unknown status";
}

const std::vector<FlagName>& UpdateFlagNames() {
  static const std::vector<FlagName> names = {
      {"partial", 0x100, "partial update: leave the boot, FSP, data and main volumes alone"},
      {"nvram", 0x800, "clear the firmware variables first; with --partial also program NVRAM"},
      {"user-volume", 0x1000, "do not carry the BSA_ record over; with --partial also program FV_US_MAIN"},
      {"backup-volume", 0x400, "program the whole FV_BACKUP region instead of merging the SICF record"},
      {"skip-identity", 0x8, "skip the identity tests of the installed firmware"},
      {"force", 0x10, "verify with method 4 and program in every caller class"},
      {"no-volume-check", 0x2000, "with --partial, skip the test of the installed main volumes"},
      {"ftm", 0x8000, "after the update, set the firmware variable FTMActiveFlag to 1"},
  };
  return names;
}

std::string FlagsText(uint32_t flags) {
  std::string text;
  for (const FlagName& name : UpdateFlagNames()) {
    if ((flags & name.bit) == 0) continue;
    if (!text.empty()) text += ", ";
    text += name.option;
  }
  if (flags & FlagCheckOnly) text += text.empty() ? "check-only" : ", check-only";
  return text;
}

bool IsDirectProgrammingCaller(uint32_t callerId) {
  return ((callerId >> 8) & 0xFF) == 0x01 && (callerId & 0xFFFF) != 0x0101;
}

bool CheckAcceptsCaller(uint32_t callerId) {
  const uint32_t low = callerId & 0xFFFF;
  return ((callerId >> 8) & 0xFF) == 0x01 || low == 0x0200 || low == 0x0202 || low == 0x2101 ||
         low == 0x0300;
}

const std::vector<FlashRegion>& FlashRegions() {
  static const std::vector<FlashRegion> regions = {
      {"ME", 0x000000, 0x500000},
      {"NVRAM", 0x500000, 0x030000},
      {"NVRAM_BACKUP", 0x530000, 0x030000},
      {"FV_BACKUP", 0x560000, 0x010000},
      {"FV_EVENT_LOG", 0x570000, 0x010000},
      {"IGD", 0x580000, 0x010000},
      {"FV_DATA", 0x590000, 0x110000},
      {"FV_US_MAIN", 0x6A0000, 0x040000},
      {"FV_MAIN", 0x6E0000, 0x5E0000},
      {"FV_US_MR_ROM", 0xCC0000, 0x010000},
      {"FV_BB_AFTER_MEMORY_WRAPPER", 0xCD0000, 0x0C0000},
      {"FV_FSP_S", 0xD90000, 0x080000},
      {"FV_FSP_M", 0xE10000, 0x0E0000},
      {"FV_FSP_T", 0xEF0000, 0x010000},
      {"FV_BB", 0xF00000, 0x100000},
  };
  return regions;
}

const char* RegionAt(uint32_t offset) {
  for (const FlashRegion& region : FlashRegions())
    if (offset >= region.offset && offset - region.offset < region.size) return region.name;
  return "-";
}

}  // namespace romflash
