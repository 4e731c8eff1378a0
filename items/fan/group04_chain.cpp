// Group 0x04: the fan control items, created in chain order.
#include "itemcore/descriptors.h"
#include "itemcore/item_init.h"
#include "itemcore/variable_item.h"

namespace {

// The chain, in creation order; each initialiser returns the next.
ItemLink Init040600A0();
ItemLink Init04070010();
ItemLink Init04070070();
ItemLink Init04070060();

// The group's header.
ItemLink Init040600A0() {
  const ItemDescriptor descriptor = HeaderItem(0x040600A0, 0x17);
  InitializeItem<SLOT_040600A0, C_CONST_ITEM>(descriptor);
  return LinkTo(Init04070010);
}

// "CPU Fan": C_FAN_SETUP_ITEM offset 0x0, 1 byte.
ItemLink Init04070010() {
  const ItemDescriptor descriptor = SwitchItem(0x04070010, "CPU Fan");
  InitializeItem<SLOT_04070010, C_FAN_SETUP_ITEM>(descriptor, 1u, 0x0u);
  return LinkTo(Init04070070);
}

// "SYS Fan": C_FAN_SETUP_ITEM offset 0x1c, 1 byte.
ItemLink Init04070070() {
  const ItemDescriptor descriptor = SwitchItem(0x04070070, "SYS Fan");
  InitializeItem<SLOT_04070070, C_FAN_SETUP_ITEM>(descriptor, 1u, 0x1Cu);
  return LinkTo(Init04070060);
}

// "AUX1 Fan": C_FAN_SETUP_ITEM offset 0x38, 1 byte.
ItemLink Init04070060() {
  const ItemDescriptor descriptor = SwitchItem(0x04070060, "AUX1 Fan");
  InitializeItem<SLOT_04070060, C_FAN_SETUP_ITEM>(descriptor, 1u, 0x38u);
  // The PWM-DC, low-speed, source and GPU temperature items (0x04060018 to
  // 0x0406002C) follow here.
  return EndOfChain();
}

}  // namespace

ItemLink FirstLinkFanControl() { return LinkTo(Init040600A0); }
