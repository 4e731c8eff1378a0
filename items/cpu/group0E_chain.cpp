// Group 0x0E: the load-line items, created in chain order.
#include "itemcore/descriptors.h"
#include "itemcore/item_init.h"

namespace {

// The chain, in creation order; each initialiser returns the next.
ItemLink Init0E0600A0();

// The group's header.
ItemLink Init0E0600A0() {
  const ItemDescriptor descriptor = HeaderItem(0x0E0600A0, 3);
  InitializeItem<SLOT_0E0600A0, C_CONST_ITEM>(descriptor);
  return EndOfChain();
}

}  // namespace

ItemLink FirstLinkLoadLine() { return LinkTo(Init0E0600A0); }
