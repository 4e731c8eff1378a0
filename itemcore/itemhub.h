// The host registry's interface as boardtune32 sees it: `Register`, exported
// by itemhub, takes an item's three callbacks (info, get, set), each a plain
// __cdecl function of one pointer. Its result is ignored.
#ifndef ITEMCORE_ITEMHUB_H
#define ITEMCORE_ITEMHUB_H

#include "itemcore/item_records.h"

#if defined(_WIN32)
#  if defined(ITEMHUB_BUILDING)
#    define ITEMHUB_API __declspec(dllexport)
#  else
#    define ITEMHUB_API __declspec(dllimport)
#  endif
#else
#  define ITEMHUB_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

ITEMHUB_API int ITEM_CDECL Register(void* info, void* get, void* set);

#ifdef __cplusplus
}
#endif

#endif  // ITEMCORE_ITEMHUB_H
