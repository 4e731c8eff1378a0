// Another program holding a named mutex under Wine, through the real
// kernel32: takes NAME, says "held" on standard output, then keeps it for
// MILLISECONDS and releases it ("release"), or ends without releasing it
// ("abandon"), as a killed program would.
// Usage: mutex_holder.exe NAME MILLISECONDS release|abandon
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: mutex_holder.exe NAME MILLISECONDS release|abandon\n");
    return 2;
  }
  HANDLE mutex = CreateMutexA(nullptr, FALSE, argv[1]);
  if (!mutex || WaitForSingleObject(mutex, 5000) != WAIT_OBJECT_0) {
    fprintf(stderr, "mutex_holder: cannot take %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  printf("held\n");
  fflush(stdout);
  Sleep(static_cast<DWORD>(strtoul(argv[2], nullptr, 10)));
  if (strcmp(argv[3], "abandon") == 0) ExitProcess(0);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return 0;
}
