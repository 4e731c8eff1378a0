// The stand-in itemhub's own C API for the host tool and tests: the
// registrations made through Register, in order.
#ifndef HOST_ITEMHUB_ITEMHUB_REGISTRY_H
#define HOST_ITEMHUB_ITEMHUB_REGISTRY_H

#include <stdint.h>

#include "seam/itemhub.h"

#ifdef __cplusplus
extern "C" {
#endif

// One registration: the three callbacks in the order Register got them.
typedef struct ItemhubCallbacks {
  ItemInfoCallback info;
  ItemGetCallback get;
  ItemSetCallback set;
} ItemhubCallbacks;

// Number of registrations so far.
ITEMHUB_API uint32_t ItemhubCount(void);

// Copies registration `index` (0 = first) to *entry; returns 0 when there is
// no such entry.
ITEMHUB_API int ItemhubEntry(uint32_t index, ItemhubCallbacks* entry);

// Forgets every registration (the library that made them was unloaded).
ITEMHUB_API void ItemhubClear(void);

#ifdef __cplusplus
}
#endif

#endif  // HOST_ITEMHUB_ITEMHUB_REGISTRY_H
