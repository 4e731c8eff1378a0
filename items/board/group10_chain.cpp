// Group 0x10: the boot items' chain, made from their list
// (group10_items.inc).
#include "itemcore/item_rows.h"
#include "itemcore/variable_item.h"
#include "items/board/boot_items.h"

namespace {

// Option names of the two boot settings, indexed by the stored byte.
const char* const FastBootOptions[] = {"Disabled", "Auto"};
const char* const BootModeAfterG3Options[] = {"Normal Boot", "Fast Boot"};

}  // namespace

#define ITEM_CHAIN_LIST "items/board/group10_items.inc"
#include "itemcore/item_chain.inc"

ItemLink FirstLinkBoot() { return FirstLinkOfChain(); }
