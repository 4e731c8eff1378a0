// What the flashing tool says of the update library's words: the meaning
// of each status code, the update flags by name and the region of a flash
// offset. The flags, caller classes and regions themselves are the
// library's (romflash/public.h).
#ifndef TOOLS_ROMFLASH_VOCABULARY_H
#define TOOLS_ROMFLASH_VOCABULARY_H

#include <stdint.h>

#include <string>
#include <vector>

#include "romflash/public.h"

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

constexpr uint32_t DefaultCallerId = 0x0100;

// The name of the flash region that holds `offset`, or "-" past the flash.
const char* RegionName(uint32_t offset);

}  // namespace romflash

#endif  // TOOLS_ROMFLASH_VOCABULARY_H
