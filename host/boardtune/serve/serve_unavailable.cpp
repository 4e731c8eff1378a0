// The Windows build of the tool has no serve command: the HTTP server
// library it is built on comes as a Linux library only.
#include "host/boardtune/serve/serve_command.h"

namespace boardtune {
namespace serve {

bool CheckServeStep(const Step&, std::string* error) {
  *error = "serve is not part of the Windows build of boardtune (its HTTP server library is built for Linux "
           "only): run the Linux tool";
  return false;
}

int ServeCommand(const Step&) { return 2; }

}  // namespace serve
}  // namespace boardtune
