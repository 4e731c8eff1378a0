// The run context, the callback record and the message (see update_context.h).
#include "romflash/update_context.h"

#include <string.h>

#include "romflash/library_state.h"

void SetMessage(const char* text) {
  size_t length = strlen(text);
  if (length >= sizeof(ROMX_message)) length = sizeof(ROMX_message) - 1;
  memcpy(ROMX_message, text, length);
  ROMX_message[length] = 0;
}

UpdateContext& RunContext() { return UpdateLibrary.run; }

// recordMark, failedBlocks and mergedStore keep their earlier values.
void StartRun(UpdateContext& context, uint32_t flags, FlashCallback callback) {
  context.flags = flags;
  context.callback = callback;
  context.requests = (flags & UPD_CHECK_ONLY) != 0 ? FlashRequestSink::BlockCounter : FlashRequestSink::Firmware;
}

CallbackRecord& CurrentCallbackRecord() { return UpdateLibrary.record; }
