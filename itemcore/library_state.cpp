// The one reset of the item library's static state.
#include "itemcore/library_state.h"

#include <string.h>

#include "itemcore/item_slots.h"
#include "itemcore/object_pool.h"
#include "items/cpu/ratio_items.h"
#include "platform/acpi.h"
#include "platform/pci.h"
#include "platform/shared_locks.h"
#include "platform/smbus.h"
#include "platform/variables.h"

void ItemLibraryReset() {
  // Zero-initialised at load; only what was handed out can differ.
  const uint32_t used = ObjectPool.used < ObjectPoolSize ? ObjectPool.used : ObjectPoolSize;
  memset(ObjectPool.bytes, 0, used);
  ObjectPool.used = 0;
  for (C_ITEM*& slot : ItemSlots) slot = nullptr;

  AcpiForgetCachedAddresses();
  AcpiForgetGlobalLockAddresses();
  VariablesForgetCachedAddresses();
  SmbusForgetBase();
  SharedLocksForget();
  IGD_OR_OGD = 0;
  RatioItemsForgetState();
}
