// How the update library reaches the firmware: software SMIs on port 0xB2
// with a register block, the firmware's reserved buffers found through Name
// objects of the DSDT (ASFH, ANVM) or, without them, physical memory of the
// library's own, the firmware variable channel over the ANVM buffers, and
// the tool's callback through hwac.
#ifndef ROMFLASH_FIRMWARE_ACCESS_H
#define ROMFLASH_FIRMWARE_ACCESS_H

#include <stdint.h>

#include "romflash/definitions.h"
#include "romflash/physical_buffer.h"
#include "romflash/update_context.h"

// --- SMIs ------------------------------------------------------------------------------

// SetPortValReg(0xB2, value, 1, registers): the SMI has run on return; the
// registers hold what the handler left. Always counts as sent.
void SendSmi(uint8_t value, SmiRegisterBlock& registers);

// The channels' register conventions: the secure-flash buffer's address in
// slots 1 (low) and 2 (high; 0 in the 32-bit build), the flash request
// block's in slot 1, the variable command block's in slot 4.
void SendSecureFlashSmi(uint8_t value, const PhysicalBuffer& buffer);
void SendFlashSmi(uint8_t value, const PhysicalBuffer& requestBlock);
void SendVariableSmi(const PhysicalBuffer& commandBlock);

// --- DSDT names ------------------------------------------------------------------------

// The 32-bit value of the DSDT's Name object `name` (four characters) in
// *value. False when the FADT cannot be had, the DSDT address is 0, the
// table there is no "DSDT" of at least its header's length, no such object
// lies wholly inside it, or its value is 0. Maps and allocates nothing that
// outlives the call.
[[nodiscard]] bool FindDsdtName(const char (&name)[5], uint32_t* value);

// --- secure-flash buffers ---------------------------------------------------------------

struct SecureFlashBuffers {
  PhysicalBuffer probe;          // 0x200
  PhysicalBuffer loadRequest;    // 0x100
  PhysicalBuffer chunk;          // 0x10000
  PhysicalBuffer verifyRequest;  // 0x100
};

// Sets up the four secure-flash buffers (the ASFH block's, else allocated)
// and maps them; once it has succeeded they stay for the process and later
// calls answer true at once. A failed attempt releases what it took and is
// tried again at the next call.
[[nodiscard]] bool SetUpSecureFlashBuffers();
[[nodiscard]] bool SecureFlashBuffersReady();
[[nodiscard]] const SecureFlashBuffers& SecureFlash();

// Whether the set-up found the ASFH block, and the flash data buffer and
// request block addresses it names (0 when there is none).
struct AsfhFlashBuffers {
  bool found;
  uint32_t flashData;
  uint32_t flashRequest;
};
[[nodiscard]] AsfhFlashBuffers AsfhFlashBufferAddresses();

// The library never releases the secure-flash buffers; its reset does
// (library_state.h), and forgets the ASFH decision with them.
void ReleaseSecureFlashBuffers();

// --- the firmware variable channel --------------------------------------------------------

// Opens the channel over the ANVM block's buffers, else allocated ones.
// True when open (also when it already was). A failed opening releases what
// it took.
[[nodiscard]] bool OpenVariableChannel();
// Unmaps the buffers and frees those that were allocated; nothing when the
// channel is not open.
void CloseVariableChannel();

// UEFI status of a variable request, of the native word width: 0 success;
// an error code with the word's top bit set; all bits set when the firmware
// did not handle the SMI (or the channel is not open).
typedef uintptr_t VariableStatus;
constexpr VariableStatus VariableErrorBit = ~(~VariableStatus(0) >> 1);
constexpr VariableStatus VariableNotHandled = ~VariableStatus(0);
constexpr VariableStatus VariableInvalidParameter = VariableErrorBit | 2;
constexpr VariableStatus VariableUnsupported = VariableErrorBit | 3;
constexpr VariableStatus VariableBufferTooSmall = VariableErrorBit | 5;
constexpr VariableStatus VariableDeviceError = VariableErrorBit | 7;
constexpr VariableStatus VariableNotFound = VariableErrorBit | 14;
constexpr VariableStatus VariableAborted = VariableErrorBit | 21;

// Names are zero-terminated UTF-16; at most VariableNameUnits units,
// terminator included, fit the name buffer: a longer one is cut.
constexpr uint32_t VariableNameUnits = VariableNameBufferSize / 2;

// Reads variable `name` of vendor `guid`. *size: in, the size of `data`;
// out, the variable's size (also on failure, where it tells what is
// needed). The firmware is offered at most the data buffer; at most the
// smallest of the returned size, *size and the data buffer is copied.
// Without `data` the firmware is offered the whole data buffer and only
// the size is answered. `attributes` (optional) receives the variable's.
// name, guid or size missing: invalid parameter.
[[nodiscard]] VariableStatus ReadFirmwareVariable(const char16_t* name, const FirmwareGuid* guid,
                                    uint32_t* attributes, uintptr_t* size, void* data);

// Writes `size` bytes of `data` as variable `name` with `attributes`.
// Missing name, guid or data, or more bytes than VariableWriteLimit:
// invalid parameter, and no SMI.
[[nodiscard]] VariableStatus WriteFirmwareVariable(const char16_t* name, const FirmwareGuid* guid,
                                     uint32_t attributes, uintptr_t size, const void* data);

// --- the tool's callback ------------------------------------------------------------------

// When the context has the tool's callback, hands it a copy of the current
// CallbackRecord through SEG32_CALLBACK.
void InvokeCallback(const UpdateContext& context);

#endif  // ROMFLASH_FIRMWARE_ACCESS_H
