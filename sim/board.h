// The virtual board: the hardware and firmware model that the devices, the
// tests and the tools share (the stand-in hwac library and the kernel32
// shim reach it through its bus, sim/bus.h). One board per process,
// reached through boardsim::Current(). Every device of the board lives in
// sim/devices or sim/firmware and installs itself into a fresh board through
// a DeviceInstaller (see RegisterDeviceInstaller).
//
// The model is stateful: registers hold values, writes have side effects and
// time passes with every access. Tests arrange state (Poke, SetMsr, options),
// act through the real libraries, then inspect state and the access trace.
// An access to something the board does not model is recorded as an
// unmodelled access (and printed to stderr); every test fails on one (the
// shared test listener), and BOARDSIM_STRICT=1 makes a process that made one
// exit with status 3.
//
// The board defines its own register maps and wire formats (sim/devices,
// sim/firmware) and includes no header of the product libraries: the two
// meet only in bytes, so a layout fault on either side shows in tests.
#ifndef SIM_BOARD_H
#define SIM_BOARD_H

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "sim/bus.h"  // BOARDSIM_API and the named mutexes' types

namespace boardsim {

// ---------------------------------------------------------------------------
// The board's lock. Recursive for the threads of one process; the outermost
// lock() of a process whose board lives in a state directory also takes the
// machine's lock, which serialises every process on that machine (see
// docs/board-state.md, "The lock").
class BOARDSIM_API BoardLock {
 public:
  void lock();
  void unlock();
  bool try_lock();

 private:
  friend class Board;
  std::recursive_mutex mutex_;
  int depth_ = 0;
  void* machine_ = nullptr;  // the MachineStore of the owning board
};

// 64-bit fields of machine state: 8-aligned in i386 and x86-64 processes
// alike, so one state layout serves both.
typedef uint64_t MachineU64 __attribute__((aligned(8)));
typedef int64_t MachineI64 __attribute__((aligned(8)));
typedef double MachineF64 __attribute__((aligned(8)));

// The 16 MiB flash image, mapped from STATE/flash.bin (or private memory for
// an ephemeral board). Byte access like a vector; a copy is a vector.
class BOARDSIM_API FlashImage {
 public:
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  uint8_t* begin() { return data_; }
  uint8_t* end() { return data_ + size_; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  uint8_t& operator[](size_t i) { return data_[i]; }
  const uint8_t& operator[](size_t i) const { return data_[i]; }
  operator std::vector<uint8_t>() const { return std::vector<uint8_t>(data_, data_ + size_); }
  bool operator==(const std::vector<uint8_t>& other) const;
  bool operator!=(const std::vector<uint8_t>& other) const { return !(*this == other); }

 private:
  friend class MachineStore;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};
inline bool operator==(const std::vector<uint8_t>& a, const FlashImage& b) { return b == a; }

// ---------------------------------------------------------------------------
// Options: key/value settings that pick a board variant. Read from
// STATE/board.conf ("key = value" lines, '#' comments); tests set them in code.
// Keys are documented in docs/board-state.md next to the device that reads
// them.
class BOARDSIM_API BoardOptions {
 public:
  void Set(const std::string& key, const std::string& value);
  bool Has(const std::string& key) const;
  std::string Get(const std::string& key, const std::string& fallback) const;
  uint64_t GetNumber(const std::string& key, uint64_t fallback) const;
  bool GetBool(const std::string& key, bool fallback) const;
  // The items of a comma-separated value ("1, 0x20,3"), each without the
  // blanks around it; empty items are skipped.
  static std::vector<std::string> Items(const std::string& text);
  const std::map<std::string, std::string>& All() const { return values_; }

