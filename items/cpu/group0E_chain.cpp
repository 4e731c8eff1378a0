// Group 0x0E: the load-line items' chain, made from their list
// (group0E_items.inc).
#include "itemcore/item_rows.h"
#include "itemcore/variable_item.h"
#include "items/cpu/load_line_items.h"

namespace {

const char* const LoadLineLevelNames[] = {"Level 1", "Level 2", "Level 3", "Level 4",
                                          "Level 5", "Level 6", "Level 7"};
const char* const PhaseControlNames[] = {"Standard", "Extreme"};

// The variable fields hold the level + 1.
constexpr uint32_t StoredPlusOne = 1;

}  // namespace

#define ITEM_CHAIN_LIST "items/cpu/group0E_items.inc"
#include "itemcore/item_chain.inc"

ItemLink FirstLinkLoadLine() { return FirstLinkOfChain(); }
