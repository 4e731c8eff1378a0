// The processor as the board models it: model-specific registers (plain
// values or device handlers) and the CPUID leaves of the board's profile.
#include <string.h>

#include "sim/board.h"
#include "sim/core/board_impl.h"
#include "sim/faults.h"

namespace boardsim {

namespace {

// msr.read_fails.INDEX (a number with C prefixes).
bool ReadMsrFault(const std::string& key, uint64_t* numbers) {
  // The prefix is 15 characters long, so `msr.read_fails.0x1AD` leaves `0x1AD` for the number
  // parser and gives 429. An index wider than 32 bits is refused, and *numbers is written only on
  // success.
  const std::string prefix = "msr.read_fails.";
  uint64_t index = 0;
  if (key.compare(0, prefix.size(), prefix) != 0 || !fault_text::Number(key.substr(prefix.size()), &index) ||
      index > 0xFFFFFFFFu)
    return false;
  *numbers = index;
  return true;
}

// Read by the hwac driver stand-in, which catches the processor's fault.
const FaultFamily ReadFails({"msr.read_fails.INDEX", ReadMsrFault, "switch",
                             "The hwac driver reports a failed read of MSR INDEX (e.g. `msr.read_fails.0x1AD`).",
                             nullptr, nullptr});

// The entry of `index` with its value in the machine (every process on the
// machine sees one value; handlers stay this process's). Null when the
// machine's MSR table is full.
MsrEntry* Entry(Board::Impl& d, uint32_t index) {
  // operator[] makes a blank entry on first use. Its pointer to the machine's value is looked up
  // once and then kept in the entry.
  MsrEntry& entry = d.processor.msrs[index];
  if (!entry.shared) {
    entry.shared = d.store->machine().Msr(index, true);
    if (!entry.shared) {
      // The blank entry must go again: GetMsr and MsrRead follow `shared` without a null check, so
      // an entry in the table has to have one.
      d.processor.msrs.erase(index);
      d.Unmodelled(index, 0, "MSR " + Hex(index) + ": the machine's MSR table is full");
      return nullptr;
    }
  }
  return &entry;
}
}  // namespace

FaultKey MsrReadFails(uint32_t index) { return ReadFails.Key(index); }

// Makes the register a plain value: handlers installed by AddMsr are dropped, so later reads and
// writes go straight to the shared value.
void Board::SetMsr(uint32_t index, uint64_t value) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  MsrEntry* entry = Entry(*impl_, index);
  if (!entry) return;
  entry->read = nullptr;
  entry->write = nullptr;
  entry->shared->value = value;
  entry->shared->present = 1;
}

// Unlike SetMsr this leaves the handlers in place. With a read handler installed, reads still come
// from the handler and not from the value stored here.
void Board::ResetMsr(uint32_t index, uint64_t value) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  MsrEntry* entry = Entry(*impl_, index);
  if (!entry) return;
  entry->shared->value = value;
  entry->shared->present = 1;
}

// A look from outside the simulation: it charges no time, leaves no trace entry and does not
// report an unknown index, which simply reads 0. A read handler does run, with whatever effects it
// has.
uint64_t Board::GetMsr(uint32_t index) const {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  auto it = impl_->processor.msrs.find(index);
  if (it == impl_->processor.msrs.end()) return 0;
  return it->second.read ? it->second.read(index) : uint64_t(it->second.shared->value);
}

// Either handler may be empty; that direction then uses the shared value, which is left as it was.
void Board::AddMsr(uint32_t index, MsrReadHandler read, MsrWriteHandler write) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  MsrEntry* entry = Entry(*impl_, index);
  if (!entry) return;
  entry->read = std::move(read);
  entry->write = std::move(write);
  entry->shared->present = 1;
}

uint64_t Board::MsrRead(uint32_t index) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  Impl& d = *impl_;
  // The cost is charged before the lookup, so the handler and the trace entry both come after it.
  d.Advance(d.costs.msrUs);
  auto it = d.processor.msrs.find(index);
  uint64_t value = 0;
  if (it != d.processor.msrs.end()) value = it->second.read ? it->second.read(index) : uint64_t(it->second.shared->value);
  d.Record(AccessKind::MsrRead, 8, index, value, 0, nullptr, nullptr);
  // An unknown register still reads as 0 and is traced as a read; the report adds a second entry
  // behind it.
  if (it == d.processor.msrs.end()) d.Unmodelled(index, 0, "MSR " + Hex(index) + " read");
  return value;
}

void Board::MsrWrite(uint32_t index, uint64_t value) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  Impl& d = *impl_;
  d.Advance(d.costs.msrUs);
  // Recorded before the handler runs, so accesses the handler makes follow the write in the trace.
  d.Record(AccessKind::MsrWrite, 8, index, value, 0, nullptr, nullptr);
  auto it = d.processor.msrs.find(index);
  if (it == d.processor.msrs.end()) {
    d.Unmodelled(index, value, "MSR " + Hex(index) + " write");
    return;
  }
  if (it->second.write) {
    // The call goes through a copy, so a handler that replaces this register's handlers does not
    // destroy the function it is running in.
    MsrWriteHandler write = it->second.write;
    write(index, value);
  } else {
    it->second.shared->value = value;
  }
}

void Board::SetCpuid(uint32_t leaf, uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->processor.cpuid[leaf] = {eax, ebx, ecx, edx};
}

// Only the leaf selects the values; the subleaf is just recorded. An unknown leaf gives four zeros
// and is reported. `registers` may be null, otherwise it needs room for four words in the order
// EAX, EBX, ECX, EDX.
void Board::Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t* registers) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  Impl& d = *impl_;
  d.Advance(d.costs.cpuidUs);
  auto it = d.processor.cpuid.find(leaf);
  std::array<uint32_t, 4> values = {0, 0, 0, 0};
  if (it != d.processor.cpuid.end()) values = it->second;
  if (registers) memcpy(registers, values.data(), 16);
  // The entry keeps EAX as its value and the subleaf in the handle field; the other three
  // registers are not traced.
  d.Record(AccessKind::Cpuid, 0, leaf, values[0], subleaf, nullptr, nullptr);
  if (it == d.processor.cpuid.end()) d.Unmodelled(leaf, 0, "CPUID leaf " + Hex(leaf) + " is not in the board profile");
}

}  // namespace boardsim
