// Group 0x13: the lighting items' chain, made from their list
// (group13_items.inc).
#include "itemcore/item_rows.h"
#include "items/board/lighting_items.h"

#define ITEM_CHAIN_LIST "items/board/group13_items.inc"
#include "itemcore/item_chain.inc"

ItemLink FirstLinkLighting() { return FirstLinkOfChain(); }
