// Whether someone is at a stream (see terminal.h).
#include "tools/common/terminal.h"

#if defined(_WIN32)
#  include <io.h>
#  include <windows.h>
#else
#  include <unistd.h>
#endif

namespace tools {

// Windows judges a stream by whether GetConsoleMode accepts its handle, other systems by isatty;
// Interactive applies that one test to standard input and then to standard error.
bool IsTerminal(FILE* stream) {
#if defined(_WIN32)
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

bool Interactive() { return IsTerminal(stdin) && IsTerminal(stderr); }

}  // namespace tools
