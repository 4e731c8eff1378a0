// Validation of the installed firmware and of the capsule (see validation.h).
#include "romflash/validation.h"

#include <string.h>

#include "platform/hwac.h"
#include "romflash/byte_span.h"
#include "romflash/definitions.h"
#include "romflash/firmware_access.h"
#include "romflash/flash_access.h"
#include "romflash/interface.h"
#include "romflash/library_state.h"
#include "romflash/regions.h"

namespace {

// 4CC14F19-C626-4AB6-9DEA-CA6C01FD10CD in its stored byte order.
constexpr uint8_t IdentityGuid[16] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                                      0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};
constexpr char IdentityMarker[] = "$BOOTEFI$";
constexpr uint32_t IdentityMarkerLength = sizeof(IdentityMarker) - 1;

// The library's own copies: a tool that rewrites ROMX_mb changes nothing here.
constexpr char ExpectedModel[] = "KESTREL-Z900-QX-R";
constexpr char ExpectedCustomer[] = "ORLO";
constexpr char ExpectedProjectCode[5] = {'T', '3', 'Q', '8', 'Z'};

// 4A3CA68B-7723-48FB-803D-578CC1FEC44D.
constexpr uint8_t CapsuleGuid[16] = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                                     0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};
constexpr uint32_t CapsuleHeaderSize = 0x1000;
constexpr uint32_t CapsuleSize = CapsuleHeaderSize + FlashWindowSize;

constexpr uint32_t ProbeClearedBytes = 259;
constexpr uint8_t VerifyMethodDefault = 2;
constexpr uint8_t VerifyMethodForced = 4;
constexpr uint32_t VerifyRegionMask = 7;

// This file's part of the library's state: the probe's answer is taken
// once per process.
SecureProbeState& probe = UpdateLibrary.secureProbe;

// Byte by byte up to and including the expected text's terminator, so that
// a longer installed text is a mismatch; never past the field.
template <size_t Field, size_t Expected>
bool TextMatches(const char (&field)[Field], const char (&expected)[Expected]) {
  static_assert(Expected <= Field, "the expected text fits its field");
  return memcmp(field, expected, Expected) == 0;
}

// Searches a 16 MiB window for the block (see the identity search rules:
// the last 8-aligned GUID, then the first marker at or after it).
bool LocateIdentity(const uint8_t* window, uint32_t length, uint32_t* at) {
  int64_t n = int64_t(length & ~7u) - 16;
  while (n >= 0 && memcmp(window + n, IdentityGuid, sizeof IdentityGuid) != 0) n -= 8;
  if (n <= 0) return false;
  for (uint32_t j = static_cast<uint32_t>(n); j + IdentityMarkerLength < length; ++j) {
    if (memcmp(window + j, IdentityMarker, IdentityMarkerLength) != 0) continue;
    if (uint64_t(j) + sizeof(IdentityBlock) > length) return false;
    *at = j;
    return true;
  }
  return false;
}

bool SecureProbe() {
  if (probe.probed) return probe.present;
  probe.probed = true;
  probe.present = false;
  if (!SecureFlashBuffersReady()) return false;
  const PhysicalBuffer& buffer = SecureFlash().probe;
  memset(buffer.bytes, 0, ProbeClearedBytes);
  SendSecureFlashSmi(SmiSecureFlashProbe, buffer);
  probe.present = buffer.bytes[0] != 0 && buffer.bytes[1] != 0;
  return probe.present;
}

bool LoadImageChunk(uint32_t offset, uint32_t length, const uint8_t* source) {
  const SecureFlashBuffers& buffers = SecureFlash();
  ImageLoadRequest request{};
  request.chunkAddress = buffers.chunk.address;
  request.imageOffset = offset;
  request.chunkLength = length;
  request.requestStatus = 1;
  memcpy(buffers.loadRequest.bytes, &request, sizeof request);
  memcpy(buffers.chunk.bytes, source, length);
  SendSecureFlashSmi(SmiSecureFlashLoad, buffers.loadRequest);
  return buffers.loadRequest.bytes[offsetof(ImageLoadRequest, requestStatus)] == 0;
}

bool RequestVerification(const UpdateContext& context, uint32_t size) {
  if (!probe.present) return false;
  const PhysicalBuffer& buffer = SecureFlash().verifyRequest;
  VerifyRequest request{};
  request.flashMethod = context.Has(UPD_FORCE_PROGRAM) ? VerifyMethodForced : VerifyMethodDefault;
  request.regionMask = VerifyRegionMask;
  request.imageSize = size;
  // Not verified until the firmware says so: a firmware that ignores the
  // SMI must not leave a 0 that reads as verified.
  request.requestStatus = 1;
  memcpy(buffer.bytes, &request, sizeof request);
  SendSecureFlashSmi(SmiSecureFlashVerify, buffer);
  return buffer.bytes[offsetof(VerifyRequest, requestStatus)] == 0;
}

