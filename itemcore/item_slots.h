// The item slots: one static pointer per item of boardtune32. The callbacks
// of an item and every item that uses another read the slot at each call.
// A slot stays null until its item's initialiser has run (or when the pool
// could not give the object).
//
// Each slot is named after its item (Slot::FastBoot) and ItemSlotIds gives
// the item ID it holds; both come from the item lists (item_lists.inc), one
// row per item. The order is the order of the rows in each group's list,
// the groups in the order the entry point runs them: it is the order of the
// objects in the pool and of the registrations.
#ifndef ITEMCORE_ITEM_SLOTS_H
#define ITEMCORE_ITEM_SLOTS_H

#include <stdint.h>

class C_ITEM;

namespace Slot {

enum Index : uint32_t {
#define ITEM(slot, ...) slot,
#define HOST_ITEM(slot, ...) slot,
#define BOUND_ITEM(slot, ...) slot,
#define HOST_BOUND_ITEM(slot, ...) slot,
#define INTERNAL_ITEM(slot, ...) slot,
#include "itemcore/item_lists.inc"
#undef ITEM
#undef HOST_ITEM
#undef BOUND_ITEM
#undef HOST_BOUND_ITEM
#undef INTERNAL_ITEM
  Count
};

}  // namespace Slot

using ItemSlotIndex = Slot::Index;
constexpr uint32_t ITEM_SLOT_COUNT = Slot::Count;

// The item ID whose object each slot holds.
constexpr uint32_t ItemSlotIds[ITEM_SLOT_COUNT] = {
#define ITEM(slot, id, ...) id,
#define HOST_ITEM(slot, id, ...) id,
#define BOUND_ITEM(slot, id, ...) id,
#define HOST_BOUND_ITEM(slot, id, ...) id,
#define INTERNAL_ITEM(slot, id, ...) id,
#include "itemcore/item_lists.inc"
#undef ITEM
#undef HOST_ITEM
#undef BOUND_ITEM
#undef HOST_BOUND_ITEM
#undef INTERNAL_ITEM
};

// The ID of the item in `slot`, for code that must know an item by ID (an
// ID the host decodes has its catalogue name instead, seam/item_catalogue.h).
constexpr uint32_t ItemIdOf(ItemSlotIndex slot) { return ItemSlotIds[slot]; }


#endif  // ITEMCORE_ITEM_SLOTS_H
