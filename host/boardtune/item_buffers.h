// The data buffers the tool hands to list-valued items (ItemStatus.buffer):
// most take the --buffer numbers as 32-bit entries ended by 0xFFFFFFFF; the
// fan items know their own shape and check it, so that a malformed buffer
// is refused with the reason instead of being sent.
#ifndef HOST_BOARDTUNE_ITEM_BUFFERS_H
#define HOST_BOARDTUNE_ITEM_BUFFERS_H

#include <stdint.h>

#include <string>
#include <vector>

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

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_ITEM_BUFFERS_H
