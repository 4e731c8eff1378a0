// Group 0x03: the CPU ratio and voltage items' chain, made from their list
// (group03_items.inc).
#include "itemcore/item_rows.h"
#include "itemcore/variable_item.h"
#include "items/cpu/internal_voltage.h"
#include "items/cpu/load_line_items.h"
#include "items/cpu/ratio_items.h"
#include "items/cpu/regulator_items.h"
#include "seam/item_catalogue.h"

namespace {

// The flags of the voltages outside the processor.
constexpr uint32_t ExternalVoltageFlags = 0x08000000;

}  // namespace

#define ITEM_CHAIN_LIST "items/cpu/group03_items.inc"
#include "itemcore/item_chain.inc"

ItemLink FirstLinkCpu() { return FirstLinkOfChain(); }
