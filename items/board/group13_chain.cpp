// Group 0x13: the lighting items, created and registered in chain order.
// The group has no header item; its chain starts with "GLIMT WDL", which
// the switches read when they are made.
#include "itemcore/descriptors.h"
#include "itemcore/item_init.h"
#include "items/board/lighting_items.h"

namespace {

// The chain, in creation order; each initialiser returns the next.
ItemLink Init13060056();
ItemLink Init13060040();
ItemLink Init13060044();

// "GLIMT WDL": SetupLedData offset 0x03.
ItemLink Init13060056() {
  const ItemDescriptor descriptor = SwitchItem(0x13060056, "GLIMT WDL").WithDefault(1);
  InitializeItem<Slot::GlimtWdl, C_LED_SETTING_ITEM>(descriptor, 0x03u);
  return LinkTo(Init13060040);
}

// "RGB LED S0 Switch": SetupLedData offset 0x04.
ItemLink Init13060040() {
  const ItemDescriptor descriptor = SwitchItem(0x13060040, "RGB LED S0 Switch").WithDefault(1);
  InitializeItem<Slot::RgbLedS0Switch, C_LED_SWITCH_ITEM>(descriptor, 0x04u);
  return LinkTo(Init13060044);
}

// "RGB LED S5 Switch": SetupLedData offset 0x05.
ItemLink Init13060044() {
  const ItemDescriptor descriptor = SwitchItem(0x13060044, "RGB LED S5 Switch").WithDefault(1);
  InitializeItem<Slot::RgbLedS5Switch, C_LED_SWITCH_ITEM>(descriptor, 0x05u);
  return EndOfChain();
}

}  // namespace

ItemLink FirstLinkLighting() { return LinkTo(Init13060056); }
