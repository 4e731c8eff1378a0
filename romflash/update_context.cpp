// The update library's lasting state (see update_context.h).
#include "romflash/update_context.h"

#include <string.h>

namespace {

// Gathers the run context and the callback record in one static object, so that a single memset
// resets both. The accessors return references into it, so a reset also changes what their holders
// see.
struct UpdateState {
  UpdateContext run;
  CallbackRecord record;
};
UpdateState state;

}  // namespace

void SetMessage(const char* text) {
  size_t length = strlen(text);
  if (length >= sizeof(ROMX_message)) length = sizeof(ROMX_message) - 1;
  memcpy(ROMX_message, text, length);
  ROMX_message[length] = 0;
}

UpdateContext& RunContext() { return state.run; }

// recordMark, failedBlocks and mergedStore keep their earlier values.
void StartRun(UpdateContext& context, uint32_t flags, FlashCallback callback) {
  context.flags = flags;
  context.callback = callback;
  context.requests = (flags & UPD_CHECK_ONLY) != 0 ? FlashRequestSink::BlockCounter : FlashRequestSink::Firmware;
}

CallbackRecord& CurrentCallbackRecord() { return state.record; }

void ResetUpdateState() {
  // Zero also selects FlashRequestSink::Firmware, the first enumerator.
  memset(&state, 0, sizeof state);
  ROMX_block_count = 0;
  memset(ROMX_message, 0, sizeof ROMX_message);
}
