// Flash access and the flash requests (see flash_access.h).
#include "romflash/flash_access.h"

#include <string.h>

#include "platform/hwac.h"
#include "romflash/byte_span.h"
#include "romflash/definitions.h"
#include "romflash/firmware_access.h"
#include "romflash/interface.h"
#include "romflash/library_state.h"
#include "romflash/physical_buffer.h"
#include "romflash/update_context.h"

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

// This file's part of the library's state.
FlashAccessState& flash = UpdateLibrary.flash;

// Fills the request block for a request of the data buffer with the given
// high half of its address; the status byte starts at 0.
void FillRequest(uint32_t offset, uint32_t length, uint32_t highHalf) {
  FlashRequest block{};
  block.bufferAddress = uint64_t(flash.data.Low32()) | uint64_t(highHalf) << 32;
  block.flashOffset = offset;
  block.byteCount = length;
  memcpy(flash.request.bytes, &block, sizeof block);
}

uint8_t RequestStatus() { return flash.request.bytes[offsetof(FlashRequest, requestStatus)]; }

void SetRequestRecord(uint32_t offset, uint32_t length, uint8_t function) {
  CallbackRecord& record = CurrentCallbackRecord();
  record.flashOffset = offset;
  record.byteCount = length;
  record.functionCode = function;
}

// NOT of the 32-bit sum of the buffer's first length / 4 words.
uint32_t DataChecksum(uint32_t length) {
  const ByteSpan buffer{flash.data.bytes, length};
  uint32_t sum = 0;
  for (uint32_t offset = 0; offset + 4 <= length; offset += 4) {
    uint32_t word = 0;
    if (buffer.Read(offset, &word)) sum += word;
  }
  return ~sum;
}

bool WindowEquals(uint32_t offset, const uint8_t* bytes, uint32_t length) {
  return memcmp(flash.window.bytes + offset, bytes, length) == 0;
}

// --- the firmware's flash functions -------------------------------------------------------

void SendEnable(const UpdateContext& context) {
  CallbackRecord& record = CurrentCallbackRecord();
  record.bufferAddress = flash.data.Low32();
  record.functionCode = FLASH_ENABLE;
  SendFlashSmi(FLASH_ENABLE, flash.request);
  InvokeCallback(context);
}

void SendDisable(const UpdateContext& context) {
  CallbackRecord& record = CurrentCallbackRecord();
  record.bufferAddress = flash.data.Low32();
  record.functionCode = FLASH_DISABLE;
  InvokeCallback(context);
  SendFlashSmi(FLASH_DISABLE, flash.request);
}

void SendErase(const UpdateContext& context, uint32_t offset, uint32_t length) {
  SetRequestRecord(offset, length, FLASH_ERASE);
  InvokeCallback(context);
  FillRequest(offset, length, 0);
  PortWrite8(RequestCodePort, FLASH_ERASE);
  SendFlashSmi(FLASH_ERASE, flash.request);
  flash.lastRequestFailed = RequestStatus() != 0;
  if (flash.lastRequestFailed) PortWrite8(PostCodePort, PostEraseFailed);
}

void SendWrite(const UpdateContext& context, uint32_t offset, uint32_t length, const uint8_t* source) {
  ROMX_block_count -= 1;
  CallbackRecord& record = CurrentCallbackRecord();
  record.flashOffset = offset;
  record.byteCount = length;
  if (length != 0) memcpy(flash.data.bytes, source, length);
  record.checksum = DataChecksum(length);
  record.functionCode = FLASH_WRITE;
  InvokeCallback(context);
  FillRequest(offset, length, context.recordMark ? FlashRequestWriteMark : 0);
  PortWrite8(RequestCodePort, FLASH_WRITE);
  SendFlashSmi(FLASH_WRITE, flash.request);
  flash.lastRequestFailed = RequestStatus() != 0;
  if (flash.lastRequestFailed) PortWrite8(PostCodePort, PostWriteFailed);
}

// --- the block counter of check-only runs ------------------------------------------------

void CountNothing(const UpdateContext&) {}
void EraseNothing(const UpdateContext&, uint32_t, uint32_t) {}

void CountWrite(const UpdateContext&, uint32_t, uint32_t, const uint8_t*) {
  ROMX_block_count += 1;
  flash.lastRequestFailed = false;
}

// Counted writes change nothing in the flash, so comparing with the window would only describe the
// old contents. The counter therefore answers that nothing is there beforehand and that each write
// took.
bool HoldsNothing(uint32_t, const uint8_t*, uint32_t) { return false; }
bool TakesAll(uint32_t, const uint8_t*, uint32_t) { return true; }

