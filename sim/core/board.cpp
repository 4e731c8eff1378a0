// The board model itself: physical memory regions and mappings, the
// allocation pool, I/O ports, MSRs, CPUID, software SMIs, the virtual clock,
// the debug channel, the access trace and fault injection. Persistent state
// and the process's board live in state.cpp.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <set>
#include <unordered_map>

#include "sim/board.h"
#include "sim/core/board_impl.h"

namespace boardsim {

namespace {

std::string Hex(uint64_t value) {
  char text[32];
  snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

uint32_t SizeMask(uint32_t size) {
  return size >= 4 ? 0xFFFFFFFFu : ((1u << (size * 8)) - 1);
}

bool ValidPortSize(uint32_t size) { return size == 1 || size == 2 || size == 4; }

// Installers registered by static objects; construct-on-first-use because the
// registrations of other files may run first.
std::vector<InstallerEntry>& Installers() {
  static std::vector<InstallerEntry> installers;
  return installers;
}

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

DeviceRegistration::DeviceRegistration(const char* name, int order, DeviceInstaller installer) {
  Installers().push_back(InstallerEntry{name, order, installer});
}

std::vector<InstallerEntry> RegisteredInstallers() {
  std::vector<InstallerEntry> sorted = Installers();
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const InstallerEntry& a, const InstallerEntry& b) { return a.order < b.order; });
  return sorted;
}

// --- BoardOptions ----------------------------------------------------------------

void BoardOptions::Set(const std::string& key, const std::string& value) { values_[key] = value; }
bool BoardOptions::Has(const std::string& key) const { return values_.count(key) != 0; }
std::string BoardOptions::Get(const std::string& key, const std::string& fallback) const {
  auto it = values_.find(key);
  return it == values_.end() ? fallback : it->second;
}
uint64_t BoardOptions::GetNumber(const std::string& key, uint64_t fallback) const {
  auto it = values_.find(key);
  if (it == values_.end() || it->second.empty()) return fallback;
  char* end = nullptr;
  unsigned long long value = strtoull(it->second.c_str(), &end, 0);
  return (end && *end == 0) ? value : fallback;
}
bool BoardOptions::GetBool(const std::string& key, bool fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  std::string v = it->second;
  for (char& c : v) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (v == "1" || v == "true" || v == "yes" || v == "on") return true;
  if (v == "0" || v == "false" || v == "no" || v == "off") return false;
  return fallback;
}

// --- Board -----------------------------------------------------------------------

Board::Board() : impl_(new Impl(*this)) { flash_.assign(FlashSize, 0xFF); }

Board::~Board() {
  for (auto& entry : impl_->regions) entry.second.memory.Release();
  for (auto& memory : impl_->spare) memory.second.Release();
}

Board::Impl::Impl(Board& owner) : board(owner), portOwner(65536, 0) {}

void Board::Impl::Advance(uint64_t us) {
  now += us;
  if (timers.empty() || runningTimers || timers.begin()->first > now) return;
  runningTimers = true;
  while (!timers.empty() && timers.begin()->first <= now) {
    std::function<void()> action = std::move(timers.begin()->second);
    timers.erase(timers.begin());
    if (action) action();
  }
  runningTimers = false;
}

void Board::Impl::Record(AccessKind kind, uint32_t size, uint64_t address, uint64_t value,
                         uint64_t handle, const uint32_t* registers, const std::string* text) {
  if (!traceEnabled) return;
  TraceEntry entry;
  entry.address = address;
  entry.value = value;
  entry.handle = handle;
  entry.timeUs = now;
  entry.sequence = sequence++;
  entry.size = size;
  entry.kind = kind;
  entry.extra = 0;
  if (registers || text) {
    TraceExtra extra;
    extra.sequence = entry.sequence;
    if (registers) memcpy(extra.registers, registers, sizeof extra.registers);
    if (text) extra.text = *text;
    if (extras.size() < ExtraCapacity) {
      extras.push_back(std::move(extra));
      entry.extra = static_cast<uint32_t>(extras.size());
    } else {
      extras[nextExtra] = std::move(extra);
      entry.extra = static_cast<uint32_t>(nextExtra + 1);
      nextExtra = (nextExtra + 1) % ExtraCapacity;
    }
  }
  if (ring.size() < TraceCapacity) {
    ring.push_back(entry);
  } else {
    ring[nextEntry] = entry;
    nextEntry = (nextEntry + 1) % TraceCapacity;
  }
}

Access Board::Impl::Expand(const TraceEntry& entry) const {
  Access access;
  access.kind = entry.kind;
  access.size = entry.size;
  access.address = entry.address;
  access.value = entry.value;
  access.handle = entry.handle;
  memset(access.registers, 0, sizeof access.registers);
  access.timeUs = entry.timeUs;
  if (entry.extra) {
    const TraceExtra& extra = extras[entry.extra - 1];
    if (extra.sequence == entry.sequence) {
      memcpy(access.registers, extra.registers, sizeof access.registers);
      access.text = extra.text;
    }
  }
  return access;
}

template <typename Visit>
void Board::Impl::ForEach(Visit visit) const {
  size_t count = ring.size();
  size_t start = count < TraceCapacity ? 0 : nextEntry;
  for (size_t i = 0; i < count; ++i) visit(ring[(start + i) % count]);
}

void Board::Impl::Unmodelled(uint64_t address, uint64_t value, const std::string& what) {
  Access access{};
  access.kind = AccessKind::Unmodelled;
  access.address = address;
  access.value = value;
  access.timeUs = now;
  access.text = what;
  if (unmodelled.size() < UnmodelledCapacity) unmodelled.push_back(access);
  Record(AccessKind::Unmodelled, 0, address, value, 0, nullptr, &what);
  if (printed.insert(what).second) fprintf(stderr, "boardsim: unmodelled: %s\n", what.c_str());
}

Region* Board::Impl::Find(uint64_t address, uint64_t length) {
  if (length == 0 || regions.empty()) return nullptr;
  auto it = regions.upper_bound(address);
  if (it == regions.begin()) return nullptr;
  --it;
  Region& region = it->second;
  uint64_t offset = address - region.base;
  if (offset >= region.size || length > region.size - offset) return nullptr;
  return &region;
}

bool Board::Impl::Refused(uint64_t address, uint64_t length) const {
  for (const auto& range : refusedRanges) {
    uint64_t end = address + length;  // length > 0, addresses are far from wrapping
    uint64_t rangeEnd = range.first + range.second;
    if (address < rangeEnd && range.first < end) return true;
  }
  return false;
}

void Board::Impl::AddRegion(uint64_t base, uint64_t size, const std::string& name, RegionKind kind,
                            MmioReadHandler read, MmioWriteHandler write) {
  if (size == 0 || base + size < base) {
    Unmodelled(base, size, "region \"" + name + "\" has an invalid size " + Hex(size));
    return;
  }
  for (const auto& entry : regions) {
    const Region& other = entry.second;
    if (base < other.base + other.size && other.base < base + size) {
      Unmodelled(base, size,
                 "region \"" + name + "\" at " + Hex(base) + " overlaps \"" + other.name + "\"");
      return;
    }
  }
  Region region;
  region.base = base;
  region.size = size;
  region.name = name;
  region.kind = kind;
  region.read = std::move(read);
  region.write = std::move(write);
  if (kind != RegionKind::Mmio) {
    // Reuse the memory of the same region from before the last Build, so that
    // pointers a library kept across a rebuild stay valid.
    bool readOnly = kind == RegionKind::ReadOnly;
    for (auto it = spare.begin(); it != spare.end(); ++it) {
      if (it->first == base && it->second.readOnlyView == readOnly &&
          it->second.size >= size && it->second.size < size + HostPageSize()) {
        region.memory = it->second;
        spare.erase(it);
        region.memory.Zero();
        break;
      }
    }
    if (!region.memory.writable && !region.memory.Create(static_cast<size_t>(size), readOnly)) {
      fprintf(stderr, "boardsim: the host refused %llu bytes for region \"%s\"\n",
              static_cast<unsigned long long>(size), name.c_str());
      abort();
    }
  }
  regions.emplace(base, std::move(region));
}

void Board::AddRam(uint64_t base, uint64_t size, const std::string& name) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  impl_->AddRegion(base, size, name, RegionKind::Ram, nullptr, nullptr);
}

