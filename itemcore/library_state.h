// The state the item library keeps between calls, all of it in one static
// object that is zero at load, and the one reset that puts the library
// back as it was loaded. The library itself never resets: its items are
// placed once in the pool and live until the process ends. Tests and fuzz
// targets, which load the library on many boards in one process, call the
// reset between boards.
//
// What it holds (ItemLibrary) and who keeps it:
//   object pool     the bytes handed out and the counter     itemcore/object_pool.cpp
//   item slots      every item's object pointer              itemcore/item_slots.h
//   global lock     FACS address, PM1a event block and the
//                   FADT copy they are read from             platform/acpi_global_lock.cpp
//   variables       shared buffer address and SMI port       platform/variables.cpp
//   SMBus           SmbusBase                                platform/smbus.cpp
//   graphics        IGD_OR_OGD                               platform/pci.cpp
//   ratio tables    pending ratios and PCoreCount            items/cpu/ratio_items.cpp
//   shared locks    the named mutexes' handles               platform/shared_locks.cpp
// The state of an item lives in its object, so it goes with the pool.
// Beside it:
//   GtRatioFlag     1 at load, so not in a zero object       items/cpu/ratio_items.h
//   RSDT address    the table discovery's cache, shared with
//                   the update library                       platform/acpi.h
//   request block   the variable channel's copy of the shared
//                   buffer's block: every request fills it
//                   whole, so nothing in it lasts            platform/variables.cpp
//   debug log       its line buffer, the formatter's place
//                   and the buffer's unnamed mutex: the
//                   process's, not a board's, and kept (an
//                   unnamed mutex made per board would use up
//                   the process's handles)                   debuglog/debug_log.cpp
#ifndef ITEMCORE_LIBRARY_STATE_H
#define ITEMCORE_LIBRARY_STATE_H

#include <stdint.h>

#include "itemcore/item_slots.h"
#include "itemcore/object_pool.h"
#include "platform/shared_locks.h"
#include "seam/seam.h"

struct AcpiGlobalLockState {
  uint32_t facsAddress;
  uint16_t pm1aEventBlock;
  alignas(4) uint8_t fadt[4096];
};

struct VariableBufferState {
  uint32_t sharedBufferAddress;
  uint16_t smiCommandPort;
};

// Pending ratios per bucket, shared by the items of a core type; 0 = none.
// They keep their entries after a commit: a later commit applies them again.
struct RatioTablesState {
  uint8_t PCoreApplyRatios[8];
  uint8_t PCoreStoreRatios[8];
  uint8_t ECoreApplyRatios[8];
  uint8_t ECoreStoreRatios[8];
  // Performance-core buckets as the firmware counts them (set by "Physical
  // performance core select"); only the first 8 have table entries.
  uint8_t PCoreCount;
};

struct ItemLibraryState {
  ObjectPoolStorage ObjectPool;  // first: the reset clears only what was handed out
  C_ITEM* ItemSlots[ITEM_SLOT_COUNT];
  AcpiGlobalLockState globalLock;
  VariableBufferState variables;
  uint16_t SmbusBase;  // 0 until the controller is found
  uint8_t IGD_OR_OGD;  // 1 when the processor's graphics device is enabled
  RatioTablesState ratios;
  SeamHandle sharedLocks[static_cast<uint32_t>(SharedLock::Count)];
};

// No constructor: zero-initialised at load, with nothing run at load (the
// Windows build's entry point is the loader's, without the C runtime's).
extern ItemLibraryState ItemLibrary;

// Closes the shared locks' handles, then empties the pool and the slots,
// zeroes the rest of ItemLibrary, sets GtRatioFlag back to 1 and forgets
// the cached table address: the library as loaded, before its group
// initialisers ran.
void ItemLibraryReset();

#endif  // ITEMCORE_LIBRARY_STATE_H
