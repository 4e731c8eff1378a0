// The firmware's side of the update library's interfaces as the board lays
// them out: the reserved buffers the DSDT names ASFH and ANVM, the flash
// request block, the secure-flash requests and the capsule it verifies, and
// the variable SMI's command and parameter blocks. Literal offsets, little-
// endian: the board keeps its own copy of each wire format.
#ifndef SIM_FIRMWARE_UPDATE_LAYOUT_H
#define SIM_FIRMWARE_UPDATE_LAYOUT_H

#include <stdint.h>

#include "sim/devices/acpi_board.h"

namespace boardsim {

// Every SMI of the update library goes to this port.
constexpr uint16_t UpdateSmiPort = 0xB2;

// --- the secure-flash block (DSDT name ASFH) ---------------------------------------
namespace asfh {

constexpr uint64_t Block = acpi::SecureFlashBlockBase;  // 32 bytes
// Offsets in the block of the 32-bit physical addresses (the first 8 bytes
// are a marker the library does not read).
constexpr uint32_t FlashData = 0x08;
constexpr uint32_t FlashRequest = 0x0C;
constexpr uint32_t Probe = 0x10;
constexpr uint32_t LoadRequest = 0x14;
constexpr uint32_t Chunk = 0x18;
constexpr uint32_t VerifyRequest = 0x1C;

// Where the firmware reserved the buffers, inside the ASFH region.
constexpr uint64_t FlashRequestBuffer = Block + 0x100;  // 17 bytes
constexpr uint64_t ProbeBuffer = Block + 0x200;         // 0x200
constexpr uint64_t LoadRequestBuffer = Block + 0x400;   // 0x100
constexpr uint64_t VerifyRequestBuffer = Block + 0x500; // 0x100
constexpr uint64_t ChunkBuffer = Block + 0x10000;       // 0x10000
constexpr uint64_t FlashDataBuffer = Block + 0x20000;   // 0x20000
static_assert(FlashDataBuffer + 0x20000 <= acpi::SecureFlashBlockBase + acpi::SecureFlashBlockSize,
              "the buffers lie in the reserved region");

}  // namespace asfh

// --- the variable SMI block (DSDT name ANVM) ----------------------------------------
namespace anvm {

constexpr uint64_t Block = acpi::VariableSmiBlockBase;  // 24 bytes
constexpr uint32_t Command = 0x08;
constexpr uint32_t Parameters = 0x0C;
constexpr uint32_t Name = 0x10;
constexpr uint32_t Data = 0x14;

constexpr uint64_t CommandBuffer = Block + 0x100;     // 0x80
constexpr uint64_t ParameterBuffer = Block + 0x200;   // 0x80
constexpr uint64_t NameBuffer = Block + 0x400;        // 0x200
constexpr uint64_t DataBuffer = Block + 0x10000;      // 0x20000
static_assert(DataBuffer + 0x20000 <= acpi::VariableSmiBlockBase + acpi::VariableSmiBlockSize,
              "the buffers lie in the reserved region");

}  // namespace anvm

// --- flash requests (SMI 0x20..0x24; EBX = the request block) ------------------------
namespace flash_request {

constexpr uint8_t Enable = 0x20;
constexpr uint8_t Read = 0x21;  // also the ClearNV request
constexpr uint8_t Erase = 0x22;
constexpr uint8_t Write = 0x23;
constexpr uint8_t Disable = 0x24;

constexpr uint32_t BufferAddress = 0;  // u64: low half the data buffer; high half bit 31: record store
constexpr uint32_t FlashOffset = 8;    // u32
constexpr uint32_t ByteCount = 12;     // u32
constexpr uint32_t Status = 16;        // u8, written by the firmware: 0 done
constexpr uint32_t Length = 17;
constexpr uint32_t RecordStoreMark = 0x80000000;  // in the high half of BufferAddress

// The data buffer of a ClearNV request starts with this text and its zero.
constexpr char ClearNvText[] = "ClearNV";

}  // namespace flash_request

// --- secure flash (SMI 0x1D load, 0x1E probe, 0x1F verify; EBX/ECX = the buffer) --------
namespace secure_flash_request {

constexpr uint8_t Load = 0x1D;
constexpr uint8_t Probe = 0x1E;
constexpr uint8_t Verify = 0x1F;

// The probe answer: bytes 0 and 1 non-zero mean the interface is there.
constexpr uint32_t ProbeRevision = 0;  // u8: 1
constexpr uint32_t ProbeMethods = 1;   // u8: bit n set = verification method n
constexpr uint32_t ProbeScheme = 2;    // u8: the signature scheme (capsule::Scheme...)
constexpr uint32_t ProbeAnswerLength = 4;

// Image load request.
constexpr uint32_t ChunkAddress = 0;   // u64
constexpr uint32_t ImageOffset = 8;    // u32
constexpr uint32_t ChunkLength = 12;   // u32, at most MaximumChunk
constexpr uint32_t LoadStatus = 16;    // u8: 0 accepted
constexpr uint32_t LoadLength = 17;
constexpr uint32_t MaximumChunk = 0x10000;

// Verify request.
constexpr uint32_t Method = 0;         // u8: 2, or 4 (forced programming)
constexpr uint32_t RegionMask = 1;     // u32
constexpr uint32_t ImageSize = 21;     // u32: the capsule's size
constexpr uint32_t VerifyStatus = 29;  // u8: 0 verified
constexpr uint32_t VerifyLength = 34;

}  // namespace secure_flash_request

// --- the capsule the secure-flash firmware verifies ----------------------------------------
namespace capsule {

// UEFI capsule header.
constexpr uint32_t Guid = 0;           // 16 bytes
constexpr uint32_t HeaderSize = 16;    // u32: 0x1000
constexpr uint32_t Flags = 20;         // u32
constexpr uint32_t ImageSize = 24;     // u32: header included
constexpr uint32_t ImageOffset = 28;   // u16: the flash image from the capsule's start
constexpr uint8_t GuidBytes[16] = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                                   0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};
constexpr uint32_t HeaderBytes = 0x1000;
constexpr uint32_t FlashImageBytes = 0x1000000;
constexpr uint32_t Bytes = HeaderBytes + FlashImageBytes;

// The signature block inside the header: the firmware's own format.
constexpr uint32_t SignatureMagic = 0x100;   // 4 bytes "$SIG"
constexpr uint32_t SignatureScheme = 0x104;  // u32: SchemeEcdsaP256Sha256
constexpr uint32_t Signature = 0x108;        // 64 bytes
constexpr uint32_t SignatureBytes = 64;
constexpr char SignatureMagicText[] = "$SIG";
// ECDSA on P-256 (r then s, big-endian) over the SHA-256 of the whole
// capsule (ImageSize bytes) with the 64 signature bytes taken as zeros.
constexpr uint32_t SchemeEcdsaP256Sha256 = 2;

}  // namespace capsule