void Board::AddReadOnly(uint64_t base, uint64_t size, const std::string& name) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  impl_->AddRegion(base, size, name, RegionKind::ReadOnly, nullptr, nullptr);
}

uint8_t* Board::ReadOnlyBacking(uint64_t base) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  auto it = impl_->regions.find(base);
  if (it == impl_->regions.end() || it->second.kind != RegionKind::ReadOnly) return nullptr;
  return it->second.memory.writable;
}

void Board::AddMmio(uint64_t base, uint64_t size, const std::string& name, MmioReadHandler read,
                    MmioWriteHandler write) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  impl_->AddRegion(base, size, name, RegionKind::Mmio, std::move(read), std::move(write));
}

bool Board::Poke(uint64_t address, const void* data, uint64_t length) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Region* region = impl_->Find(address, length);
  if (!region) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (region->kind == RegionKind::Mmio) {
    if (region->write)
      for (uint64_t i = 0; i < length; ++i) region->write(address + i, bytes[i]);
  } else {
    memcpy(region->memory.writable + (address - region->base), bytes, static_cast<size_t>(length));
  }
  return true;
}

bool Board::Peek(uint64_t address, void* data, uint64_t length) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Region* region = impl_->Find(address, length);
  if (!region) return false;
  uint8_t* bytes = static_cast<uint8_t*>(data);
  if (region->kind == RegionKind::Mmio) {
    memset(bytes, 0xFF, static_cast<size_t>(length));
    if (region->read) region->read(address, bytes, static_cast<uint32_t>(length));
  } else {
    memcpy(bytes, region->memory.writable + (address - region->base), static_cast<size_t>(length));
  }
  return true;
}

