// Process IDs and liveness (see processes.h).
#include "tools/romflash/processes.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <errno.h>
#  include <signal.h>
#  include <sys/types.h>
#  include <unistd.h>
#endif

namespace romflash {

unsigned long ProcessId() {
#if defined(_WIN32)
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

bool ProcessAlive(unsigned long id) {
  if (id == 0) return false;
  if (id == ProcessId()) return true;
#if defined(_WIN32)
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool running = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
#else
  // Past pid_t: no such process.
  if (static_cast<unsigned long>(static_cast<pid_t>(id)) != id || static_cast<pid_t>(id) <= 0) return false;
  return kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
#endif
}

}  // namespace romflash
