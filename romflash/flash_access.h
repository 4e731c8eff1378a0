// Flash access: the flash window (the installed flash, read only), the data
// buffer and request block of the firmware's flash functions, and the six
// requests with their callback, port codes and block counting. The
// requests report nothing: a failed erase or write shows on port 0x80, and
// callers find failures by reading the window back.
#ifndef ROMFLASH_FLASH_ACCESS_H
#define ROMFLASH_FLASH_ACCESS_H

#include <stdint.h>

constexpr uint32_t StatusFlashAccessFailed = 0x80000020;

// Sets ROMX_message to "Driver shell error.", maps the flash window, sets
// up the secure-flash buffers and takes the flash data buffer and request
// block (the ASFH block's, else allocated below 4 GiB) and maps them.
// 0 when open (also when it already was), else StatusFlashAccessFailed
// with everything this attempt took released again.
uint32_t OpenFlashAccess();

// Unmaps the window and the two buffers, frees the buffers when they were
// allocated. Nothing when access is not open.
void CloseFlashAccess();

bool FlashAccessOpen();
// The installed flash (16 MiB) and the data buffer (0x20000 bytes) while
// access is open; null otherwise.
const uint8_t* FlashWindow();
uint8_t* FlashDataBuffer();

// The requests; outside open flash access they do nothing. A check-only
// call (UPD_CHECK_ONLY in StoredFlags) sends no enable, erase, write or
// disable; it writes CMOS index 0x78 at a disable and counts a write as one
// block.
void FlashEnable();
void FlashDisable();
// Reads `length` bytes from flash offset `offset` into the data buffer.
// False (nothing sent, nothing counted) for a length above the buffer.
bool FlashRead(uint32_t offset, uint32_t length);
void FlashErase(uint32_t offset, uint32_t length);
// Writes data[0, length) at flash offset `offset`. False (nothing sent,
// nothing counted) for a length above the buffer or no data.
bool FlashWrite(uint32_t offset, uint32_t length, const uint8_t* data);
// True when the firmware answered the last erase or write with a non-zero
// requestStatus (the failure that FlashErase and FlashWrite show on port 0x80).
bool LastRequestFailed();
// Asks the firmware to clear its NVRAM: "ClearNV" in the data buffer, a
// read request of offset and length 0. No callback, no port 0xE0 code.
void ClearNvRequest();

#endif  // ROMFLASH_FLASH_ACCESS_H