 private:
  std::map<std::string, std::string> values_;
};

// ---------------------------------------------------------------------------
// Access trace.
enum class AccessKind : uint8_t {
  PortRead,     // address = port, size = 1/2/4, value = value read
  PortWrite,    // address = port, size, value
  MsrRead,      // address = MSR index, value
  MsrWrite,     // address = MSR index, value
  Map,          // address = physical, size = bytes, handle
  Unmap,        // address = physical, size, handle
  MapRefused,   // address, size: a MapPhysToLin that returned null
  Allocate,     // address = physical (0 when refused), size, handle
  Free,         // address, size, handle
  Smi,          // address = port, value = SMI command byte, registers
  Cpuid,        // address = leaf, value = EAX answered, handle = sub-leaf
  Unmodelled,   // address, value: an access the board does not model; text says what
};

struct Access {
  AccessKind kind;
  uint32_t size;
  uint64_t address;
  uint64_t value;
  uint64_t handle;
  uint32_t registers[7];  // Smi only
  uint64_t timeUs;        // board time when the access happened
  std::string text;       // Unmodelled only
};

// ---------------------------------------------------------------------------
// Devices.
using PortReadHandler = std::function<uint32_t(uint16_t port, uint32_t size)>;
using PortWriteHandler = std::function<void(uint16_t port, uint32_t value, uint32_t size)>;
using MsrReadHandler = std::function<uint64_t(uint32_t index)>;
using MsrWriteHandler = std::function<void(uint32_t index, uint64_t value)>;

// MMIO regions are reached through mappings like RAM. A mapping of an MMIO
// range is a snapshot: `read` fills the mapped bytes when the mapping is made
// and `write` receives each byte that differs from the snapshot when it is
// unmapped (ascending addresses). Product code maps, accesses and unmaps per
// register, so this is the same as handling each access.
using MmioReadHandler = std::function<void(uint64_t address, uint8_t* data, uint32_t length)>;
using MmioWriteHandler = std::function<void(uint64_t address, uint8_t value)>;

// Context of a software SMI, handed to the firmware's handler. The handler
// runs before the port write that raised it returns.
struct SmiContext {
  uint16_t port;
  uint8_t command;
  uint32_t registers[7];  // EAX, EBX, ECX, EDX, ESI, EDI, EBP as loaded by SetPortValReg
};
using SmiHandler = std::function<void(SmiContext& context)>;

// GetSystemFirmwareTable as the board's operating system answers it.
enum class FirmwareTableMode { Absent, Working, Failing };
using FirmwareTableHandler =
    std::function<uint32_t(uint32_t provider, uint32_t id, void* buffer, uint32_t size)>;

// Persistent firmware variables: (GUID text upper case, name) -> attributes + bytes.
struct Variable {
  uint32_t attributes = 7;
  std::vector<uint8_t> data;
};
struct VariableKey {
  std::string guid;  // "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"
  std::string name;  // ASCII
  bool operator<(const VariableKey& other) const {
    return guid != other.guid ? guid < other.guid : name < other.name;
  }
};

// Cost of each kind of access in board microseconds (the clock advances by it).
struct AccessCosts {
  uint32_t portUs = 1;
  uint32_t msrUs = 2;
  uint32_t mapUs = 5;
  uint32_t unmapUs = 1;
  uint32_t allocateUs = 20;
  uint32_t smiUs = 50;
  uint32_t tickCountUs = 10;
  uint32_t debugStringUs = 5;
  uint32_t loadLibraryUs = 100;   // LoadLibraryA and GetProcAddress
  uint32_t cpuidUs = 1;
  uint32_t firmwareTableUs = 50;  // one GetSystemFirmwareTable call
  uint32_t sleepUs = 1;           // Sleep: this on top of the time slept
  uint32_t mutexUs = 1;           // one step of a named mutex (open, take, release, close)
};

class Board;
struct FaultKey;  // sim/faults.h
class MachineStore;
using DeviceInstaller = void (*)(Board& board, const BoardOptions& options);

// Devices register an installer from a static object in their source file;
// a fresh board runs every installer in ascending `order`.
struct BOARDSIM_API DeviceRegistration {
  DeviceRegistration(const char* name, int order, DeviceInstaller installer);
};

class BOARDSIM_API Board {
 public:
  Board();
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // --- physical memory -------------------------------------------------------
  // Regions never overlap: a region that overlaps an existing one is not
  // added (reported on stderr and recorded as unmodelled).
  // Plain RAM (zero-filled, committed lazily by the host OS).
  void AddRam(uint64_t base, uint64_t size, const std::string& name);
  // Read-only window (zero-filled); mappings are readable only, a write
  // through one faults. ReadOnlyBacking(base of the region) gives the device
  // write access to its own contents (null for any other address).
  void AddReadOnly(uint64_t base, uint64_t size, const std::string& name);
  // RAM in the machine: every process on the state directory sees the same
  // bytes (the firmware's tables and buffers), kept until a power cycle.
  void AddMachineRam(uint64_t base, uint64_t size, const std::string& name);
  // Read-only window of FlashSize bytes showing the flash image itself: the
  // same pages as Flash(), so the window follows every change at no cost.
  // `mapped` (may be null) is told of each mapping of the window as it is
  // made (true) and undone (false).
  void AddFlashWindow(uint64_t base, const std::string& name, std::function<void(bool mapped)> mapped);
  // The flash image's pages leave the process's resident set; flash.bin
  // keeps what they hold (nothing happens to an image in private memory).
  void ReleaseFlashPages();
  uint8_t* ReadOnlyBacking(uint64_t base);
  void AddMmio(uint64_t base, uint64_t size, const std::string& name, MmioReadHandler read,
               MmioWriteHandler write);

