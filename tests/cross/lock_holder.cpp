// Holds the machine's lock of the state directory BOARDSIM_STATE until it
// is killed: opens the board, takes its lock, says "held" on standard
// output. Built for Linux and for Windows, so that a test can kill a holder
// of either kind.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <unistd.h>
#endif

#include "sim/board.h"

int main() {
  const char* state = getenv("BOARDSIM_STATE");
  if (state == nullptr || *state == '\0') {
    fprintf(stderr, "lock_holder: BOARDSIM_STATE names no state directory\n");
    return 2;
  }
  std::string error;
  if (!boardsim::OpenState(state, &error)) {
    fprintf(stderr, "lock_holder: %s\n", error.c_str());
    return 1;
  }
  boardsim::Current().Lock().lock();
  printf("held\n");
  fflush(stdout);
  for (;;) {
#if defined(_WIN32)
    Sleep(1000);
#else
    pause();
#endif
  }
}
