// Loading the update library and resolving its exports.
#include "tools/romflash/update_library.h"

#include <string.h>

#include <type_traits>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#  include <limits.h>
#  include <unistd.h>
#endif

namespace romflash {
namespace {

// Loads the update library and fills an UpdateLibrary with the addresses of its exports, through
// LoadLibraryA and GetProcAddress on Windows and dlopen and dlsym elsewhere. An empty path becomes
// the file beside the executable, named for the pointer size. The data fields point into the
// loaded module, so reading them gives the library's present values, not a copy from load time.
std::string ToolDirectory() {
#if defined(_WIN32)
  char path[MAX_PATH] = {0};
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string file(path, length);
  const size_t slash = file.find_last_of("\\/");
#else
  char path[PATH_MAX] = {0};
  // readlink writes no terminating zero, so the string is built from the returned length; a
  // failure gives an empty one.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string file(path, length > 0 ? static_cast<size_t>(length) : 0);
  const size_t slash = file.find_last_of('/');
#endif
  // For an executable directly in the root folder this is empty, and the "/" that
  // LoadUpdateLibrary adds completes the path.
  return slash == std::string::npos ? "." : file.substr(0, slash);
}

}  // namespace

const char* LibraryFileName() {
#if defined(_WIN32)
  return sizeof(void*) == 8 ? "romflash64.dll" : "romflash32.dll";
#else
  return sizeof(void*) == 8 ? "libromflash64.so" : "libromflash32.so";
#endif
}

std::string UpdateLibrary::Message() const {
  if (message == nullptr) return "";
  // strnlen stops at 128 bytes even when no zero byte is found.
  return std::string(message, strnlen(message, 128));
}

bool LoadUpdateLibrary(const std::string& path, UpdateLibrary* library, std::string* error) {
  library->path = path.empty() ? ToolDirectory() + "/" + LibraryFileName() : path;
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(library->path.c_str());
  if (module == nullptr) {
    *error = library->path + ": cannot be loaded (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  auto find = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };
#else
  // RTLD_NOW makes unresolved functions fail here instead of at their first call.
  void* module = dlopen(library->path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    *error = dlerror();
    return false;
  }
  auto find = [&](const char* name) { return dlsym(module, name); };
#endif
  std::string missing;
  // The target's own type selects the cast, so functions and data items share one path. A missing
  // name is noted and the search goes on, so the error can list them all.
  auto resolve = [&](const char* name, auto* target) {
    void* address = find(name);
    if (address == nullptr) missing += std::string(missing.empty() ? "" : ", ") + name;
    *target = reinterpret_cast<std::remove_pointer_t<decltype(target)>>(address);
  };
  resolve("ROMX_check_bios_image", &library->checkBiosImage);
  resolve("ROMX_update_bios_firmware", &library->updateBiosFirmware);
  resolve("ROMX_get_bios_image", &library->getBiosImage);
  resolve("ROMX_platform_specific_update_pre_check", &library->preCheck);
  resolve("ROMX_check_bios_sw_version", &library->softwareVersion);
  resolve("ROMX_caller_id", &library->callerId);
  resolve("ROMX_block_count", &library->blockCount);
  resolve("ROMX_message", &library->message);
  resolve("ROMX_mb", &library->model);
  resolve("ROMX_Model_String", &library->modelString);
  resolve("ROMX_customer", &library->customer);
  resolve("ROMX_major_version", &library->majorVersion);
  resolve("ROMX_minor_version", &library->minorVersion);
  resolve("ROMX_date", &library->date);
  resolve("ROMX_flash_size", &library->flashSize);
  // On failure the exports that were found stay set and the others are null, so the fields are for
  // use only after a true result.
  if (!missing.empty()) {
    *error = library->path + ": not the update library (missing " + missing + ")";
    return false;
  }
  return true;
}

}  // namespace romflash