// --- the variable SMI (SMI 0xEF; ESI = the command block) -------------------------------------
namespace variable_smi_block {

constexpr uint8_t SmiValue = 0xEF;
// Command block: twelve 32-bit values.
constexpr uint32_t Function = 0;     // in: (function << 8) | 0xEF; out: error << 8, low byte 0
constexpr uint32_t ParameterBlock = 4;
constexpr uint32_t Failed = 24;      // value 6: bit 0 set when the request failed
constexpr uint32_t CommandLength = 48;
constexpr uint32_t FunctionGet = 1;
constexpr uint32_t FunctionSet = 3;

// Parameter block.
constexpr uint32_t Guid = 0x00;       // 16 bytes
constexpr uint32_t NameAddress = 0x10;
constexpr uint32_t Attributes = 0x14;
constexpr uint32_t DataSize = 0x18;
constexpr uint32_t DataAddress = 0x1C;
constexpr uint32_t ParameterLength = 0x20;

constexpr uint32_t NameBufferBytes = 0x200;
constexpr uint32_t DataBufferBytes = 0x20000;

// Error codes in bits 8..15 of the function value.
constexpr uint8_t ErrorInvalidParameter = 0x82;
constexpr uint8_t ErrorBufferTooSmall = 0x85;
constexpr uint8_t ErrorUnsupported = 0x86;
constexpr uint8_t ErrorDeviceError = 0x87;
constexpr uint8_t ErrorNotFound = 0x8E;

}  // namespace variable_smi_block

}  // namespace boardsim

#endif  // SIM_FIRMWARE_UPDATE_LAYOUT_H
