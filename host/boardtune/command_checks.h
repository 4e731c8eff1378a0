// The checks of the words of the board and profile commands: their shape,
// numbers, GUIDs and names, all but what needs the board itself.
#ifndef HOST_BOARDTUNE_COMMAND_CHECKS_H
#define HOST_BOARDTUNE_COMMAND_CHECKS_H

#include <string>

#include "host/boardtune/command_line.h"

namespace boardtune {

// step->boardWords (from "board" on) into the step's action and its
// arguments; false with the usage or the reason.
bool CheckBoardWords(Step* step, std::string* error);

// step->boardWords (from "profile" on): the action and FILE.
bool CheckProfileWords(Step* step, std::string* error);

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_COMMAND_CHECKS_H
