// The boot module's own item: "Enter Bios Setting" asks the firmware to
// start its setup screen at the next boot, through bit 0x01 of byte 0 of
// the UEFI variable OsIndications. The two boot options of the module are
// plain firmware-setting items (C_SETUP_ITEM).
#ifndef ITEMS_BOARD_BOOT_ITEMS_H
#define ITEMS_BOARD_BOOT_ITEMS_H

#include "itemcore/item.h"

// Write-only: any SetItem, whatever its value, sets the request bit and
// answers 1 (the variable channel reports nothing); GetItem answers 2.
class __attribute__((packed)) C_ENTER_BIOS_SETTING_ITEM : public C_ITEM {
 public:
  explicit C_ENTER_BIOS_SETTING_ITEM(const ItemDescriptor& descriptor);
  void SetItem(ItemStatus* status) override;
};

#if defined(__i386__)
static_assert(sizeof(C_ENTER_BIOS_SETTING_ITEM) == 44, "no members of its own");
#endif

#endif  // ITEMS_BOARD_BOOT_ITEMS_H
