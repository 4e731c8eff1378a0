// Loading boardtune32 and talking to its items; the debug capture of each
// platform (the board's debug channel on Linux, the debugger exception of
// OutputDebugStringA on Windows).
#include "host/boardtune/item_host.h"

#include <mutex>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#  include <limits.h>
#  include <unistd.h>

#  include "sim/board.h"
#endif

namespace boardtune {

// Loads the item library from the program's own folder, copies the registered callbacks and
// descriptors into HostItems, and forwards reads and writes to those callbacks. Debug text takes a
// separate path: a platform hook passes it to Capture, which stores it under a lock and then calls
// the live listener. Store, listener and lock are statics shared by the whole process. Call
// StartDebugCapture before LoadItemLibrary to catch text written while loading, and
// RegisteredItems after it, since loading is what registers the items.
uint8_t KindOf(uint32_t id) { return static_cast<uint8_t>(id >> 16); }

const char* KindName(uint32_t id) {
  // The enum has a fixed underlying type, so the cast is valid for a byte that names no kind, such
  // as 0x05; it matches no case and reaches the return below.
  switch (static_cast<ItemKind>(KindOf(id))) {
    case ItemKind::Frequency: return "frequency";
    case ItemKind::Voltage: return "voltage";
    case ItemKind::Temperature: return "temperature";
    case ItemKind::FanSpeed: return "fan speed";
    case ItemKind::Value: return "value";
    case ItemKind::Switch: return "switch";
    case ItemKind::OptionList: return "options";
    case ItemKind::SvidOrSwitch: return "svid/switch";
  }
  return (id & 0x00FF0000) == 0x00FF0000 ? "internal" : "other";
}

const char* StatusName(int32_t status) {
  switch (status) {
    case ItemStatusInvalid: return "invalid";
    case ItemStatusFailed: return "failed";
    case ItemStatusOk: return "ok";
    case ItemStatusUnsupported: return "unsupported";
    case ItemStatusOkDefault: return "ok (default)";
    case ItemStatusBufferTooSmall: return "buffer too small";
  }
  return "unknown";
}

namespace {

// Function-local statics are built on first use, so capture also works for text that arrives
// during static initialisation.
std::mutex& CaptureLock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::string>& Captured() {
  static std::vector<std::string> texts;
  return texts;
}
std::function<void(const std::string&)>& LiveListener() {
  static std::function<void(const std::string&)> listener;
  return listener;
}

void Capture(const char* text) {
  std::string copy = text != nullptr ? text : "";
  std::function<void(const std::string&)> live;
  {
    std::lock_guard<std::mutex> guard(CaptureLock());
    Captured().push_back(copy);
    // Copied under the lock but called after its release: the mutex is not recursive, so a
    // listener that writes debug text or asks for CapturedDebugTexts would otherwise block on
    // itself.
    live = LiveListener();
  }
  if (live) live(copy);
}

#if defined(_WIN32)
// OutputDebugStringA raises DBG_PRINTEXCEPTION_C with the length and the
// text; a vectored handler sees it first and consumes it.
constexpr DWORD DebugPrintException = 0x40010006;

LONG CALLBACK DebugStringHandler(EXCEPTION_POINTERS* pointers) {
  EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  // Other exceptions must pass on to the next handler. The text address is parameter 1, so a
  // record with fewer than two parameters is passed on as well.
  if (record->ExceptionCode != DebugPrintException || record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  Capture(reinterpret_cast<const char*>(record->ExceptionInformation[1]));
  return EXCEPTION_CONTINUE_EXECUTION;
}
#endif

}  // namespace

void StartDebugCapture(std::function<void(const std::string&)> live) {
  {
    std::lock_guard<std::mutex> guard(CaptureLock());
    Captured().clear();
    LiveListener() = std::move(live);
  }
#if defined(_WIN32)
  // A non-zero first argument puts the handler at the head of the list.
  AddVectoredExceptionHandler(1, DebugStringHandler);
#else
  boardsim::Current().SetDebugListener([](const char* text) { Capture(text); });
#endif
}

std::vector<std::string> CapturedDebugTexts() {
  std::lock_guard<std::mutex> guard(CaptureLock());
  return Captured();
}

void DropCapturedDebugTexts() {
  std::lock_guard<std::mutex> guard(CaptureLock());
  Captured().clear();
}

bool LoadItemLibrary(std::string* error) {
#if defined(_WIN32)
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  // Keeps the trailing separator. Without one, npos + 1 wraps to 0 and the folder becomes empty.
  folder = folder.substr(0, folder.find_last_of("\\/") + 1);
  std::string library = folder + "boardtune32.dll";
  if (LoadLibraryA(library.c_str()) == nullptr) {
    *error = "cannot load " + library + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
#else
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length; a failure
  // returns -1 and leaves the folder empty.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string folder = length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
  folder = folder.substr(0, folder.find_last_of('/') + 1);
  std::string library = folder + "libboardtune32.so";
  // The handle is not kept, so the library stays loaded for the life of the process. The callbacks
  // copied by RegisteredItems depend on that.
  if (dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
    // dlerror clears the message it returns, so it is called once and the result kept.
    const char* reason = dlerror();
    *error = reason != nullptr ? reason : ("cannot load " + library);
    return false;
  }
#endif
  return true;
}

std::vector<HostItem> RegisteredItems() {
  std::vector<HostItem> items;
  uint32_t count = ItemhubCount();
  for (uint32_t index = 0; index < count; ++index) {
    // Zeroed first, so a descriptor field that the info callback leaves alone reads as 0 or null.
    HostItem item{};
    // Ends at the first entry that cannot be fetched, so the list may be shorter than the count.
    if (!ItemhubEntry(index, &item.callbacks)) break;
    item.callbacks.info(&item.descriptor);
    items.push_back(item);
  }
  return items;
}

void GetValue(const HostItem& item, ItemStatus* status) { item.callbacks.get(status); }

void SetValue(const HostItem& item, ItemStatus* status) { item.callbacks.set(status); }

}  // namespace boardtune
