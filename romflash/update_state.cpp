// The update library's lasting state (see update_state.h).
#include "romflash/update_state.h"

#include <string.h>

// Process-wide run values, with the writer of the exported message.
uint32_t StoredFlags;
FlashCallback StoredCallback;
CallbackRecord CurrentCallbackRecord;
bool writeMark;

void SetMessage(const char* text) {
  size_t length = strlen(text);
  // 128 characters or more are cut to 127, leaving the zero's byte.
  if (length >= sizeof(ROMX_message)) length = sizeof(ROMX_message) - 1;
  memcpy(ROMX_message, text, length);
  ROMX_message[length] = 0;
}
