// Group 0x0B: the power items, created in chain order.
#include "itemcore/item_init.h"

namespace {

// The chain, in creation order; each initialiser returns the next.
ItemLink Init0B0600A0();

// The group's header.
ItemLink Init0B0600A0() {
  const ItemDescriptor descriptor = {0x0B0600A0, nullptr, 0x40000000, 3, 0, 0, 0, nullptr, 0, 0};
  InitializeItem<SLOT_0B0600A0, C_CONST_ITEM>(descriptor);
  return EndOfChain();
}

}  // namespace

ItemLink FirstLinkPower() { return LinkTo(Init0B0600A0); }
