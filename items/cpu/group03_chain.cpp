// Group 0x03: the CPU ratios and voltages items, created in chain order.
#include "itemcore/item_init.h"

namespace {

// The chain, in creation order; each initialiser returns the next.
ItemLink Init030600A0();

// The group's header.
ItemLink Init030600A0() {
  const ItemDescriptor descriptor = {0x030600A0, nullptr, 0x40000000, 0, 0, 0, 0, nullptr, 0, 0};
  InitializeItem<SLOT_030600A0, C_CONST_ITEM>(descriptor);
  return EndOfChain();
}

}  // namespace

ItemLink FirstLinkCpu() { return LinkTo(Init030600A0); }
