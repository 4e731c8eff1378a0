// What the board records: the ring of the last accesses, the unmodelled
// accesses that fail a test, and the named faults devices read.
#include <stdio.h>
#include <string.h>

#include "sim/board.h"
#include "sim/core/board_impl.h"

namespace boardsim {

void Board::Impl::Record(AccessKind kind, uint32_t size, uint64_t address, uint64_t value,
                         uint64_t handle, const uint32_t* registers, const std::string* text) {
  // While tracing is off no sequence number is used up either.
  if (!trace.enabled) return;
  TraceEntry entry;
  entry.address = address;
  entry.value = value;
  entry.handle = handle;
  entry.timeUs = (*clock.now);
  entry.sequence = trace.sequence++;
  entry.size = size;
  entry.kind = kind;
  entry.extra = 0;
  // Registers and text are kept outside the ring entry, in a smaller record that only the accesses
  // having them pay for. The sequence number ties the two together.
  if (registers || text) {
    TraceExtra extra;
    extra.sequence = entry.sequence;
    if (registers) memcpy(extra.registers, registers, sizeof extra.registers);
    if (text) extra.text = *text;
    if (trace.extras.size() < TraceModel::ExtraCapacity) {
      trace.extras.push_back(std::move(extra));
      // The reference is the slot plus one, because 0 means no extra; after the push the size is
      // already that number.
      entry.extra = static_cast<uint32_t>(trace.extras.size());
    } else {
      // When the extras are full the oldest slot is reused. With nextExtra at 5 the entry stores
      // 6, and Expand reads slot 5 again.
      trace.extras[trace.nextExtra] = std::move(extra);
      entry.extra = static_cast<uint32_t>(trace.nextExtra + 1);
      trace.nextExtra = (trace.nextExtra + 1) % TraceModel::ExtraCapacity;
    }
  }
  // The ring grows until it is full; from then on nextEntry is the slot of the oldest entry, which
  // the new one replaces.
  if (trace.ring.size() < TraceCapacity) {
    trace.ring.push_back(entry);
  } else {
    trace.ring[trace.nextEntry] = entry;
    trace.nextEntry = (trace.nextEntry + 1) % TraceCapacity;
  }
}

// Turns a compact ring entry into a self-contained Access, which stays valid after the ring moves
// on.
Access TraceModel::Expand(const TraceEntry& entry) const {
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
    // The extras can wrap before the ring does, so the slot may by now belong to a later access. A
    // different sequence number shows that, and the entry then comes back with zero registers and
    // no text.
    if (extra.sequence == entry.sequence) {
      memcpy(access.registers, extra.registers, sizeof access.registers);
      access.text = extra.text;
    }
  }
  return access;
}

// Reports go to three places with different lifetimes. The `unmodelled` list keeps the first ones
// up to its capacity and fills even with tracing off; the trace keeps the latest; stderr gets each
// distinct text once.
void Board::Impl::Unmodelled(uint64_t address, uint64_t value, const std::string& what) {
  Access access{};
  access.kind = AccessKind::Unmodelled;
  access.address = address;
  access.value = value;
  access.timeUs = (*clock.now);
  access.text = what;
  if (trace.unmodelled.size() < TraceModel::UnmodelledCapacity) trace.unmodelled.push_back(access);
  Record(AccessKind::Unmodelled, 0, address, value, 0, nullptr, &what);
  if (trace.printed.insert(what).second) fprintf(stderr, "boardsim: unmodelled: %s\n", what.c_str());
}

// Switching off keeps what is already recorded.
void Board::SetTraceEnabled(bool enabled) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->trace.enabled = enabled;
}

std::vector<Access> Board::Trace() const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  std::vector<Access> all;
  all.reserve(impl_->trace.ring.size());
  impl_->trace.ForEach([&](const TraceEntry& entry) { all.push_back(impl_->trace.Expand(entry)); });
  return all;
}

std::vector<Access> Board::Trace(AccessKind kind) const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  std::vector<Access> some;
  impl_->trace.ForEach([&](const TraceEntry& entry) {
    if (entry.kind == kind) some.push_back(impl_->trace.Expand(entry));
  });
  return some;
}

// Covers only the writes still in the ring. The value is in the ring entry itself, so nothing
// needs expanding.
std::vector<uint64_t> Board::PortWrites(uint16_t port) const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  std::vector<uint64_t> values;
  impl_->trace.ForEach([&](const TraceEntry& entry) {
    if (entry.kind == AccessKind::PortWrite && entry.address == port) values.push_back(entry.value);
  });
  return values;
}

std::vector<Access> Board::Smis() const { return Trace(AccessKind::Smi); }

// Ring and extras are emptied together with their cursors, since both refill from slot 0 and a
// cursor left behind would no longer point at the oldest slot. The sequence goes on counting, and
// the unmodelled list is not touched.
void Board::ClearTrace() {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->trace.ring.clear();
  impl_->trace.ring.shrink_to_fit();
  impl_->trace.nextEntry = 0;
  impl_->trace.extras.clear();
  impl_->trace.nextExtra = 0;
}

std::vector<Access> Board::Unmodelled() const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  return impl_->trace.unmodelled;
}

// This acknowledges the accesses: the strict check at exit counts what is left in the list. Texts
// already printed are remembered, so a repeat is listed again but not printed again.
void Board::ClearUnmodelled() {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->trace.unmodelled.clear();
}

void Board::RecordUnmodelled(uint64_t address, uint64_t value, const std::string& what) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->Unmodelled(address, value, what);
}

// --- faults ----------------------------------------------------------------------

void Board::ClearFaults() {
  // Refused memory ranges and allocations are faults as well, but live in the memory model, so
  // they are cleared separately.
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->memory.refusedRanges.clear();
  impl_->memory.refuseAllocations = 0;
  impl_->trace.faults.clear();
  impl_->trace.markedFaults.clear();
}

// A name that a fault family reads, such as `msr.read_fails.0x1AD`, is stored under its key. One
// that belongs to a family but does not parse is reported and not stored. Other names are kept as
// plain text.
void Board::SetFault(const std::string& name, uint64_t value) {
  FaultKey key{};
  bool ofFamily = false;
  if (ReadFaultKey(name, &key, &ofFamily)) return SetFault(key, value);
  if (ofFamily) {
    // A misspelt fault would leave the board healthy and the test passing.
    RecordUnmodelled(0, value, "fault " + name + ": no such fault");
    return;
  }
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->trace.markedFaults[name] = value;
}

// Must sort names the same way as SetFault to find what it stored. A malformed family name is not
// reported here; it reads 0, as SetFault stores nothing for it.
uint64_t Board::Fault(const std::string& name) const {
  FaultKey key{};
  bool ofFamily = false;
  if (ReadFaultKey(name, &key, &ofFamily)) return Fault(key);
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  auto it = impl_->trace.markedFaults.find(name);
  return it == impl_->trace.markedFaults.end() ? 0 : it->second;
}

// Setting 0 removes the fault, which keeps the map empty on a board without faults and lets Fault
// return without a search.
void Board::SetFault(FaultKey key, uint64_t value) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  if (value == 0) {
    impl_->trace.faults.erase(key);
  } else {
    impl_->trace.faults[key] = value;
  }
}

uint64_t Board::Fault(FaultKey key) const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  const std::map<FaultKey, uint64_t>& faults = impl_->trace.faults;
  if (faults.empty()) return 0;  // the usual board: one test of a word per access
  auto it = faults.find(key);
  return it == faults.end() ? 0 : it->second;
}

}  // namespace boardsim