uint32_t Board::Peek32(uint64_t address) {
  uint32_t value = 0xFFFFFFFFu;
  Peek(address, &value, 4);
  return value;
}

void Board::Poke32(uint64_t address, uint32_t value) { Poke(address, &value, 4); }

uint8_t* Board::Backing(uint64_t address, uint64_t length) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Region* region = impl_->Find(address, length == 0 ? 1 : length);
  if (!region || region->kind == RegionKind::Mmio) return nullptr;
  return region->memory.writable + (address - region->base);
}

void* Board::Map(uint64_t physical, uint64_t size, uint64_t* handle) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Impl& d = *impl_;
  d.Advance(costs_.mapUs);
  if (handle) *handle = 0;
  Region* region = d.Find(physical, size);
  if (!region || d.Refused(physical, size)) {
    d.Record(AccessKind::MapRefused, static_cast<uint32_t>(size), physical, 0, 0, nullptr, nullptr);
    return nullptr;
  }
  LiveMapping mapping;
  mapping.physical = physical;
  mapping.size = size;
  mapping.region = region;
  if (region->kind == RegionKind::Mmio) {
    mapping.snapshot.assign(static_cast<size_t>(size), 0xFF);
    if (region->read) region->read(physical, mapping.snapshot.data(), static_cast<uint32_t>(size));
    mapping.shadow.reset(new uint8_t[static_cast<size_t>(size)]);
    memcpy(mapping.shadow.get(), mapping.snapshot.data(), static_cast<size_t>(size));
    mapping.linear = mapping.shadow.get();
  } else {
    mapping.linear = region->memory.readable + (physical - region->base);
  }
  uint64_t id = d.nextHandle++;
  void* linear = mapping.linear;
  d.mappings.emplace(id, std::move(mapping));
  if (handle) *handle = id;
  d.Record(AccessKind::Map, static_cast<uint32_t>(size), physical, 0, id, nullptr, nullptr);
  return linear;
}

