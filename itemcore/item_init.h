// How items come to exist: the chain link type of the group chains, the
// per-item callback trio handed to the host, the guarded get/set behind it,
// and the two forms of item initialiser step (registered and internal).
// Chain files (one per group) write one initialiser function per item that
// calls InitializeItem or InitializeInternalItem and returns the link to
// its successor.
#ifndef ITEMCORE_ITEM_INIT_H
#define ITEMCORE_ITEM_INIT_H

#include <new>
#include <stdint.h>

#include "debuglog/debug_log.h"
#include "itemcore/item.h"
#include "itemcore/item_slots.h"
#include "itemcore/library_state.h"
#include "seam/itemhub.h"
#include "itemcore/object_pool.h"

// A chain link: the next item initialiser, null at the end. An item
// initialiser takes no arguments and returns the link to its successor.
struct ItemLink;
typedef ItemLink (*ItemInitializer)(void);
struct ItemLink {
  ItemInitializer next;
};

constexpr ItemLink LinkTo(ItemInitializer next) { return ItemLink{next}; }
constexpr ItemLink EndOfChain() { return ItemLink{nullptr}; }

// Calls every link of a chain, starting with `first`, until one returns null.
void RunChain(ItemLink first);

// The guarded get and set: preset status to -1, call the item, and log an
// item that leaves it there.
void GuardedGet(C_ITEM* item, ItemStatus* status);
void GuardedSet(C_ITEM* item, ItemStatus* status);

// The callback trio of the item in `SlotIndex`: distinct plain functions per slot
// that read the slot at every call.
template <ItemSlotIndex SlotIndex>
void ITEM_CDECL InfoCallback(ItemDescriptor* descriptor) {
  ItemLibrary.ItemSlots[SlotIndex]->GetInfo(descriptor);
}
template <ItemSlotIndex SlotIndex>
void ITEM_CDECL GetCallback(ItemStatus* status) {
  GuardedGet(ItemLibrary.ItemSlots[SlotIndex], status);
}
template <ItemSlotIndex SlotIndex>
void ITEM_CDECL SetCallback(ItemStatus* status) {
  GuardedSet(ItemLibrary.ItemSlots[SlotIndex], status);
}

// Takes an object of `Item` from the pool and constructs it with the
// descriptor and `arguments`; null (and no constructor) when the pool is
// exhausted.
template <class Item, class... Arguments>
Item* CreateItem(const ItemDescriptor& descriptor, Arguments... arguments) {
  void* memory = PoolAllocate(sizeof(Item));
  if (memory == nullptr) return nullptr;
  return new (memory) Item(descriptor, arguments...);
}

// Registration step of an item that may register: log, create, store the
// slot, re-read the descriptor (the constructor may have hidden the item),
// then log and register unless it is internal. An item the pool could not
// give is skipped with its slot left null.
template <ItemSlotIndex SlotIndex, class Item, class... Arguments>
void InitializeItem(const ItemDescriptor& constant, Arguments... arguments) {
  ItemDescriptor descriptor = constant;
  DebugLog("to initialize item %08X\n", constant.id);
  Item* item = CreateItem<Item>(descriptor, arguments...);
  ItemLibrary.ItemSlots[SlotIndex] = item;
  if (item == nullptr) return;
  static_cast<C_ITEM*>(item)->GetInfo(&descriptor);
  if (descriptor.flags & ItemFlagInternal) {
    DebugLog("register internal item %08X\n", constant.id);
    return;
  }
  DebugLog("register item %08X\n", constant.id);
  Register(reinterpret_cast<void*>(&InfoCallback<SlotIndex>), reinterpret_cast<void*>(&GetCallback<SlotIndex>),
           reinterpret_cast<void*>(&SetCallback<SlotIndex>));
}

// The short form for internal items known at build time: create and store
// the slot; no log line, no registration.
template <ItemSlotIndex SlotIndex, class Item, class... Arguments>
void InitializeInternalItem(const ItemDescriptor& constant, Arguments... arguments) {
  ItemLibrary.ItemSlots[SlotIndex] = CreateItem<Item>(constant, arguments...);
}

// The item in `slot` as its class (null until created).
template <class Item>
Item* SlotItem(ItemSlotIndex slot) {
  return static_cast<Item*>(ItemLibrary.ItemSlots[slot]);
}

// First-link functions of the twelve group chains, in the order the entry
// point runs them. Each returns the group's first item initialiser, or null
// for an empty chain.
ItemLink FirstLinkGeneral();         // 1: group 0x00
ItemLink FirstLinkCpu();             // 2: group 0x03
ItemLink FirstLinkFanControl();      // 3: group 0x04
ItemLink FirstLinkEmptyFourth();     // 4: empty chain
ItemLink FirstLinkSensors();         // 5: group 0x06
ItemLink FirstLinkOcProfile();       // 6: group 0x09
ItemLink FirstLinkPower();           // 7: group 0x0B
ItemLink FirstLinkLoadLine();        // 8: group 0x0E
ItemLink FirstLinkBoot();            // 9: group 0x10
ItemLink FirstLinkWatchdog();        // 10: group 0x11
ItemLink FirstLinkLighting();        // 11: group 0x13
ItemLink FirstLinkEmptyTwelfth();    // 12: empty chain

// Runs the twelve group initialisers in order (process attach).
void RunGroupInitializers();

#endif  // ITEMCORE_ITEM_INIT_H
