// Physical memory of the board: RAM, read-only windows and MMIO regions,
// mappings handed to the hwac stand-in, Poke/Peek for devices and tests, the
// allocation pool of AllocatePhysMemory, and the refusals tests inject.
#include <string.h>

#include <algorithm>

#include "sim/board.h"
#include "sim/core/board_impl.h"
#include "sim/faults.h"

namespace boardsim {

namespace {

// --- faults ----------------------------------------------------------------------

const FaultFamily DirtyAllocations({"memory.dirty_allocations", nullptr, "switch",
                                    "`AllocatePhysMemory` hands out blocks filled with 0xA5 instead of zeros.", nullptr,
                                    nullptr});

// "BASE:SIZE, BASE:SIZE, ..."
bool RefuseRanges(Board& board, const std::string& text) {
  // Each item is split at its colon, so 0xFF000000:0x1000000 gives base 0xFF000000 and size
  // 0x1000000. A size of zero is reported as malformed here, since RefuseMappings would drop it
  // without a word.
  for (const std::string& item : BoardOptions::Items(text)) {
    const size_t colon = item.find(':');
    uint64_t base = 0, size = 0;
    if (colon == std::string::npos || !fault_text::Number(item.substr(0, colon), &base) ||
        !fault_text::Number(item.substr(colon + 1), &size) || size == 0)
      return false;
    board.RefuseMappings(base, size);
  }
  return true;
}

const FaultFamily RefusedMappings({"memory.refuse_mappings", nullptr, "`BASE:SIZE, ...`",
                                   "Every `MapPhysToLin` that overlaps one of these physical ranges fails (e.g. "
                                   "`0xFF000000:0x1000000`, the flash window).",
                                   nullptr, "expected BASE:SIZE, ...", RefuseRanges});

// The word all becomes -1, which Allocate never counts down. The upper bound of 0x7FFFFFFF keeps
// the cast to int from going negative, so a large count cannot turn into that endless refusal. A
// count of 0 lifts a refusal set before.
bool RefuseCount(Board& board, const std::string& text) {
  uint64_t count = 0;
  if (fault_text::Lower(text) == "all") {
    board.RefuseAllocations(-1);
  } else if (fault_text::Number(text, &count) && count <= 0x7FFFFFFF) {
    board.RefuseAllocations(static_cast<int>(count));
  } else {
    return false;
  }
  return true;
}

const FaultFamily RefusedAllocations({"memory.refuse_allocations", nullptr, "a count, or `all`",
                                      "The next COUNT `AllocatePhysMemory` calls of the process fail, or every one.",
                                      nullptr, "expected a count or all", RefuseCount});

}  // namespace

// Borrowed memory, as AddMachineRam and AddFlashWindow set it up, belongs to the machine or the
// store and must not be released here. Spare memory waits for a region to claim it again, and goes
// now if none did.
MemoryModel::~MemoryModel() {
  for (auto& entry : regions)
    if (!entry.second.borrowed) entry.second.memory.Release();
  for (auto& memory : spare) memory.second.Release();
}

// Gives the region that holds the whole range, or null. The regions are keyed by base and
// AddRegion keeps them from overlapping, so the last one starting at or below the address is the
// sole candidate. A range that runs from one region into an adjacent one is not found, nor is an
// empty range.
Region* MemoryModel::Find(uint64_t address, uint64_t length) {
  if (length == 0 || regions.empty()) return nullptr;
  auto it = regions.upper_bound(address);
  if (it == regions.begin()) return nullptr;
  --it;
  Region& region = it->second;
  uint64_t offset = address - region.base;
  // Comparing with what is left of the region avoids a sum that could wrap. In a region of 0x1000
  // bytes at 0x1000, address 0x1FFC has offset 0xFFC and 4 bytes left: a length of 4 passes, 8
  // does not.
  if (offset >= region.size || length > region.size - offset) return nullptr;
  return &region;
}

bool MemoryModel::Refused(uint64_t address, uint64_t length) const {
  for (const auto& range : refusedRanges) {
    uint64_t end = address + length;  // length > 0, addresses are far from wrapping
    uint64_t rangeEnd = range.first + range.second;
    // Both ranges are half open, so touching is no overlap. With 0xFF000000:0x1000000 refused,
    // 0x1000 bytes at 0xFEFFF000 end exactly at 0xFF000000 and still map; one byte more is
    // refused.
    if (address < rangeEnd && range.first < end) return true;
  }
  return false;
}

// A region that is refused is reported through Unmodelled and leaves the region map as it was.
// There is no result, so callers that must know compare the number of regions before and after.
void Board::Impl::AddRegion(uint64_t base, uint64_t size, const std::string& name, RegionKind kind,
                            MmioReadHandler read, MmioWriteHandler write) {
  if (size == 0 || base + size < base) {
    Unmodelled(base, size, "region \"" + name + "\" has an invalid size " + Hex(size));
    return;
  }
  for (const auto& entry : memory.regions) {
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
  // An Mmio region gets no host memory. AddMachineRam and AddFlashWindow rely on this: they add
  // their region as Mmio, then change its kind and point it at memory that exists already.
  if (kind != RegionKind::Mmio) {
    // Reuse the memory of the same region from before the last Build, so that
    // pointers a library kept across a rebuild stay valid.
    bool readOnly = kind == RegionKind::ReadOnly;
    for (auto it = memory.spare.begin(); it != memory.spare.end(); ++it) {
      // The spare block must have the same base and the same kind of view. It may be larger than
      // asked for, but by less than a host page.
      if (it->first == base && it->second.readOnlyView == readOnly &&
          it->second.size >= size && it->second.size < size + HostPageSize()) {
        region.memory = it->second;
        memory.spare.erase(it);
        // The address is kept but the contents are not: a rebuilt region starts with zeros like a
        // new one.
        region.memory.Zero();
        break;
      }
    }
    // A null writable pointer means that no spare block was taken over.
    if (!region.memory.writable && !region.memory.Create(static_cast<size_t>(size), readOnly)) {
      fprintf(stderr, "boardsim: the host refused %llu bytes for region \"%s\"\n",
              static_cast<unsigned long long>(size), name.c_str());
      abort();
    }
  }
  memory.regions.emplace(base, std::move(region));
}

void Board::AddRam(uint64_t base, uint64_t size, const std::string& name) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->AddRegion(base, size, name, RegionKind::Ram, nullptr, nullptr);
}

void Board::AddReadOnly(uint64_t base, uint64_t size, const std::string& name) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->AddRegion(base, size, name, RegionKind::ReadOnly, nullptr, nullptr);
}