bool Board::Unmap(uint64_t handle, void* linear) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Impl& d = *impl_;
  d.Advance(costs_.unmapUs);
  auto it = d.mappings.find(handle);
  if (it == d.mappings.end()) {
    d.Unmodelled(handle, reinterpret_cast<uintptr_t>(linear),
                 "unmap of unknown mapping handle " + Hex(handle));
    return false;
  }
  LiveMapping& mapping = it->second;
  if (mapping.linear != linear) {
    d.Unmodelled(handle, reinterpret_cast<uintptr_t>(linear),
                 "unmap of mapping handle " + Hex(handle) + " with pointer " +
                     Hex(reinterpret_cast<uintptr_t>(linear)) + ", mapped at " +
                     Hex(reinterpret_cast<uintptr_t>(mapping.linear)));
    return false;
  }
  d.Record(AccessKind::Unmap, static_cast<uint32_t>(mapping.size), mapping.physical, 0, handle,
           nullptr, nullptr);
  LiveMapping done = std::move(mapping);
  d.mappings.erase(it);
  if (done.shadow && done.region->write) {
    for (size_t i = 0; i < done.snapshot.size(); ++i)
      if (done.shadow[i] != done.snapshot[i]) done.region->write(done.physical + i, done.shadow[i]);
  }
  return true;
}

void Board::SetAllocationPool(uint64_t base, uint64_t size) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Impl& d = *impl_;
  uint64_t page = HostPageSize();
  base = (base + page - 1) / page * page;
  size = size / page * page;
  if (size == 0 || base + size > 0x100000000ull) {
    d.Unmodelled(base, size, "allocation pool must lie below 4 GiB");
    return;
  }
  d.AddRegion(base, size, "allocation-pool", RegionKind::Ram, nullptr, nullptr);
  d.poolBase = base;
  d.poolSize = size;
  d.poolFree.clear();
  d.poolFree[base] = size;
  d.allocations.clear();
}

uint64_t Board::Allocate(uint32_t size, uint64_t* handle) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Impl& d = *impl_;
  d.Advance(costs_.allocateUs);
  if (handle) *handle = 0;
  bool refuse = d.refuseAllocations != 0 || size == 0;
  if (d.refuseAllocations > 0) --d.refuseAllocations;
  uint64_t page = HostPageSize();
  uint64_t rounded = (uint64_t(size) + page - 1) / page * page;
  auto block = d.poolFree.end();
  if (!refuse) {
    for (auto it = d.poolFree.begin(); it != d.poolFree.end(); ++it)
      if (it->second >= rounded) {
        block = it;
        break;
      }
  }
  if (refuse || block == d.poolFree.end()) {
    d.Record(AccessKind::Allocate, size, 0, 0, 0, nullptr, nullptr);
    return 0;
  }
  uint64_t address = block->first;
  uint64_t remaining = block->second - rounded;
  d.poolFree.erase(block);
  if (remaining) d.poolFree[address + rounded] = remaining;
  Region* pool = d.Find(address, rounded);
  memset(pool->memory.writable + (address - pool->base), 0, static_cast<size_t>(rounded));
  uint64_t id = d.nextHandle++;
  d.allocations[id] = Allocation{address, rounded, size};
  if (handle) *handle = id;
  d.Record(AccessKind::Allocate, size, address, 0, id, nullptr, nullptr);
  return address;
}

bool Board::Free(uint64_t handle) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Impl& d = *impl_;
  d.Advance(costs_.allocateUs);
  auto it = d.allocations.find(handle);
  if (it == d.allocations.end()) {
    d.Unmodelled(handle, 0, "free of unknown allocation handle " + Hex(handle));
    return false;
  }
  Allocation block = it->second;
  d.allocations.erase(it);
  d.Record(AccessKind::Free, block.requested, block.address, 0, handle, nullptr, nullptr);
  // Merge with the free neighbours so that large blocks can be had again.
  uint64_t start = block.address, length = block.size;
  auto next = d.poolFree.lower_bound(start);
  if (next != d.poolFree.end() && next->first == start + length) {
    length += next->second;
    next = d.poolFree.erase(next);
  }
  if (next != d.poolFree.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == start) {
      start = previous->first;
      length += previous->second;
      d.poolFree.erase(previous);
    }
  }
  d.poolFree[start] = length;
  return true;
}

std::vector<Board::Mapping> Board::LiveMappings() const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  std::vector<Mapping> live;
  for (const auto& entry : impl_->mappings)
    live.push_back(Mapping{entry.first, entry.second.physical, entry.second.size, entry.second.linear});
  return live;
}

size_t Board::LiveAllocations() const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return impl_->allocations.size();
}

// --- ports -----------------------------------------------------------------------

