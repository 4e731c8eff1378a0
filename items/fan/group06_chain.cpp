// Group 0x06: the sensor items' chain, made from their list
// (group06_items.inc).
#include "itemcore/item_rows.h"
#include "items/fan/sensor_items.h"
#include "seam/item_catalogue.h"

namespace {

// A reading of `count` values from `minimum` in steps of 1, with its
// default and normal range.
constexpr DescriptorBuilder Sensor(const char* name, uint32_t defaultValue, uint32_t minimum, uint32_t count,
                                   uint32_t lowLimit, uint32_t highLimit) {
  return RangeItem(name, minimum, 1, count)
      .WithFlags(ItemFlagSensor)
      .WithDefault(defaultValue)
      .WithLimits(lowLimit, highLimit);
}

}  // namespace

#define ITEM_CHAIN_LIST "items/fan/group06_items.inc"
#include "itemcore/item_chain.inc"

ItemLink FirstLinkSensors() { return FirstLinkOfChain(); }
