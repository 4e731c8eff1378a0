// The item library's state and its one reset (see library_state.h).
#include "itemcore/library_state.h"

#include <stddef.h>
#include <string.h>

#include "items/cpu/ratio_items.h"
#include "platform/acpi.h"
#include "platform/shared_locks.h"

ItemLibraryState ItemLibrary;

static_assert(offsetof(ItemLibraryState, ObjectPool) == 0 && offsetof(ObjectPoolStorage, bytes) == 0,
              "the reset zeroes what follows the pool's bytes as one block");

void ItemLibraryReset() {
  // What was taken from the board goes back first.
  SharedLocksForget();
  // Zero at load; of the pool's 4 MiB only what was handed out can differ.
  const uint32_t used = ItemLibrary.ObjectPool.used < ObjectPoolSize ? ItemLibrary.ObjectPool.used : ObjectPoolSize;
  memset(ItemLibrary.ObjectPool.bytes, 0, used);
  memset(&ItemLibrary.ObjectPool.used, 0, sizeof ItemLibrary - offsetof(ItemLibraryState, ObjectPool.used));
  GtRatioFlag = 1;
  AcpiForgetCachedAddresses();
}