// RAM that lives in a slot of the machine, found by the region's name, so that processes sharing
// the machine see the same bytes. The region only points into the slot.
void Board::AddMachineRam(uint64_t base, uint64_t size, const std::string& name) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  bool fresh = false;
  void* slot = impl_->store->machine().Slot("ram " + name, static_cast<uint32_t>(size), 0, false, &fresh);
  if (fresh && impl_->wiring) impl_->freshWhileWiring = true;  // its device's Reset fills it
  if (!slot) {
    impl_->Unmodelled(base, size, "region \"" + name + "\" does not fit in the machine");
    return;
  }
  const size_t before = impl_->memory.regions.size();
  impl_->AddRegion(base, size, name, RegionKind::Mmio, nullptr, nullptr);
  // AddRegion refused the region. Looking up the base now could find another region's entry and
  // turn that one into RAM.
  if (impl_->memory.regions.size() == before) return;
  Region& region = impl_->memory.regions.at(base);
  region.kind = RegionKind::Ram;
  region.memory.writable = region.memory.readable = static_cast<uint8_t*>(slot);
  region.memory.size = static_cast<size_t>(size);
  // Keeps the destructor from releasing memory that is part of the machine.
  region.borrowed = true;
}

// The window takes the store's flash memory as it is at this call. When MapDirectory puts other
// memory in its place, the window shows the old one until a rebuild adds it again, which is why
// the store holds on to replaced memory until then. Map calls the handler with true, Unmap with
// false.
void Board::AddFlashWindow(uint64_t base, const std::string& name, std::function<void(bool)> mapped) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  const size_t before = impl_->memory.regions.size();
  impl_->AddRegion(base, FlashSize, name, RegionKind::Mmio, nullptr, nullptr);
  if (impl_->memory.regions.size() == before) return;
  Region& region = impl_->memory.regions.at(base);
  region.kind = RegionKind::ReadOnly;
  region.memory = impl_->store->FlashMemory();
  region.borrowed = true;
  region.mapped = std::move(mapped);
}

