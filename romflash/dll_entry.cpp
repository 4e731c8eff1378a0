// The PE loader's entry point of the update library. The library needs no
// initialisation: all its state is static and constant at load, so every
// reason is simply accepted. It replaces the C runtime's DLL start-up, which
// would take heap memory under the loader lock.
#include <stdint.h>

extern "C" __attribute__((used)) int
#if defined(__i386__)
    __attribute__((stdcall))
#endif
    RomflashDllEntry(void* module, uint32_t reason, void* reserved) {
  return 1;
}
