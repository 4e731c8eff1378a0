// Group 0x11: the watchdog items, created in chain order.
#include "itemcore/descriptors.h"
#include "itemcore/item_init.h"
#include "items/board/watchdog_item.h"

namespace {

// The chain, in creation order; each initialiser returns the next.
ItemLink Init110600A0();
ItemLink Init11060007();

// The group's header.
ItemLink Init110600A0() {
  const ItemDescriptor descriptor = HeaderItem(0x110600A0, 0);
  InitializeItem<Slot::WatchdogHeader, C_CONST_ITEM>(descriptor);
  return LinkTo(Init11060007);
}

// "Watch Dog Timer": write-only, the count of the chip's watchdog.
ItemLink Init11060007() {
  const ItemDescriptor descriptor = SettingItem(0x11060007, "Watch Dog Timer").WithFlags(0x08000000);
  InitializeItem<Slot::WatchDogTimer, C_WATCHDOG_ITEM>(descriptor);
  return EndOfChain();
}

}  // namespace

ItemLink FirstLinkWatchdog() { return LinkTo(Init110600A0); }