void Board::ReleaseFlashPages() {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->store->ReleaseFlashPages();
}

// Takes the exact base of a read-only region, not an address inside it. The pointer is to the
// writable view, through which a device fills what Map hands out through the readable view.
uint8_t* Board::ReadOnlyBacking(uint64_t base) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  auto it = impl_->memory.regions.find(base);
  if (it == impl_->memory.regions.end() || it->second.kind != RegionKind::ReadOnly) return nullptr;
  return it->second.memory.writable;
}

void Board::AddMmio(uint64_t base, uint64_t size, const std::string& name, MmioReadHandler read,
                    MmioWriteHandler write) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->AddRegion(base, size, name, RegionKind::Mmio, std::move(read), std::move(write));
}

// Changes read-only regions too, since it writes through the writable view. On Mmio the handler is
// called once for each byte, in rising order; without a handler the bytes are dropped and the
// result is still true. False means that no single region holds the range, or that the length is
// zero.
bool Board::Poke(uint64_t address, const void* data, uint64_t length) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  Region* region = impl_->memory.Find(address, length);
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
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  Region* region = impl_->memory.Find(address, length);
  if (!region) return false;
  uint8_t* bytes = static_cast<uint8_t*>(data);
  if (region->kind == RegionKind::Mmio) {
    // Bytes that the handler leaves alone, or all of them when there is no handler, read as 0xFF.
    // Unlike the writes of Poke, the read is one call for the whole length.
    memset(bytes, 0xFF, static_cast<size_t>(length));
    if (region->read) region->read(address, bytes, static_cast<uint32_t>(length));
  } else {
    memcpy(bytes, region->memory.writable + (address - region->base), static_cast<size_t>(length));
  }
  return true;
}

// The result of Peek is not needed: on failure the value stays at 0xFFFFFFFF. A register that
// really holds all ones looks the same.
uint32_t Board::Peek32(uint64_t address) {
  uint32_t value = 0xFFFFFFFFu;
  Peek(address, &value, 4);
  return value;
}

void Board::Poke32(uint64_t address, uint32_t value) { Poke(address, &value, 4); }

// One shared byte is enough, and Mmio regions count as well. Find, by contrast, wants the whole
// range inside one region.
bool Board::HasMemory(uint64_t base, uint64_t size) const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  for (const auto& entry : impl_->memory.regions) {
    const Region& region = entry.second;
    if (base < region.base + region.size && region.base < base + size) return true;
  }
  return false;
}

uint8_t* Board::Backing(uint64_t address, uint64_t length) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  // Find refuses an empty range, so a length of zero is looked up as one byte.
  Region* region = impl_->memory.Find(address, length == 0 ? 1 : length);
  if (!region || region->kind == RegionKind::Mmio) return nullptr;
  return region->memory.writable + (address - region->base);
}

