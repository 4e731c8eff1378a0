// The exported surface of the update library: the data items a tool reads
// (and ROMX_caller_id, which it writes) and the ROMX_ functions. The work
// behind them is validation.cpp, programming.cpp and pre_checks.cpp.
#include <stdint.h>
#include <string.h>

#include "platform/result.h"
#include "platform/status.h"
#include "romflash/definitions.h"
#include "romflash/flash_access.h"
#include "romflash/interface.h"
#include "romflash/pre_checks.h"
#include "romflash/programming.h"
#include "romflash/update_context.h"
#include "romflash/validation.h"
#include "seam/seam.h"

extern "C" {

ROMX_EXPORT char ROMX_mb[20] = "KESTREL-Z900-QX-R";
ROMX_EXPORT char ROMX_customer[8] = "ORLO";
ROMX_EXPORT char ROMX_major_version[4] = "90";
ROMX_EXPORT char ROMX_minor_version[4] = "10";
#if UINTPTR_MAX == 0xFFFFFFFFu
// The 32-bit build places the date before the flash size.
ROMX_EXPORT char ROMX_date[12] = "05/27/2026";
ROMX_EXPORT uint32_t ROMX_flash_size = FlashWindowSize;
#else
ROMX_EXPORT uint32_t ROMX_flash_size = FlashWindowSize;
ROMX_EXPORT char ROMX_date[12] = "05/27/2026";
#endif
ROMX_EXPORT uint32_t ROMX_caller_id = CallerIdAtLoad;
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

// Validation, then programming where the caller class or the flags call
// for it; inside open flash access.
Status RunUpdate(UpdateContext& context, uint8_t* capsule) {
  SetMessage(MessageIntegrity);
  const Result<uint8_t*> image = ValidateCapsule(context, capsule);
  RETURN_IF_ERROR(image.status());
  if (context.Has(UPD_FORCE_PROGRAM) || context.Has(UPD_CHECK_ONLY) || IsDirectProgrammingCaller(ROMX_caller_id))
    return RunProgrammingSequence(context, image.value());
  // The firmware programs it: verified, nothing for the library to do.
  return Status::Ok();
}

// The identity tests of the installed firmware, unless the flags skip them.
Status TestInstalledFirmware(const UpdateContext& context) {
  const Result<IdentityBlock> identity = ReadInstalledIdentity();
  if (!identity.ok()) return Status(StatusIdentityNotFound);
  if (context.Has(UPD_SKIP_IDENTITY)) return Status::Ok();
  RETURN_IF_ERROR(TestIdentity(identity.value()));
  if (context.Has(UPD_PARTIAL) && !context.Has(UPD_NO_VOLUME_CHECK)) return TestPartialUpdateVolumes();
  return Status::Ok();
}

Status UpdateBiosFirmware(uint8_t* capsule, FlashCallback callback, uint32_t flags) {
  UpdateContext& context = RunContext();
  StartRun(context, ROMX_caller_id == 0 ? 0 : flags, callback);
  RETURN_IF_ERROR(TestInstalledFirmware(context));
  RETURN_IF_ERROR(OpenFlashAccess());
  const Status status = RunUpdate(context, capsule);
  CloseFlashAccess();
  return status;
}

}  // namespace

extern "C" {

ROMX_EXPORT uint32_t ROMX_CALL ROMX_check_bios_sw_version() { return 4; }

ROMX_EXPORT uint32_t ROMX_CALL ROMX_update_bios_firmware(void* capsule, void* callback, uint32_t flags) {
  return UpdateBiosFirmware(static_cast<uint8_t*>(capsule), reinterpret_cast<FlashCallback>(callback), flags)
      .code();
}

ROMX_EXPORT uint32_t ROMX_CALL ROMX_check_bios_image(void* capsule, void* callback, uint32_t flags) {
  ROMX_block_count = 0;
  if (!CheckAcceptsCaller(ROMX_caller_id)) return StatusCallerRefused;
  const uint32_t status = ROMX_update_bios_firmware(capsule, callback, flags | UPD_CHECK_ONLY);
  if (status == StatusOk) SetMessage(MessageValidated);
  return status;
}

ROMX_EXPORT uint32_t ROMX_CALL ROMX_get_bios_image(void* buffer, uint32_t* size) {
  return ReadBackInstalledImage(static_cast<uint8_t*>(buffer), size).code();
}

ROMX_EXPORT uint32_t ROMX_CALL ROMX_platform_specific_update_pre_check(uint32_t type, uint32_t* result) {
  return PlatformPreCheck(type, result).code();
}

}  // extern "C"