  // True when any region overlaps [base, base + size).
  bool HasMemory(uint64_t base, uint64_t size) const;

  // Direct access for devices and tests (through MMIO handlers where needed).
  // Return false when the range is not fully inside one region.
  bool Poke(uint64_t address, const void* data, uint64_t length);
  bool Peek(uint64_t address, void* data, uint64_t length);
  uint32_t Peek32(uint64_t address);
  void Poke32(uint64_t address, uint32_t value);
  // Pointer to RAM/read-only backing (devices only), null for MMIO or unmapped.
  uint8_t* Backing(uint64_t address, uint64_t length);

  // hwac operations. Map fails (null, traced as MapRefused) for a size of 0,
  // a range not fully inside one region or one overlapping a refused range.
  // Unmap or Free of an unknown handle, or Unmap with a pointer other than the
  // mapping's, is recorded as unmodelled and returns false.
  void* Map(uint64_t physical, uint64_t size, uint64_t* handle);
  bool Unmap(uint64_t handle, void* linear);
  // The driver ran a tool's callback: a step of the tool's work went by.
  void ToolCallbackReturned();
  // Told of every step of a tool's work: each SMI that a handler served,
  // each tool callback that returned. Null to remove.
  enum class ToolStep : uint8_t { Smi, Callback };
  void SetToolStepListener(std::function<void(ToolStep step)> listener);
  // Page-aligned, physically contiguous, zero-filled blocks from the
  // allocation pool (below 4 GiB on the default board). The fault
  // "memory.dirty_allocations" leaves them filled with 0xA5 instead, as a
  // driver that does not clear its blocks would.
  uint64_t Allocate(uint32_t size, uint64_t* handle);  // 0 on failure
  bool Free(uint64_t handle);
  // Makes [base, base+size) the RAM region that Allocate takes blocks from.
  // A pool above 4 GiB models a driver that breaks its below-4-GiB promise
  // (only a 64-bit hwac can hand such addresses on).
  void SetAllocationPool(uint64_t base, uint64_t size);

  struct Mapping {
    uint64_t handle, physical, size;
    void* linear;
  };
  std::vector<Mapping> LiveMappings() const;
  size_t LiveAllocations() const;

