// The firmware variable channel: single fields of firmware setup variables
// read and written through the shared buffer that the DSDT names "RAMB" and
// the variable service behind software SMI 0x90 on the FADT's SMI port.
#ifndef PLATFORM_VARIABLES_H
#define PLATFORM_VARIABLES_H

#include <stddef.h>
#include <stdint.h>

// A vendor GUID in the firmware's in-memory layout (UEFI EFI_GUID: the first
// three fields little-endian, then eight bytes).
struct FirmwareGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(FirmwareGuid) == 16, "GUID layout");

constexpr uint32_t VariableCommandGet = 0x80000006;
constexpr uint32_t VariableCommandSet = 0x80000007;
constexpr uint8_t VariableServiceSmi = 0x90;
constexpr uint32_t VariableNameBytes = 240;
// Longest name sent, in UTF-16 units (the field keeps room for a zero).
constexpr uint32_t VariableNameMaximumUnits = 119;
constexpr uint32_t SharedBufferSize = 0x10000;
constexpr uint32_t SharedBufferNotFound = 0xFFFFFFFF;

// The request block at offset 0 of the shared buffer.
#pragma pack(push, 1)
struct VariableRequest {
  uint32_t offset;   // byte offset of the field in the variable's data
  uint32_t size;     // field size in bytes
  uint32_t value;    // set: the value to store; get: the answer (low `size` bytes)
  uint32_t command;  // VariableCommandGet / VariableCommandSet
  FirmwareGuid guid;
  uint8_t name[VariableNameBytes];  // UTF-16LE without terminator, zero-filled
};
#pragma pack(pop)
static_assert(sizeof(VariableRequest) == 272, "request layout");
static_assert(offsetof(VariableRequest, command) == 12, "request layout");
static_assert(offsetof(VariableRequest, guid) == 16, "request layout");
static_assert(offsetof(VariableRequest, name) == 32, "request layout");

// Physical address of the shared buffer (the 32-bit constant after "RAMB" in
// the DSDT), or SharedBufferNotFound. Also caches the FADT's SMI port.
[[nodiscard]] uint32_t LocateSharedBuffer();

// Reads the field (`offset`, `size`) of variable `name` (zero-terminated
// UTF-16) under `guid` and returns the response's `value` word unmasked.
// There is no error result: an unanswered request, or one that could not be
// sent (no buffer, a name above 119 units), yields 0.
[[nodiscard]] uint32_t GetVariable(const char16_t* name, const FirmwareGuid* guid, uint32_t offset,
                     uint32_t size);

// Writes `value` into the field (`offset`, `size`) of the variable. Nothing is
// reported; nothing is sent when the buffer is not found or the name too long.
void SetVariable(const char16_t* name, const FirmwareGuid* guid, uint32_t offset, uint32_t size,
                 uint32_t value);

#endif  // PLATFORM_VARIABLES_H
