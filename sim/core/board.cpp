// The board's lifecycle: the registered devices in their order, Build and
// the open (a new model whose devices wire, and at a power-on reset; never
// a reset by hand), the per-board device state and the firmware variable
// store.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <new>
#include <set>

#include "sim/board.h"
#include "sim/core/board_impl.h"

namespace boardsim {

std::string Hex(uint64_t value) {
  char text[32];
  snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

namespace {

// Devices registered by static objects; construct-on-first-use because the
// registrations of other files may run first.
std::vector<DeviceEntry>& Registered() {
  static std::vector<DeviceEntry> devices;
  return devices;
}

}  // namespace

DeviceRegistration::DeviceRegistration(const char* name, std::initializer_list<const char*> after,
                                       DeviceStep wire, DeviceStep reset) {
  DeviceEntry entry;
  entry.name = name;
  for (const char* before : after) entry.after.push_back(before);
  entry.wire = wire;
  entry.reset = reset;
  Registered().push_back(entry);
}

// Kahn's order: of the devices whose predecessors have all run, the first
// by name runs next, so that the order never depends on link order.
bool OrderDevices(const std::vector<DeviceEntry>& devices, std::vector<DeviceEntry>* ordered, std::string* error) {
  const std::string afterAll = DeviceRegistration::AfterAll;
  std::map<std::string, const DeviceEntry*> byName;
  for (const DeviceEntry& device : devices) {
    if (!byName.emplace(device.name, &device).second) {
      *error = "device \"" + device.name + "\" is registered twice";
      return false;
    }
  }
  std::map<std::string, std::set<std::string>> before;  // what each device comes after
  for (const auto& entry : byName) {
    std::set<std::string>& names = before[entry.first];
    const std::vector<std::string>& after = entry.second->after;
    const bool last = std::find(after.begin(), after.end(), afterAll) != after.end();
    for (const std::string& name : after) {
      if (name == afterAll) continue;
      if (byName.count(name) == 0) {
        *error = "device \"" + entry.first + "\" comes after \"" + name + "\", which no device registers";
        return false;
      }
      names.insert(name);
    }
    if (!last) continue;
    for (const auto& other : byName) {
      const std::vector<std::string>& its = other.second->after;
      if (std::find(its.begin(), its.end(), afterAll) == its.end()) names.insert(other.first);
    }
  }
  std::map<std::string, std::vector<std::string>> followers;
  std::map<std::string, size_t> waiting;
  std::set<std::string> ready;
  for (const auto& entry : before) {
    waiting[entry.first] = entry.second.size();
    for (const std::string& name : entry.second) followers[name].push_back(entry.first);
    if (entry.second.empty()) ready.insert(entry.first);
  }
  ordered->clear();
  while (!ready.empty()) {
    const std::string name = *ready.begin();
    ready.erase(ready.begin());
    ordered->push_back(*byName.at(name));
    for (const std::string& follower : followers[name])
      if (--waiting[follower] == 0) ready.insert(follower);
  }
  if (ordered->size() == byName.size()) return true;
  // A cycle: from the first device left, follow the first of its
  // predecessors that is left too until a device comes round again.
  std::set<std::string> done;
  for (const DeviceEntry& device : *ordered) done.insert(device.name);
  std::vector<std::string> path;
  std::string at;
  for (const auto& entry : byName)
    if (done.count(entry.first) == 0) {
      at = entry.first;
      break;
    }
  while (std::find(path.begin(), path.end(), at) == path.end()) {
    path.push_back(at);
    for (const std::string& name : before[at])
      if (done.count(name) == 0) {
        at = name;
        break;
      }
  }
  std::string cycle;
  for (auto it = std::find(path.begin(), path.end(), at); it != path.end(); ++it) cycle += *it + " -> ";
  *error = "the devices' order has a cycle: " + cycle + at;
  ordered->clear();
  return false;
}

DeviceContext& CurrentBoard() { return Current(); }

const std::vector<DeviceEntry>& RegisteredDevices() {
  static const std::vector<DeviceEntry> ordered = [] {
    std::vector<DeviceEntry> result;
    std::string error;
    if (!OrderDevices(Registered(), &result, &error)) {
      fprintf(stderr, "boardsim: %s\n", error.c_str());
      exit(4);
    }
    return result;
  }();
  return ordered;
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
  if (*fresh && impl_->wiring) impl_->freshWhileWiring = true;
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

std::vector<std::string> Board::ResetsRun() const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  return impl_->resetsRun;
}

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
  // GetTickCount() counts from the power-on.
  if (!keepHardware) {
    machine.Header().tickBase = static_cast<uint32_t>(options.GetNumber("clock.tick_base", 0)) -
                                static_cast<uint32_t>(machine.Header().clockUs / 1000);
  }
  const std::vector<DeviceEntry>& devices = RegisteredDevices();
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
  impl_->Timers();

  // Device by device, Wire then Reset: a device's reset may use what the
  // devices before it wired and reset. On a kept machine only a device
  // whose state came fresh while it wired gets its reset values, and with
  // it every device after it (their resets built on its state: the
  // firmware's blocks in the tables' RAM); the others' state is the
  // machine's as it is.
  impl_->building = true;
  std::set<std::string> reset;
  for (const DeviceEntry& device : devices) {
    impl_->wiring = true;
    impl_->freshWhileWiring = false;
    if (device.wire) device.wire(*this, options);
    impl_->wiring = false;
    bool due = !keepHardware || impl_->freshWhileWiring;
    for (const std::string& name : device.after) due = due || reset.count(name) != 0;
    if (!due) continue;
    reset.insert(device.name);
    if (!device.reset) continue;
    device.reset(*this, options);
    impl_->resetsRun.push_back(device.name);
  }
  impl_->building = false;

  machine.Header().powered = 1;
  std::vector<std::function<void()>> actions = std::move(impl_->afterOpen);
  impl_->afterOpen.clear();
  for (auto& action : actions) action();

  for (auto& memory : impl_->memory.spare) memory.second.Release();
  impl_->memory.spare.clear();
}

}  // namespace boardsim