void Board::AddPorts(uint16_t first, uint16_t count, const std::string& name, PortReadHandler read,
                     PortWriteHandler write) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Impl& d = *impl_;
  d.ports.push_back(PortDevice{name, std::move(read), std::move(write)});
  uint16_t index = static_cast<uint16_t>(d.ports.size());
  for (uint32_t p = first; p < uint32_t(first) + count && p < 65536; ++p) d.portOwner[p] = index;
}

uint32_t Board::PortRead(uint16_t port, uint32_t size) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Impl& d = *impl_;
  d.Advance(costs_.portUs);
  if (!ValidPortSize(size)) {
    d.Unmodelled(port, size, "port " + Hex(port) + " read of size " + std::to_string(size));
    return 0xFFFFFFFFu;
  }
  uint32_t value;
  uint16_t owner = d.portOwner[port];
  if (owner && d.ports[owner - 1].read) {
    value = d.ports[owner - 1].read(port, size) & SizeMask(size);
  } else if (owner) {
    value = SizeMask(size);
  } else if (d.smiPorts.count(port)) {
    value = d.smiPorts[port];
  } else {
    value = SizeMask(size);
    d.Record(AccessKind::PortRead, size, port, value, 0, nullptr, nullptr);
    d.Unmodelled(port, value, "port " + Hex(port) + " read");
    return value;
  }
  d.Record(AccessKind::PortRead, size, port, value, 0, nullptr, nullptr);
  return value;
}

void Board::PortWrite(uint16_t port, uint32_t value, uint32_t size) {
  PortWrite(port, value, size, nullptr);
}

void Board::PortWrite(uint16_t port, uint32_t value, uint32_t size, uint32_t* registers) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Impl& d = *impl_;
  d.Advance(costs_.portUs);
  if (!ValidPortSize(size)) {
    d.Unmodelled(port, value, "port " + Hex(port) + " write of size " + std::to_string(size));
    return;
  }
  value &= SizeMask(size);
  d.Record(AccessKind::PortWrite, size, port, value, 0, nullptr, nullptr);
  uint16_t owner = d.portOwner[port];
  auto smi = d.smiPorts.find(port);
  if (owner) {
    if (d.ports[owner - 1].write) d.ports[owner - 1].write(port, value, size);
  } else if (smi == d.smiPorts.end()) {
    d.Unmodelled(port, value, "port " + Hex(port) + " write");
  }
  if (smi != d.smiPorts.end()) {
    smi->second = static_cast<uint8_t>(value);
    uint32_t loaded[7] = {0, 0, 0, 0, 0, 0, 0};
    if (registers) memcpy(loaded, registers, sizeof loaded);
    SmiContext context;
    context.port = port;
    context.command = static_cast<uint8_t>(value);
    memcpy(context.registers, loaded, sizeof loaded);
    d.RunSmi(context);
    if (registers) memcpy(registers, context.registers, sizeof context.registers);
  }
}

void Board::AddSmiPort(uint16_t port) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  impl_->smiPorts.emplace(port, 0);
}

void Board::SetSmiHandler(uint8_t command, SmiHandler handler) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  impl_->smiHandlers[command] = std::move(handler);
}

void Board::Impl::RunSmi(SmiContext& context) {
  Advance(board.costs_.smiUs);
  Record(AccessKind::Smi, 1, context.port, context.command, 0, context.registers, nullptr);
  auto it = smiHandlers.find(context.command);
  if (it == smiHandlers.end() || !it->second) {
    Unmodelled(context.port, context.command,
               "SMI " + Hex(context.command) + " on port " + Hex(context.port) + " has no handler");
    return;
  }
  SmiHandler handler = it->second;  // a handler may replace itself
  handler(context);
}

void Board::RaiseSmi(uint16_t port, uint8_t command, const uint32_t* registers) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  SmiContext context;
  context.port = port;
  context.command = command;
  memset(context.registers, 0, sizeof context.registers);
  if (registers) memcpy(context.registers, registers, sizeof context.registers);
  impl_->RunSmi(context);
}

// --- MSRs and CPUID --------------------------------------------------------------

void Board::SetMsr(uint32_t index, uint64_t value) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  impl_->msrs[index] = MsrEntry{value, nullptr, nullptr};
}

uint64_t Board::GetMsr(uint32_t index) const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  auto it = impl_->msrs.find(index);
  if (it == impl_->msrs.end()) return 0;
  return it->second.read ? it->second.read(index) : it->second.value;
}

