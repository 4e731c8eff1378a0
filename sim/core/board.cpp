// The board's lifecycle: the device installers that build a fresh board,
// Build itself (a new model, never a reset by hand), the per-board device
// state and the firmware variable store.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>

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

// --- the lock -------------------------------------------------------------------

namespace {
void EnterMachine(void* store) { static_cast<MachineStore*>(store)->Enter(); }
}  // namespace

void BoardLock::lock() {
  mutex_.lock();
  if (depth_++ == 0 && machine_) EnterMachine(machine_);
}

bool BoardLock::try_lock() {
  if (!mutex_.try_lock()) return false;
  if (depth_++ == 0 && machine_) EnterMachine(machine_);
  return true;
}

void BoardLock::unlock() {
  if (--depth_ == 0 && machine_) static_cast<MachineStore*>(machine_)->Leave();
  mutex_.unlock();
}

bool FlashImage::operator==(const std::vector<uint8_t>& other) const {
  return other.size() == size_ && (size_ == 0 || memcmp(other.data(), data_, size_) == 0);
}

// --- Board -----------------------------------------------------------------------

namespace {

// Puts `from` back over `to` where they differ, a page at a time: writing
// a page of the machine file with the bytes it holds still dirties it.
void CopyChanged(uint8_t* to, const uint8_t* from, size_t size) {
  constexpr size_t Page = 4096;
  for (size_t at = 0; at < size; at += Page) {
    const size_t length = size - at < Page ? size - at : Page;
    if (memcmp(to + at, from + at, length) != 0) memcpy(to + at, from + at, length);
  }
}

}  // namespace

Board::Board() : impl_(new Impl(*this)) {
  mutex_.machine_ = new MachineStore(*this);
  AttachMachine();
}

// The board of a process is never destroyed; a board a test makes is.
Board::~Board() {
  impl_.reset();
  delete static_cast<MachineStore*>(mutex_.machine_);
}

MachineStore& Board::Store() const { return *static_cast<MachineStore*>(mutex_.machine_); }

void Board::AttachMachine() {
  MachineHeader& header = Store().machine().Header();
  impl_->store = &Store();
  impl_->clock.now = reinterpret_cast<uint64_t*>(&header.clockUs);
  impl_->clock.tickBase = &header.tickBase;
  impl_->clock.machineTimers = nullptr;  // found again in this machine on first use
}

void* Board::HardwareSlot(const std::string& name, uint32_t size, uint32_t version, bool standby, bool* fresh) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  void* slot = impl_->store->machine().Slot(name, size, version, standby, fresh);
  if (!slot) {
    fprintf(stderr, "boardsim: the machine has no room for the state of \"%s\"\n", name.c_str());
    abort();
  }
  return slot;
}

void Board::AfterOpen(std::function<void()> action) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->afterOpen.push_back(std::move(action));
}

bool Board::KeepingHardware() const { return impl_->keepingHardware; }

bool Board::FlashKept() const { return impl_->store->FlashKept(); }

uint64_t Board::LockRecoveries() const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  return impl_->store->machine().Header().recoveries;
}

std::shared_ptr<void>& Board::DeviceSlot(const std::string& name) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  return impl_->devices[name];
}


Variable* Board::FindVariable(const std::string& guid, const std::string& name) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  std::map<VariableKey, Variable>& variables = impl_->store->Variables();
  auto it = variables.find(VariableKey{guid, name});
  return it == variables.end() ? nullptr : &it->second;
}

void Board::SetVariable(const std::string& guid, const std::string& name, const Variable& variable) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->store->Variables()[VariableKey{guid, name}] = variable;
}

std::map<VariableKey, Variable>& Board::Variables() { return impl_->store->Variables(); }
FlashImage& Board::Flash() { return impl_->store->Flash(); }
const std::string& Board::StateDirectory() const { return impl_->store->Directory(); }
const BoardOptions& Board::Options() const { return impl_->options; }

// --- build -----------------------------------------------------------------------

void Board::Build(const BoardOptions& options) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  MachineStore& store = Store();
  if (store.machine().Private()) {
    store.machine().OpenPrivate();
    store.ErasePrivateFlash();
  } else {
    store.machine().ResetHardware();
  }
  Rebuild(options, false);
}

