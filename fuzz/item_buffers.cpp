// Fuzz target: the host's side of every item callback with hostile
// ItemStatus records, above all the buffer and bufferSize of the
// list-valued items. The item library starts once, as a host loads it, and
// registers its items; each input is then a series of calls: an item (one
// of those whose get fills a buffer, or any by its place in the registry),
// get or set, the value and operation words,
// and a buffer of exactly the size the record claims (or none, with any
// size), filled from the input. A read or write past bufferSize is a
// sanitizer report. The board is rebuilt every 256 inputs (a rebuild costs
// far more than a run), so settings carry over a while, as in a host's
// session.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/itemhub/itemhub_registry.h"
#include "itemcore/item_init.h"
#include "sim/board.h"

namespace {

std::vector<ItemhubCallbacks>& Items() {
  static std::vector<ItemhubCallbacks> items;
  return items;
}
// The items whose get fills the host's buffer or its size: most calls go
// to these, where the buffer matters.
std::vector<ItemhubCallbacks>& BufferItems() {
  static std::vector<ItemhubCallbacks> items;
  return items;
}

bool GetTouchesBuffer(const ItemhubCallbacks& item) {
  std::vector<uint8_t> buffer(0x400, 0xAA);
  ItemStatus status{};
  status.status = ItemStatusInvalid;
  status.bufferSize = static_cast<uint32_t>(buffer.size());
  status.buffer = buffer.data();
  item.get(&status);
  if (status.bufferSize != buffer.size()) return true;
  for (uint8_t byte : buffer)
    if (byte != 0xAA) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boardsim::OpenEphemeral({});
  boardsim::Current().SetTraceEnabled(false);
  RunGroupInitializers();
  for (uint32_t index = 0; index < ItemhubCount(); ++index) {
    ItemhubCallbacks entry{};
    if (!ItemhubEntry(index, &entry)) continue;
    Items().push_back(entry);
    if (GetTouchesBuffer(entry)) BufferItems().push_back(entry);
  }
  fprintf(stderr, "fuzz_item_buffers: %zu items, %zu of them fill the host's buffer\n", Items().size(),
          BufferItems().size());
  if (Items().empty()) {
    fprintf(stderr, "fuzz_item_buffers: the library registered no items\n");
    abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  static uint32_t runs = 0;
  if (++runs % 256 == 0) {
    boardsim::OpenEphemeral({});
    boardsim::Current().SetTraceEnabled(false);
  }
  for (int call = 0; call < 8 && !input.Empty(); ++call) {
    // A selector with its top bit set picks any item by the word after it.
    const uint8_t selector = input.Byte();
    const ItemhubCallbacks& item = (selector & 0x80) || BufferItems().empty()
                                       ? Items()[input.Word16() % Items().size()]
                                       : BufferItems()[selector % BufferItems().size()];
    const uint8_t kind = input.Byte();
    ItemStatus status{};
    status.status = ItemStatusInvalid;
    status.value = input.Word32();
    status.operation = input.Byte() & 3;
    // The buffer: none (with whatever size the record says), or exactly
    // bufferSize bytes, the first of them from the input and the rest
    // 0xFF (an entry list's terminator, as far as it goes).
    const uint32_t bufferSize = input.Word16() % 0x400;
    std::unique_ptr<uint8_t[]> buffer;
    status.bufferSize = bufferSize;
    if ((kind & 4) == 0) {
      buffer.reset(new uint8_t[bufferSize]);
      memset(buffer.get(), 0xFF, bufferSize);
      const std::string bytes = input.Take(input.Byte() % (bufferSize + 1));
      memcpy(buffer.get(), bytes.data(), bytes.size());
      status.buffer = buffer.get();
    }
    if (kind & 1) {
      ItemDescriptor descriptor{};
      item.info(&descriptor);
    }
    if (kind & 2) {
      item.set(&status);
    } else {
      item.get(&status);
    }
  }
  return 0;
}
