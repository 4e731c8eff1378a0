// The data buffers the tool hands to list-valued items (ItemStatus.buffer):
// most take the --buffer numbers as 32-bit entries ended by 0xFFFFFFFF; the
// fan items know their own shape and check it, so that a malformed buffer
// is refused with the reason instead of being sent.
#ifndef HOST_BOARDTUNE_ITEM_BUFFERS_H
#define HOST_BOARDTUNE_ITEM_BUFFERS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/boardtune/item_host.h"
#include "host/boardtune/item_units.h"
#include "seam/itemhub.h"

namespace boardtune {

// A buffer as the item receives it: `bytes` is the storage (at least as
// large as any size the item may answer in bufferSize), `size` the
// bufferSize passed in.
struct ItemBuffer {
  std::vector<uint8_t> bytes;
  uint32_t size = 0;
};

// Builds the buffer for item `id` from the --buffer numbers. False with a
// message naming the item's shape when they do not fit it.
bool BuildItemBuffer(uint32_t id, const std::vector<uint32_t>& numbers, ItemBuffer* buffer,
                     std::string* error);

// Points `status` at the buffer.
void AttachItemBuffer(ItemBuffer* buffer, ItemStatus* status);

// The buffer's contents after the call, within the size the item answered
// and the storage: "buffer: 0x1 0x2D" (32-bit entries up to the terminator,
// or bytes for byte-valued items). Empty for an empty buffer.
std::string ItemBufferText(uint32_t id, const ItemBuffer& buffer, const ItemStatus& status);

// Room for the table a list-valued voltage item hands out (every entry the
// terminator).
ItemBuffer SubValueTable();

// Reads an item with `buffer`, or with none. List-valued voltage items get
// a table of their own when the caller gives no buffer (*table then holds
// it).
ItemStatus ReadItem(const HostItem& item, ItemBuffer* buffer, ItemBuffer* table);

// The sub-values an answer carries (none unless it has a value).
std::vector<SubValue> SubValuesOf(const ItemStatus& status, const ItemBuffer& table);

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_ITEM_BUFFERS_H
