// The entry point of the shipped library and the exports main, mainA and
// mainW. Not part of the unit-test library.
//
// On Windows the loader calls DllMain. On Linux loading the shared object is
// the process attach: a constructor runs the same entry function with reason
// 1, so dlopen/dlclose give a fresh library as LoadLibrary/FreeLibrary do.
// The ELF entry address is set to BoardtuneEntry (-Wl,-e) so that tests can
// reach it with the other reasons, as through AddressOfEntryPoint.
#include "itemcore/entry.h"

#include "itemcore/item_init.h"

extern "C" int SEAM_WINAPI BoardtuneEntry(void* module, uint32_t reason, void* reserved) {
  if (reason == EntryProcessAttach) RunGroupInitializers();
  return 1;
}

#if defined(_WIN32)
extern "C" int SEAM_WINAPI DllMain(void* module, uint32_t reason, void* reserved) {
  return BoardtuneEntry(module, reason, reserved);
}
#else
__attribute__((constructor)) static void AttachOnLoad() {
  BoardtuneEntry(nullptr, EntryProcessAttach, nullptr);
}
#endif

// The exports carry other names in the source so that the compiler does not
// treat them as a program's main; the .def file (PE) and the assembler names
// (ELF) give them their exported names.
#if defined(_WIN32)
#  define BOARDTUNE_EXPORT_NAME(name)
#  define BOARDTUNE_EXPORT_VISIBILITY
#else
#  define BOARDTUNE_EXPORT_NAME(name) __asm__(name)
#  define BOARDTUNE_EXPORT_VISIBILITY __attribute__((visibility("default")))
#endif

extern "C" {
BOARDTUNE_EXPORT_VISIBILITY uint32_t SEAM_CDECL BoardtuneMain(uint32_t, uint32_t, uint32_t, uint32_t)
    BOARDTUNE_EXPORT_NAME("main");
BOARDTUNE_EXPORT_VISIBILITY uint32_t SEAM_CDECL BoardtuneMainA(uint32_t, uint32_t, uint32_t, uint32_t)
    BOARDTUNE_EXPORT_NAME("mainA");
BOARDTUNE_EXPORT_VISIBILITY uint32_t SEAM_CDECL BoardtuneMainW(uint32_t, uint32_t, uint32_t, uint32_t)
    BOARDTUNE_EXPORT_NAME("mainW");
}

// noinline keeps main a real function that mainA and mainW call.
extern "C" __attribute__((noinline)) uint32_t SEAM_CDECL BoardtuneMain(uint32_t, uint32_t, uint32_t,
                                                                       uint32_t) {
  __asm__ volatile("");
  return 0;
}

extern "C" uint32_t SEAM_CDECL BoardtuneMainA(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return BoardtuneMain(a, b, c, d);
}

extern "C" uint32_t SEAM_CDECL BoardtuneMainW(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return BoardtuneMain(a, b, c, d);
}
