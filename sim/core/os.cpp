// The operating system's side of the board, as the kernel32 shim answers
// it: GetSystemFirmwareTable (absent, working or failing) and the debug
// channel of OutputDebugStringA, copied to the file BOARDSIM_DEBUG names.
#include <stdio.h>
#include <stdlib.h>

#include "sim/board.h"
#include "sim/core/board_impl.h"

namespace boardsim {

namespace {

// The file named by BOARDSIM_DEBUG ("-": stderr), appended to so that several
// runs of a host can share one capture. Opened again when the variable names
// another file.
void WriteDebugFile(const char* text) {
  static FILE* file = nullptr;
  static std::string openedName;
  const char* name = getenv("BOARDSIM_DEBUG");
  std::string wanted = name ? name : "";
  if (wanted != openedName) {
    if (file && file != stderr) fclose(file);
    file = nullptr;
    openedName = wanted;
    if (!wanted.empty()) {
      file = wanted == "-" ? stderr : fopen(wanted.c_str(), "a");
      if (!file) fprintf(stderr, "boardsim: cannot open BOARDSIM_DEBUG file %s\n", wanted.c_str());
    }
  }
  if (file) {
    fputs(text, file);
    fflush(file);
  }
}

}  // namespace

void Board::SetFirmwareTableHandler(FirmwareTableHandler handler) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->os.firmwareTables = std::move(handler);
}

uint32_t Board::FirmwareTable(uint32_t provider, uint32_t id, void* buffer, uint32_t size) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->Advance(impl_->costs.firmwareTableUs);
  if (impl_->os.firmwareTableMode != FirmwareTableMode::Working || !impl_->os.firmwareTables) return 0;
  return impl_->os.firmwareTables(provider, id, buffer, size);
}

void Board::DebugString(const char* text) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  Impl& d = *impl_;
  d.Advance(impl_->costs.debugStringUs);
  if (!text) return;
  if (d.os.debug.size() >= OsModel::DebugCapacity) d.os.debug.pop_front();
  d.os.debug.emplace_back(text);
  if (d.os.debugListener) d.os.debugListener(text);
  WriteDebugFile(text);
}

std::vector<std::string> Board::DebugStrings() const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  return std::vector<std::string>(impl_->os.debug.begin(), impl_->os.debug.end());
}

std::string Board::DebugText() const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  std::string all;
  for (const auto& text : impl_->os.debug) all += text;
  return all;
}

void Board::ClearDebug() {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->os.debug.clear();
}

void Board::SetDebugListener(std::function<void(const char*)> listener) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->os.debugListener = std::move(listener);
}

FirmwareTableMode Board::FirmwareTables() const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  return impl_->os.firmwareTableMode;
}

void Board::SetFirmwareTableMode(FirmwareTableMode mode) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->os.firmwareTableMode = mode;
}

}  // namespace boardsim
