// The firmware update library as the flashing tool loads it: the build
// that matches the tool's own word size (romflash64 for x86-64, romflash32
// for i386), found by path or beside the tool, with its exports resolved by
// name. The interface is the library's: ROMX_ functions (cdecl on i386) and
// data items.
#ifndef TOOLS_ROMFLASH_UPDATE_LIBRARY_H
#define TOOLS_ROMFLASH_UPDATE_LIBRARY_H

#include <stdint.h>

#include <string>

#include "romflash/definitions.h"

#if defined(__i386__)
#  define ROMFLASH_CDECL __attribute__((cdecl))
#else
#  define ROMFLASH_CDECL
#endif

namespace romflash {

// The tool's callback value as the library hands it to hwac's SEG32_CALLBACK,
// which calls it with a copy of the library's 17-byte flash request record.
typedef ::CallbackRecord FlashRequestRecord;
typedef void(ROMFLASH_CDECL* FlashCallback)(const FlashRequestRecord* record);

struct UpdateLibrary {
  typedef uint32_t(ROMFLASH_CDECL* CapsuleFunction)(void* capsule, uintptr_t callback, uint32_t flags);
  typedef uint32_t(ROMFLASH_CDECL* ReadBackFunction)(void* buffer, uint32_t* size);
  typedef uint32_t(ROMFLASH_CDECL* PreCheckFunction)(uint32_t type, uint32_t* result);
  typedef uint32_t(ROMFLASH_CDECL* VersionFunction)(void);

  CapsuleFunction checkBiosImage = nullptr;       // ROMX_check_bios_image
  CapsuleFunction updateBiosFirmware = nullptr;   // ROMX_update_bios_firmware
  ReadBackFunction getBiosImage = nullptr;        // ROMX_get_bios_image
  PreCheckFunction preCheck = nullptr;            // ROMX_platform_specific_update_pre_check
  VersionFunction softwareVersion = nullptr;      // ROMX_check_bios_sw_version

  uint32_t* callerId = nullptr;     // ROMX_caller_id
  int32_t* blockCount = nullptr;    // ROMX_block_count
  const char* message = nullptr;    // ROMX_message, 128 bytes
  const char* model = nullptr;      // ROMX_mb
  const char* modelString = nullptr;  // ROMX_Model_String
  const char* customer = nullptr;   // ROMX_customer
  const char* majorVersion = nullptr;
  const char* minorVersion = nullptr;
  const char* date = nullptr;
  const uint32_t* flashSize = nullptr;

  std::string path;  // what was loaded

  // The message, read within its 128 bytes whatever the library left there.
  std::string Message() const;
};

// The library file name of this tool's word size.
const char* LibraryFileName();

// Loads the library from `path` or, when empty, from the tool's own folder,
// and resolves every export. False with the reason in *error.
bool LoadUpdateLibrary(const std::string& path, UpdateLibrary* library, std::string* error);

}  // namespace romflash

#endif  // TOOLS_ROMFLASH_UPDATE_LIBRARY_H
