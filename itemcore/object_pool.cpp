// The object pool and its allocator.
#include "itemcore/object_pool.h"

#include "itemcore/library_state.h"


void* PoolAllocate(uint32_t size) {
  uint32_t offset = ItemLibrary.ObjectPool.used;
  // Computed in 64 bits so that a huge request cannot wrap the counter back
  // into range; the counter saturates past the end instead.
  uint64_t end = static_cast<uint64_t>(offset) + size;
  ItemLibrary.ObjectPool.used = end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(end);
  if (end > ObjectPoolSize) return nullptr;
  return ItemLibrary.ObjectPool.bytes + offset;
}