  // --- I/O ports ---------------------------------------------------------------
  // Handlers for ports first..first+count-1; an access of size n at port p is
  // handed whole to the handler that owns p. A later AddPorts takes over the
  // ports it names. Either handler may be null (reads give all ones, writes
  // are dropped). Sizes are 1, 2 or 4.
  void AddPorts(uint16_t first, uint16_t count, const std::string& name, PortReadHandler read,
                PortWriteHandler write);
  // Absent hardware: the ports of first..first+count-1 that no device owns
  // and that raise no SMI read all ones and drop writes, traced like any
  // access and not unmodelled (I/O the firmware tables name that this
  // board does not have). Ports a device owns keep their device.
  void AddAbsentPorts(uint16_t first, uint16_t count, const std::string& name);
  uint32_t PortRead(uint16_t port, uint32_t size);
  void PortWrite(uint16_t port, uint32_t value, uint32_t size);
  // A port write with the processor registers loaded (SetPortValReg). When it
  // raises an SMI the handler sees `registers` (7 words, null: zeros), and
  // the values the handler leaves are stored back into them.
  void PortWrite(uint16_t port, uint32_t value, uint32_t size, uint32_t* registers);

  // --- MSRs and CPUID ---------------------------------------------------------
  void SetMsr(uint32_t index, uint64_t value);  // plain register (drops a handler)
  uint64_t GetMsr(uint32_t index) const;         // current value (no trace, no cost)
  // A null handler makes that direction act on the plain value.
  void AddMsr(uint32_t index, MsrReadHandler read, MsrWriteHandler write);
  uint64_t MsrRead(uint32_t index);
  void MsrWrite(uint32_t index, uint64_t value);
  void SetCpuid(uint32_t leaf, uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx);
  // The sub-leaf is ignored. A leaf the profile does not set reads as zeros
  // and is an unmodelled access.
  void Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t* registers);

  // --- software SMIs ------------------------------------------------------------
  // A write to an SMI port runs the handler registered for the command byte
  // (or records an unmodelled access when there is none). Adding a port twice
  // is harmless. Reading an SMI port without a port handler gives the last
  // byte written to it.
  void AddSmiPort(uint16_t port);
  // The port raises no SMI any more (no firmware behind it); unless a
  // device owns it, an access to it is then unmodelled.
  void RemoveSmiPort(uint16_t port);
  void SetSmiHandler(uint8_t command, SmiHandler handler);
  void RaiseSmi(uint16_t port, uint8_t command, const uint32_t* registers);

  // --- clock --------------------------------------------------------------------
  uint64_t NowUs() const;
  uint32_t TickCount() const;  // milliseconds, wraps at 2^32; starts at TickBase
  // From now on TickCount() counts on from `milliseconds` (tests start near
  // the wrap); board option "clock.tick_base" sets it for board time 0.
  void SetTickBase(uint32_t milliseconds);
  void AdvanceUs(uint64_t microseconds);
  void SleepMs(uint32_t milliseconds);
  // Runs `action` (under the board lock) once board time reaches `timeUs`
  // in this process. Checked whenever the clock advances, so a time already
  // passed runs at the next access. A closure cannot cross processes: the
  // devices' timed work uses the machine's timers below.
  void At(uint64_t timeUs, std::function<void()> action);
  // The machine's timers, for the firmware's and devices' own timed work (a
  // lock it releases, a watchdog count): once board time reaches `timeUs`,
  // the handler a device registered under `handler` (in every process, at
  // install) runs with `argument` in whichever process on the machine lets
  // that time pass. Kept in the machine until they run or a power cycle;
  // timers due at the same time run in the order they were set.
  using TimerHandler = std::function<void(uint64_t argument)>;
  void SetTimerHandler(const std::string& handler, TimerHandler action);
  void At(uint64_t timeUs, const std::string& handler, uint64_t argument);
  // Drops the machine's pending timers of `handler`.
  void CancelTimers(const std::string& handler);
  AccessCosts& Costs();

  // --- kernel32 side ------------------------------------------------------------
  FirmwareTableMode FirmwareTables() const;
  void SetFirmwareTableMode(FirmwareTableMode mode);
  void SetFirmwareTableHandler(FirmwareTableHandler handler);
  uint32_t FirmwareTable(uint32_t provider, uint32_t id, void* buffer, uint32_t size);

  // Debug channel: every OutputDebugStringA text in order.
  void DebugString(const char* text);
  std::vector<std::string> DebugStrings() const;
  std::string DebugText() const;  // all of them concatenated
  void ClearDebug();
  // Live listener (host --debug); null to remove.
  void SetDebugListener(std::function<void(const char*)> listener);