void Board::AddMsr(uint32_t index, MsrReadHandler read, MsrWriteHandler write) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  MsrEntry& entry = impl_->msrs[index];
  entry.read = std::move(read);
  entry.write = std::move(write);
}

uint64_t Board::MsrRead(uint32_t index) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Impl& d = *impl_;
  d.Advance(costs_.msrUs);
  auto it = d.msrs.find(index);
  uint64_t value = 0;
  if (it != d.msrs.end()) value = it->second.read ? it->second.read(index) : it->second.value;
  d.Record(AccessKind::MsrRead, 8, index, value, 0, nullptr, nullptr);
  if (it == d.msrs.end()) d.Unmodelled(index, 0, "MSR " + Hex(index) + " read");
  return value;
}

void Board::MsrWrite(uint32_t index, uint64_t value) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Impl& d = *impl_;
  d.Advance(costs_.msrUs);
  d.Record(AccessKind::MsrWrite, 8, index, value, 0, nullptr, nullptr);
  auto it = d.msrs.find(index);
  if (it == d.msrs.end()) {
    d.Unmodelled(index, value, "MSR " + Hex(index) + " write");
    return;
  }
  if (it->second.write) {
    MsrWriteHandler write = it->second.write;
    write(index, value);
  } else {
    it->second.value = value;
  }
}

void Board::SetCpuid(uint32_t leaf, uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  impl_->cpuid[leaf] = {eax, ebx, ecx, edx};
}

void Board::Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t* registers) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Impl& d = *impl_;
  d.Advance(costs_.cpuidUs);
  auto it = d.cpuid.find(leaf);
  std::array<uint32_t, 4> values = {0, 0, 0, 0};
  if (it != d.cpuid.end()) values = it->second;
  if (registers) memcpy(registers, values.data(), 16);
  d.Record(AccessKind::Cpuid, 0, leaf, values[0], subleaf, nullptr, nullptr);
}

// --- clock -----------------------------------------------------------------------

uint64_t Board::NowUs() const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return impl_->now;
}

uint32_t Board::TickCount() const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return static_cast<uint32_t>(impl_->tickBase + impl_->now / 1000);
}

void Board::SetTickBase(uint32_t milliseconds) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  // Keep TickCount() == milliseconds now, whatever time has passed.
  impl_->tickBase = milliseconds - static_cast<uint32_t>(impl_->now / 1000);
}

void Board::AdvanceUs(uint64_t microseconds) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  impl_->Advance(microseconds);
}

void Board::SleepMs(uint32_t milliseconds) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  impl_->Advance(uint64_t(milliseconds) * 1000 + costs_.sleepUs);
}

void Board::At(uint64_t timeUs, std::function<void()> action) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  impl_->timers.emplace(timeUs, std::move(action));
}

// --- kernel32 side ---------------------------------------------------------------

void Board::SetFirmwareTableHandler(FirmwareTableHandler handler) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  impl_->firmwareTables = std::move(handler);
}

uint32_t Board::FirmwareTable(uint32_t provider, uint32_t id, void* buffer, uint32_t size) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  impl_->Advance(costs_.firmwareTableUs);
  if (firmwareTableMode_ != FirmwareTableMode::Working || !impl_->firmwareTables) return 0;
  return impl_->firmwareTables(provider, id, buffer, size);
}

void Board::DebugString(const char* text) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Impl& d = *impl_;
  d.Advance(costs_.debugStringUs);
  if (!text) return;
  if (d.debug.size() >= Impl::DebugCapacity) d.debug.pop_front();
  d.debug.emplace_back(text);
  if (d.debugListener) d.debugListener(text);
  WriteDebugFile(text);
}

std::vector<std::string> Board::DebugStrings() const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return std::vector<std::string>(impl_->debug.begin(), impl_->debug.end());
}

std::string Board::DebugText() const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  std::string all;
  for (const auto& text : impl_->debug) all += text;
  return all;
}

void Board::ClearDebug() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  impl_->debug.clear();
}

void Board::SetDebugListener(std::function<void(const char*)> listener) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  impl_->debugListener = std::move(listener);
}

// --- trace -----------------------------------------------------------------------

