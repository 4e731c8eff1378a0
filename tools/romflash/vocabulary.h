// What the flashing tool knows of the update library's words: the meaning
// of each status code, the update flags by name, the caller classes and the
// flash regions (to name where an update is).
#ifndef TOOLS_ROMFLASH_VOCABULARY_H
#define TOOLS_ROMFLASH_VOCABULARY_H

#include <stdint.h>

#include <string>
#include <vector>

namespace romflash {

// A one-line meaning of a status result ("success", "capsule header not
// recognised", ...); "unknown status" for a code the library does not use.
const char* StatusMeaning(uint32_t status);

struct FlagName {
  const char* option;  // "partial" for --partial
  uint32_t bit;
  const char* help;
};
// The update flags a user may set, in the order --help lists them.
const std::vector<FlagName>& UpdateFlagNames();
// "partial, nvram" for a flags word (empty for 0).
std::string FlagsText(uint32_t flags);

constexpr uint32_t FlagCheckOnly = 0x80000000;

// A caller ID whose bits 8 to 15 are 0x01 and whose low 16 bits are not
// 0x0101 programs the flash through the library itself.
bool IsDirectProgrammingCaller(uint32_t callerId);
// The IDs the library's check accepts.
bool CheckAcceptsCaller(uint32_t callerId);
constexpr uint32_t DefaultCallerId = 0x0100;

struct FlashRegion {
  const char* name;
  uint32_t offset, size;
};
// The board's fifteen flash regions in flash order.
const std::vector<FlashRegion>& FlashRegions();
// The region that holds `offset`, or "-" past the flash.
const char* RegionAt(uint32_t offset);

}  // namespace romflash

#endif  // TOOLS_ROMFLASH_VOCABULARY_H