  // --- named mutexes ------------------------------------------------------------------
  // The operating system's named mutexes as the kernel32 shim gives them to
  // the libraries (CreateMutexA, OpenMutexA, WaitForSingleObject,
  // ReleaseMutex, CloseHandle): kept in the machine, so that every process
  // on it shares them, owned by one thread at a time and recursively, and
  // abandoned when that thread ends holding one: the next waiter that finds
  // the owner gone takes it with WAIT_ABANDONED. A program the board models
  // (a device) may own one too. The waits themselves are the shim's; these
  // are the single steps, each under the board's lock.
  using MutexOwner = boardsim::MutexOwner;
  // The thread that calls.
  static MutexOwner CallingThread();
  static MutexOwner BoardProgram();
  using MutexRef = boardsim::MutexRef;
  using MutexTake = boardsim::MutexTake;
  // Opens `name` (creating it when `create`, with `worldAccess` the rights
  // its DACL gives everyone) for one more handle of this process; *existed
  // tells whether it was there. Invalid when absent (and not created), the
  // name is empty or too long, or the table is full.
  MutexRef OpenMutex(const std::string& name, bool create, uint32_t worldAccess, bool* existed);
  static constexpr size_t MutexNameCapacity = boardsim::MutexNameCapacity;
  // What the creator's DACL grants everyone (0: made without a DACL).
  uint32_t MutexWorldAccess(MutexRef mutex) const;
  // One try: Taken (or taken again by its owner), Abandoned (its owner had
  // ended; `owner` holds it now), Owned (by another; with `checkOwner` only
  // after that owner was found alive), Invalid (a closed or stale handle).
  MutexTake TakeMutex(MutexRef mutex, const MutexOwner& owner, bool checkOwner);
  // A wait that gave up (counted for the table's readers).
  void MutexWaitTimedOut(MutexRef mutex);
  void MutexWaitContended(MutexRef mutex);
  // One release by its owner; false when `owner` does not hold it.
  bool ReleaseMutex(MutexRef mutex, const MutexOwner& owner);
  // One handle of this process closed; the mutex goes when no process
  // holds a handle and no live thread owns it.
  void CloseMutex(MutexRef mutex);
  // The board's own programs: take (try once, the mutex made when absent)
  // and release by name.
  MutexTake TakeMutexForBoard(const std::string& name);
  void ReleaseMutexForBoard(const std::string& name);
  // True while `owner` holds the mutex `name`.
  bool MutexHeldBy(const std::string& name, const MutexOwner& owner) const;
  struct MutexInfo {
    std::string name;
    uint32_t ownerKind;  // 0: free
    uint32_t ownerProcess, ownerThread, recursion, worldAccess;
    uint64_t acquisitions, abandonments, contended, timeouts;
  };
  std::vector<MutexInfo> Mutexes() const;

  // --- trace ------------------------------------------------------------------------
  // A ring of the last TraceCapacity accesses (enabled after Build).
  static constexpr size_t TraceCapacity = size_t(1) << 20;
  void SetTraceEnabled(bool enabled);
  std::vector<Access> Trace() const;
  std::vector<Access> Trace(AccessKind kind) const;
  std::vector<uint64_t> PortWrites(uint16_t port) const;  // values written, in order
  std::vector<Access> Smis() const;
  void ClearTrace();
  // Unmodelled accesses since the last ClearTrace (tests expect none); kept
  // even while the trace is disabled.
  std::vector<Access> Unmodelled() const;
  void RecordUnmodelled(uint64_t address, uint64_t value, const std::string& what);
  // Forgets the unmodelled accesses so far: a test that provokes them on
  // purpose calls this once it has checked them.
  void ClearUnmodelled();

