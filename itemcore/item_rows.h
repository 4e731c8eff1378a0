// The rows of the item lists and the steps a row's initialiser takes.
//
// Each group's items are one list, `groupNN_items.inc` beside its classes:
// one row per item, in creation order, written as one of five macro calls.
//
//   ITEM(slot, id, class, descriptor, constructor arguments...)
//       A registered item: the registration step of item_init.h with a
//       `class` object built from the descriptor and the arguments.
//   HOST_ITEM(slot, id, catalogue name, class, descriptor, constructor arguments...)
//       The same, for an item the host decodes by ID: the row also makes
//       the catalogue's constant of that name (seam/item_catalogue.h).
//   BOUND_ITEM(slot, id, class, descriptor, row...)
//       A registered item whose class needs its row after construction as
//       well: `row...` initialises the class's Row (see BoundItem).
//   HOST_BOUND_ITEM(slot, id, catalogue name, class, descriptor, row...)
//       A bound item the host decodes by ID; it makes the catalogue's
//       constant as HOST_ITEM does.
//   INTERNAL_ITEM(slot, id, class, constructor arguments...)
//       An internal item of the build-time families: the short initialiser
//       and no descriptor beyond the ID.
//
// `slot` names the item's slot (Slot::FastBoot) and `descriptor` is a
// builder of descriptors.h; the ID is the row's own column and nowhere
// else. From the lists come the Slot enum and ItemSlotIds (item_slots.h),
// the catalogue's item IDs, and each group's chain (item_chain.inc). The
// names a row uses besides its classes (option lists, flag words) are
// defined in its group's chain file. A file that expands the lists defines
// all five macros and undefines them after.
#ifndef ITEMCORE_ITEM_ROWS_H
#define ITEMCORE_ITEM_ROWS_H

#include <stdint.h>

#include "itemcore/descriptors.h"
#include "itemcore/item_init.h"

// A class whose operations need its row, not only its constructor: the
// objects keep the class's own layout (the pool packs them back to back,
// and a class such as C_RAIL_BOOST_ITEM has no members of its own), so the
// row goes into the object's type instead. BoundItem<Class, row> is a final
// subclass without members that hands `row` to the constructor and answers
// it from BoundRow(). The class declares
//   struct Row { ... };                        an aggregate of constants
//   Class(const ItemDescriptor&, const Row&);  protected: only BoundItem builds one
//   virtual const Row* BoundRow() const;       null in an object built without a row
template <class Item, const typename Item::Row& BoundRowData>
class BoundItem final : public Item {
 public:
  explicit BoundItem(const ItemDescriptor& descriptor) : Item(descriptor, BoundRowData) {
    static_assert(sizeof(BoundItem) == sizeof(Item), "the row takes no bytes of the object");
  }

  const typename Item::Row* BoundRow() const override { return &BoundRowData; }
};

// The registration step of a registered row: the descriptor of item `id`.
template <ItemSlotIndex SlotIndex, class Item, class... Arguments>
void InitializeFromRow(uint32_t id, const DescriptorBuilder& descriptor, Arguments... arguments) {
  InitializeItem<SlotIndex, Item>(descriptor.ForItem(id), arguments...);
}

// The short step of an internal row.
template <ItemSlotIndex SlotIndex, class Item, class... Arguments>
void InitializeFromInternalRow(uint32_t id, Arguments... arguments) {
  InitializeInternalItem<SlotIndex, Item>(InternalItem().ForItem(id), arguments...);
}

#endif  // ITEMCORE_ITEM_ROWS_H
