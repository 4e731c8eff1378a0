// The state of the update library that outlives one call: the exported
// block count and message, the flags of the last update or check call, the
// tool's callback with the record handed to it, and the record-store mark
// of the flash writes. All static, zero or constant at load.
#ifndef ROMFLASH_UPDATE_STATE_H
#define ROMFLASH_UPDATE_STATE_H

#include <stdint.h>

#include "romflash/definitions.h"
#include "romflash/public.h"

#if defined(_WIN32)
#  define ROMX_EXPORT __declspec(dllexport)
#else
#  define ROMX_EXPORT __attribute__((visibility("default")))
#endif
// The exported functions use the C calling convention in the i386 builds.
#define ROMX_CALL SEAM_CDECL

extern "C" {
ROMX_EXPORT extern int32_t ROMX_block_count;
ROMX_EXPORT extern char ROMX_message[128];
}

// Copies `text` into ROMX_message, cut to fit with its terminating zero.
void SetMessage(const char* text);


// The flags of the last update or check call (also while other exports run).
extern uint32_t StoredFlags;
inline bool CheckOnly() { return (StoredFlags & UPD_CHECK_ONLY) != 0; }

// The tool's callback value (opaque, pointer-sized; 0: none), kept until the
// next update or check call, and the record it is handed. Each request sets
// the record's fields it uses and leaves the others as they were.
typedef uintptr_t FlashCallback;
extern FlashCallback StoredCallback;
extern CallbackRecord CurrentCallbackRecord;

// Set by the programming sequence while it writes the record store; marks
// the write requests' buffer address.
extern bool writeMark;

#endif  // ROMFLASH_UPDATE_STATE_H
