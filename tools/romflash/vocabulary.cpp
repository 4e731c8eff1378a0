// The update library's status codes, flags and regions as the tool names
// them.
#include "tools/romflash/vocabulary.h"

namespace romflash {

// Gives text for the numbers exchanged with the update library: status codes, update flags and
// flash offsets. A status is matched as a whole value, not bit by bit: 0x80000005 has its own
// meaning and is not a mix of 0x80000001 and 0x80000004. The flag table serves both callers that
// need the option names and FlagsText, which walks it.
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
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<FlagName> names = {
      {"partial", UPD_PARTIAL, "partial update: leave the boot, FSP, data and main volumes alone"},
      {"nvram", UPD_NVRAM, "clear the firmware variables first; with --partial also program NVRAM"},
      {"user-volume", UPD_USER_VOLUME, "do not carry the BSA_ record over; with --partial also program FV_US_MAIN"},
      {"backup-volume", UPD_BACKUP_VOLUME, "program the whole FV_BACKUP region instead of merging the SICF record"},
      {"skip-identity", UPD_SKIP_IDENTITY, "skip the identity tests of the installed firmware"},
      {"force", UPD_FORCE_PROGRAM, "verify with method 4 and program in every caller class"},
      {"no-volume-check", UPD_NO_VOLUME_CHECK, "with --partial, skip the test of the installed main volumes"},
      {"ftm", UPD_SET_FTM_ACTIVE, "after the update, set the firmware variable FTMActiveFlag to 1"},
  };
  return names;
}

std::string FlagsText(uint32_t flags) {
  std::string text;
  for (const FlagName& name : UpdateFlagNames()) {
    // The text follows the table's order, and a bit with no entry there adds nothing.
    if ((flags & name.bit) == 0) continue;
    if (!text.empty()) text += ", ";
    text += name.option;
  }
  // UPD_CHECK_ONLY has no row in the table, so it is added here. Together with UPD_PARTIAL it
  // gives "partial, check-only", alone just "check-only"; with no flags set the text is empty.
  if (flags & UPD_CHECK_ONLY) text += text.empty() ? "check-only" : ", check-only";
  return text;
}

// An offset for which RegionAt finds no entry gives "-", so the result can be printed without a
// null test.
const char* RegionName(uint32_t offset) {
  const RegionEntry* region = RegionAt(offset);
  return region != nullptr ? region->name : "-";
}

}  // namespace romflash
