// Group 0x00: the general items, created and registered in chain order.
#include "itemcore/descriptors.h"
#include "itemcore/item_init.h"

namespace {

// Forms the chain of initialisers that RunChain walks for this group. Each step builds a
// descriptor, passes it to InitializeItem with its slot and class, and returns the link to its
// successor, so one step has finished before the next starts. The returned links alone set the
// order, which has to match the Slot enum because pool placement and registration follow it.
enum : uint32_t { GeneralFlags = 0x40000000 };

// The chain, in creation order; each initialiser returns the next.
ItemLink Init000600A0();
ItemLink Init00060001();
ItemLink Init00060008();
ItemLink Init00060009();
ItemLink Init00070005();
ItemLink Init0006000C();

// The group's header.
ItemLink Init000600A0() {
  const ItemDescriptor descriptor = HeaderItem(0x000600A0, 0);
  InitializeItem<Slot::GeneralHeader, C_CONST_ITEM>(descriptor);
  return LinkTo(Init00060001);
}

ItemLink Init00060001() {
  const ItemDescriptor descriptor = SettingItem(0x00060001, "Item flag").WithFlags(GeneralFlags);
  // GetItem answers 0x40, the constructor argument, whatever the descriptor's defaultValue;
  // SetItem stays the base one and answers unsupported.
  InitializeItem<Slot::ItemFlag, C_CONST_VALUE_ITEM>(descriptor, 0x40u);
  return LinkTo(Init00060008);
}

ItemLink Init00060008() {
  const ItemDescriptor descriptor = SettingItem(0x00060008, "Item capability").WithFlags(GeneralFlags);
  InitializeItem<Slot::ItemCapability, C_CONST_VALUE_ITEM>(descriptor, 0u);
  return LinkTo(Init00060009);
}

ItemLink Init00060009() {
  const ItemDescriptor descriptor = SettingItem(0x00060009, "Item control").WithFlags(GeneralFlags);
  InitializeItem<Slot::ItemControl, C_CONST_VALUE_ITEM>(descriptor, 0u);
  return LinkTo(Init00070005);
}

ItemLink Init00070005() {
  const ItemDescriptor descriptor = SwitchItem(0x00070005, "New CPU Installed").WithFlags(GeneralFlags);
  InitializeItem<Slot::NewCpuInstalled, C_CONST_VALUE_ITEM>(descriptor, 0u);
  return LinkTo(Init0006000C);
}

ItemLink Init0006000C() {
  const ItemDescriptor descriptor = HeaderItem(0x0006000C, 0);
  // No value is passed: C_CONST_ITEM answers the descriptor's defaultValue.
  InitializeItem<Slot::GeneralUnnamedConstant, C_CONST_ITEM>(descriptor);
  return EndOfChain();
}

}  // namespace

ItemLink FirstLinkGeneral() { return LinkTo(Init000600A0); }
