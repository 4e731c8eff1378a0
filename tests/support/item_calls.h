// Calls on the items in their slots, as the host's callbacks make them: a
// fixture of a group's item tests derives from this (the status starts at
// -1, so an item that leaves it alone shows).
#ifndef TESTS_SUPPORT_ITEM_CALLS_H
#define TESTS_SUPPORT_ITEM_CALLS_H

#include <stdint.h>

#include "itemcore/item.h"
#include "itemcore/item_slots.h"
#include "itemcore/library_state.h"

struct ItemCalls {
  static C_ITEM* Item(ItemSlotIndex slot) { return ItemLibrary.ItemSlots[slot]; }

  static ItemDescriptor Info(ItemSlotIndex slot) {
    ItemDescriptor descriptor{};
    Item(slot)->GetInfo(&descriptor);
    return descriptor;
  }

  static ItemStatus Get(ItemSlotIndex slot) {
    ItemStatus status{};
    status.status = ItemStatusInvalid;
    Item(slot)->GetItem(&status);
    return status;
  }

  static ItemStatus Set(ItemSlotIndex slot, uint32_t value, uint32_t operation) {
    ItemStatus status{};
    status.status = ItemStatusInvalid;
    status.value = value;
    status.operation = operation;
    Item(slot)->SetItem(&status);
    return status;
  }
};

#endif  // TESTS_SUPPORT_ITEM_CALLS_H
