// Pre-update checks and read-back (see pre_checks.h).
#include "romflash/pre_checks.h"

#include <string.h>

#include "romflash/byte_span.h"
#include "romflash/definitions.h"
#include "romflash/firmware_access.h"
#include "romflash/flash_access.h"
#include "romflash/interface.h"
#include "romflash/library_state.h"
#include "romflash/regions.h"
#include "romflash/update_context.h"
#include "romflash/validation.h"

namespace {

constexpr char ManifestMarker[4] = {'$', 'M', 'N', '2'};
constexpr uint32_t ManifestSearchLength = FlashDataBufferSize;
constexpr uint16_t NoticeMajor = 16;
// Minor 1, hotfix 40, build 2765.
constexpr uint32_t NoticeBelow = 0x01280ACD;
constexpr uint32_t WrapperSetupSize = 4;
constexpr uint32_t WrapperSetupHiddenBit = 0x2;

// The pre-check's own context (part of the library's state): its requests
// reach the firmware (the read needs the flash enabled, whatever an earlier
// check left in the run's flags) and hand the tool's callback of the last
// update or check call.
UpdateContext& preCheck = UpdateLibrary.preCheck;

// The version of the first "$MN2" manifest in `data` whose version fields
// lie inside it.
bool FindManifestVersion(ByteSpan data, MeVersion* version) {
  MeManifestVersion manifest;
  for (uint32_t i = 0; data.Read(i, &manifest); ++i) {
    if (memcmp(manifest.marker, ManifestMarker, sizeof ManifestMarker) != 0) continue;
    *version = MeVersion{manifest.major, manifest.minor, manifest.hotfix, manifest.build};
    return true;
  }
  return false;
}

Status CheckMeVersion(uint32_t* result) {
  RETURN_IF_ERROR(OpenFlashAccess());
  StartRun(preCheck, 0, RunContext().callback);
  FlashEnable(preCheck);
  MeVersion version{};
  bool found = FlashRead(preCheck, 0, ManifestSearchLength).ok() &&
               FindManifestVersion(ByteSpan{FlashDataBuffer(), ManifestSearchLength}, &version);
  if (found) SetMessage(MessageMeVersion);
  FlashDisable(preCheck);
  CloseFlashAccess();
  if (!found) return Status(StatusIdentityNotFound);
  if (MeVersionNeedsNotice(version)) {
    SetMessage(MessageBitlocker);
    *result = 1;
  }
  return Status::Ok();
}

uint32_t ReadWrapperSetup() {
  uint8_t value[WrapperSetupSize] = {0, 0, 0, 0};
  if (OpenVariableChannel()) {
    uintptr_t size = sizeof value;
    // A setting that cannot be read answers 0: the value starts cleared.
    static_cast<void>(ReadFirmwareVariable(u"AmiWrapperSetup", &WrapperSetupGuid, nullptr, &size, value));
  }
  CloseVariableChannel();
  return value[3];
}

}  // namespace

bool MeVersionNeedsNotice(const MeVersion& version) {
  const uint32_t composed =
      (uint32_t(version.minor) << 24) + (uint32_t(version.hotfix) << 16) + uint32_t(version.build);
  return version.major == NoticeMajor && composed < NoticeBelow;
}

Status PlatformPreCheck(uint32_t type, uint32_t* result) {
  if (result == nullptr) return Status(StatusUnknownCheckType);
  *result = 0;
  switch (type) {
    case 1:
      return CheckMeVersion(result);
    case 2:
      *result = 1;
      return Status::Ok();
    case 3:
      *result = ReadWrapperSetup() & ~WrapperSetupHiddenBit;
      return Status::Ok();
  }
  return Status(StatusUnknownCheckType);
}

Status ReadBackInstalledImage(uint8_t* buffer, uint32_t* size) {
  SetMessage(MessageBiosSize);
  if (buffer == nullptr || size == nullptr || *size < FlashWindowSize) return Status(StatusBufferTooSmall);
  const Result<IdentityBlock> identity = ReadInstalledIdentity();
  if (!identity.ok()) return Status(StatusIdentityNotFound);
  if (!ProjectCodeMatches(identity.value())) return Status(StatusProjectCodeDiffers);
  RETURN_IF_ERROR(OpenFlashAccess());
  const uint32_t start = Region(RegionId::Me).size;
  memcpy(buffer + start, FlashWindow() + start, FlashWindowSize - start);
  *size = FlashWindowSize;
  CloseFlashAccess();
  SetMessage(MessageImageRead);
  return Status::Ok();
}
