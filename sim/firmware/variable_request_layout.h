// The request block of the firmware's variable service as the firmware
// reads it from the "RAMB" buffer: 272 bytes, little-endian, literal
// offsets (the board keeps its own copy of the wire format).
#ifndef SIM_FIRMWARE_VARIABLE_REQUEST_LAYOUT_H
#define SIM_FIRMWARE_VARIABLE_REQUEST_LAYOUT_H

#include <stdint.h>

namespace boardsim {
namespace variable_request {

constexpr uint32_t Offset = 0;    // u32: byte offset of the field in the variable
constexpr uint32_t Size = 4;      // u32: field size in bytes
constexpr uint32_t Value = 8;     // u32: set: the new value; get: the answer
constexpr uint32_t Command = 12;  // u32: CommandGet / CommandSet
constexpr uint32_t Guid = 16;     // 16 bytes, UEFI in-memory layout
constexpr uint32_t Name = 32;     // UTF-16LE, zero-filled
constexpr uint32_t NameBytes = 240;
constexpr uint32_t Length = 272;

constexpr uint32_t CommandGet = 0x80000006;
constexpr uint32_t CommandSet = 0x80000007;

// The SMI command byte written to the FADT's SMI_CMD port.
constexpr uint8_t SmiCommand = 0x90;

}  // namespace variable_request
}  // namespace boardsim

#endif  // SIM_FIRMWARE_VARIABLE_REQUEST_LAYOUT_H
