// Group 0x06: the sensors items, created in chain order.
#include "itemcore/descriptors.h"
#include "itemcore/item_init.h"

namespace {

// The chain, in creation order; each initialiser returns the next.
ItemLink Init060600A0();

// The group's header.
ItemLink Init060600A0() {
  const ItemDescriptor descriptor = HeaderItem(0x060600A0, 3);
  InitializeItem<SLOT_060600A0, C_CONST_ITEM>(descriptor);
  return EndOfChain();
}

}  // namespace

ItemLink FirstLinkSensors() { return LinkTo(Init060600A0); }