// One row of functions per sink, so the same programming sequence can either drive the firmware or
// just count blocks. `holds` and `took` differ only for the counter.
struct SinkOperations {
  void (*enable)(const UpdateContext&);
  void (*disable)(const UpdateContext&);
  void (*erase)(const UpdateContext&, uint32_t offset, uint32_t length);
  void (*write)(const UpdateContext&, uint32_t offset, uint32_t length, const uint8_t* source);
  bool (*holds)(uint32_t offset, const uint8_t* bytes, uint32_t length);
  bool (*took)(uint32_t offset, const uint8_t* bytes, uint32_t length);
};
// Indexed by FlashRequestSink.
constexpr SinkOperations Sinks[] = {
    {SendEnable, SendDisable, SendErase, SendWrite, WindowEquals, WindowEquals},
    {CountNothing, CountNothing, EraseNothing, CountWrite, HoldsNothing, TakesAll},
};
// Relies on BlockCounter being the last enumerator: a new sink needs both a row and this check
// adjusted.
static_assert(sizeof Sinks / sizeof Sinks[0] == size_t(FlashRequestSink::BlockCounter) + 1, "one per sink");

const SinkOperations& SinkOf(const UpdateContext& context) { return Sinks[size_t(context.requests)]; }

}  // namespace

Status OpenFlashAccess() {
  SetMessage(MessageDriverShell);
  if (flash.open) return Status::Ok();
  bool ready = UseFirmwareBuffer(flash.window, FlashWindowBase, FlashWindowSize) && MapBuffer(flash.window) &&
               SetUpSecureFlashBuffers();
  if (ready) {
    const AsfhFlashBuffers asfh = AsfhFlashBufferAddresses();
    // The request block carries only 32 bits of the data buffer's address,
    // and the SMI only 32 bits of the block's.
    ready = asfh.found ? UseFirmwareBuffer(flash.data, asfh.flashData, FlashDataBufferSize) &&
                             UseFirmwareBuffer(flash.request, asfh.flashRequest, FlashRequestSize)
                       : AllocateBuffer(flash.data, FlashDataBufferSize, AddressReach::Below4GiB) &&
                             AllocateBuffer(flash.request, FlashRequestSize, AddressReach::Below4GiB);
    ready = ready && MapBuffer(flash.data) && MapBuffer(flash.request);
  }
  if (!ready) {
    ReleaseBuffer(flash.request);
    ReleaseBuffer(flash.data);
    ReleaseBuffer(flash.window);
    return Status(StatusFlashAccessFailed);
  }
  flash.open = true;
  return Status::Ok();
}

void CloseFlashAccess() {
  ReleaseBuffer(flash.window);
  ReleaseBuffer(flash.data);
  ReleaseBuffer(flash.request);
  flash.open = false;
}

bool FlashAccessOpen() { return flash.open; }

const uint8_t* FlashWindow() { return flash.open ? flash.window.bytes : nullptr; }

uint8_t* FlashDataBuffer() { return flash.open ? flash.data.bytes : nullptr; }

void FlashEnable(const UpdateContext& context) {
  if (flash.open) SinkOf(context).enable(context);
}

void FlashDisable(const UpdateContext& context) {
  PortWrite8(CmosIndexPort, CmosFlashIndex);
  PortWrite8(CmosDataPort, 0);
  if (flash.open) SinkOf(context).disable(context);
}

Status FlashRead(const UpdateContext& context, uint32_t offset, uint32_t length) {
  if (!flash.open) return Status(StatusFlashAccessFailed);
  if (length > FlashDataBufferSize) return Status(StatusBufferTooSmall);
  SetRequestRecord(offset, length, FLASH_READ);
  InvokeCallback(context);
  memset(flash.data.bytes, 0, length);
  FillRequest(offset, length, 0);
  PortWrite8(RequestCodePort, FLASH_READ);
  SendFlashSmi(FLASH_READ, flash.request);
  return Status::Ok();
}

void FlashErase(const UpdateContext& context, uint32_t offset, uint32_t length) {
  if (flash.open) SinkOf(context).erase(context, offset, length);
}

Status FlashWrite(const UpdateContext& context, uint32_t offset, uint32_t length, const uint8_t* source) {
  if (!flash.open) return Status(StatusFlashAccessFailed);
  if (length > FlashDataBufferSize || (source == nullptr && length != 0)) return Status(StatusBufferTooSmall);
  SinkOf(context).write(context, offset, length, source);
  return Status::Ok();
}

bool LastRequestFailed() { return flash.lastRequestFailed; }

void ClearNvRequest() {
  if (!flash.open) return;
  memcpy(flash.data.bytes, ClearNvText, sizeof ClearNvText);
  FillRequest(0, 0, 0);
  SendFlashSmi(FLASH_READ, flash.request);
}

bool FlashHolds(const UpdateContext& context, uint32_t offset, const uint8_t* bytes, uint32_t length) {
  return flash.open && SinkOf(context).holds(offset, bytes, length);
}

bool WriteTook(const UpdateContext& context, uint32_t offset, const uint8_t* bytes, uint32_t length) {
  return flash.open && SinkOf(context).took(offset, bytes, length);
}
