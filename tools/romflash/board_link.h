// Everything the flashing tool asks of the virtual board, in one place: the
// board of a state directory, its time and the POST codes written during an
// update. On a real machine this is the platform's own (a clock and the
// port 0x80 display); here the board stands in.
#ifndef TOOLS_ROMFLASH_BOARD_LINK_H
#define TOOLS_ROMFLASH_BOARD_LINK_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace romflash {

// Opens the board of `directory`, or, when empty, of $BOARDSIM_STATE or
// the default state directory. False with the file and the reason in *error.
bool OpenBoard(const std::string& directory, std::string* error);
// The state directory `directory` names, or $BOARDSIM_STATE, or the
// default one, without opening the board (for commands that only read the
// tool's own files there).
std::string StateDirectoryOf(const std::string& directory);
// The open board's state directory (empty for a board kept in memory).
std::string BoardStateDirectory();
// Board time in microseconds.
uint64_t BoardNowUs();
// The bytes written to the POST code port so far, in order.
std::vector<uint8_t> PostCodes();

}  // namespace romflash

#endif  // TOOLS_ROMFLASH_BOARD_LINK_H
