// Storage of the item slots.
#include "itemcore/item_slots.h"

C_ITEM* ItemSlots[ITEM_SLOT_COUNT];
