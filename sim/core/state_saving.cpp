// Saving the state directory's stores: the variable store to variables.txt
// (replaced whole, so a failed write leaves the old one), and the flash
// image, which is flash.bin's mapping, to its listener.
#include <stdio.h>

#include <filesystem>
#include <map>
#include <string>

#include "sim/board.h"
#include "sim/core/board_impl.h"
#include "sim/core/state_files.h"

namespace boardsim {

namespace fs = std::filesystem;
using namespace state_files;

bool Board::SaveVariables() {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  MachineHeader& header = impl_->backing->machine.Header();
  PersistentModel& persistent = impl_->persistent;
  if (persistent.stateDirectory.empty()) {
    persistent.variablesGeneration = ++header.variablesGeneration;
    return true;
  }
  fs::path directory(persistent.stateDirectory);
  fs::path temporary = directory / (std::string(VariablesFile) + ".tmp");
  std::string why;
  std::error_code failure;
  if (!WriteWhole(temporary, VariablesText(persistent.variables), &why)) {
    persistent.saveFailure = "cannot write " + temporary.string() + ": " + why;
  } else {
    fs::rename(temporary, directory / VariablesFile, failure);
    if (!failure) {
      // Other processes on the machine take the store in at their next access.
      persistent.variablesGeneration = ++header.variablesGeneration;
      return true;
    }
    fs::remove(temporary, failure);
    persistent.saveFailure = "cannot replace " + (directory / VariablesFile).string() + ": " + failure.message();
  }
  fprintf(stderr, "boardsim: %s\n", persistent.saveFailure.c_str());
  // Like a firmware whose store is full: the write did not happen. The
  // store goes back to what variables.txt holds.
  std::string text, ignored;
  std::map<VariableKey, Variable> saved;
  if (ReadWhole(directory / VariablesFile, &text) && ParseVariables(text, &saved, &ignored))
    persistent.variables = std::move(saved);
  return false;
}

std::string Board::TakeSaveFailure() {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  std::string failure;
  failure.swap(impl_->persistent.saveFailure);
  return failure;
}

void Board::SaveFlash(uint64_t offset, uint64_t length) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  // The image is flash.bin's shared mapping: the bytes are in the file already.
  if (offset >= FlashSize) return;
  if (length > FlashSize - offset) length = FlashSize - offset;
  if (length == 0) return;
  if (impl_->persistent.flashListener) impl_->persistent.flashListener(offset, length);
}

void Board::SetFlashListener(std::function<void(uint64_t offset, uint64_t length)> listener) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->persistent.flashListener = std::move(listener);
}

}  // namespace boardsim