  // --- fault injection ----------------------------------------------------------------
  void RefuseMappings(uint64_t base, uint64_t size);  // any overlapping mapping fails
  void RefuseAllocations(int count);                  // next `count` fail; -1: all
  void ClearFaults();
  // The faults devices declare and read (sim/faults.h), 0 when not set. A
  // name is read as a fault option's key ("msr.read_fails.0x1ad" is the
  // fault of MSR 0x1AD); one of a family's words that no family reads is
  // reported as unmodelled and not set; any other name is kept as it is,
  // for a test's own mark.
  void SetFault(const std::string& name, uint64_t value);
  uint64_t Fault(const std::string& name) const;
  void SetFault(FaultKey key, uint64_t value);
  uint64_t Fault(FaultKey key) const;

  // --- persistent state ---------------------------------------------------------------
  std::map<VariableKey, Variable>& Variables();
  Variable* FindVariable(const std::string& guid, const std::string& name);
  void SetVariable(const std::string& guid, const std::string& name, const Variable& variable);
  // Saves the variable store to the state directory now (no-op when ephemeral).
  // Written to a temporary file and renamed over variables.txt. False when
  // the file cannot be written (a full disk): the store is then put back to
  // what variables.txt holds, as a firmware refuses a write it cannot keep,
  // and TakeSaveFailure gives the reason.
  bool SaveVariables();
  // The reason of the last failed SaveVariables since the last call; empty
  // when every save succeeded.
  std::string TakeSaveFailure();
  FlashImage& Flash();  // 16 MiB image, mapped shared from flash.bin
  // Tells the flash listener of flash_[offset, offset+length) (clipped to
  // the image). The image is the file's mapping, so the bytes are in
  // flash.bin already. Whoever changes Flash() calls it.
  void SaveFlash(uint64_t offset, uint64_t length);
  // Told of every range given to SaveFlash, and of the whole image when the
  // state directory's flash.bin replaces it, so that the device that shows
  // the image (the flash window) follows. Null to remove.
  void SetFlashListener(std::function<void(uint64_t offset, uint64_t length)> listener);
  static constexpr uint64_t FlashSize = 16ull << 20;
  // True while the image is flash.bin's or a power cycle keeps it: a
  // rebuild then leaves it as it is (the installed firmware is not written).
  bool FlashKept() const;
  // True while an open rebuilds the board on the machine's kept hardware:
  // what installers write into Hardware<> slots is dropped afterwards, so
  // costly reset work (settling a model) may be skipped.
  bool KeepingHardware() const;
  const std::string& StateDirectory() const;
  const BoardOptions& Options() const;
  // What outlives a build (sim/core/machine_store.h): the machine, the flash
  // image, the variable store and their directory; the opening and saving
  // of a state directory work on it.
  MachineStore& Store() const;

  // --- device state -------------------------------------------------------------------
  // The state of a device, made (value-initialised) on first use and dropped
  // when the board is rebuilt, so nothing a device keeps leaks from one
  // board into the next. Devices keep their registers here rather than in
  // statics; handlers may keep the pointer, which lives as long as they do.
  // Call with the board's lock held.
  template <class State>
  State& Device(const std::string& name) {
    std::shared_ptr<void>& slot = DeviceSlot(name);
    if (!slot) slot = std::make_shared<State>();
    return *static_cast<State*>(slot.get());
  }

  // The hardware state of a device: a slot in the machine file, shared by
  // every process on the state directory and kept until a power cycle.
  // Plain data only (64-bit fields as MachineU64/MachineF64, so the layout
  // is one in i386 and x86-64 processes). A slot is value-initialised when
  // the machine is powered on, or when its size or `State::LayoutVersion`
  // (0 when absent) differ from the slot's; otherwise an open keeps what the
  // machine holds, whatever the installers write while they run.
  template <class State>
  State& Hardware(const std::string& name) {
    static_assert(std::is_trivially_copyable<State>::value, "machine state must be plain data");
    bool fresh = false;
    void* slot = HardwareSlot(name, sizeof(State), LayoutVersionOf<State>(0), false, &fresh);
    if (fresh) new (slot) State();
    return *static_cast<State*>(slot);
  }
  // The same for what a chip keeps on standby power (the record of a reset
  // by the watchdog for the next power-on): a power cycle leaves it; only a
  // new machine file starts it afresh.
  template <class State>
  State& Standby(const std::string& name) {
    static_assert(std::is_trivially_copyable<State>::value, "machine state must be plain data");
    bool fresh = false;
    void* slot = HardwareSlot(name, sizeof(State), LayoutVersionOf<State>(0), true, &fresh);
    if (fresh) new (slot) State();
    return *static_cast<State*>(slot);
  }