void Board::SetTraceEnabled(bool enabled) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  impl_->traceEnabled = enabled;
}

std::vector<Access> Board::Trace() const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  std::vector<Access> all;
  all.reserve(impl_->ring.size());
  impl_->ForEach([&](const TraceEntry& entry) { all.push_back(impl_->Expand(entry)); });
  return all;
}

std::vector<Access> Board::Trace(AccessKind kind) const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  std::vector<Access> some;
  impl_->ForEach([&](const TraceEntry& entry) {
    if (entry.kind == kind) some.push_back(impl_->Expand(entry));
  });
  return some;
}

std::vector<uint64_t> Board::PortWrites(uint16_t port) const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  std::vector<uint64_t> values;
  impl_->ForEach([&](const TraceEntry& entry) {
    if (entry.kind == AccessKind::PortWrite && entry.address == port) values.push_back(entry.value);
  });
  return values;
}

std::vector<Access> Board::Smis() const { return Trace(AccessKind::Smi); }

void Board::ClearTrace() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  impl_->ring.clear();
  impl_->ring.shrink_to_fit();
  impl_->nextEntry = 0;
  impl_->extras.clear();
  impl_->nextExtra = 0;
  impl_->unmodelled.clear();
}

std::vector<Access> Board::Unmodelled() const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return impl_->unmodelled;
}

void Board::RecordUnmodelled(uint64_t address, uint64_t value, const std::string& what) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  impl_->Unmodelled(address, value, what);
}

// --- faults ----------------------------------------------------------------------

void Board::RefuseMappings(uint64_t base, uint64_t size) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (size) impl_->refusedRanges.emplace_back(base, size);
}

void Board::RefuseAllocations(int count) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  impl_->refuseAllocations = count;
}

void Board::ClearFaults() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  impl_->refusedRanges.clear();
  impl_->refuseAllocations = 0;
  impl_->faults.clear();
}

void Board::SetFault(const std::string& name, uint64_t value) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  impl_->faults[name] = value;
}

uint64_t Board::Fault(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  auto it = impl_->faults.find(name);
  return it == impl_->faults.end() ? 0 : it->second;
}

// --- variables -------------------------------------------------------------------

Variable* Board::FindVariable(const std::string& guid, const std::string& name) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  auto it = variables_.find(VariableKey{guid, name});
  return it == variables_.end() ? nullptr : &it->second;
}

void Board::SetVariable(const std::string& guid, const std::string& name, const Variable& variable) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  variables_[VariableKey{guid, name}] = variable;
}

// --- build -----------------------------------------------------------------------

void Board::Build(const BoardOptions& options) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  Impl& d = *impl_;
  // Memory of the old regions waits in `spare` for the same regions to come back.
  for (auto& entry : d.regions)
    if (entry.second.kind != RegionKind::Mmio) d.spare.emplace_back(entry.first, entry.second.memory);
  d.regions.clear();
  d.mappings.clear();
  d.allocations.clear();
  d.poolFree.clear();
  d.poolBase = d.poolSize = 0;
  d.ports.clear();
  std::fill(d.portOwner.begin(), d.portOwner.end(), 0);
  d.smiPorts.clear();
  d.smiHandlers.clear();
  d.msrs.clear();
  d.cpuid.clear();
  d.timers.clear();
  d.now = 0;
  d.tickBase = static_cast<uint32_t>(options.GetNumber("clock.tick_base", 0));
  d.firmwareTables = nullptr;
  d.debug.clear();
  d.traceEnabled = true;
  d.ring.clear();
  d.ring.shrink_to_fit();
  d.nextEntry = 0;
  d.extras.clear();
  d.nextExtra = 0;
  d.unmodelled.clear();
  d.printed.clear();
  d.refusedRanges.clear();
  d.refuseAllocations = 0;
  d.faults.clear();
  costs_ = AccessCosts();
  firmwareTableMode_ = FirmwareTableMode::Working;
  variables_.clear();
  flash_.assign(FlashSize, 0xFF);
  options_ = options;

  for (const InstallerEntry& entry : RegisteredInstallers()) entry.installer(*this, options);

  for (auto& memory : d.spare) memory.second.Release();
  d.spare.clear();
}

}  // namespace boardsim
