// The static object pool that every item object comes from: 4 MiB, handed
// out back to back without alignment and never returned.
#ifndef ITEMCORE_OBJECT_POOL_H
#define ITEMCORE_OBJECT_POOL_H

#include <stdint.h>

enum : uint32_t { ObjectPoolSize = 0x400000 };

struct ObjectPoolStorage {
  uint8_t bytes[ObjectPoolSize];
  uint32_t used;  // bytes handed out, including a request that failed
};


// Returns `size` bytes of the pool, or null once the pool is exhausted. The
// counter keeps a failed request, so every later request fails too.
void* PoolAllocate(uint32_t size);

#endif  // ITEMCORE_OBJECT_POOL_H
