// The update library's records and the firmware's request layouts: packed,
// little-endian, the same in the 32-bit and the 64-bit build (checked
// below). Only pointers, the callback value and native-width sizes differ
// between the builds, and none of them is part of a record.
#ifndef ROMFLASH_DEFINITIONS_H
#define ROMFLASH_DEFINITIONS_H

#include <stddef.h>
#include <stdint.h>

#include "seam/seam.h"

// --- SMIs --------------------------------------------------------------------------

// Every SMI of the library is a write of its value to this port.
constexpr uint16_t SmiPort = 0xB2;

// The seven register values SetPortValReg loads for the SMI handler; which
// processor register each slot loads is fixed by hwac.
struct SmiRegisterBlock {
  uint32_t slots[HwacRegisterSlots];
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
static_assert(sizeof(CallbackRecord) == sizeof(HwacCallbackRecord), "the record hwac copies");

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
constexpr HwacPhysicalAddress FlashWindowBase = 0xFF000000u;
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
