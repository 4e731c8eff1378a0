// The item base classes every item of boardtune32 derives from: C_ITEM,
// C_CONST_ITEM, C_CONST_VALUE_ITEM and C_CACHED_ITEM. Objects are packed
// (vtable pointer, descriptor copy, members, no gaps) because they are placed
// back to back in the object pool.
#ifndef ITEMCORE_ITEM_H
#define ITEMCORE_ITEM_H

#include <stdint.h>

#include "seam/itemhub.h"

// Cache word of a C_CACHED_ITEM that has not read its backing store yet.
constexpr uint32_t ItemCacheEmpty = 0xFFFFFFFF;

// Virtual slot order: GetInfo, GetItem, SetItem.
class __attribute__((packed)) C_ITEM {
 public:
  explicit C_ITEM(const ItemDescriptor& descriptor);

  // Copies the 40-byte descriptor to `descriptor`. Not overridden.
  virtual void GetInfo(ItemDescriptor* descriptor);
  // Fills status->value and status->status. Base answer: unsupported.
  virtual void GetItem(ItemStatus* status);
  // Reads status->value and status->operation, sets status->status. Base
  // answer: unsupported.
  virtual void SetItem(ItemStatus* status);

 protected:
  ItemDescriptor descriptor_;
};

// Answers its descriptor's defaultValue.
class __attribute__((packed)) C_CONST_ITEM : public C_ITEM {
 public:
  explicit C_CONST_ITEM(const ItemDescriptor& descriptor);
  void GetItem(ItemStatus* status) override;
};

// Answers the constant given to its constructor.
class __attribute__((packed)) C_CONST_VALUE_ITEM : public C_ITEM {
 public:
  C_CONST_VALUE_ITEM(const ItemDescriptor& descriptor, uint32_t value);
  void GetItem(ItemStatus* status) override;

 protected:
  uint32_t constantValue_;
};

// A value read once from a backing store and kept; stores update the cache
// before the store. Adds the virtual slots ReadBacking and WriteBacking.
class __attribute__((packed)) C_CACHED_ITEM : public C_ITEM {
 public:
  explicit C_CACHED_ITEM(const ItemDescriptor& descriptor);
  void GetItem(ItemStatus* status) override;
  void SetItem(ItemStatus* status) override;
  // Reads the current value of the store into *value. Base: 0xFFFFFFFF.
  virtual void ReadBacking(uint32_t* value);
  // Writes `value` to the store. Base: nothing.
  virtual void WriteBacking(uint32_t value);

 protected:
  uint32_t cache_;
};

#if defined(__i386__)
static_assert(sizeof(C_ITEM) == 44, "vtable pointer + descriptor");
static_assert(sizeof(C_CONST_ITEM) == 44, "no members");
static_assert(sizeof(C_CONST_VALUE_ITEM) == 48, "constant value");
static_assert(sizeof(C_CACHED_ITEM) == 48, "cache word");
#endif

#endif  // ITEMCORE_ITEM_H
