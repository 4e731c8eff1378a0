// Group 0x09: the overclocking profile items' chain, made from their list
// (group09_items.inc).
#include "itemcore/item_rows.h"
#include "items/power/turbo_profile.h"

namespace {

// Values 2 and 4 are not offered.
const char* const OverclockingProfileOptions[] = {"Auto", "Manual", nullptr, "Profile", nullptr, "Memory EPP"};

}  // namespace

#define ITEM_CHAIN_LIST "items/power/group09_items.inc"
#include "itemcore/item_chain.inc"

ItemLink FirstLinkOcProfile() { return FirstLinkOfChain(); }
