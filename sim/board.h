// The virtual board: the hardware and firmware model that the devices, the
// tests and the tools share (the stand-in hwac library and the kernel32
// shim reach it through its bus, sim/bus.h). One board per process,
// reached through boardsim::Current(). Every device of the board lives in
// sim/devices or sim/firmware, sees the board through the doors of
// sim/device.h and registers its wiring and reset steps there.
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
#include <string>
#include <vector>

#include "sim/board_types.h"
#include "sim/device.h"

namespace boardsim {

// The whole board: the doors every device is given (sim/device.h, whose
// comments describe those members) and the bench of tests and tools.
class BOARDSIM_API Board final : public DeviceContext {
 public:
  Board();
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // --- wiring (WiringDoor) ---------------------------------------------------------
  void AddRam(uint64_t base, uint64_t size, const std::string& name) override;
  void AddMachineRam(uint64_t base, uint64_t size, const std::string& name) override;
  void AddFlashWindow(uint64_t base, const std::string& name, std::function<void(bool mapped)> mapped) override;
  uint8_t* ReadOnlyBacking(uint64_t base) override;
  void AddMmio(uint64_t base, uint64_t size, const std::string& name, MmioReadHandler read,
               MmioWriteHandler write) override;
  bool HasMemory(uint64_t base, uint64_t size) const override;
  // A pool above 4 GiB models a driver that breaks its below-4-GiB promise
  // (only a 64-bit hwac can hand such addresses on).
  void SetAllocationPool(uint64_t base, uint64_t size) override;
  void AddPorts(uint16_t first, uint16_t count, const std::string& name, PortReadHandler read,
                PortWriteHandler write) override;
  void AddAbsentPorts(uint16_t first, uint16_t count, const std::string& name) override;
  void AddMsr(uint32_t index, MsrReadHandler read, MsrWriteHandler write) override;
  void SetCpuid(uint32_t leaf, uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx) override;
  void AddSmiPort(uint16_t port) override;
  void RemoveSmiPort(uint16_t port) override;
  void SetSmiHandler(uint8_t command, SmiHandler handler) override;
  void SetFirmwareTableMode(FirmwareTableMode mode) override;
  void SetFirmwareTableHandler(FirmwareTableHandler handler) override;
  void SetTimerHandler(const std::string& handler, TimerHandler action) override;
  void SetToolStepListener(std::function<void(ToolStep step)> listener) override;
  void AfterOpen(std::function<void()> action) override;
  const BoardOptions& Options() const override;

  // --- bus (BusDoor) -----------------------------------------------------------------
  bool Poke(uint64_t address, const void* data, uint64_t length) override;
  bool Peek(uint64_t address, void* data, uint64_t length) override;
  uint32_t Peek32(uint64_t address) override;
  void Poke32(uint64_t address, uint32_t value) override;
  uint8_t* Backing(uint64_t address, uint64_t length) override;
  uint32_t PortRead(uint16_t port, uint32_t size) override;
  void PortWrite(uint16_t port, uint32_t value, uint32_t size) override;
  // A port write with the processor registers loaded (SetPortValReg). When it
  // raises an SMI the handler sees `registers` (7 words, null: zeros), and
  // the values the handler leaves are stored back into them.
  void PortWrite(uint16_t port, uint32_t value, uint32_t size, uint32_t* registers);
  uint64_t GetMsr(uint32_t index) const override;
  void ResetMsr(uint32_t index, uint64_t value) override;
  void RecordUnmodelled(uint64_t address, uint64_t value, const std::string& what) override;
  MutexTake TakeMutexForBoard(const std::string& name) override;
  void ReleaseMutexForBoard(const std::string& name) override;
  std::vector<MutexInfo> Mutexes() const override;
  BoardLock& Lock() const override { return mutex_; }

  // --- clock (ClockDoor) ---------------------------------------------------------------
  uint64_t NowUs() const override;
  void AdvanceUs(uint64_t microseconds) override;
  // Timers due at the same time run in the order they were set.
  void At(uint64_t timeUs, const std::string& handler, uint64_t argument) override;
  void CancelTimers(const std::string& handler) override;

  // --- faults (FaultDoor) ----------------------------------------------------------------
  uint64_t Fault(FaultKey key) const override;

  // --- the firmware's store (FirmwareStoreDoor) ----------------------------------------
  std::map<VariableKey, Variable>& Variables() override;
  Variable* FindVariable(const std::string& guid, const std::string& name) override;
  void SetVariable(const std::string& guid, const std::string& name, const Variable& variable) override;
  // Written to a temporary file and renamed over variables.txt; on failure
  // TakeSaveFailure gives the reason.
  bool SaveVariables() override;
  FlashImage& Flash() override;
  void SaveFlash(uint64_t offset, uint64_t length) override;
  bool FlashKept() const override;
  void ReleaseFlashPages() override;
  const std::string& StateDirectory() const override;

