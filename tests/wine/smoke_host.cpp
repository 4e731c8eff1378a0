// A minimal PE host for the Wine smoke test: loads one of our PE libraries by
// name, as the real host and flashing tool do, checks its exports and says
// so on the debugger channel.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

int Fail(const char* what, const char* library) {
  std::fprintf(stderr, "smoke: %s (%s), error %lu\n", what, library,
               static_cast<unsigned long>(GetLastError()));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: smoke_host LIBRARY.dll\n");
    return 2;
  }
  const char* library = argv[1];
  HMODULE module = LoadLibraryA(library);
  if (module == nullptr) return Fail("LoadLibraryA failed", library);

  if (std::strncmp(library, "boardtune32", 11) == 0) {
    for (const char* name : {"main", "mainA", "mainW"}) {
      if (GetProcAddress(module, name) == nullptr) return Fail("missing export", name);
    }
  } else {
    using VersionFunction = unsigned int (*)();
    auto version = reinterpret_cast<VersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "ROMX_check_bios_sw_version")));
    if (version == nullptr) return Fail("missing export ROMX_check_bios_sw_version", library);
    if (version() != 4) return Fail("ROMX_check_bios_sw_version did not answer 4", library);
    const char* model = reinterpret_cast<const char*>(
        reinterpret_cast<void*>(GetProcAddress(module, "ROMX_mb")));
    if (model == nullptr) return Fail("missing export ROMX_mb", library);
    std::printf("smoke: %s model %s\n", library, model);
  }
  OutputDebugStringA("smoke: host done\n");
  FreeLibrary(module);
  std::printf("smoke: %s loaded\n", library);
  return 0;
}
