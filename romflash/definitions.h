// The update library's raw formats: the firmware's request layouts, the
// records it hands to the tool, and the structures it reads from the
// capsule and the flash. Packed, little-endian, the same in the 32-bit and
// the 64-bit build (checked below). Only pointers, the callback value and
// native-width sizes differ between the builds, and none of them is part of
// a record. Plain types only, so that a flashing tool can name the same
// records without taking in the library's platform seam.
#ifndef ROMFLASH_DEFINITIONS_H
#define ROMFLASH_DEFINITIONS_H

#include <stddef.h>
#include <stdint.h>

// --- SMIs --------------------------------------------------------------------------

// Every SMI of the library is a write of its value to this port.
constexpr uint16_t SmiPort = 0xB2;

// The seven register values SetPortValReg loads for the SMI handler; which
// processor register each slot loads is fixed by hwac.
constexpr uint32_t SmiRegisterSlots = 7;
struct SmiRegisterBlock {
  uint32_t slots[SmiRegisterSlots];
};

// Secure flash (slot 1 low, slot 2 high half of the buffer's address).
constexpr uint8_t SmiSecureFlashLoad = 0x1D;
constexpr uint8_t SmiSecureFlashProbe = 0x1E;
constexpr uint8_t SmiSecureFlashVerify = 0x1F;
// Flash functions (slot 1: the request block).
constexpr uint8_t FLASH_ENABLE = 0x20;
constexpr uint8_t FLASH_READ = 0x21;
constexpr uint8_t FLASH_ERASE = 0x22;
constexpr uint8_t FLASH_WRITE = 0x23;
constexpr uint8_t FLASH_DISABLE = 0x24;
// Variables (slot 4: the command block).
constexpr uint8_t SmiVariables = 0xEF;

#pragma pack(push, 1)

// --- firmware-reserved buffers named in the DSDT ------------------------------------

// At the address named ASFH: the flash and secure-flash buffers.
struct AsfhBlock {
  uint8_t unread[8];
  uint32_t flashData;      // 0x20000 bytes
  uint32_t flashRequest;   // 17 bytes
  uint32_t probe;          // 0x200
  uint32_t loadRequest;    // 0x100
  uint32_t chunk;          // 0x10000
  uint32_t verifyRequest;  // 0x100
};
static_assert(sizeof(AsfhBlock) == 32 && offsetof(AsfhBlock, flashData) == 0x08 &&
                  offsetof(AsfhBlock, verifyRequest) == 0x1C,
              "AsfhBlock layout");

// At the address named ANVM: the variable channel's buffers.
struct AnvmBlock {
  uint8_t unread[8];
  uint32_t command;     // 0x80 bytes
  uint32_t parameters;  // 0x80
  uint32_t name;        // 0x200
  uint32_t data;        // 0x20000
};
static_assert(sizeof(AnvmBlock) == 24 && offsetof(AnvmBlock, command) == 0x08 &&
                  offsetof(AnvmBlock, data) == 0x14,
              "AnvmBlock layout");

// --- the variable channel -----------------------------------------------------------

// The first 48 bytes of the command block.
struct VariableCommand {
  uint32_t values[12];  // 0: function and handled mark, 1: parameter block, 6: failed bit
};
static_assert(sizeof(VariableCommand) == 48, "VariableCommand layout");
constexpr uint32_t VariableCommandFunction = 0;
constexpr uint32_t VariableCommandParameters = 1;
constexpr uint32_t VariableCommandFailed = 6;
constexpr uint32_t VariableFunctionRead = 1;
constexpr uint32_t VariableFunctionWrite = 3;

// At the start of the parameter block.
struct VariableParameters {
  uint8_t guid[16];
  uint32_t nameAddress;
  uint32_t attributes;  // written for a write, read back after a read
  uint32_t dataSize;    // in: offered or written; out: the variable's size
  uint32_t dataAddress;
};
static_assert(sizeof(VariableParameters) == 0x20 && offsetof(VariableParameters, nameAddress) == 0x10 &&
                  offsetof(VariableParameters, attributes) == 0x14 &&
                  offsetof(VariableParameters, dataSize) == 0x18 &&
                  offsetof(VariableParameters, dataAddress) == 0x1C,
              "VariableParameters layout");

// --- flash requests ---------------------------------------------------------------