  // ===== the bench: tests, tools and the stand-ins of the outside world ====================
  // --- memory --------------------------------------------------------------------
  // Read-only window (zero-filled); mappings are readable only, a write
  // through one faults.
  void AddReadOnly(uint64_t base, uint64_t size, const std::string& name);
  // hwac operations. Map fails (null, traced as MapRefused) for a size of 0,
  // a range not fully inside one region or one overlapping a refused range.
  // Unmap or Free of an unknown handle, or Unmap with a pointer other than the
  // mapping's, is recorded as unmodelled and returns false.
  void* Map(uint64_t physical, uint64_t size, uint64_t* handle);
  bool Unmap(uint64_t handle, void* linear);
  // The driver ran a tool's callback: a step of the tool's work went by
  // (the tool-step listener is told).
  void ToolCallbackReturned();
  // Page-aligned, physically contiguous, zero-filled blocks from the
  // allocation pool (below 4 GiB on the default board). The fault
  // "memory.dirty_allocations" leaves them filled with 0xA5 instead, as a
  // driver that does not clear its blocks would.
  uint64_t Allocate(uint32_t size, uint64_t* handle);  // 0 on failure
  bool Free(uint64_t handle);
  struct Mapping {
    uint64_t handle, physical, size;
    void* linear;
  };
  std::vector<Mapping> LiveMappings() const;
  size_t LiveAllocations() const;

  // --- MSRs and CPUID ---------------------------------------------------------------
  void SetMsr(uint32_t index, uint64_t value);  // plain register (drops a handler)
  uint64_t MsrRead(uint32_t index);
  void MsrWrite(uint32_t index, uint64_t value);
  void Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t* registers);
  void RaiseSmi(uint16_t port, uint8_t command, const uint32_t* registers);

  // --- clock ----------------------------------------------------------------------
  uint32_t TickCount() const;  // milliseconds, wraps at 2^32; starts at TickBase
  // From now on TickCount() counts on from `milliseconds` (tests start near
  // the wrap); board option "clock.tick_base" sets it for board time 0.
  void SetTickBase(uint32_t milliseconds);
  void SleepMs(uint32_t milliseconds);
  // Runs `action` (under the board lock) once board time reaches `timeUs`
  // in this process. Checked whenever the clock advances, so a time already
  // passed runs at the next access. A closure cannot cross processes: the
  // devices' timed work uses the machine's timers (ClockDoor::At).
  void At(uint64_t timeUs, std::function<void()> action);
  AccessCosts& Costs();

  // --- kernel32 side ------------------------------------------------------------------
  FirmwareTableMode FirmwareTables() const;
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
  // True while `owner` holds the mutex `name`.
  bool MutexHeldBy(const std::string& name, const MutexOwner& owner) const;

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

  // The reason of the last failed SaveVariables since the last call; empty
  // when every save succeeded.
  std::string TakeSaveFailure();
  // Told of every range given to SaveFlash, and of the whole image when the
  // state directory's flash.bin replaces it, so that the device that shows
  // the image (the flash window) follows. Null to remove.
  void SetFlashListener(std::function<void(uint64_t offset, uint64_t length)> listener);
  // What outlives a build (sim/core/machine_store.h): the machine, the flash
  // image, the variable store and their directory; the opening and saving
  // of a state directory work on it.
  MachineStore& Store() const;

  // --- lifecycle ------------------------------------------------------------------------
  // Power cycle: the volatile hardware back to its reset values with the
  // options of board.conf (state directory) or `options` (ephemeral), then
  // the firmware's power-on. Returns the power-on's lines.
  std::vector<std::string> PowerCycle();
  // The options the running machine was powered on with that differ from
  // board.conf's ("key: running X, board.conf Y"); empty when they agree.
  std::vector<std::string> HardwareOptionDifferences() const;
  // Times a process died holding the machine's lock and the next took it over.
  uint64_t LockRecoveries() const;

  // Powers the board on from scratch: a fresh model, on which every device's
  // Wire and Reset steps run with `options`. Used by Open* below. RAM and read-only
  // regions that are added again at the same place and size keep their
  // addresses in the process (zero-filled again), so pointers a library
  // keeps stay valid. The debug listener survives a rebuild.
  void Build(const BoardOptions& options);
  // Power-on on the machine the store holds now: every Wire and Reset step;
  // keepHardware (an open of a powered machine): the Wire steps only.
  void Rebuild(const BoardOptions& options, bool keepHardware);

  // The devices whose Reset step ran at the last Build or open, in order (a
  // kept machine's open runs none unless a slot came fresh).
  std::vector<std::string> ResetsRun() const;

  struct Impl;

 private:
  std::shared_ptr<void>& DeviceSlot(const std::string& name) override;
  void* HardwareSlot(const std::string& name, uint32_t size, uint32_t version, bool standby, bool* fresh) override;
  void AttachMachine();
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

}  // namespace boardsim

#endif  // SIM_BOARD_H
