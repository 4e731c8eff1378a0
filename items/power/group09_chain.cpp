// Group 0x09: the overclocking profile items, created in chain order.
#include "itemcore/descriptors.h"
#include "itemcore/item_init.h"

namespace {

// The chain, in creation order; each initialiser returns the next.
ItemLink Init090600A0();

// The group's header.
ItemLink Init090600A0() {
  const ItemDescriptor descriptor = HeaderItem(0x090600A0, 1);
  InitializeItem<SLOT_090600A0, C_CONST_ITEM>(descriptor);
  return EndOfChain();
}

}  // namespace

ItemLink FirstLinkOcProfile() { return LinkTo(Init090600A0); }
