// What of the board lasts beyond a build: the machine (the hardware state
// every process on a state directory shares), the flash image, the
// firmware variable store, and the directory they are kept in (none for an
// ephemeral board, whose store is private memory). The board holds one
// (Board::Store); opening a state directory (state.cpp) and saving the
// stores (state_saving.cpp) work on it and on the board's public members.
// docs/board-state.md describes the files.
#ifndef SIM_CORE_MACHINE_STORE_H
#define SIM_CORE_MACHINE_STORE_H

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/core/host_memory.h"
#include "sim/core/machine.h"

namespace boardsim {

class MachineStore {
 public:
  // A private machine, and no flash memory until the first erase or map.
  explicit MachineStore(Board& board);
  ~MachineStore();
  MachineStore(const MachineStore&) = delete;
  MachineStore& operator=(const MachineStore&) = delete;

  // --- where it is kept ----------------------------------------------------------
  const std::string& Directory() const { return directory_; }  // empty: ephemeral
  // Back to private memory: nothing shared, no directory. The board is
  // built afresh on it next.
  void MakePrivate();
  // Maps flash.bin and machine.bin of `directory` in place of the store's
  // memory and names the directory; *fresh tells a new machine file. On
  // success the machine's lock is held (the outermost unlock of the
  // board's lock releases it); on failure nothing changed.
  bool MapDirectory(const std::string& directory, bool* fresh, std::string* error);
  // Lets the flash memory that MapDirectory replaced go, once no region
  // shows it any more (after the rebuild that follows).
  void DropReplaced();

  // --- the machine ------------------------------------------------------------------
  Machine& machine() { return machine_; }
  // The outermost lock of the board's lock, and its release: on a shared
  // machine the machine's lock, and the variable store taken in again when
  // another process saved it since.
  void Enter();
  void Leave() { machine_.Leave(); }

  // --- the flash image --------------------------------------------------------------
  FlashImage& Flash() { return image_; }
  const HostMemory& FlashMemory() const { return flash_; }  // the window shows its read-only view
  // The image at erased values in private memory (an ephemeral board's).
  void ErasePrivateFlash();
  // The image's pages leave the process's resident set; flash.bin keeps
  // them. Nothing happens to an image in private memory.
  void ReleaseFlashPages();
  // Tells the listener of [offset, offset + length) clipped to the image.
  void SaveFlash(uint64_t offset, uint64_t length);
  void SetFlashListener(std::function<void(uint64_t offset, uint64_t length)> listener);
  // The whole image changed under the devices (flash.bin was mapped).
  void FlashReplaced();
  // True while the image is flash.bin's or KeepFlash holds it (a power cycle).
  bool FlashKept() const { return keepFlash_ || flashShared_; }
  void KeepFlash(bool keep) { keepFlash_ = keep; }

  // --- the variable store -------------------------------------------------------------
  std::map<VariableKey, Variable>& Variables() { return variables_; }
  // To variables.txt through a temporary file (no-op when ephemeral). False
  // when it cannot be written: the store is then put back to what the file
  // holds, and TakeSaveFailure gives the reason.
  bool SaveVariables();
  std::string TakeSaveFailure();
  // The store in memory is the machine's current one (it was just put in whole).
  void VariablesTaken();

  // A build begins: the variable store starts empty (the devices' wiring
  // seeds it, an open puts the file's over it) and of no generation of the
  // machine's, and no one listens to the flash until a device does.
  void StartBuild();

 private:
  Board& board_;
  Machine machine_;
  HostMemory flash_;          // writable: the image; readable: the flash window's view
  bool flashShared_ = false;  // flash.bin's mapping
  FlashImage image_;
  bool keepFlash_ = false;
  std::vector<HostMemory> replaced_;  // flash memory that regions may still show
  std::string directory_;
  std::map<VariableKey, Variable> variables_;
  uint64_t variablesGeneration_ = 0;  // the machine's generation the map is of
  std::string saveFailure_;
  std::function<void(uint64_t, uint64_t)> flashListener_;

  void ShowFlash();  // the image on flash_
};

}  // namespace boardsim

#endif  // SIM_CORE_MACHINE_STORE_H
