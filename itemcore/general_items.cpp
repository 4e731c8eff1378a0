// Group 0x00: the general items' chain, made from their list
// (group00_items.inc).
#include "itemcore/item_rows.h"

namespace {

// Forms the chain of initialisers that RunChain walks for this group. Each step builds a
// descriptor, passes it to InitializeItem with its slot and class, and returns the link to its
// successor, so one step has finished before the next starts. The returned links alone set the
// order, which has to match the Slot enum because pool placement and registration follow it.
enum : uint32_t { GeneralFlags = 0x40000000 };

}  // namespace

#define ITEM_CHAIN_LIST "itemcore/group00_items.inc"
#include "itemcore/item_chain.inc"

ItemLink FirstLinkGeneral() { return FirstLinkOfChain(); }