bool VerificationCalledFor(const UpdateContext& context) {
  if (context.Has(UPD_FORCE_PROGRAM) || !context.Has(UPD_CHECK_ONLY)) return true;
  return IsDirectProgrammingCaller(ROMX_caller_id);
}

}  // namespace

Result<IdentityBlock> ReadInstalledIdentity() {
  PhysicalMapping window(FlashWindowBase, FlashWindowSize);
  if (!window.Mapped()) return Status(StatusFlashAccessFailed);
  uint32_t at = 0;
  IdentityBlock block;
  if (!LocateIdentity(window.Bytes(), FlashWindowSize, &at) ||
      !ByteSpan{window.Bytes(), FlashWindowSize}.Read(at, &block))
    return Status(StatusIdentityNotFound);
  return block;
}

bool ProjectCodeMatches(const IdentityBlock& block) {
  return memcmp(block.projectCode, ExpectedProjectCode, sizeof ExpectedProjectCode) == 0;
}

Status TestIdentity(const IdentityBlock& block) {
  if (!ProjectCodeMatches(block)) return Status(StatusProjectCodeDiffers);
  if (!TextMatches(block.modelName, ExpectedModel)) return Status(StatusModelDiffers);
  if (!TextMatches(block.customerName, ExpectedCustomer)) return Status(StatusCustomerDiffers);
  if (block.guardByte != 0) return Status(StatusGuardByteSet);
  return Status::Ok();
}

VolumeState VolumeIsValid(const char* name) {
  const RegionEntry* region = FindRegion(name);
  if (region == nullptr) return VolumeState::Valid;
  PhysicalMapping header(FlashWindowBase + region->offset + VolumeSignatureOffset, 4);
  if (!header.Mapped()) return VolumeState::Unreadable;
  return header.Read32(0) == VolumeSignature ? VolumeState::Valid : VolumeState::Invalid;
}

// The names the partial-update test asks for. The fifth has no row (the
// table's is FV_BB_AFTER_MEMORY_WRAPPER): that test always passes.
constexpr const char* PartialUpdateVolumes[] = {"NVRAM", "FV_US_MAIN", "FV_MAIN", "FV_BB", "FV_BB_AFTER_MEMORY"};
constexpr bool RowsNamed(uint32_t count) {
  for (uint32_t index = 0; index < count; ++index)
    if (!HasRegion(PartialUpdateVolumes[index])) return false;
  return true;
}
static_assert(RowsNamed(4) && !RowsNamed(5), "four volumes of the table, and the one name it does not hold");

Status TestPartialUpdateVolumes() {
  for (const char* name : PartialUpdateVolumes) {
    switch (VolumeIsValid(name)) {
      case VolumeState::Valid: break;
      case VolumeState::Invalid: return Status(StatusInvalidInstalledVolume);
      // What cannot be read cannot be called intact.
      case VolumeState::Unreadable: return Status(StatusIdentityNotFound);
    }
  }
  return Status::Ok();
}

Result<uint8_t*> ValidateCapsule(const UpdateContext& context, uint8_t* capsule) {
  if (!SecureProbe()) return Status(StatusSecurity);

  // The capsule takes no length: its header must say it is one of ours
  // before its size is believed. The header lies inside the smallest
  // capsule the library is given.
  CapsuleHeader header{};
  bool recognised = capsule != nullptr && ByteSpan{capsule, CapsuleHeaderSize}.Read(0, &header) &&
                    memcmp(header.capsuleGuid, CapsuleGuid, sizeof CapsuleGuid) == 0 &&
                    header.headerSize == CapsuleHeaderSize;
  // The whole 16 MiB image must lie inside the capsule, after its header:
  // an image that starts inside the header would program shifted bytes.
  recognised = recognised && header.imageOffset >= CapsuleHeaderSize &&
               uint32_t(header.imageOffset) + FlashWindowSize <= CapsuleSize;
  if (!recognised) {
    SetMessage(MessageFileFormat);
    return Status(StatusCapsuleHeader);
  }
  const uint32_t size = header.capsuleImageSize;
  if (size != CapsuleSize) {
    SetMessage(MessageSecureLoad);
    return Status(StatusCapsuleLoad);
  }

  if (context.Has(UPD_CHECK_ONLY)) {
    for (uint32_t offset = 0; offset < size; offset += SecureFlashChunkSize) {
      const uint32_t length = size - offset < SecureFlashChunkSize ? size - offset : SecureFlashChunkSize;
      if (!LoadImageChunk(offset, length, capsule + offset)) {
        SetMessage(MessageSecureLoad);
        return Status(StatusCapsuleLoad);
      }
    }
  }

  if (VerificationCalledFor(context) && !RequestVerification(context, size)) {
    SetMessage(MessageSecurity);
    return Status(StatusSecurity);
  }

  return capsule + header.imageOffset;
}