struct FlashRequest {
  uint64_t bufferAddress;  // low half: the data buffer; high half: 0 or FlashRequestWriteMark
  uint32_t flashOffset;
  uint32_t byteCount;
  uint8_t requestStatus;   // written by the firmware: not 0 means failed
};
static_assert(sizeof(FlashRequest) == 17 && offsetof(FlashRequest, flashOffset) == 8 &&
                  offsetof(FlashRequest, byteCount) == 12 && offsetof(FlashRequest, requestStatus) == 16,
              "FlashRequest layout");
constexpr uint32_t FlashRequestWriteMark = 0x80000000;  // high half, writes of the record store

// The parameters of the current flash request, handed to the tool's callback.
struct CallbackRecord {
  uint32_t bufferAddress;  // low 32 bits of the data buffer's physical address
  uint32_t flashOffset;
  uint32_t byteCount;
  uint32_t checksum;       // for a write: NOT of the 32-bit sum of the data's words
  uint8_t functionCode;    // FLASH_ENABLE .. FLASH_DISABLE
};
static_assert(sizeof(CallbackRecord) == 17 && offsetof(CallbackRecord, flashOffset) == 4 &&
                  offsetof(CallbackRecord, checksum) == 12 && offsetof(CallbackRecord, functionCode) == 16,
              "CallbackRecord layout");

// --- secure-flash requests -----------------------------------------------------------

// At the start of the load request buffer: one chunk of the capsule.
struct ImageLoadRequest {
  uint64_t chunkAddress;
  uint32_t imageOffset;   // of the chunk from the start of the capsule
  uint32_t chunkLength;
  uint8_t requestStatus;  // 1 from the library; 0 after the SMI: accepted
};
static_assert(sizeof(ImageLoadRequest) == 17 && offsetof(ImageLoadRequest, imageOffset) == 8 &&
                  offsetof(ImageLoadRequest, chunkLength) == 12 &&
                  offsetof(ImageLoadRequest, requestStatus) == 16,
              "ImageLoadRequest layout");

// At the start of the verify request buffer; the bytes not named are 0.
struct VerifyRequest {
  uint8_t flashMethod;
  uint32_t regionMask;
  uint8_t zero0[16];
  uint32_t imageSize;
  uint8_t zero1[4];
  uint8_t requestStatus;  // 0 after the SMI: verified
  uint8_t zero2[4];
};
static_assert(sizeof(VerifyRequest) == 34 && offsetof(VerifyRequest, regionMask) == 1 &&
                  offsetof(VerifyRequest, imageSize) == 21 && offsetof(VerifyRequest, requestStatus) == 29,
              "VerifyRequest layout");

// --- the capsule ------------------------------------------------------------------------

// UEFI capsule header (EFI_CAPSULE_HEADER), followed by the offset of the
// flash image that this board's capsules carry in their 4 KiB header.
struct CapsuleHeader {
  uint8_t capsuleGuid[16];
  uint32_t headerSize;
  uint32_t flags;         // not read
  uint32_t capsuleImageSize;  // header included
  uint16_t imageOffset;   // of the flash image from the start of the capsule
};
static_assert(sizeof(CapsuleHeader) == 30 && offsetof(CapsuleHeader, headerSize) == 16 &&
                  offsetof(CapsuleHeader, capsuleImageSize) == 24 && offsetof(CapsuleHeader, imageOffset) == 28,
              "CapsuleHeader layout");

// --- the installed firmware ---------------------------------------------------------------

// The board firmware's identity block: the first "$BOOTEFI$" at or after
// the last 8-aligned IDENTITY_GUID of the flash (157 bytes).
struct IdentityBlock {
  char marker[9];        // "$BOOTEFI$"
  uint8_t unread0[2];
  uint8_t guardByte;     // must be 0
  uint8_t unread1[2];
  char modelName[0x3C];
  char customerName[0x20];
  char projectCode[5];   // no terminator
  uint8_t unread2[157 - 0x6F];
};
static_assert(sizeof(IdentityBlock) == 157 && offsetof(IdentityBlock, guardByte) == 0x0B &&
                  offsetof(IdentityBlock, modelName) == 0x0E &&
                  offsetof(IdentityBlock, customerName) == 0x4A &&
                  offsetof(IdentityBlock, projectCode) == 0x6A,
              "IdentityBlock layout");

