// The library's entry point and its three exports, which do nothing.
#ifndef ITEMCORE_ENTRY_H
#define ITEMCORE_ENTRY_H

#include <stdint.h>

#include "seam/seam.h"

// Process attach (reason 1) runs the twelve group initialisers; every other
// reason does nothing. Always returns 1 (TRUE). Nothing is torn down.
enum : uint32_t {
  EntryProcessDetach = 0,
  EntryProcessAttach = 1,
  EntryThreadAttach = 2,
  EntryThreadDetach = 3,
};
extern "C" int SEAM_WINAPI BoardtuneEntry(void* module, uint32_t reason, void* reserved);

#endif  // ITEMCORE_ENTRY_H
