// Flash access: the flash window (the installed flash, read only), the data
// buffer and request block of the firmware's flash functions, and the six
// requests with their callback, port codes and block counting. The
// requests report nothing: a failed erase or write shows on port 0x80, and
// callers find failures by reading the window back.
#ifndef ROMFLASH_FLASH_ACCESS_H
#define ROMFLASH_FLASH_ACCESS_H

#include <stdint.h>

#include "platform/status.h"
#include "romflash/update_context.h"

constexpr uint32_t StatusFlashAccessFailed = 0x80000020;

// Sets ROMX_message to "Driver shell error.", maps the flash window, sets
// up the secure-flash buffers and takes the flash data buffer and request
// block (the ASFH block's, else allocated below 4 GiB) and maps them.
// Ok when open (also when it already was), else StatusFlashAccessFailed
// with everything this attempt took released again.
Status OpenFlashAccess();

// Unmaps the window and the two buffers, frees the buffers when they were
// allocated. Nothing when access is not open.
void CloseFlashAccess();

[[nodiscard]] bool FlashAccessOpen();
// The installed flash (16 MiB) and the data buffer (0x20000 bytes) while
// access is open; null otherwise.
[[nodiscard]] const uint8_t* FlashWindow();
[[nodiscard]] uint8_t* FlashDataBuffer();

// The requests of a run; outside open flash access they do nothing. Each
// hands the context's callback the current CallbackRecord. A context whose
// requests go to the block counter (a check-only run) sends no enable,
// erase, write or disable; it writes CMOS index 0x78 at a disable and
// counts a write as one block.
void FlashEnable(const UpdateContext& context);
void FlashDisable(const UpdateContext& context);
// Reads `length` bytes from flash offset `offset` into the data buffer, in
// every context. StatusBufferTooSmall (nothing sent) for a length above
// the buffer, StatusFlashAccessFailed outside open access.
Status FlashRead(const UpdateContext& context, uint32_t offset, uint32_t length);
void FlashErase(const UpdateContext& context, uint32_t offset, uint32_t length);
// Writes data[0, length) at flash offset `offset`, with the record-store
// mark when the context has it set. Ok when the request was sent (or
// counted); StatusBufferTooSmall (nothing sent, nothing counted) for a
// length above the buffer or no data, StatusFlashAccessFailed outside open
// access. Whether the firmware took it is LastRequestFailed() and the
// window.
Status FlashWrite(const UpdateContext& context, uint32_t offset, uint32_t length, const uint8_t* data);
// True when the firmware answered the last erase or write with a non-zero
// requestStatus (the failure that FlashErase and FlashWrite show on port
// 0x80); a counted write clears it.
[[nodiscard]] bool LastRequestFailed();
// Asks the firmware to clear its NVRAM: "ClearNV" in the data buffer, a
// read request of offset and length 0, in every context. No callback, no
// port 0xE0 code.
void ClearNvRequest();

// Whether the flash already holds data[0, length) at `offset`, and whether
// a write of it took, as the context's requests see the flash: the window,
// or, for the block counter, which writes nothing, a flash that holds none
// of the image beforehand and all of it once written. The range lies inside
// the flash.
[[nodiscard]] bool FlashHolds(const UpdateContext& context, uint32_t offset, const uint8_t* data, uint32_t length);
[[nodiscard]] bool WriteTook(const UpdateContext& context, uint32_t offset, const uint8_t* data, uint32_t length);

#endif  // ROMFLASH_FLASH_ACCESS_H
