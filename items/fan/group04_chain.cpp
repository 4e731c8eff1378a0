// Group 0x04: the fan control items' chain, made from their list
// (group04_items.inc).
#include "itemcore/item_rows.h"
#include "itemcore/variable_item.h"
#include "items/fan/fan_control.h"
#include "seam/item_catalogue.h"

namespace {

// Flags of the fan items beyond the three settings.
constexpr uint32_t FanItemFlags = 0x08000000;

}  // namespace

#define ITEM_CHAIN_LIST "items/fan/group04_items.inc"
#include "itemcore/item_chain.inc"

ItemLink FirstLinkFanControl() { return FirstLinkOfChain(); }