  // The board's lock: every operation above takes it; devices may take it
  // around multi-step work. Recursive, so handlers can call back in.
  BoardLock& Lock() const { return mutex_; }

  // Runs `action` once the board is open: after the installers, with the
  // machine's state in place (an installer that acts on kept hardware, or
  // that applies a fault to it at every open, does it here).
  void AfterOpen(std::function<void()> action);

  // Power cycle: the volatile hardware back to its reset values with the
  // options of board.conf (state directory) or `options` (ephemeral), then
  // the firmware's power-on. Returns the power-on's lines.
  std::vector<std::string> PowerCycle();
  // The options the running machine was powered on with that differ from
  // board.conf's ("key: running X, board.conf Y"); empty when they agree.
  std::vector<std::string> HardwareOptionDifferences() const;
  // Times a process died holding the machine's lock and the next took it over.
  uint64_t LockRecoveries() const;

  // Rebuilds the board from scratch: a fresh model, on which the device
  // installers run with `options`. Used by Open* below. RAM and read-only
  // regions that are added again at the same place and size keep their
  // addresses in the process (zero-filled again), so pointers a library
  // keeps stay valid. The debug listener survives a rebuild.
  void Build(const BoardOptions& options);
  // Build with the machine's hardware kept (an open) or at reset values,
  // on the machine the store holds now.
  void Rebuild(const BoardOptions& options, bool keepHardware);

  struct Impl;

 private:
  std::shared_ptr<void>& DeviceSlot(const std::string& name);
  void AttachMachine();
  void* HardwareSlot(const std::string& name, uint32_t size, uint32_t version, bool standby, bool* fresh);
  template <class State>
  static constexpr uint32_t LayoutVersionOf(...) { return 0; }
  template <class State, uint32_t V = State::LayoutVersion>
  static constexpr uint32_t LayoutVersionOf(int) { return V; }
  std::unique_ptr<Impl> impl_;
  mutable BoardLock mutex_;
};

// ---------------------------------------------------------------------------
// The process's board.
//
// Current() opens it on first use: from the state directory named by the
// environment variable BOARDSIM_STATE when set, else from the default
// location ($XDG_STATE_HOME/boardsim, or ~/.local/state/boardsim). A missing
// directory is created from the built-in default board; a directory that
// cannot be read is reported on stderr naming the file, and the process
// exits with status 2 (nothing is overwritten).
BOARDSIM_API Board& Current();

// True once the process's board has been opened (Current, OpenState or
// OpenEphemeral); lets observers look at the board without opening one.
BOARDSIM_API bool IsOpen();

// Opens the board from `directory` (created from the default board when
// absent). Returns false with a message naming the file on bad state; the
// current board is then unchanged.
BOARDSIM_API bool OpenState(const std::string& directory, std::string* error);

// Replaces the board with a fresh in-memory default board (nothing on disk).
// Tests call this in SetUp.
BOARDSIM_API void OpenEphemeral(const BoardOptions& options);

// The process's board power-cycled (Board::PowerCycle).
BOARDSIM_API std::vector<std::string> PowerCycle();

// Default state directory ($XDG_STATE_HOME/boardsim or ~/.local/state/boardsim).
BOARDSIM_API std::string DefaultStateDirectory();

// GUID helpers: text "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" <-> the 16 bytes
// of the UEFI in-memory layout (first three fields little-endian).
// "0x" and upper-case hex digits: the board's messages name addresses so.
BOARDSIM_API std::string Hex(uint64_t value);

BOARDSIM_API bool GuidFromText(const std::string& text, uint8_t bytes[16]);
BOARDSIM_API std::string GuidToText(const uint8_t bytes[16]);

}  // namespace boardsim

#endif  // SIM_BOARD_H
