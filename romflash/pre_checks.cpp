// Pre-update checks and read-back (see pre_checks.h).
#include "romflash/pre_checks.h"

#include <string.h>

#include "romflash/definitions.h"
#include "romflash/firmware_access.h"
#include "romflash/flash_access.h"
#include "romflash/interface.h"
#include "romflash/regions.h"
#include "romflash/validation.h"

namespace {

constexpr char ManifestMarker[4] = {'$', 'M', 'N', '2'};
constexpr uint32_t ManifestSearchLength = FlashDataBufferSize;
// The version fields end 16 bytes after the marker's first byte.
constexpr uint32_t ManifestSpan = 16;
constexpr uint16_t NoticeMajor = 16;
// Minor 1, hotfix 40, build 2765.
constexpr uint32_t NoticeBelow = 0x01280ACD;
constexpr uint32_t WrapperSetupSize = 4;
constexpr uint32_t WrapperSetupHiddenBit = 0x2;

uint16_t Read16(const uint8_t* bytes) {
  uint16_t value;
  memcpy(&value, bytes, sizeof value);
  return value;
}

uint32_t CheckMeVersion(uint32_t* result) {
  const uint32_t opened = OpenFlashAccess();
  if (opened != 0) return opened;
  // Enable and disable go out whatever flags an earlier check left: the
  // read needs the flash enabled.
  const uint32_t flags = StoredFlags;
  StoredFlags &= ~UPD_CHECK_ONLY;
  FlashEnable();
  FlashRead(0, ManifestSearchLength);
  const uint8_t* data = FlashDataBuffer();
  uint32_t at = 0;
  bool found = false;
  for (uint32_t i = 0; i <= ManifestSearchLength - ManifestSpan; ++i) {
    if (memcmp(data + i, ManifestMarker, sizeof ManifestMarker) == 0) {
      at = i;
      found = true;
      break;
    }
  }
  MeVersion version{};
  if (found) {
    version = MeVersion{Read16(data + at + 8), Read16(data + at + 10), Read16(data + at + 12),
                        Read16(data + at + 14)};
    SetMessage(MessageMeVersion);
  }
  FlashDisable();
  StoredFlags = flags;
  CloseFlashAccess();
  if (!found) return StatusIdentityNotFound;
  if (MeVersionNeedsNotice(version)) {
    SetMessage(MessageBitlocker);
    *result = 1;
  }
  return 0;
}

uint32_t ReadWrapperSetup() {
  uint8_t value[WrapperSetupSize] = {0, 0, 0, 0};
  if (OpenVariableChannel()) {
    uintptr_t size = sizeof value;
    ReadFirmwareVariable(u"AmiWrapperSetup", &WrapperSetupGuid, nullptr, &size, value);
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

uint32_t PlatformPreCheck(uint32_t type, uint32_t* result) {
  if (result == nullptr) return StatusUnknownCheckType;
  *result = 0;
  switch (type) {
    case 1:
      return CheckMeVersion(result);
    case 2:
      *result = 1;
      return 0;
    case 3:
      *result = ReadWrapperSetup() & ~WrapperSetupHiddenBit;
      return 0;
  }
  return StatusUnknownCheckType;
}

uint32_t ReadBackInstalledImage(uint8_t* buffer, uint32_t* size) {
  SetMessage(MessageBiosSize);
  if (buffer == nullptr || size == nullptr || *size < FlashWindowSize) return StatusBufferTooSmall;
  IdentityBlock identity;
  if (ReadInstalledIdentity(&identity) != 0) return StatusIdentityNotFound;
  if (!ProjectCodeMatches(identity)) return StatusProjectCodeDiffers;
  const uint32_t opened = OpenFlashAccess();
  if (opened != 0) return opened;
  const uint32_t start = RegionTable[0].size;
  memcpy(buffer + start, FlashWindow() + start, FlashWindowSize - start);
  *size = FlashWindowSize;
  CloseFlashAccess();
  SetMessage(MessageImageRead);
  return 0;
}
