// Group 0x0B: the power items' chain, made from their list
// (group0B_items.inc).
#include "itemcore/item_rows.h"
#include "itemcore/variable_item.h"
#include "items/power/package_power.h"
#include "items/power/power_save.h"
#include "items/power/turbo_profile.h"

#define ITEM_CHAIN_LIST "items/power/group0B_items.inc"
#include "itemcore/item_chain.inc"

ItemLink FirstLinkPower() { return FirstLinkOfChain(); }