void Board::Rebuild(const BoardOptions& options, bool keepHardware) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  MachineStore& store = Store();
  Machine& machine = store.machine();
  // Keeping the hardware: the installers put their reset values in, then
  // the machine's bytes come back (the handlers they installed stay).
  std::vector<uint8_t> kept;
  const uint64_t keptData = machine.Header().dataUsed;
  const uint32_t keptMsrs = machine.Header().msrCount;
  const uint64_t keptClock = machine.Header().clockUs;
  const uint32_t keptTickBase = machine.Header().tickBase;
  if (keepHardware) {
    // One buffer of the whole size: growing it would copy it again.
    kept.reserve(static_cast<size_t>(keptData + uint64_t(keptMsrs) * sizeof(MachineMsr)));
    kept.assign(machine.At(MachineDataOffset), machine.At(MachineDataOffset) + keptData);
    const uint8_t* msrs = reinterpret_cast<const uint8_t*>(machine.Msrs());
    kept.insert(kept.end(), msrs, msrs + uint64_t(keptMsrs) * sizeof(MachineMsr));
  } else {
    // GetTickCount() counts from the power-on.
    machine.Header().tickBase = static_cast<uint32_t>(options.GetNumber("clock.tick_base", 0)) -
                                static_cast<uint32_t>(machine.Header().clockUs / 1000);
  }
  std::unique_ptr<Impl> fresh(new Impl(*this));
  // Memory of the old regions waits in `spare` for the same regions to come
  // back, so that pointers a library kept stay valid.
  for (auto& entry : impl_->memory.regions) {
    Region& region = entry.second;
    if (region.kind == RegionKind::Mmio || region.borrowed) continue;
    fresh->memory.spare.emplace_back(entry.first, region.memory);
    region.memory = HostMemory();
  }
  for (auto& memory : impl_->memory.spare) fresh->memory.spare.push_back(memory);
  impl_->memory.spare.clear();
  fresh->os.debugListener = std::move(impl_->os.debugListener);
  fresh->options = options;

  std::unique_ptr<Impl> old = std::move(impl_);
  impl_ = std::move(fresh);
  old.reset();
  AttachMachine();
  store.StartBuild();
  // The timers' slot first, so that it lies among the kept bytes of every
  // later open (timers the installers set while the hardware is kept are
  // dropped with the rest of what they write).
  impl_->Timers();

  impl_->building = true;
  impl_->keepingHardware = keepHardware;
  for (const InstallerEntry& entry : RegisteredInstallers()) entry.installer(*this, options);
  impl_->building = false;
  impl_->keepingHardware = false;

  if (keepHardware) {
    // Slot by slot, and machine RAM not at all: other processes change it
    // without the machine's lock (a library's compare-and-swap on the FACS
    // lock word, a request in the firmware's buffer), and bytes put back
    // from before the installers ran would undo what they did meanwhile.
    const MachineHeader& header = machine.Header();
    for (uint32_t i = 0; i < header.slotCount && i < MachineSlotCapacity; ++i) {
      const MachineSlot& slot = machine.Slots()[i];
      if (strncmp(slot.name, "ram ", 4) == 0) continue;
      const uint64_t from = slot.offset - MachineDataOffset;
      if (slot.offset < MachineDataOffset || from >= keptData) continue;
      const uint64_t length = slot.size < keptData - from ? slot.size : keptData - from;
      CopyChanged(machine.At(slot.offset), kept.data() + from, static_cast<size_t>(length));
    }
    CopyChanged(reinterpret_cast<uint8_t*>(machine.Msrs()), kept.data() + keptData,
                size_t(keptMsrs) * sizeof(MachineMsr));
    machine.Header().clockUs = keptClock;
    machine.Header().tickBase = keptTickBase;
  }
  machine.Header().powered = 1;
  std::vector<std::function<void()>> actions = std::move(impl_->afterOpen);
  impl_->afterOpen.clear();
  for (auto& action : actions) action();

  for (auto& memory : impl_->memory.spare) memory.second.Release();
  impl_->memory.spare.clear();
}

}  // namespace boardsim
