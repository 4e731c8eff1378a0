// The overclocking-profile items (group 0x09) and the profile-like items of
// the power group: the ratio mode switch, the overclocking profile
// selector, the remembered system-performance choice and the turbo profile
// writer. They keep a value in memory or in a field of the firmware's
// overclocking variable, which the firmware acts on at its next start.
#ifndef ITEMS_POWER_TURBO_PROFILE_H
#define ITEMS_POWER_TURBO_PROFILE_H

#include <stdint.h>

#include "itemcore/item.h"
#include "itemcore/variable_item.h"

// 1 from load on (and again once the graphics ratio item exists); while it
// is 1 the turbo profile item hides itself.
extern uint8_t GtRatioFlag;

// "Customized ratio setting": the performance-core ratio mode
// field (OCMR 0x37). Hidden on a processor without programmable turbo ratio
// limits. Always answers 2; a write of 0xFF is ignored.
class __attribute__((packed)) C_RATIO_MODE_ITEM : public C_OCMR_ITEM {
 public:
  C_RATIO_MODE_ITEM(const ItemDescriptor& descriptor, uint32_t size, uint32_t offset);
  void GetItem(ItemStatus* status) override;
  void SetItem(ItemStatus* status) override;
};

// "Vanta Overclocking" (0x09080000): the overclocking profile (OCMR 0x00).
// Answers status 1 even for the default value.
class __attribute__((packed)) C_OC_PROFILE_ITEM : public C_OCMR_ITEM {
 public:
  C_OC_PROFILE_ITEM(const ItemDescriptor& descriptor, uint32_t size, uint32_t offset);
  void GetItem(ItemStatus* status) override;
  void SetItem(ItemStatus* status) override;
};

// "System Performance" (0x0B060001): a byte kept for the host, whatever the
// operation; nothing else reads it.
class __attribute__((packed)) C_SYSTEM_PERFORMANCE_ITEM : public C_ITEM {
 public:
  explicit C_SYSTEM_PERFORMANCE_ITEM(const ItemDescriptor& descriptor);
  void GetItem(ItemStatus* status) override;
  void SetItem(ItemStatus* status) override;

 private:
  uint8_t choice_;
};

// "Set Turbo Profile" (0x0B060024): a storing write puts the profile number
// (low four bits) in OCMR 0x32 through 0x0B24FF00, and 1 in OCMR 0x33
// (through 0x0B24FF16) for profile 0, else 0.
class __attribute__((packed)) C_TURBO_PROFILE : public C_ITEM {
 public:
  explicit C_TURBO_PROFILE(const ItemDescriptor& descriptor);
  void GetItem(ItemStatus* status) override;
  void SetItem(ItemStatus* status) override;
};

#if defined(__i386__)
static_assert(sizeof(C_RATIO_MODE_ITEM) == 64, "a variable item, no members");
static_assert(sizeof(C_OC_PROFILE_ITEM) == 64, "a variable item, no members");
static_assert(sizeof(C_SYSTEM_PERFORMANCE_ITEM) == 45, "descriptor item + one byte");
static_assert(sizeof(C_TURBO_PROFILE) == 44, "no members");
#endif

#endif  // ITEMS_POWER_TURBO_PROFILE_H
