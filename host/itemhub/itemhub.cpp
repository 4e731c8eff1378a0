// The stand-in host registry: keeps every registration in order.
#include "host/itemhub/itemhub_registry.h"

#include <mutex>
#include <vector>

namespace {

// A local static is built on first use, so registering works even while other static objects are
// still being constructed.
std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}

// Hands out the bare list; callers hold RegistryLock for as long as they use the reference.
std::vector<ItemhubCallbacks>& Registrations() {
  static std::vector<ItemhubCallbacks> registrations;
  return registrations;
}

}  // namespace

// Appends without checking for null callbacks or duplicates, so registering twice gives two
// entries. The result is 1 in every case.
extern "C" ITEMHUB_API int ITEM_CDECL Register(void* info, void* get, void* set) {
  ItemhubCallbacks entry;
  entry.info = reinterpret_cast<ItemInfoCallback>(info);
  entry.get = reinterpret_cast<ItemGetCallback>(get);
  entry.set = reinterpret_cast<ItemSetCallback>(set);
  std::lock_guard<std::mutex> guard(RegistryLock());
  Registrations().push_back(entry);
  return 1;
}

extern "C" ITEMHUB_API uint32_t ItemhubCount(void) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  return static_cast<uint32_t>(Registrations().size());
}

extern "C" ITEMHUB_API int ItemhubEntry(uint32_t index, ItemhubCallbacks* entry) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  // The check and the copy share one lock, so the list can't be cleared between them.
  if (entry == nullptr || index >= Registrations().size()) return 0;
  *entry = Registrations()[index];
  return 1;
}

extern "C" ITEMHUB_API void ItemhubClear(void) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  Registrations().clear();
}
