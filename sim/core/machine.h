// The machine file (STATE/machine.bin): the board's volatile hardware as plain
// data, mapped by every process that opens the state directory, and the lock
// that serialises them. An ephemeral board has the same layout in private
// memory. docs/board-state.md describes the layout for outside tools.
#ifndef SIM_CORE_MACHINE_H
#define SIM_CORE_MACHINE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "sim/board.h"
#include "sim/core/host_memory.h"

namespace boardsim {

// Layout 3 added the named mutexes' table in the gap after the MSR table
// (layout 2 left it zero: an empty table); layout 4 has one lock word for
// Linux and Windows processes. Files of layouts 2 and 3 are upgraded in
// place.
constexpr uint32_t MachineVersion = 4;
constexpr uint32_t MachineVersionBeforeMutexes = 2;
constexpr uint32_t MachineVersionBeforeOneLock = 3;
constexpr uint64_t MachineFileBytes = 4ull << 20;
constexpr uint32_t MachineSlotCapacity = 256;
constexpr uint32_t MachineMsrCapacity = 2048;
constexpr uint32_t MachineOptionsBytes = 4096;
constexpr uint64_t MachineOptionsOffset = 4096;
constexpr uint64_t MachineSlotsOffset = 8192;
constexpr uint64_t MachineMsrsOffset = 24576;
constexpr uint64_t MachineMutexesOffset = 57344;
constexpr uint32_t MachineMutexCapacity = 32;
constexpr uint64_t MachineDataOffset = 65536;

// Offset 0, little-endian, fixed-width fields only (the same bytes for i386
// and x86-64 processes, Linux and Windows).
struct MachineHeader {
  char magic[8];            // "BSMACHIN"
  uint32_t version;         // MachineVersion
  uint32_t headerBytes;     // sizeof(MachineHeader)
  MachineU64 fileBytes;     // MachineFileBytes
  uint32_t lockOwner;       // the lock's holder (MachineHolderWindows); 0: free
  uint32_t retiredLock;     // layout 3's lock word of Windows processes; 0
  MachineU64 recoveries;    // holders that died inside an operation
  MachineU64 powerCycles;   // power-ons of this machine
  MachineU64 clockUs;       // board time
  uint32_t tickBase;        // GetTickCount() at board time 0
  uint32_t slotCount;       // used entries of the slot table
  MachineU64 dataUsed;      // bytes of the data area given to slots
  MachineU64 variablesGeneration;  // bumped at every change of the variable store
  uint32_t msrCount;        // used entries of the MSR table
  uint32_t optionsBytes;    // length of the hardware options text
  MachineU64 wallAnchorUs;  // real clock (µs since 1970) when board time last followed it
  MachineU64 powered;       // 1 once the reset values are in (a crash while powering on leaves 0)
  uint8_t reserved[4096 - 104];
};
static_assert(sizeof(MachineHeader) == 4096, "header is one page");
static_assert(offsetof(MachineHeader, fileBytes) == 16, "fixed layout");
static_assert(offsetof(MachineHeader, recoveries) == 32, "fixed layout");
static_assert(offsetof(MachineHeader, clockUs) == 48, "fixed layout");
static_assert(offsetof(MachineHeader, dataUsed) == 64, "fixed layout");
static_assert(offsetof(MachineHeader, msrCount) == 80, "fixed layout");
static_assert(offsetof(MachineHeader, wallAnchorUs) == 88, "fixed layout");
static_assert(offsetof(MachineHeader, powered) == 96, "fixed layout");

// How `lockOwner` names its holder: a Unix process id (every process on
// Linux, a Wine process too), or with this bit a Windows process id in the
// bits below it (a Windows process without a Unix id, on real Windows,
// whose ids stay far below 2^31).
constexpr uint32_t MachineHolderWindows = 0x80000000u;

constexpr uint32_t SlotHolds = 1;
constexpr uint32_t SlotStandby = 2;

struct MachineSlot {
  char name[44];       // NUL-terminated device name
  uint32_t holds;      // 0: the slot waits for its reset values (power-on);
                       // SlotStandby: kept across a power cycle
  MachineU64 offset;   // from the start of the file
  uint32_t size;
  uint32_t version;    // the state's LayoutVersion
};
static_assert(sizeof(MachineSlot) == 64, "fixed layout");

struct MachineMsr {
  uint32_t index;
  uint32_t present;
  MachineU64 value;
};
static_assert(sizeof(MachineMsr) == 16, "fixed layout");

// The named mutexes of the board's operating system (the kernel32 shim's),
// shared by every process on the machine. A mutex is owned by one thread
// (recursively) or by the board itself (a program the board models); an
// owner that ended without releasing it leaves it abandoned, which the
// next waiter that finds the owner gone takes over.
constexpr uint32_t MutexOwnerNone = 0;
constexpr uint32_t MutexOwnerThread = 1;
constexpr uint32_t MutexOwnerBoard = 2;
constexpr uint32_t MachineMutexOpeners = 8;

// A process with handles open to a mutex.
struct MachineMutexOpener {
  uint32_t process;       // 0: a free entry
  uint32_t handles;
  MachineU64 processStart;  // when the process started (a reused id is another process)
};
static_assert(sizeof(MachineMutexOpener) == 16, "fixed layout");

struct MachineMutex {
  char name[48];             // NUL-terminated; empty: a free entry
  uint32_t generation;       // bumped whenever the entry is freed, so that old handles fail
  uint32_t ownerKind;        // MutexOwnerNone, MutexOwnerThread, MutexOwnerBoard
  uint32_t ownerProcess;
  uint32_t ownerThread;
  MachineU64 ownerProcessStart;
  MachineU64 ownerThreadStart;
  uint32_t recursion;        // the owner's takes not yet released
  uint32_t worldAccess;      // what the creator's DACL grants everyone (0: no DACL given)
  MachineU64 acquisitions;   // takes that made a new owner
  MachineU64 abandonments;   // owners that ended holding it
  MachineU64 contended;      // takes that found it owned by another and had to wait
  MachineU64 timeouts;       // waits that ended without it
  uint32_t pinned;           // openers beyond the table: never freed until a new machine
  uint32_t reserved;
  MachineMutexOpener openers[MachineMutexOpeners];
};
static_assert(sizeof(MachineMutex) == 256, "fixed layout");
static_assert(MachineMutexesOffset + MachineMutexCapacity * sizeof(MachineMutex) <= MachineDataOffset,
              "the table fits before the slot data");
static_assert(MachineMutexesOffset >= MachineMsrsOffset + MachineMsrCapacity * sizeof(MachineMsr),
              "the table follows the MSR table");

class Machine {
 public:
  ~Machine();
  // Private memory at reset values, nothing shared (ephemeral boards).
  bool OpenPrivate();
  bool Private() const { return privateMemory_; }
  // Maps `path`, creating it at reset values when absent. *fresh is true
  // when the machine must be powered on (new, or of another version).
  bool OpenFile(const std::string& path, bool* fresh, std::string* error);
  void Close();
  bool Shared() const { return handle_ != -1; }

