// "Watch Dog Timer": arms or disarms the Super I/O chip's watchdog and loads
// its count. The chip holds all of the watchdog's state; the item keeps none
// and has no timer of its own, so nothing here writes the registers again.
#ifndef ITEMS_BOARD_WATCHDOG_ITEM_H
#define ITEMS_BOARD_WATCHDOG_ITEM_H

#include "itemcore/item.h"

// Write-only (GetItem is the base one, status 2). SetItem takes the low byte
// of `value` as the count: 0 disarms, anything else arms; it always answers
// 1, since the chip reports nothing to verify. It takes no lock.
class __attribute__((packed)) C_WATCHDOG_ITEM : public C_ITEM {
 public:
  explicit C_WATCHDOG_ITEM(const ItemDescriptor& descriptor);
  void SetItem(ItemStatus* status) override;
};

#if defined(__i386__)
static_assert(sizeof(C_WATCHDOG_ITEM) == 44, "no members of its own");
#endif

#endif  // ITEMS_BOARD_WATCHDOG_ITEM_H