// RAM and read-only regions are handed out directly, so accesses reach their memory at once. For
// Mmio the caller gets a private copy read from the device now; what it stores there reaches the
// device only in Unmap. The time is charged and the attempt recorded even when the mapping is
// refused, which gives null and handle 0.
void* Board::Map(uint64_t physical, uint64_t size, uint64_t* handle) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  Impl& d = *impl_;
  d.Advance(d.costs.mapUs);
  if (handle) *handle = 0;
  Region* region = d.memory.Find(physical, size);
  if (!region || d.memory.Refused(physical, size)) {
    d.Record(AccessKind::MapRefused, static_cast<uint32_t>(size), physical, 0, 0, nullptr, nullptr);
    return nullptr;
  }
  LiveMapping mapping;
  mapping.physical = physical;
  mapping.size = size;
  mapping.region = region;
  if (region->kind == RegionKind::Mmio) {
    // The snapshot stays as the device gave it, while the caller works on the shadow. Unmap
    // compares the two to find what was written.
    mapping.snapshot.assign(static_cast<size_t>(size), 0xFF);
    if (region->read) region->read(physical, mapping.snapshot.data(), static_cast<uint32_t>(size));
    mapping.shadow.reset(new uint8_t[static_cast<size_t>(size)]);
    memcpy(mapping.shadow.get(), mapping.snapshot.data(), static_cast<size_t>(size));
    mapping.linear = mapping.shadow.get();
  } else {
    mapping.linear = region->memory.readable + (physical - region->base);
  }
  // Mappings and allocations draw from the same counter, so no live mapping shares its number with
  // an allocation.
  uint64_t id = d.memory.nextHandle++;
  // Copied before the mapping is moved into the table.
  void* linear = mapping.linear;
  d.memory.mappings.emplace(id, std::move(mapping));
  if (handle) *handle = id;
  d.Record(AccessKind::Map, static_cast<uint32_t>(size), physical, 0, id, nullptr, nullptr);
  if (region->mapped) region->mapped(true);
  return linear;
}

// Both the handle and the pointer must match what Map returned. On a mismatch the mapping stays
// live and can still be unmapped correctly.
bool Board::Unmap(uint64_t handle, void* linear) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  Impl& d = *impl_;
  d.Advance(d.costs.unmapUs);
  auto it = d.memory.mappings.find(handle);
  if (it == d.memory.mappings.end()) {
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
  // Taken out of the table before the handlers run, so that they see a board on which this mapping
  // is gone.
  LiveMapping done = std::move(mapping);
  d.memory.mappings.erase(it);
  if (done.region->mapped) done.region->mapped(false);
  // Only bytes that differ from the snapshot are written. If a register byte read 0x10 at offset 5
  // and the caller stored 0x11, the handler gets physical + 5 and 0x11; storing 0x10 again causes
  // no write.
  if (done.shadow && done.region->write) {
    // Whole blocks compared first: a mapping of a megabyte of registers
    // usually comes back with a few bytes changed, or none.
    constexpr size_t Block = 64;
    const size_t size = done.snapshot.size();
    for (size_t block = 0; block < size; block += Block) {
      // The last block may be short: 100 bytes are compared as 0 to 64 and 64 to 100.
      const size_t end = std::min(size, block + Block);
      if (memcmp(done.shadow.get() + block, done.snapshot.data() + block, end - block) == 0) continue;
      for (size_t i = block; i < end; ++i)
        if (done.shadow[i] != done.snapshot[i]) done.region->write(done.physical + i, done.shadow[i]);
    }
  }
  return true;
}

void Board::ToolCallbackReturned() {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  if (impl_->toolSteps) impl_->toolSteps(ToolStep::Callback);
}

void Board::SetToolStepListener(std::function<void(ToolStep)> listener) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->toolSteps = std::move(listener);
}

void Board::SetAllocationPool(uint64_t base, uint64_t size) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  Impl& d = *impl_;
  uint64_t page = HostPageSize();
  // The base is rounded up and the size down to whole host pages, because Allocate hands out whole
  // pages. With pages of 0x1000, base 0x10000800 becomes 0x10001000 and size 0x2800 becomes
  // 0x2000.
  base = (base + page - 1) / page * page;
  size = size / page * page;
  if (size == 0 || base + size < base) {
    d.Unmodelled(base, size, "allocation pool " + Hex(base) + " has an invalid size");
    return;
  }
  d.AddRegion(base, size, "allocation-pool", RegionKind::Ram, nullptr, nullptr);
  d.memory.poolBase = base;
  d.memory.poolSize = size;
  d.memory.poolFree.clear();
  // The pool starts as one free block. The map goes from a free block's address to its size, and
  // Allocate and Free keep its blocks apart.
  d.memory.poolFree[base] = size;
  d.memory.allocations.clear();
}

