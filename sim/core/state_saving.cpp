// Saving the state directory's stores: the variable store to variables.txt
// (replaced whole, so a failed write leaves the old one), and the flash
// image, which is flash.bin's mapping, to its listener.
#include <stdio.h>

#include <filesystem>
#include <map>
#include <string>

#include "sim/board.h"
#include "sim/core/machine_store.h"
#include "sim/core/state_files.h"

namespace boardsim {

namespace fs = std::filesystem;
using namespace state_files;

bool MachineStore::SaveVariables() {
  std::lock_guard<boardsim::BoardLock> hold(board_.Lock());
  MachineHeader& header = machine_.Header();
  if (directory_.empty()) {
    variablesGeneration_ = ++header.variablesGeneration;
    return true;
  }
  fs::path directory(directory_);
  fs::path temporary = directory / (std::string(VariablesFile) + ".tmp");
  std::string why;
  std::error_code failure;
  if (!WriteWhole(temporary, VariablesText(variables_), &why)) {
    saveFailure_ = "cannot write " + temporary.string() + ": " + why;
  } else {
    fs::rename(temporary, directory / VariablesFile, failure);
    if (!failure) {
      // Other processes on the machine take the store in at their next access.
      variablesGeneration_ = ++header.variablesGeneration;
      return true;
    }
    fs::remove(temporary, failure);
    saveFailure_ = "cannot replace " + (directory / VariablesFile).string() + ": " + failure.message();
  }
  fprintf(stderr, "boardsim: %s\n", saveFailure_.c_str());
  // Like a firmware whose store is full: the write did not happen. The
  // store goes back to what variables.txt holds.
  std::string text, ignored;
  std::map<VariableKey, Variable> saved;
  if (ReadWhole(directory / VariablesFile, &text) && ParseVariables(text, &saved, &ignored))
    variables_ = std::move(saved);
  return false;
}

std::string MachineStore::TakeSaveFailure() {
  std::lock_guard<boardsim::BoardLock> hold(board_.Lock());
  std::string failure;
  failure.swap(saveFailure_);
  return failure;
}

void MachineStore::SaveFlash(uint64_t offset, uint64_t length) {
  std::lock_guard<boardsim::BoardLock> hold(board_.Lock());
  // The image is flash.bin's shared mapping: the bytes are in the file already.
  if (offset >= Board::FlashSize) return;
  if (length > Board::FlashSize - offset) length = Board::FlashSize - offset;
  if (length == 0) return;
  if (flashListener_) flashListener_(offset, length);
}

void MachineStore::SetFlashListener(std::function<void(uint64_t offset, uint64_t length)> listener) {
  std::lock_guard<boardsim::BoardLock> hold(board_.Lock());
  flashListener_ = std::move(listener);
}

void MachineStore::FlashReplaced() {
  std::lock_guard<boardsim::BoardLock> hold(board_.Lock());
  if (flashListener_) flashListener_(0, Board::FlashSize);
}

// The board's own calls hand the stores' work on.
bool Board::SaveVariables() { return Store().SaveVariables(); }
std::string Board::TakeSaveFailure() { return Store().TakeSaveFailure(); }
void Board::SaveFlash(uint64_t offset, uint64_t length) { Store().SaveFlash(offset, length); }
void Board::SetFlashListener(std::function<void(uint64_t offset, uint64_t length)> listener) {
  Store().SetFlashListener(std::move(listener));
}

}  // namespace boardsim
