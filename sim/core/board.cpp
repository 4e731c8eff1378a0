// The board's lifecycle: the device installers that build a fresh board,
// Build itself (a new model, never a reset by hand), the per-board device
// state and the firmware variable store.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "sim/board.h"
#include "sim/core/board_impl.h"

namespace boardsim {

std::string Hex(uint64_t value) {
  char text[32];
  snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

namespace {

// Installers registered by static objects; construct-on-first-use because the
// registrations of other files may run first.
std::vector<InstallerEntry>& Installers() {
  static std::vector<InstallerEntry> installers;
  return installers;
}

}  // namespace

DeviceRegistration::DeviceRegistration(const char* name, int order, DeviceInstaller installer) {
  Installers().push_back(InstallerEntry{name, order, installer});
}

std::vector<InstallerEntry> RegisteredInstallers() {
  std::vector<InstallerEntry> sorted = Installers();
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const InstallerEntry& a, const InstallerEntry& b) { return a.order < b.order; });
  return sorted;
}

// --- Board -----------------------------------------------------------------------

Board::Board() : impl_(new Impl(*this)) {}

Board::~Board() = default;

std::shared_ptr<void>& Board::DeviceSlot(const std::string& name) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return impl_->devices[name];
}


Variable* Board::FindVariable(const std::string& guid, const std::string& name) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  auto it = impl_->persistent.variables.find(VariableKey{guid, name});
  return it == impl_->persistent.variables.end() ? nullptr : &it->second;
}

void Board::SetVariable(const std::string& guid, const std::string& name, const Variable& variable) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  impl_->persistent.variables[VariableKey{guid, name}] = variable;
}

std::map<VariableKey, Variable>& Board::Variables() { return impl_->persistent.variables; }
std::vector<uint8_t>& Board::Flash() { return impl_->persistent.flash; }
const std::string& Board::StateDirectory() const { return impl_->persistent.stateDirectory; }
const BoardOptions& Board::Options() const { return impl_->persistent.options; }

// --- build -----------------------------------------------------------------------

void Board::Build(const BoardOptions& options) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  std::unique_ptr<Impl> fresh(new Impl(*this));
  // Memory of the old regions waits in `spare` for the same regions to come
  // back, so that pointers a library kept stay valid.
  for (auto& entry : impl_->memory.regions) {
    Region& region = entry.second;
    if (region.kind == RegionKind::Mmio) continue;
    fresh->memory.spare.emplace_back(entry.first, region.memory);
    region.memory = HostMemory();
  }
  for (auto& memory : impl_->memory.spare) fresh->memory.spare.push_back(memory);
  impl_->memory.spare.clear();
  fresh->os.debugListener = std::move(impl_->os.debugListener);
  fresh->clock.tickBase = static_cast<uint32_t>(options.GetNumber("clock.tick_base", 0));
  fresh->persistent.options = options;

  std::unique_ptr<Impl> old = std::move(impl_);
  impl_ = std::move(fresh);
  old.reset();

  for (const InstallerEntry& entry : RegisteredInstallers()) entry.installer(*this, options);

  for (auto& memory : impl_->memory.spare) memory.second.Release();
  impl_->memory.spare.clear();
}

}  // namespace boardsim
