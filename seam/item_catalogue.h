// The item IDs and descriptor flag bits that both the item library and its
// host name: the items whose buffers or readings the host must understand,
// and the flag that marks a reading. An item's constant comes from its row
// in the library's item lists (a HOST_ITEM row names it; itemcore/
// item_rows.h), so the library's items and the host's decoding cannot drift
// apart. Everything else about an item travels in its descriptor.
//
// The lists are rows of macro calls and nothing else, so the host takes
// from them only these constants. The virtual board includes none of this:
// it meets the library in bytes.
#ifndef SEAM_ITEM_CATALOGUE_H
#define SEAM_ITEM_CATALOGUE_H

#include <stdint.h>

// Descriptor flag: the item is a reading of the board (its value is the
// measure itself, not an index). Also set on "Default Performance Core
// Ratio", whose value is still an index.
constexpr uint32_t ItemFlagSensor = 0x20000000;

// The items the host decodes by ID; each row says what its value or buffer
// holds.
#define ITEM(...)
#define HOST_ITEM(slot, id, catalogueName, ...) constexpr uint32_t catalogueName = id;
#define BOUND_ITEM(...)
#define HOST_BOUND_ITEM(slot, id, catalogueName, ...) constexpr uint32_t catalogueName = id;
#define INTERNAL_ITEM(...)
#include "itemcore/item_lists.inc"
#undef ITEM
#undef HOST_ITEM
#undef BOUND_ITEM
#undef HOST_BOUND_ITEM
#undef INTERNAL_ITEM

// The commit marker of the core select items.
constexpr uint32_t CoreSelectCommit = 0xFF;

// A temperature source that has no item: the fans' second software
// temperature.
constexpr uint32_t ItemIdSecondSoftwareTemperature = 0x0406002D;

#endif  // SEAM_ITEM_CATALOGUE_H
