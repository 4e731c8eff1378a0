// The board commands of the tool.
#include "host/boardtune/board_commands.h"

#include <cstdio>
#include <cstring>
#include <mutex>


#include "host/boardtune/input_file.h"
#include "tools/common/files.h"
#include "tools/common/terminal.h"
#include "romflash/regions.h"
#include "sim/board.h"
#include "sim/devices/processor_board.h"
#include "sim/devices/shared_use.h"
#include "sim/devices/watchdog_board.h"
#include "sim/faults.h"
#include "sim/firmware/power_on.h"

namespace boardtune {

namespace {

// Hands code straight back, so a caller can print its message on stderr and leave with "return
// Fail(...)"; stdout keeps only results.
int Fail(const std::string& message, int code) {
  std::fprintf(stderr, "boardtune: %s\n", message.c_str());
  return code;
}

// "board msr" and "board mailbox": the processor's state as the board holds
// it; a register or domain it does not model is refused, not shown as 0.
int ProcessorCommand(const Step& step) {
  boardsim::Board& board = boardsim::Current();
  if (step.boardAction == BoardAction::Msr) {
    // The value MsrRead returns cannot show that a register is not modelled, so the length of the
    // unmodelled list is compared before and after the read; a changed length means this read was
    // noted there.
    const size_t unmodelled = board.Unmodelled().size();
    const uint64_t value = board.MsrRead(step.number);
    if (board.Unmodelled().size() != unmodelled) {
      // The probe's own unmodelled read is the answer, not a fault of the
      // run: acknowledge it when it is the only one.
      if (unmodelled == 0) board.ClearUnmodelled();
      // Large enough: the fixed text is 31 characters and a 32-bit number adds at most 8 hex
      // digits.
      char text[64];
      std::snprintf(text, sizeof text, "the board does not model MSR 0x%X", step.number);
      return Fail(text, 2);
    }
    std::printf("MSR 0x%X = 0x%016llX\n", step.number, static_cast<unsigned long long>(value));
    return 0;
  }
  // The cast loses nothing, because CheckBoardWords refuses a DOMAIN above 255.
  const boardsim::processor::DomainState domain =
      boardsim::processor::Domain(board, static_cast<uint8_t>(step.number));
  if (!domain.present) {
    return Fail("the board has no mailbox domain " + std::to_string(step.number) +
                    " (0 cores, 1 graphics, 2 ring, 4 system agent, 5 L2)",
                2);
  }
  // The ratio is printed as held, while the voltage target and offset are encoded values that the
  // processor helpers turn into millivolts.
  std::printf("domain %u: max ratio %u, target %u mV (%s), offset %d mV\n", step.number, unsigned{domain.maxRatio},
              boardsim::processor::TargetMillivolts(domain.voltageTarget), domain.overrideMode ? "override" : "adaptive",
              boardsim::processor::OffsetMillivolts(domain.voltageOffset));
  return 0;
}

int BootCommand() {
  const boardsim::PowerOnReport report = boardsim::PowerOn(boardsim::Current());
  for (const std::string& line : report.lines) std::printf("%s\n", line.c_str());
  return 0;
}

// "board power-cycle": the hardware back to its reset values, then the power-on.
int PowerCycleCommand() {
  for (const std::string& line : boardsim::Current().PowerCycle()) std::printf("%s\n", line.c_str());
  return 0;
}

// "board": the running machine against board.conf.
int StatusCommand() {
  boardsim::Board& board = boardsim::Current();
  std::printf("state directory: %s\n", board.StateDirectory().c_str());
  const std::vector<std::string> differences = board.HardwareOptionDifferences();
  if (differences.empty()) {
    std::printf("hardware options: as board.conf says\n");
  } else {
    std::printf("hardware options: board.conf differs from the running machine until a power cycle "
                "(boardtune board power-cycle):\n");
    for (const std::string& line : differences) std::printf("  %s\n", line.c_str());
  }
  for (const std::string& line : boardsim::SharedUseLines(board)) std::printf("%s\n", line.c_str());
  return 0;
}

// The Super I/O watchdog now (it kept counting between runs).
int WatchdogCommand() {
  const boardsim::watchdog::Status status = boardsim::watchdog::Current(boardsim::Current());
  if (status.running) {
    // Rounds up to whole seconds, so a watchdog with 1 us left shows 1 s and not 0: (1 + 999999) /
    // 1000000 = 1. Exactly 2000000 us still shows 2.
    std::printf("watchdog: running, %llu s left (unit %u s), %s\n",
                static_cast<unsigned long long>((status.remainingUs + 999999) / 1000000), status.unitSeconds,
                status.resetsBoard ? "resets the board when it runs out" : "does not reset the board");
  } else {
    std::printf("watchdog: stopped\n");
  }
  // Tested apart from the running state, since a stopped watchdog can still have a recorded reset
  // to report.
  if (status.resetRecorded) {
    std::printf("reset by the watchdog: recorded, not yet seen by a boot (%llu so far)\n",
                static_cast<unsigned long long>(status.resets));
  } else {
    std::printf("reset by the watchdog: none pending (%llu so far)\n", static_cast<unsigned long long>(status.resets));
  }
  return 0;
}

int VariableCommand(const Step& step) {
  boardsim::Board& board = boardsim::Current();
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  if (step.boardAction == BoardAction::VarList) {
    for (const auto& entry : board.Variables()) {
      std::printf("%s  %-40s  attributes 0x%08X  %zu bytes\n", entry.first.guid.c_str(),
                  entry.first.name.c_str(), entry.second.attributes, entry.second.data.size());
    }
    return 0;
  }
  const std::string& name = step.variableName;
  const std::string& guid = step.guid;
  const uint32_t offset = step.offset, size = step.size;
  const uint64_t end = static_cast<uint64_t>(offset) + size;
  if (step.boardAction == BoardAction::VarGet) {
    boardsim::Variable* variable = board.FindVariable(guid, name);
    if (variable == nullptr) return Fail("no variable \"" + name + "\" with GUID " + guid, 2);
    if (end > variable->data.size()) {
      return Fail("field " + std::to_string(offset) + "+" + std::to_string(size) + " lies outside \"" + name +
                      "\" (" + std::to_string(variable->data.size()) + " bytes)",
                  2);
    }
    uint32_t field = 0;
    for (uint32_t index = 0; index < size; ++index) {
      field |= static_cast<uint32_t>(variable->data[offset + index]) << (8 * index);
    }
    std::printf("0x%X\n", field);
    return 0;
  }
  boardsim::Variable* existing = board.FindVariable(guid, name);
  boardsim::Variable variable = existing != nullptr ? *existing : boardsim::Variable{};
  if (variable.data.size() < end) variable.data.resize(static_cast<size_t>(end), 0);
  for (uint32_t index = 0; index < size; ++index) {
    variable.data[offset + index] = static_cast<uint8_t>(step.number >> (8 * index));
  }
  board.SetVariable(guid, name, variable);
  if (!board.SaveVariables()) {
    // The store went back to what variables.txt holds: nothing changed.
    return Fail("board var set: the variable store could not be saved (" + board.TakeSaveFailure() +
                    "); the variable is as it was",
                1);
  }
  if (!step.quiet) std::printf("%s %s [0x%X..+%u] = 0x%X\n", guid.c_str(), name.c_str(), offset, size, step.number);
  return 0;
}

int FlashReadCommand(const Step& step) {
  const std::vector<uint8_t> image = ReadFlash();
  std::string error;
  const tools::OutputFile file{step.path, image.data(), image.size(), false, true};
  if (!tools::WriteFiles({file}, &error)) return Fail("board flash read: " + error, 1);
  std::string target;
  const std::string into = tools::OutputTarget(step.path, &target, &error) && target != step.path
                               ? step.path + " (a symbolic link: written to " + target + ")"
                               : step.path;
  if (!step.quiet) {
    std::printf("EXTERNAL PROGRAMMER: read the whole flash chip (%zu bytes) into %s\n", image.size(), into.c_str());
  }
  return 0;
}

}  // namespace

bool CheckBoardStep(const Step& step, std::vector<std::pair<std::string, std::string>>* madeVariables,
                    std::string* error) {
  if (!NeedsBoard(step)) return true;
  boardsim::Board& board = boardsim::Current();
  switch (step.boardAction) {
    case BoardAction::Msr: {
      const size_t unmodelled = board.Unmodelled().size();
      (void)board.MsrRead(step.number);
      if (board.Unmodelled().size() == unmodelled) return true;
      // The probe's own unmodelled read is the answer, not a fault of the run.
      if (unmodelled == 0) board.ClearUnmodelled();
      char text[64];
      std::snprintf(text, sizeof text, "the board does not model MSR 0x%X", step.number);
      return *error = text, false;
    }
    case BoardAction::Mailbox:
      if (boardsim::processor::Domain(board, static_cast<uint8_t>(step.number)).present) return true;
      return *error = "the board has no mailbox domain " + std::to_string(step.number) +
                      " (0 cores, 1 graphics, 2 ring, 4 system agent, 5 L2)",
             false;
    case BoardAction::VarSet:
      madeVariables->push_back({step.guid, step.variableName});
      return true;
    case BoardAction::VarGet: {
      for (const auto& made : *madeVariables) {
        if (made.first == step.guid && made.second == step.variableName) return true;  // an earlier var set makes it
      }
      std::lock_guard<boardsim::BoardLock> guard(board.Lock());
      const boardsim::Variable* variable = board.FindVariable(step.guid, step.variableName);
      if (variable == nullptr) return *error = "no variable \"" + step.variableName + "\" with GUID " + step.guid, false;
      if (static_cast<uint64_t>(step.offset) + step.size > variable->data.size()) {
        return *error = "field " + std::to_string(step.offset) + "+" + std::to_string(step.size) + " lies outside \"" +
                        step.variableName + "\" (" + std::to_string(variable->data.size()) + " bytes)",
               false;
      }
      return true;
    }
    case BoardAction::FlashRead:
      if (!tools::CheckOutputFile(step.path, true, error)) return *error = "board flash read: " + *error, false;
      return true;
    default: return true;
  }
}

// The names are checked before the file is read, so a mistyped region is reported without loading
// the image. On failure *error says why, and *regions may hold the names accepted so far.
bool PrepareFlashWrite(const Step& step, std::vector<uint8_t>* image, std::vector<std::string>* regions,
                       std::string* error) {
  regions->clear();
  for (const std::string& name : step.regions) {
    if (FindRegion(name.c_str()) == nullptr) {
      std::string known;
      for (const RegionEntry& region : RegionTable) known += std::string(known.empty() ? "" : ", ") + region.name;
      *error = "unknown region \"" + name + "\" (the regions are " + known + ")";
      return false;
    }
    regions->push_back(name);
  }
  // Without --region the list is filled in table order. The ME exclusion applies only here; the
  // loop above has no such filter for a region named by the user.
  if (regions->empty()) {
    for (const RegionEntry& region : RegionTable) {
      if (std::strcmp(region.name, "ME") != 0) regions->push_back(region.name);
    }
  }
  // Giving FlashSize for both sizes admits only an image as long as the chip. ProgramFlash depends
  // on that, because it indexes the image with flash offsets and does not check its length.
  if (!ReadInputFile(step.path, StandardInput::Refused, boardsim::Board::FlashSize, boardsim::Board::FlashSize,
                     image, error)) {
    *error = "cannot program the flash from " + *error;
    return false;
  }
  return true;
}

void ProgramFlash(const std::vector<uint8_t>& image, const std::vector<std::string>& regions) {
  boardsim::Board& board = boardsim::Current();
  // One lock spans all the regions, so others that take it see the flash before or after the whole
  // write, not between two regions.
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  boardsim::FlashImage& flash = board.Flash();
  for (const std::string& name : regions) {
    const RegionEntry* region = FindRegion(name.c_str());
    // A name that is not known, or a region that would pass the end of the flash, is skipped
    // before any byte changes. The sum is 64-bit so that it cannot wrap.
    if (region == nullptr || static_cast<uint64_t>(region->offset) + region->size > flash.size()) continue;
    // Erase, then program: the chip ends with the image's bytes.
    std::memset(flash.data() + region->offset, 0xFF, region->size);
    std::memcpy(flash.data() + region->offset, image.data() + region->offset, region->size);
    // Saves just the range that changed, once per region; a region listed twice is written twice
    // with the same result.
    board.SaveFlash(region->offset, region->size);
  }
}

bool ConfirmFlashWrite(const Step& step) {
  // Asked only where someone can answer: scripts and pipes run as they are.
  if (step.assumeYes || !tools::Interactive()) return true;
  std::fprintf(stderr, "boardtune: erase and program the flash chip of the board in %s directly from %s? [y/N] ",
               boardsim::Current().StateDirectory().c_str(), step.path.c_str());
  std::fflush(stderr);
  char answer[64] = {0};
  std::string text = std::fgets(answer, sizeof answer, stdin) != nullptr ? answer : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text == "y" || text == "Y" || text == "yes" || text == "YES";
}

int FlashWriteCommand(const Step& step, const std::vector<uint8_t>& image, const std::vector<std::string>& regions) {
  std::printf("EXTERNAL PROGRAMMER: no firmware, no locks, no secure-flash check; erasing and programming the "
              "flash chip directly from %s\n",
              step.path.c_str());
  std::fflush(stdout);
  ProgramFlash(image, regions);
  for (const std::string& name : regions) {
    if (step.quiet) break;
    const RegionEntry* region = FindRegion(name.c_str());
    std::printf("  %-28s 0x%06X..0x%06X erased and programmed\n", region->name, region->offset,
                region->offset + region->size - 1);
  }
  return 0;
}

// The returned copy is made before the guard releases the lock, so the caller can use it without
// locking.
std::vector<uint8_t> ReadFlash() {
  boardsim::Board& board = boardsim::Current();
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return board.Flash();
}

bool NeedsBoard(const Step& step) {
  return step.command != Command::Board || step.boardAction != BoardAction::Faults;
}

int BoardCommand(const Step& step) {
  switch (step.boardAction) {
    case BoardAction::Msr:
    case BoardAction::Mailbox: return ProcessorCommand(step);
    case BoardAction::Boot: return BootCommand();
    case BoardAction::PowerCycle: return PowerCycleCommand();
    case BoardAction::Status: return StatusCommand();
    case BoardAction::Watchdog: return WatchdogCommand();
    case BoardAction::Faults: std::fputs(boardsim::FaultTable().c_str(), stdout); return 0;
    case BoardAction::FlashWrite: {
      std::vector<uint8_t> image;
      std::vector<std::string> regions;
      std::string error;
      if (!PrepareFlashWrite(step, &image, &regions, &error)) return Fail(error, 2);
      return FlashWriteCommand(step, image, regions);
    }
    case BoardAction::FlashRead: return FlashReadCommand(step);
    case BoardAction::VarList:
    case BoardAction::VarGet:
    case BoardAction::VarSet: break;
  }
  return VariableCommand(step);
}

}  // namespace boardtune
