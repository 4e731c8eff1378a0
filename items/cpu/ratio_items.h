// The CPU ratio items: turbo ratio limits per active-core bucket of the
// performance and efficient cores (with the firmware's default ratios), the
// bucket selectors, and the ring, graphics and AVX ratios. Values cross the
// host boundary as indexes: raw ratio - minimum.
//
// The host edits turbo buckets one at a time (select the bucket with the
// core select item, set the ratio item) and commits by selecting bucket
// 0xFF and setting the ratio item once more, with the same operation bit:
// apply writes MSR 0x1AD / 0x650 (and the core domain's overclocking ratio
// on an unlocked part), store writes the overclocking variable's fields.
#ifndef ITEMS_CPU_RATIO_ITEMS_H
#define ITEMS_CPU_RATIO_ITEMS_H

#include <stdint.h>

#include "itemcore/item.h"

// The pending ratio tables and PCoreCount are kept in ItemLibrary.ratios
// (itemcore/library_state.h).
// 1 at load and again once the graphics ratio item exists; read by the
// turbo profile item. Beside ItemLibrary, which is zero at load.
extern uint8_t GtRatioFlag;

// The bucket selection that commits the pending ratios.
constexpr uint32_t TurboBucketCommit = 0xFF;

// "Default Performance Core Ratio" (read-only, from the firmware's default
// ratios), "Performance Core Ratio" (MSR 0x1AD) and "Efficient Core Ratio"
// (MSR 0x650).
class __attribute__((packed)) C_TURBO_RATIO_ITEM : public C_ITEM {
 public:
  // Works out the base ratio (minimum), the count and the 0x40000000 flag
  // from the MSRs, CPUID leaf 6 and the core domain's capabilities.
  explicit C_TURBO_RATIO_ITEM(const ItemDescriptor& descriptor);
  // The selected bucket's ratio as an index (0 for a ratio at or below the
  // minimum, 0 with turbo disabled); a bucket of 8 or more leaves `value`.
  void GetItem(ItemStatus* status) override;
  // Bucket 0..7: records value + minimum as pending (0 when that is above a
  // byte); bucket 0xFF: commits; other buckets answer 0.
  void SetItem(ItemStatus* status) override;

 private:
  uint8_t SwPatchFlag;  // 1 after a store request, 0 after an apply request
};

// "Physical performance core select" and "Physical efficient core
// select": the bucket the ratio items work on (0xFF:
// commit). Any value is kept; count is the firmware's bucket count.
class __attribute__((packed)) C_CORE_SELECT_ITEM : public C_ITEM {
 public:
  explicit C_CORE_SELECT_ITEM(const ItemDescriptor& descriptor);
  void GetItem(ItemStatus* status) override;
  void SetItem(ItemStatus* status) override;

 private:
  uint8_t selection_;
};

// "CPU Cache Ratio": minimum and maximum ring ratio (MSR 0x620)
// set together, and the ring domain's overclocking ratio. Internal when the
// ring domain offers no ratio overclocking.
class __attribute__((packed)) C_RING_RATIO_ITEM : public C_ITEM {
 public:
  explicit C_RING_RATIO_ITEM(const ItemDescriptor& descriptor);
  void GetItem(ItemStatus* status) override;
  // A ratio of 128 or more answers 0 and writes nothing.
  void SetItem(ItemStatus* status) override;
};

// "CPU Graphics Frequency": the graphics domain's overclocking
// ratio, else the ratio limit register, else the highest ratio; index =
// ratio - 1. Internal without integrated graphics.
class __attribute__((packed)) GT_RATIO_ITEM : public C_ITEM {
 public:
  explicit GT_RATIO_ITEM(const ItemDescriptor& descriptor);
  void GetItem(ItemStatus* status) override;
  // A ratio of 256 or more answers 0 and writes nothing.
  void SetItem(ItemStatus* status) override;
};

// "AVX Offset" (0x03060F0A): bits 9:5 of the mailbox's AVX word (command
// 0x1A). Answers 0 when the mailbox fails; a value above 31 answers 0 and
// writes nothing.
class __attribute__((packed)) C_AVX_OFFSET_ITEM : public C_ITEM {
 public:
  explicit C_AVX_OFFSET_ITEM(const ItemDescriptor& descriptor);
  void GetItem(ItemStatus* status) override;
  void SetItem(ItemStatus* status) override;
};

#if defined(__i386__)
static_assert(sizeof(C_TURBO_RATIO_ITEM) == 45, "item + SwPatchFlag");
static_assert(sizeof(C_CORE_SELECT_ITEM) == 45, "item + selection");
static_assert(sizeof(C_RING_RATIO_ITEM) == 44, "no members");
static_assert(sizeof(GT_RATIO_ITEM) == 44, "no members");
static_assert(sizeof(C_AVX_OFFSET_ITEM) == 44, "no members");
#endif

#endif  // ITEMS_CPU_RATIO_ITEMS_H
