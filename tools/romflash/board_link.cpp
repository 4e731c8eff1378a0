// The tool's use of the virtual board (see board_link.h).
#include "tools/romflash/board_link.h"

#include <stdlib.h>

#include "sim/board.h"

namespace romflash {

namespace {
// Forwards each request to the simulator's current board, so the rest of the tool needs no
// simulator header for it.
constexpr uint16_t PostPort = 0x80;
}  // namespace

bool OpenBoard(const std::string& directory, std::string* error) {
  // An empty directory skips OpenState and leaves the choice to Current().
  if (!directory.empty() && !boardsim::OpenState(directory, error)) return false;
  boardsim::Current();
  return true;
}

std::string StateDirectoryOf(const std::string& directory) {
  if (!directory.empty()) return directory;
  const char* variable = getenv("BOARDSIM_STATE");
  return variable != nullptr && *variable != 0 ? variable : boardsim::DefaultStateDirectory();
}

std::string BoardStateDirectory() { return boardsim::Current().StateDirectory(); }

uint64_t BoardNowUs() { return boardsim::Current().NowUs(); }

std::vector<uint8_t> PostCodes() {
  std::vector<uint8_t> codes;
  // Port writes arrive as 64-bit values; only the low byte is kept, so 0x1A2 becomes 0xA2.
  for (uint64_t value : boardsim::Current().PortWrites(PostPort)) codes.push_back(static_cast<uint8_t>(value & 0xFF));
  return codes;
}

}  // namespace romflash
