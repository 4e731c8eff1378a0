// Answers of the item base classes.
#include "itemcore/item.h"

#include <string.h>

C_ITEM::C_ITEM(const ItemDescriptor& descriptor) { memcpy(&descriptor_, &descriptor, sizeof descriptor_); }

void C_ITEM::GetInfo(ItemDescriptor* descriptor) { memcpy(descriptor, &descriptor_, sizeof descriptor_); }

void C_ITEM::GetItem(ItemStatus* status) { status->status = ItemStatusUnsupported; }

void C_ITEM::SetItem(ItemStatus* status) { status->status = ItemStatusUnsupported; }

C_CONST_ITEM::C_CONST_ITEM(const ItemDescriptor& descriptor) : C_ITEM(descriptor) {}

void C_CONST_ITEM::GetItem(ItemStatus* status) {
  status->value = descriptor_.defaultValue;
  status->status = ItemStatusOk;
}

C_CONST_VALUE_ITEM::C_CONST_VALUE_ITEM(const ItemDescriptor& descriptor, uint32_t value)
    : C_ITEM(descriptor), constantValue_(value) {}

void C_CONST_VALUE_ITEM::GetItem(ItemStatus* status) {
  status->value = constantValue_;
  status->status = ItemStatusOk;
}

C_CACHED_ITEM::C_CACHED_ITEM(const ItemDescriptor& descriptor)
    : C_ITEM(descriptor), cache_(ItemCacheEmpty) {}

void C_CACHED_ITEM::GetItem(ItemStatus* status) {
  if (cache_ == ItemCacheEmpty) {
    // A store that answers 0xFFFFFFFF leaves the cache empty, so the next
    // GetItem reads the store again.
    ReadBacking(&status->value);
    cache_ = status->value;
  }
  status->value = cache_;
  status->status = ItemStatusOk;
  if (cache_ == descriptor_.defaultValue) status->status |= 0x20;
}

void C_CACHED_ITEM::SetItem(ItemStatus* status) {
  if (status->operation & ItemOpStore) {
    // The cache first: a store that fails unnoticed still leaves the new
    // value visible to the next GetItem.
    cache_ = status->value;
    WriteBacking(status->value);
  }
  status->status = ItemStatusOk;
}

void C_CACHED_ITEM::ReadBacking(uint32_t* value) { *value = ItemCacheEmpty; }

void C_CACHED_ITEM::WriteBacking(uint32_t) {}
