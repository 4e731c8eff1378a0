// Group 0x11: the watchdog items, created in chain order.
#include "itemcore/descriptors.h"
#include "itemcore/item_init.h"

namespace {

// The chain, in creation order; each initialiser returns the next.
ItemLink Init110600A0();

// The group's header.
ItemLink Init110600A0() {
  const ItemDescriptor descriptor = HeaderItem(0x110600A0, 0);
  InitializeItem<SLOT_110600A0, C_CONST_ITEM>(descriptor);
  return EndOfChain();
}

}  // namespace

ItemLink FirstLinkWatchdog() { return LinkTo(Init110600A0); }
