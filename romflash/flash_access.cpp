// Flash access and the flash requests (see flash_access.h).
#include "romflash/flash_access.h"

#include <string.h>

#include "platform/hwac.h"
#include "romflash/definitions.h"
#include "romflash/firmware_access.h"
#include "romflash/physical_buffer.h"
#include "romflash/update_state.h"

namespace {

// Port codes of the requests.
constexpr uint16_t RequestCodePort = 0xE0;
constexpr uint16_t PostCodePort = 0x80;
constexpr uint8_t PostEraseFailed = 0xCC;
constexpr uint8_t PostWriteFailed = 0xDD;
constexpr uint16_t CmosIndexPort = 0x70;
constexpr uint16_t CmosDataPort = 0x71;
constexpr uint8_t CmosFlashIndex = 0x78;
constexpr char ClearNvText[] = "ClearNV";

PhysicalBuffer window;
PhysicalBuffer data;
PhysicalBuffer request;
bool flashOpen;
bool lastRequestFailed;

// Fills the request block for a request of the data buffer with the given
// high half of its address; the status byte starts at 0.
void FillRequest(uint32_t offset, uint32_t length, uint32_t highHalf) {
  FlashRequest block{};
  block.bufferAddress = uint64_t(data.Low32()) | uint64_t(highHalf) << 32;
  block.flashOffset = offset;
  block.byteCount = length;
  memcpy(request.bytes, &block, sizeof block);
}

uint8_t RequestStatus() { return request.bytes[offsetof(FlashRequest, requestStatus)]; }

void SetRequestRecord(uint32_t offset, uint32_t length, uint8_t function) {
  CurrentCallbackRecord.flashOffset = offset;
  CurrentCallbackRecord.byteCount = length;
  CurrentCallbackRecord.functionCode = function;
}

// NOT of the 32-bit sum of the buffer's first length / 4 words.
uint32_t DataChecksum(uint32_t length) {
  uint32_t sum = 0;
  for (uint32_t offset = 0; offset + 4 <= length; offset += 4) {
    uint32_t word;
    memcpy(&word, data.bytes + offset, sizeof word);
    sum += word;
  }
  return ~sum;
}

}  // namespace

uint32_t OpenFlashAccess() {
  SetMessage("Driver shell error.");
  if (flashOpen) return 0;
  bool ready = UseFirmwareBuffer(window, FlashWindowBase, FlashWindowSize) && MapBuffer(window) &&
               SetUpSecureFlashBuffers();
  if (ready) {
    const AsfhFlashBuffers asfh = AsfhFlashBufferAddresses();
    // The request block carries only 32 bits of the data buffer's address,
    // and the SMI only 32 bits of the block's.
    ready = asfh.found ? UseFirmwareBuffer(data, asfh.flashData, FlashDataBufferSize) &&
                             UseFirmwareBuffer(request, asfh.flashRequest, FlashRequestSize)
                       : AllocateBuffer(data, FlashDataBufferSize, AddressReach::Below4GiB) &&
                             AllocateBuffer(request, FlashRequestSize, AddressReach::Below4GiB);
    ready = ready && MapBuffer(data) && MapBuffer(request);
  }
  if (!ready) {
    ReleaseBuffer(request);
    ReleaseBuffer(data);
    ReleaseBuffer(window);
    return StatusFlashAccessFailed;
  }
  flashOpen = true;
  return 0;
}

void CloseFlashAccess() {
  ReleaseBuffer(window);
  ReleaseBuffer(data);
  ReleaseBuffer(request);
  flashOpen = false;
}

bool FlashAccessOpen() { return flashOpen; }

const uint8_t* FlashWindow() { return flashOpen ? window.bytes : nullptr; }

uint8_t* FlashDataBuffer() { return flashOpen ? data.bytes : nullptr; }

void FlashEnable() {
  if (!flashOpen || CheckOnly()) return;
  CurrentCallbackRecord.bufferAddress = data.Low32();
  CurrentCallbackRecord.functionCode = FLASH_ENABLE;
  SendFlashSmi(FLASH_ENABLE, request);
  InvokeCallback();
}

void FlashDisable() {
  PortWrite8(CmosIndexPort, CmosFlashIndex);
  PortWrite8(CmosDataPort, 0);
  if (!flashOpen || CheckOnly()) return;
  CurrentCallbackRecord.bufferAddress = data.Low32();
  CurrentCallbackRecord.functionCode = FLASH_DISABLE;
  InvokeCallback();
  SendFlashSmi(FLASH_DISABLE, request);
}

bool FlashRead(uint32_t offset, uint32_t length) {
  if (!flashOpen || length > FlashDataBufferSize) return false;
  SetRequestRecord(offset, length, FLASH_READ);
  InvokeCallback();
  memset(data.bytes, 0, length);
  FillRequest(offset, length, 0);
  PortWrite8(RequestCodePort, FLASH_READ);
  SendFlashSmi(FLASH_READ, request);
  return true;
}

void FlashErase(uint32_t offset, uint32_t length) {
  if (!flashOpen || CheckOnly()) return;
  SetRequestRecord(offset, length, FLASH_ERASE);
  InvokeCallback();
  FillRequest(offset, length, 0);
  PortWrite8(RequestCodePort, FLASH_ERASE);
  SendFlashSmi(FLASH_ERASE, request);
  lastRequestFailed = RequestStatus() != 0;
  if (lastRequestFailed) PortWrite8(PostCodePort, PostEraseFailed);
}

bool FlashWrite(uint32_t offset, uint32_t length, const uint8_t* source) {
  if (!flashOpen || length > FlashDataBufferSize || (source == nullptr && length != 0)) return false;
  if (CheckOnly()) {
    ROMX_block_count += 1;
    return true;
  }
  ROMX_block_count -= 1;
  CurrentCallbackRecord.flashOffset = offset;
  CurrentCallbackRecord.byteCount = length;
  if (length != 0) memcpy(data.bytes, source, length);
  CurrentCallbackRecord.checksum = DataChecksum(length);
  CurrentCallbackRecord.functionCode = FLASH_WRITE;
  InvokeCallback();
  FillRequest(offset, length, writeMark ? FlashRequestWriteMark : 0);
  PortWrite8(RequestCodePort, FLASH_WRITE);
  SendFlashSmi(FLASH_WRITE, request);
  lastRequestFailed = RequestStatus() != 0;
  if (lastRequestFailed) PortWrite8(PostCodePort, PostWriteFailed);
  return true;
}

bool LastRequestFailed() { return lastRequestFailed; }

void ClearNvRequest() {
  if (!flashOpen) return;
  memcpy(data.bytes, ClearNvText, sizeof ClearNvText);
  FillRequest(0, 0, 0);
  SendFlashSmi(FLASH_READ, request);
}
