// The exported surface of the update library: the identity constants a tool
// reads and the ROMX_ functions. The update work itself is not in this build
// yet; until it is, the functions that need flash access open and close the
// flash window and report that flash access is not available.
#include <stdint.h>
#include <string.h>

#include "romflash/definitions.h"
#include "romflash/flash_access.h"
#include "romflash/update_state.h"
#include "seam/seam.h"

namespace {

constexpr uint32_t StatusOk = 0;
constexpr uint32_t StatusUnknownCheckType = 0xFFFFFFFF;
constexpr uint32_t FlashSize = FlashWindowSize;

}  // namespace

extern "C" {

ROMX_EXPORT char ROMX_mb[20] = "KESTREL-Z900-QX-R";
ROMX_EXPORT char ROMX_customer[8] = "ORLO";
ROMX_EXPORT char ROMX_major_version[4] = "90";
ROMX_EXPORT char ROMX_minor_version[4] = "10";
#if UINTPTR_MAX == 0xFFFFFFFFu
// The 32-bit build places the date before the flash size.
ROMX_EXPORT char ROMX_date[12] = "05/27/2026";
ROMX_EXPORT uint32_t ROMX_flash_size = FlashSize;
#else
ROMX_EXPORT uint32_t ROMX_flash_size = FlashSize;
ROMX_EXPORT char ROMX_date[12] = "05/27/2026";
#endif
ROMX_EXPORT uint32_t ROMX_caller_id = 0xFFFFFFFFu;
ROMX_EXPORT char ROMX_Model_String[20] = "KESTREL Z900-QX R";
ROMX_EXPORT uint32_t ROMX_systemflag = 6;
ROMX_EXPORT uint32_t ROMX_pmbase = 0x1800;
ROMX_EXPORT uint32_t ROMX_A_S5_Pkg = 7;
ROMX_EXPORT uint32_t ROMX_logo = 1;
ROMX_EXPORT uint8_t ROMX_product = 0;
ROMX_EXPORT uint32_t ROMX_boot_block_version = 0;
ROMX_EXPORT uint32_t ROMX_hardware_compatible_version = 0;
ROMX_EXPORT int32_t ROMX_block_count = 0;
ROMX_EXPORT char ROMX_message[128] = "";

}  // extern "C"

namespace {

// Opens and closes the flash window once: proves the path to the board.
uint32_t ProbeFlashAccess() {
  SetMessage("Driver shell error.");
  HwacHandle handle = nullptr;
  void* window = MapPhysToLin(FlashWindowBase, FlashSize, &handle);
  if (window == nullptr) return StatusFlashAccessFailed;
  UnmapPhysicalMemory(handle, window);
  return StatusFlashAccessFailed;
}

}  // namespace

extern "C" {

ROMX_EXPORT uint32_t ROMX_CALL ROMX_check_bios_sw_version() { return 4; }

ROMX_EXPORT uint32_t ROMX_CALL ROMX_update_bios_firmware(void* capsule, void* callback, uint32_t flags) {
  return ProbeFlashAccess();
}

ROMX_EXPORT uint32_t ROMX_CALL ROMX_check_bios_image(void* capsule, void* callback, uint32_t flags) {
  ROMX_block_count = 0;
  return ProbeFlashAccess();
}

ROMX_EXPORT uint32_t ROMX_CALL ROMX_get_bios_image(void* buffer, uint32_t* size) {
  return ProbeFlashAccess();
}

ROMX_EXPORT uint32_t ROMX_CALL ROMX_platform_specific_update_pre_check(uint32_t type, uint32_t* result) {
  *result = 0;
  if (type == 2) {
    *result = 1;
    return StatusOk;
  }
  if (type == 1 || type == 3) return ProbeFlashAccess();
  return StatusUnknownCheckType;
}

}  // extern "C"