// UEFI PI firmware volume header (EFI_FIRMWARE_VOLUME_HEADER), without its
// block map.
struct FirmwareVolumeHeader {
  uint8_t zeroVector[16];
  uint8_t fileSystemGuid[16];
  uint64_t fvLength;
  uint32_t signature;        // "_FVH"
  uint32_t attributes;
  uint16_t headerLength;
  uint16_t checksum;
  uint16_t extHeaderOffset;  // 0: none
  uint8_t reserved;
  uint8_t revision;
};
static_assert(sizeof(FirmwareVolumeHeader) == 0x38 && offsetof(FirmwareVolumeHeader, signature) == 0x28 &&
                  offsetof(FirmwareVolumeHeader, headerLength) == 0x30 &&
                  offsetof(FirmwareVolumeHeader, extHeaderOffset) == 0x34,
              "FirmwareVolumeHeader layout");
constexpr uint32_t FirmwareVolumeSignature = 0x4856465F;  // "_FVH"

// UEFI PI firmware volume extended header (EFI_FIRMWARE_VOLUME_EXT_HEADER).
struct FirmwareVolumeExtHeader {
  uint8_t fvName[16];
  uint32_t extHeaderSize;
};
static_assert(sizeof(FirmwareVolumeExtHeader) == 0x14 && offsetof(FirmwareVolumeExtHeader, extHeaderSize) == 0x10,
              "FirmwareVolumeExtHeader layout");

// UEFI PI firmware file header (EFI_FFS_FILE_HEADER).
struct FfsFileHeader {
  uint8_t name[16];
  uint16_t integrityCheck;
  uint8_t type;
  uint8_t attributes;
  uint8_t size[3];
  uint8_t state;
};
static_assert(sizeof(FfsFileHeader) == 0x18 && offsetof(FfsFileHeader, state) == 0x17, "FfsFileHeader layout");

// The board's record header, in its record store and for the BSA_ record:
// the data follows, the next record of a store after it aligned up to 4.
struct BoardRecordHeader {
  uint32_t signature;
  uint32_t length;  // of the data
};
static_assert(sizeof(BoardRecordHeader) == 8 && offsetof(BoardRecordHeader, length) == 4,
              "BoardRecordHeader layout");

// The ME firmware's manifest from its "$MN2" marker to its version numbers.
struct MeManifestVersion {
  char marker[4];  // "$MN2"
  uint8_t unread[4];
  uint16_t major;
  uint16_t minor;
  uint16_t hotfix;
  uint16_t build;
};
static_assert(sizeof(MeManifestVersion) == 16 && offsetof(MeManifestVersion, major) == 8 &&
                  offsetof(MeManifestVersion, build) == 14,
              "MeManifestVersion layout");

#pragma pack(pop)

// --- sizes of the buffers -------------------------------------------------------------

constexpr uint32_t FlashDataBufferSize = 0x20000;
constexpr uint32_t FlashRequestSize = sizeof(FlashRequest);
constexpr uint32_t SecureFlashProbeSize = 0x200;
constexpr uint32_t SecureFlashLoadRequestSize = 0x100;
constexpr uint32_t SecureFlashChunkSize = 0x10000;
constexpr uint32_t SecureFlashVerifyRequestSize = 0x100;
constexpr uint32_t VariableCommandBufferSize = 0x80;
constexpr uint32_t VariableParameterBufferSize = 0x80;
constexpr uint32_t VariableNameBufferSize = 0x200;
constexpr uint32_t VariableDataBufferSize = 0x20000;
// The largest variable a write copies into the data buffer.
constexpr uint32_t VariableWriteLimit = 0x1A000;

// The flash window: the 16 MiB flash as the chipset maps it below 4 GiB.
constexpr uint32_t FlashWindowBase = 0xFF000000u;
constexpr uint32_t FlashWindowSize = 0x01000000u;

// --- GUIDs of the firmware variables the library uses (stored byte order) ---------------

struct FirmwareGuid {
  uint8_t bytes[16];
};
// 4034591C-48EA-4CDC-864F-E7CB61CFD0F2: FTMActiveFlag.
constexpr FirmwareGuid PlatformVariablesGuid = {
    {0x1C, 0x59, 0x34, 0x40, 0xEA, 0x48, 0xDC, 0x4C, 0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2}};
// C61C31A3-CB5D-46DD-9FE5-8A82BBC72483: AmiWrapperSetup.
constexpr FirmwareGuid WrapperSetupGuid = {
    {0xA3, 0x31, 0x1C, 0xC6, 0x5D, 0xCB, 0xDD, 0x46, 0x9F, 0xE5, 0x8A, 0x82, 0xBB, 0xC7, 0x24, 0x83}};

#endif  // ROMFLASH_DEFINITIONS_H
