// What one run of the update library carries (its context), the run
// context of the update and check calls, the one record the tool's
// callback is handed, and the exported block count and message. Where the
// state lives, with the rest of what the library keeps between calls, is
// library_state.h.
#ifndef ROMFLASH_UPDATE_CONTEXT_H
#define ROMFLASH_UPDATE_CONTEXT_H

#include <stdint.h>

#include "romflash/definitions.h"
#include "romflash/public.h"
#include "seam/seam.h"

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

// The tool's callback value (opaque, pointer-sized; 0: none).
typedef uintptr_t FlashCallback;

// Where a context's enable, erase, write and disable requests go: to the
// firmware, or, in a check-only run, nowhere, each write counted as the
// block the real run will work through. Reads and the ClearNV request go
// to the firmware in both.
enum class FlashRequestSink : uint8_t { Firmware, BlockCounter };

// What one run of the library carries.
struct UpdateContext {
  uint32_t flags;             // UpdateFlags of the run
  FlashCallback callback;     // handed every request's record
  FlashRequestSink requests;
  bool recordMark;            // set while the record store is written
  uint32_t failedBlocks;      // blocks that still differed after their last retry
  // The merged record store is built here before it replaces the image's.
  uint8_t mergedStore[RecordStoreSize];

  bool Has(uint32_t flag) const { return (flags & flag) != 0; }
  // A run that changes the flash (UPD_CHECK_ONLY clear).
  bool RealRun() const { return requests == FlashRequestSink::Firmware; }
};

// The context of the update and check calls. Its flags are the flags of the
// last such call, which stay after it returns.
[[nodiscard]] UpdateContext& RunContext();

// Starts a run: the flags and callback kept until the next update or check
// call, its requests counted instead of sent when UPD_CHECK_ONLY is set.
void StartRun(UpdateContext& context, uint32_t flags, FlashCallback callback);

// The parameters of the current flash request: one record for the library,
// whatever context sends the request. Each request sets the fields it uses
// and leaves the others as they were.
[[nodiscard]] CallbackRecord& CurrentCallbackRecord();

#endif  // ROMFLASH_UPDATE_CONTEXT_H
