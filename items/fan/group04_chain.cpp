// Group 0x04: the fan control items, created in chain order.
#include "itemcore/item_init.h"

namespace {

// The chain, in creation order; each initialiser returns the next.
ItemLink Init040600A0();

// The group's header.
ItemLink Init040600A0() {
  const ItemDescriptor descriptor = {0x040600A0, nullptr, 0x40000000, 0x17, 0, 0, 0, nullptr, 0, 0};
  InitializeItem<SLOT_040600A0, C_CONST_ITEM>(descriptor);
  return EndOfChain();
}

}  // namespace

ItemLink FirstLinkFanControl() { return LinkTo(Init040600A0); }
