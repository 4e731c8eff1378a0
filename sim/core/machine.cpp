// The machine file and the cross-process part of the board lock (see
// machine.h): the layout and the lock word. Linux maps the file with mmap
// (machine_linux.cpp), Windows with a file mapping (machine_windows.cpp).
// The lock is a word in the mapping taken with an atomic compare-exchange,
// so that a board access costs no system call; a waiter checks now and
// then whether the holder still lives and takes the lock over from a dead
// one. Native Linux processes and Wine processes take the same word: a
// Wine process names itself by its Unix process id, which every process
// on the machine can check. Creating or resizing the file is serialised by
// a lock on one byte far past the file's end, taken only while opening: a
// record lock on Linux, LockFileEx on Windows, which Wine turns into the
// same record lock, so that the two meet.
#include "sim/core/machine.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "sim/core/machine_host.h"

namespace boardsim {

namespace {
constexpr char Magic[8] = {'B', 'S', 'M', 'A', 'C', 'H', 'I', 'N'};

uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}
}  // namespace

// After the file is mapped: whether the machine must be powered on afresh
// (not a whole machine file of this layout, or one never powered on). A
// valid machine's lock is taken first, since another process may be
// powering it on; a file of another layout is named on standard error.
bool Machine::TakeMapped(bool whole, const std::string& path) {
  MachineHeader& header = Header();
  const bool ours = whole && memcmp(header.magic, Magic, sizeof Magic) == 0;
  // Layout 2 lacks only the mutexes' table, in bytes it kept zero; layout
  // 3 differs only in its second lock word, which goes unused. Both are
  // taken as they are and marked as this layout, the hardware kept.
  const bool upgradable =
      ours && (header.version == MachineVersionBeforeMutexes || header.version == MachineVersionBeforeOneLock);
  const bool valid = ours && (header.version == MachineVersion || upgradable) && header.fileBytes == MachineFileBytes;
  if (valid) Enter();
  if (valid && header.version != MachineVersion) {
    if (header.version == MachineVersionBeforeMutexes)
      memset(Mutexes(), 0, MachineMutexCapacity * sizeof(MachineMutex));
    header.retiredLock = 0;
    header.version = MachineVersion;
  }
  if (ours && !valid && header.version != MachineVersion)
    fprintf(stderr, "boardsim: %s has layout version %u, this board uses %u: the machine is powered on afresh\n",
            path.c_str(), header.version, MachineVersion);
  return !valid || !header.powered;
}

Machine::~Machine() { Close(); }

void Machine::Initialise() {
  memset(base_, 0, MachineDataOffset);
  MachineHeader& header = Header();
  memcpy(header.magic, Magic, sizeof Magic);
  header.version = MachineVersion;
  header.headerBytes = sizeof(MachineHeader);
  header.fileBytes = MachineFileBytes;
}

void Machine::ResetHardware() {
  MachineHeader& header = Header();
  header.powered = 0;
  for (uint32_t i = 0; i < header.slotCount && i < MachineSlotCapacity; ++i) {
    MachineSlot& slot = Slots()[i];
    if (slot.holds == SlotStandby) continue;
    slot.holds = 0;
    memset(At(slot.offset), 0, slot.size);
  }
  for (uint32_t i = 0; i < header.msrCount && i < MachineMsrCapacity; ++i) {
    Msrs()[i].value = 0;
    Msrs()[i].present = 0;
  }
}

void* Machine::Slot(const std::string& name, uint32_t size, uint32_t version, bool standby, bool* fresh) {
  MachineHeader& header = Header();
  *fresh = false;
  if (name.size() >= sizeof(MachineSlot::name)) return nullptr;
  MachineSlot* found = nullptr;
  const uint32_t count = header.slotCount < MachineSlotCapacity ? header.slotCount : MachineSlotCapacity;
  for (uint32_t i = 0; i < count; ++i) {
    if (strncmp(Slots()[i].name, name.c_str(), sizeof(MachineSlot::name)) == 0) {
      found = &Slots()[i];
      break;
    }
  }
  const bool placed = found && found->size == size && found->version == version &&
                      found->offset >= MachineDataOffset && found->offset + size <= MachineFileBytes;
  if (!placed) {
    // New, or of another layout: a new place at reset values. The old place
    // stays unused until the file is made afresh.
    // Page-aligned for RAM that is mapped, like the host's pages.
    const uint64_t offset = AlignUp(MachineDataOffset + header.dataUsed, size >= 4096 ? 4096 : 64);
    if (offset + size > MachineFileBytes || (!found && count >= MachineSlotCapacity)) return nullptr;
    if (!found) {
      found = &Slots()[count];
      memset(found, 0, sizeof *found);
      memcpy(found->name, name.data(), name.size());
      header.slotCount = count + 1;
    }
    found->offset = offset;
    found->size = size;
    found->version = version;
    found->holds = 0;
    header.dataUsed = offset + size - MachineDataOffset;
  }
  if (!found->holds) {
    memset(At(found->offset), 0, size);
    found->holds = standby ? SlotStandby : SlotHolds;
    *fresh = true;
  }
  return At(found->offset);
}

MachineMsr* Machine::Msr(uint32_t index, bool create) {
  MachineHeader& header = Header();
  const uint32_t count = header.msrCount < MachineMsrCapacity ? header.msrCount : MachineMsrCapacity;
  for (uint32_t i = 0; i < count; ++i)
    if (Msrs()[i].index == index) return &Msrs()[i];
  if (!create || count >= MachineMsrCapacity) return nullptr;
  MachineMsr* entry = &Msrs()[count];
  entry->index = index;
  entry->present = 0;
  entry->value = 0;
  header.msrCount = count + 1;
  return entry;
}

using machine_host::Alive;
using machine_host::MonotonicUs;
using machine_host::Pause;

uint32_t* Machine::LockWord() { return &Header().lockOwner; }

void Machine::Enter() {
  if (handle_ == -1 || !base_) return;
  uint32_t* word = LockWord();
  uint64_t checked = 0;
  for (uint32_t round = 0;; ++round) {
    uint32_t expected = 0;
    if (__atomic_compare_exchange_n(word, &expected, self_, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return;
    if (expected == self_) {
      // Our own name: a holder of this process that is gone (a fork's
      // parent state) cannot be; the word is ours.
      return;
    }
    // Every few milliseconds of waiting: is the holder still there?
    if (round % 64 == 63) {
      const uint64_t now = MonotonicUs();
      if (checked == 0) checked = now;
      if (now - checked >= 2000) {
        checked = now;
        if (!Alive(expected) &&
            __atomic_compare_exchange_n(word, &expected, self_, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
          // Its board operation stopped half way; the state is plain data
          // and stays as it left it, like hardware whose driver died.
          ++Header().recoveries;
          recovered_ = true;
          return;
        }
      }
    }
    Pause(round);
  }
}

void Machine::Leave() {
  if (handle_ == -1 || !base_) return;
  __atomic_store_n(LockWord(), 0u, __ATOMIC_RELEASE);
}

bool Machine::TakeRecovered() {
  const bool recovered = recovered_;
  recovered_ = false;
  return recovered;
}

}  // namespace boardsim
