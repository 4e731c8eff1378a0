// Timing of the item spine: load plus process attach of the shipped library
// (dlopen/dlclose cycles), and a get and a set through the host callbacks of
// a constant item and of a cached item.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "host/itemhub/itemhub_registry.h"
#include "itemcore/item.h"
#include "itemcore/item_init.h"
#include "itemcore/library_state.h"
#include "sim/board.h"

namespace {

using Clock = std::chrono::steady_clock;

double MicrosecondsSince(Clock::time_point start, int count) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

// A cached item over a word in memory, as a variable item is over its field.
class __attribute__((packed)) WordItem : public C_CACHED_ITEM {
 public:
  explicit WordItem(const ItemDescriptor& descriptor) : C_CACHED_ITEM(descriptor) {}
  void ReadBacking(uint32_t* value) override { *value = word_; }
  void WriteBacking(uint32_t value) override { word_ = value; }
  uint32_t word_ = 1;
};

}  // namespace

int main(int argc, char** argv) {
  const int loads = argc > 1 ? std::atoi(argv[1]) : 200;
  const int calls = 2000000;
  boardsim::OpenEphemeral(boardsim::BoardOptions());

  auto start = Clock::now();
  for (int cycle = 0; cycle < loads; ++cycle) {
    ItemhubClear();
    boardsim::Current().ClearDebug();
    void* library = dlopen(BOARDTUNE32_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      std::fprintf(stderr, "%s\n", dlerror());
      return 1;
    }
    dlclose(library);
  }
  std::printf("load + attach + unload: %.1f us (%d cycles)\n", MicrosecondsSince(start, loads), loads);

  ItemhubClear();
  void* library = dlopen(BOARDTUNE32_PATH, RTLD_NOW | RTLD_LOCAL);
  ItemhubCallbacks constant{};
  if (library == nullptr || !ItemhubEntry(1, &constant)) return 1;  // "Item flag"
  ItemStatus status{};
  start = Clock::now();
  for (int call = 0; call < calls; ++call) constant.get(&status);
  std::printf("get, constant item:   %.1f ns\n", 1000 * MicrosecondsSince(start, calls));
  start = Clock::now();
  for (int call = 0; call < calls; ++call) constant.set(&status);
  std::printf("set, constant item:   %.1f ns\n", 1000 * MicrosecondsSince(start, calls));

  // The cached item goes through the same guarded glue, from the unit-test
  // library, in a slot of its own.
  alignas(4) static unsigned char storage[sizeof(WordItem)];
  const ItemDescriptor descriptor = {0x10080003, "Fast Boot", 0, 0, 0, 0, 2, nullptr, 0, 0};
  ItemLibrary.ItemSlots[Slot::FastBoot] = new (storage) WordItem(descriptor);
  ItemGetCallback get = &GetCallback<Slot::FastBoot>;
  ItemSetCallback set = &SetCallback<Slot::FastBoot>;
  start = Clock::now();
  for (int call = 0; call < calls; ++call) get(&status);
  std::printf("get, cached item:     %.1f ns\n", 1000 * MicrosecondsSince(start, calls));
  status.operation = ItemOpStore;
  start = Clock::now();
  for (int call = 0; call < calls; ++call) {
    status.value = static_cast<uint32_t>(call);
    set(&status);
  }
  std::printf("set (store), cached:  %.1f ns\n", 1000 * MicrosecondsSince(start, calls));
  dlclose(library);
  return 0;
}
