// Group 0x10: the boot items, created in chain order.
#include "itemcore/descriptors.h"
#include "itemcore/item_init.h"
#include "itemcore/variable_item.h"
#include "items/board/boot_items.h"

namespace {

// Option names of the two boot settings, indexed by the stored byte.
const char* const FastBootOptions[] = {"Disabled", "Auto"};
const char* const BootModeAfterG3Options[] = {"Normal Boot", "Fast Boot"};

// The chain, in creation order; each initialiser returns the next.
ItemLink Init100600A0();
ItemLink Init10070002();
ItemLink Init10080003();
ItemLink Init10080004();

// The group's header.
ItemLink Init100600A0() {
  const ItemDescriptor descriptor = HeaderItem(0x100600A0, 0);
  InitializeItem<Slot::BootHeader, C_CONST_ITEM>(descriptor);
  return LinkTo(Init10070002);
}

// "Enter Bios Setting": write-only, sets the setup-screen request.
ItemLink Init10070002() {
  const ItemDescriptor descriptor = SwitchItem(0x10070002, "Enter Bios Setting");
  InitializeItem<Slot::EnterBiosSetting, C_ENTER_BIOS_SETTING_ITEM>(descriptor);
  return LinkTo(Init10080003);
}

// "Fast Boot": C_SETUP_ITEM offset 0x2, 1 byte.
ItemLink Init10080003() {
  const ItemDescriptor descriptor = OptionListItem(0x10080003, "Fast Boot", FastBootOptions);
  InitializeItem<Slot::FastBoot, C_SETUP_ITEM>(descriptor, 1u, 0x2u);
  return LinkTo(Init10080004);
}

// "Boot mode afer G3": C_SETUP_ITEM offset 0xd2c, 1 byte.
ItemLink Init10080004() {
  const ItemDescriptor descriptor = OptionListItem(0x10080004, "Boot mode afer G3", BootModeAfterG3Options);
  InitializeItem<Slot::BootModeAfterG3, C_SETUP_ITEM>(descriptor, 1u, 0xD2Cu);
  return EndOfChain();
}

}  // namespace

ItemLink FirstLinkBoot() { return LinkTo(Init100600A0); }
