// "Set Power Save C-state" (0x0B060055): one switch over the firmware's
// processor power-management and PCI Express link-power settings. A write
// stores the "on" or "off" value of every setting; a read tells whether the
// C-state settings are the power-saving ones.
#ifndef ITEMS_POWER_POWER_SAVE_H
#define ITEMS_POWER_POWER_SAVE_H

#include <stdint.h>

#include "itemcore/item.h"
#include "itemcore/item_slots.h"

// One setting and the values the switch stores into it.
struct PowerSaveSetting {
  ItemSlotIndex slot;
  uint8_t on;
  uint8_t off;
};
// The settings in the order they are stored.
extern const PowerSaveSetting PowerSaveTable[16];

class __attribute__((packed)) C_POWER_SAVE_C_STATE : public C_ITEM {
 public:
  explicit C_POWER_SAVE_C_STATE(const ItemDescriptor& descriptor);
  // 1 when "Package C State Limit" is 6 and "CPU C states" is 1.
  void GetItem(ItemStatus* status) override;
  // Stores the "on" column for any non-zero value, else the "off" column,
  // whatever the operation says.
  void SetItem(ItemStatus* status) override;
};

#if defined(__i386__)
static_assert(sizeof(C_POWER_SAVE_C_STATE) == 44, "no members");
#endif

#endif  // ITEMS_POWER_POWER_SAVE_H
