// `boardtune board ...`: the virtual board itself, without the item library
// (firmware variables, MSRs, mailbox domains, the power-on, the watchdog)
// and the external programmer on its flash chip.
#ifndef HOST_BOARDTUNE_BOARD_COMMANDS_H
#define HOST_BOARDTUNE_BOARD_COMMANDS_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "host/boardtune/command_line.h"

namespace boardtune {

// Whether a step works on a board: "board faults" lists what the board
// library declares, and opens none.
bool NeedsBoard(const Step& step);

// Runs one board step (the words were checked when parsed). Returns the
// exit status: 0, 1 when the board refused, 2 for a register, domain,
// region or file the board does not have.
int BoardCommand(const Step& step);

// The checks of a board step that need the board but change nothing, made
// for every step of a run before the first runs: an MSR the board models, a
// mailbox domain it has, a variable and field that exist (or that an
// earlier "var set" of the run, listed in *madeVariables, makes), an output
// file that may be written. False with the reason.
bool CheckBoardStep(const Step& step, std::vector<std::pair<std::string, std::string>>* madeVariables,
                    std::string* error);

// The checks of a flash write that need no board: FILE read and checked (a
// regular file of exactly 16 MiB) and the region names known. Fills *image
// and *regions (every region but ME when none is named).
bool PrepareFlashWrite(const Step& step, std::vector<uint8_t>* image, std::vector<std::string>* regions,
                       std::string* error);

// The external programmer: erases and programs the regions named from
// `image` straight into the board's flash, under the board's lock, and
// writes them through to the state directory. No firmware, no locks of the
// platform, no secure-flash check. `image` is 16 MiB.
void ProgramFlash(const std::vector<uint8_t>& image, const std::vector<std::string>& regions);

// "board flash write": ProgramFlash with the programmer's marks in the
// output, one line per region.
// On a terminal (unless -y), the user's yes to the external programmer's
// write; true where no one can be asked.
bool ConfirmFlashWrite(const Step& step);
int FlashWriteCommand(const Step& step, const std::vector<uint8_t>& image, const std::vector<std::string>& regions);

// The whole flash as the chip holds it.
std::vector<uint8_t> ReadFlash();

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_BOARD_COMMANDS_H
