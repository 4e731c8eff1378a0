// Group 0x11: the watchdog items' chain, made from their list
// (group11_items.inc).
#include "itemcore/item_rows.h"
#include "items/board/watchdog_item.h"

#define ITEM_CHAIN_LIST "items/board/group11_items.inc"
#include "itemcore/item_chain.inc"

ItemLink FirstLinkWatchdog() { return FirstLinkOfChain(); }
