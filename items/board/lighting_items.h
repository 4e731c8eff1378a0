// The lighting module: "GLIMT WDL", a read-only setting, and the switches
// "RGB LED S0 Switch" and "RGB LED S5 Switch". All three are bytes of the
// firmware variable SetupLedData (the "Setup" GUID), read once when the
// item is made. A switch's byte holds one of four states, the switch value
// and a companion flag that the item carries along:
//
//   state  value  companion
//     0      1        1
//     1      0        0
//     2      1        0
//     3      0        1
#ifndef ITEMS_BOARD_LIGHTING_ITEMS_H
#define ITEMS_BOARD_LIGHTING_ITEMS_H

#include <stdint.h>

#include "itemcore/variable_item.h"

extern const char16_t SetupLedDataVariableName[];  // "SetupLedData"

// Answers the byte it read at construction; SetItem answers 1 and changes
// nothing (the setting cannot be changed through this library).
class __attribute__((packed)) C_LED_SETTING_ITEM : public C_VARIABLE_ITEM {
 public:
  C_LED_SETTING_ITEM(const ItemDescriptor& descriptor, uint32_t offset);
  void GetItem(ItemStatus* status) override;
  void SetItem(ItemStatus* status) override;

 protected:
  uint32_t state_;
};

// GetItem answers the switch value of its state (a byte outside the table
// answers 0, off) and refreshes the companion; SetItem combines the new
// value with the companion into a state and stores it under the ACPI
// global lock (3000 tries; without the lock the status stays -1). The S0
// switch ignores writes while "GLIMT WDL" read 1 at construction.
class __attribute__((packed)) C_LED_SWITCH_ITEM : public C_VARIABLE_ITEM {
 public:
  C_LED_SWITCH_ITEM(const ItemDescriptor& descriptor, uint32_t offset);
  void GetItem(ItemStatus* status) override;
  void SetItem(ItemStatus* status) override;

 protected:
  uint32_t state_;
  uint32_t companion_;
  uint32_t wdlValue_;
};

#if defined(__i386__)
static_assert(sizeof(C_LED_SETTING_ITEM) == 68, "variable item + state");
static_assert(sizeof(C_LED_SWITCH_ITEM) == 76, "variable item + state, companion, wdlValue");
#endif

#endif  // ITEMS_BOARD_LIGHTING_ITEMS_H
