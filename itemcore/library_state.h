// The state the item library keeps between calls, all of it static, and
// the one reset that puts it back as it is at load. The library itself
// never resets: its items are placed once in the static object pool and
// live until the process ends. Only tests call the reset, between the
// boards they build, so that each load starts from the pool as at load.
//
// What it holds, and where:
//   object pool     ObjectPool: the bytes handed out and the counter    itemcore/object_pool.h
//   item slots      ItemSlots: every item's object pointer              itemcore/item_slots.h
//   ACPI            RSDT, FACS and PM1a event block addresses           platform/acpi.h
//   variables       shared buffer address and SMI port                  platform/variables.h
//   SMBus           SmbusBase                                           platform/smbus.h
//   graphics        IGD_OR_OGD                                          platform/pci.h
//   ratio items     pending ratio tables, PCoreCount, GtRatioFlag       items/cpu/ratio_items.h
// The state of an item lives in its object, so it goes with the pool.
#ifndef ITEMCORE_LIBRARY_STATE_H
#define ITEMCORE_LIBRARY_STATE_H

// Empties the pool and the slots and forgets every cached address and
// shared table: the library as loaded, before its group initialisers ran.
void ItemLibraryReset();

#endif  // ITEMCORE_LIBRARY_STATE_H
