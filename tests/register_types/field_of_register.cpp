// Built by the register-type checks, never linked. As it stands every field
// is read from a value of its own register and every register is accessed
// through its own space; each READ_* definition swaps in one access that
// must not compile.
#include <stdint.h>

#include "items/cpu/cpu_msrs.h"
#include "items/fan/super_io.h"

uint64_t BaseRatio(PlatformInfo platformInfo, FlexRatio flexRatio) {
#if defined(READ_WRONG_REGISTER)
  // MSR_FLEX_RATIO's field out of MSR_PLATFORM_INFO's value.
  return FlexRatioRatio::Get(platformInfo);
#elif defined(READ_RAW_WORD)
  // A field out of a bare word that names no register.
  return FlexRatioRatio::Get(platformInfo.value());
#elif defined(READ_OTHER_SPACE)
  // A Super I/O configuration register read as an MSR.
  SioActivateRegister activate;
  return ReadMsr(&activate) ? activate.value() : 0;
#else
  if (!ReadMsr(&flexRatio)) return 0;
  return FlexRatioRatio::Get(flexRatio) != 0 ? FlexRatioRatio::Get(flexRatio)
                                              : PlatformInfoMaxNonTurboRatio::Get(platformInfo);
#endif
}