// First fit: the free block with the lowest address that is large enough is split, and its rest
// stays free. Failure gives address 0 and handle 0, and is recorded like a success.
uint64_t Board::Allocate(uint32_t size, uint64_t* handle) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  Impl& d = *impl_;
  d.Advance(d.costs.allocateUs);
  if (handle) *handle = 0;
  bool refuse = d.memory.refuseAllocations != 0 || size == 0;
  // A positive count goes down with each call, even one that fails for its size of zero. The -1 of
  // an endless refusal is left as it is.
  if (d.memory.refuseAllocations > 0) --d.memory.refuseAllocations;
  uint64_t page = HostPageSize();
  // The size is widened first, so that rounding up a size near 4 GiB does not wrap. With pages of
  // 4096, 5000 bytes take 8192.
  uint64_t rounded = (uint64_t(size) + page - 1) / page * page;
  auto block = d.memory.poolFree.end();
  if (!refuse) {
    for (auto it = d.memory.poolFree.begin(); it != d.memory.poolFree.end(); ++it)
      if (it->second >= rounded) {
        block = it;
        break;
      }
  }
  if (refuse || block == d.memory.poolFree.end()) {
    d.Record(AccessKind::Allocate, size, 0, 0, 0, nullptr, nullptr);
    return 0;
  }
  uint64_t address = block->first;
  uint64_t remaining = block->second - rounded;
  d.memory.poolFree.erase(block);
  if (remaining) d.memory.poolFree[address + rounded] = remaining;
  Region* pool = d.memory.Find(address, rounded);
  const auto dirty = d.trace.faults.find(DirtyAllocations.Key());
  const int fill = dirty != d.trace.faults.end() && dirty->second != 0 ? 0xA5 : 0;
  // The whole rounded block is filled, past the requested size too, so nothing of an earlier
  // owner's data remains.
  memset(pool->memory.writable + (address - pool->base), fill, static_cast<size_t>(rounded));
  uint64_t id = d.memory.nextHandle++;
  // The rounded size is what Free gives back to the pool; the requested one is kept for its
  // record.
  d.memory.allocations[id] = Allocation{address, rounded, size};
  if (handle) *handle = id;
  d.Record(AccessKind::Allocate, size, address, 0, id, nullptr, nullptr);
  return address;
}

bool Board::Free(uint64_t handle) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  Impl& d = *impl_;
  d.Advance(d.costs.allocateUs);
  auto it = d.memory.allocations.find(handle);
  if (it == d.memory.allocations.end()) {
    d.Unmodelled(handle, 0, "free of unknown allocation handle " + Hex(handle));
    return false;
  }
  Allocation block = it->second;
  d.memory.allocations.erase(it);
  d.Record(AccessKind::Free, block.requested, block.address, 0, handle, nullptr, nullptr);
  // Merge with the free neighbours so that large blocks can be had again.
  uint64_t start = block.address, length = block.size;
  // The block itself is not in the free map, so this finds the first free block behind it. If
  // 0x1000 and 0x3000 are free with 0x1000 bytes each, freeing 0x2000 to 0x3000 joins all three
  // into 0x3000 bytes at 0x1000.
  auto next = d.memory.poolFree.lower_bound(start);
  if (next != d.memory.poolFree.end() && next->first == start + length) {
    length += next->second;
    // The erase returns the block after the merged one, so the step back below still reaches the
    // free block in front.
    next = d.memory.poolFree.erase(next);
  }
  if (next != d.memory.poolFree.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == start) {
      start = previous->first;
      length += previous->second;
      d.memory.poolFree.erase(previous);
    }
  }
  d.memory.poolFree[start] = length;
  return true;
}

std::vector<Board::Mapping> Board::LiveMappings() const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  std::vector<Mapping> live;
  for (const auto& entry : impl_->memory.mappings)
    live.push_back(Mapping{entry.first, entry.second.physical, entry.second.size, entry.second.linear});
  return live;
}

size_t Board::LiveAllocations() const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  return impl_->memory.allocations.size();
}

void Board::RefuseMappings(uint64_t base, uint64_t size) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  // Ranges add up over calls. An empty one must stay out: Refused would still match it against a
  // mapping that has its base in the middle.
  if (size) impl_->memory.refusedRanges.emplace_back(base, size);
}

// Replaces the count left from an earlier call: 0 ends the refusals, a negative count refuses
// until it is set again.
void Board::RefuseAllocations(int count) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->memory.refuseAllocations = count;
}

}  // namespace boardsim