  MachineHeader& Header() { return *reinterpret_cast<MachineHeader*>(base_); }
  MachineSlot* Slots() { return reinterpret_cast<MachineSlot*>(base_ + MachineSlotsOffset); }
  MachineMsr* Msrs() { return reinterpret_cast<MachineMsr*>(base_ + MachineMsrsOffset); }
  MachineMutex* Mutexes() { return reinterpret_cast<MachineMutex*>(base_ + MachineMutexesOffset); }
  char* OptionsText() { return reinterpret_cast<char*>(base_ + MachineOptionsOffset); }
  uint8_t* At(uint64_t offset) { return base_ + offset; }

  // The slot of `name`; null when the machine is full. *fresh: the caller
  // puts the reset values in. A standby slot keeps its bytes at a power
  // cycle.
  void* Slot(const std::string& name, uint32_t size, uint32_t version, bool standby, bool* fresh);
  MachineMsr* Msr(uint32_t index, bool create);
  // Every value to its power-on state: slots and MSRs zero (their places
  // kept, so other processes' handlers stay valid), clock and standby slots
  // kept.
  void ResetHardware();

  // The cross-process part of the board lock (a no-op for private memory):
  // the lock word names the holder's process, alike for Linux and Windows
  // processes; a waiter that finds the holder dead takes the lock over
  // (counted in `recoveries`).
  void Enter();
  void Leave();
  // True once after Enter found that a holder died inside an operation.
  bool TakeRecovered();

 private:
  void Initialise();
  bool TakeMapped(bool whole, const std::string& path);
  void Unmap();
  void LeaveUnlocked();
  // Gives every page of the open file its blocks (Linux); false with the
  // reason (a full disk) in *error.
  bool AllocateWhole(intptr_t fd, const std::string& path, std::string* error);
  uint32_t* LockWord();
  uint8_t* base_ = nullptr;
  intptr_t handle_ = -1;   // fd / file handle of the machine file
  intptr_t mapping_ = -1;  // Windows: the section
  bool privateMemory_ = false;
  bool recovered_ = false;
  uint32_t self_ = 0;  // this process's name in the lock word, taken at open
};

// Flash image memory: the shared mapping of flash.bin (a writable view for
// the board, a read-only one for the flash window), or private memory.
bool MapFlashFile(const std::string& path, size_t size, HostMemory* memory, std::string* error);

}  // namespace boardsim

#endif  // SIM_CORE_MACHINE_H
