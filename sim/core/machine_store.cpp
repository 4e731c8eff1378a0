// The board's store: the machine and the flash image in private memory or
// mapped from a state directory, and taking in a variable store another
// process saved. Saving is in state_saving.cpp.
#include "sim/core/machine_store.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>

#if defined(_WIN32)
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#endif

#include "sim/core/state_files.h"

namespace boardsim {

namespace fs = std::filesystem;
using namespace state_files;

MachineStore::MachineStore(Board& board) : board_(board) {
  if (!machine_.OpenPrivate()) {
    fprintf(stderr, "boardsim: the host refused memory for the machine\n");
    abort();
  }
  // The flash memory comes with the first build or open (a process that
  // opens a state directory maps flash.bin and never needs private memory).
  ShowFlash();
}

MachineStore::~MachineStore() {
  for (HostMemory& memory : replaced_) memory.Release();
  flash_.Release();
}

void MachineStore::ShowFlash() {
  image_.data_ = flash_.writable;
  image_.size_ = static_cast<size_t>(Board::FlashSize);
}

void MachineStore::MakePrivate() {
  std::lock_guard<BoardLock> hold(board_.Lock());
  if (machine_.Shared()) {
    machine_.Leave();
    machine_.Close();
  }
  directory_.clear();
  // The build that follows attaches the board's model to the new memory.
  if (!machine_.Private()) machine_.OpenPrivate();
}

void MachineStore::ErasePrivateFlash() {
  if (flashShared_ || !flash_.writable) {
    flash_.Release();
    flashShared_ = false;
    if (!flash_.Create(static_cast<size_t>(Board::FlashSize), true)) {
      fprintf(stderr, "boardsim: the host refused memory for the flash image\n");
      abort();
    }
    ShowFlash();
  }
  memset(flash_.writable, 0xFF, static_cast<size_t>(Board::FlashSize));
}

bool MachineStore::MapDirectory(const std::string& directory, bool* fresh, std::string* error) {
  std::lock_guard<BoardLock> hold(board_.Lock());
  const fs::path path(directory);
  HostMemory flash;
  if (!MapFlashFile((path / FlashFile).string(), static_cast<size_t>(Board::FlashSize), &flash, error))
    return false;
  if (machine_.Shared()) machine_.Leave();
  if (!machine_.OpenFile((path / MachineFile).string(), fresh, error)) {
    flash.Release();
    return false;
  }
  // OpenFile returns with the machine's lock held: the outermost unlock of
  // the board's lock releases it.
  machine_.TakeRecovered();
  // The board's regions still show the old flash memory: the rebuild that
  // follows drops them before that memory goes.
  replaced_.push_back(flash_);
  flash_ = flash;
  flashShared_ = true;
  ShowFlash();
  directory_ = directory;
  return true;
}

void MachineStore::DropReplaced() {
  for (HostMemory& memory : replaced_) memory.Release();
  replaced_.clear();
}

void MachineStore::ReleaseFlashPages() {
  if (flashShared_) flash_.DropResident();
}

void MachineStore::VariablesTaken() { variablesGeneration_ = machine_.Header().variablesGeneration; }

void MachineStore::StartBuild() {
  variables_.clear();
  variablesGeneration_ = 0;
  flashListener_ = nullptr;
}

#if defined(_WIN32)
namespace {
// Under Windows the product's Sleep and GetTickCount are the system's, so
// the board's time cannot advance on them: it follows the real clock
// instead, from one anchor in the machine for every process, so that the
// energy counter, the sensors and the watchdog move as on a board.
void FollowRealClock(Board& board, MachineHeader& header) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const uint64_t wallUs = ((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) / 10;
  const uint64_t anchor = header.wallAnchorUs;
  header.wallAnchorUs = wallUs;
  if (anchor != 0 && wallUs > anchor) board.AdvanceUs(wallUs - anchor);
}
}  // namespace
#endif

void MachineStore::Enter() {
  if (!machine_.Shared()) return;
  machine_.Enter();
#if defined(_WIN32)
  FollowRealClock(board_, machine_.Header());
#endif
  const uint64_t generation = machine_.Header().variablesGeneration;
  if (generation == variablesGeneration_ || directory_.empty()) return;
  variablesGeneration_ = generation;
  std::string text, error;
  std::map<VariableKey, Variable> variables;
  const fs::path path = fs::path(directory_) / VariablesFile;
  if (!ReadWhole(path, &text) || !ParseVariables(text, &variables, &error)) {
    fprintf(stderr, "boardsim: cannot take in %s changed by another process: %s\n", path.string().c_str(),
            error.c_str());
    return;
  }
  variables_ = std::move(variables);
}

}  // namespace boardsim
