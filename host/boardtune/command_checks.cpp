// The words of the board and profile commands (see command_checks.h).
#include "host/boardtune/command_checks.h"

#include <stdint.h>

#include "host/boardtune/command_table.h"
#include "host/boardtune/numbers.h"
#include "sim/board.h"

namespace boardtune {

namespace {

bool Refuse(const std::string& message, std::string* error) {
  *error = message;
  return false;
}

}  // namespace

bool CheckBoardWords(Step* step, std::string* error) {
  const std::vector<std::string>& w = step->boardWords;
  if (w.size() >= 2 && (w[1] == "msr" || w[1] == "mailbox")) {
    const bool msr = w[1] == "msr";
    if (w.size() != 3 || !ParseNumber(w[2], &step->number, Sign::Unsigned)) {
      return Refuse(msr ? "usage: boardtune board msr INDEX" : "usage: boardtune board mailbox DOMAIN", error);
    }
    if (!msr && step->number > 0xFF) return Refuse("DOMAIN must be 0 to 255", error);
    step->boardAction = msr ? BoardAction::Msr : BoardAction::Mailbox;
    return true;
  }
  if (w.size() == 1) {
    if (!step->regions.empty()) return Refuse("--region belongs to board flash write", error);
    step->boardAction = BoardAction::Status;
    return true;
  }
  if (w.size() >= 2 && w[1] == "power-cycle") {
    if (w.size() != 2) return Refuse("usage: boardtune board power-cycle", error);
    step->boardAction = BoardAction::PowerCycle;
    return true;
  }
  if (w.size() >= 2 && (w[1] == "boot" || w[1] == "watchdog" || w[1] == "faults")) {
    if (w.size() != 2) return Refuse("usage: boardtune board " + w[1], error);
    step->boardAction = w[1] == "boot"       ? BoardAction::Boot
                        : w[1] == "watchdog" ? BoardAction::Watchdog
                                             : BoardAction::Faults;
    return true;
  }
  if (w.size() >= 2 && w[1] == "flash") {
    const bool write = w.size() >= 3 && w[2] == "write";
    if (w.size() != 4 || (!write && w[2] != "read")) {
      return Refuse("usage: boardtune board flash write FILE [--region NAME]... | board flash read FILE", error);
    }
    if (w[3].empty()) return Refuse("board flash: an empty file name", error);
    if (!write && !step->regions.empty()) return Refuse("--region belongs to board flash write", error);
    step->boardAction = write ? BoardAction::FlashWrite : BoardAction::FlashRead;
    step->path = w[3];
    return true;
  }
  if (!step->regions.empty()) return Refuse("--region belongs to board flash write", error);
  if (w.size() < 3 || w[1] != "var") return Refuse(UsageOf(Command::Board), error);
  const std::string& action = w[2];
  if (action == "list") {
    if (w.size() != 3) return Refuse("usage: boardtune board var list", error);
    step->boardAction = BoardAction::VarList;
    return true;
  }
  const bool set = action == "set";
  if (!set && action != "get") return Refuse("unknown board var command \"" + action + "\"", error);
  if (w.size() != (set ? 8u : 7u)) {
    return Refuse(set ? "usage: boardtune board var set NAME GUID OFFSET SIZE VALUE"
                      : "usage: boardtune board var get NAME GUID OFFSET SIZE",
                  error);
  }
  step->boardAction = set ? BoardAction::VarSet : BoardAction::VarGet;
  step->variableName = w[3];
  uint8_t guidBytes[16];
  if (!boardsim::GuidFromText(w[4], guidBytes)) return Refuse("not a GUID: \"" + w[4] + "\"", error);
  step->guid = boardsim::GuidToText(guidBytes);
  if (!ParseNumber(w[5], &step->offset, Sign::Unsigned)) {
    return Refuse("OFFSET is not a number: \"" + w[5] + "\"", error);
  }
  if (!ParseNumber(w[6], &step->size, Sign::Unsigned) || step->size == 0 || step->size > 4) {
    return Refuse("SIZE must be 1 to 4: \"" + w[6] + "\"", error);
  }
  if (!set) return true;
  if (!ParseNumber(w[7], &step->number)) return Refuse("VALUE is not a number: \"" + w[7] + "\"", error);
  if (step->size < 4) {
    // The value must fit the field, as is or as a sign-extended negative.
    const uint32_t high = step->number >> (8 * step->size);
    const bool negative = ((step->number >> (8 * step->size - 1)) & 1) != 0;
    if (high != 0 && !(negative && high == (0xFFFFFFFFu >> (8 * step->size)))) {
      return Refuse("VALUE " + w[7] + " does not fit in " + std::to_string(step->size) + " byte(s)", error);
    }
  }
  if (static_cast<uint64_t>(step->offset) + step->size > 0x100000) {
    return Refuse("field lies beyond 1 MiB", error);
  }
  return true;
}

bool CheckProfileWords(Step* step, std::string* error) {
  const std::vector<std::string>& w = step->boardWords;
  const char* usage = "usage: boardtune profile save|load|diff FILE";
  if (w.size() != 3) return Refuse(usage, error);
  if (w[1] == "save") {
    step->profileAction = ProfileAction::Save;
  } else if (w[1] == "load") {
    step->profileAction = ProfileAction::Load;
  } else if (w[1] == "diff") {
    step->profileAction = ProfileAction::Diff;
  } else {
    return Refuse("unknown profile command \"" + w[1] + "\" (" + usage + ")", error);
  }
  if (w[2].empty()) return Refuse("profile " + w[1] + ": an empty file name", error);
  step->path = w[2];
  return true;
}

}  // namespace boardtune
