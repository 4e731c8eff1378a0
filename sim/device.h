// What a device of the board sees of it: a DeviceContext made of six small
// doors, and the registration that puts the device on every board.
//
// Devices (sim/devices, sim/firmware) include this header, never
// sim/board.h: the whole Board, with its trace, fault injection and
// persistence, is the bench door of tests and tools. Board implements every
// door, so a test hands its Board wherever a device's accessor (the
// sim/devices/*_board.h headers) wants a DeviceContext.
//
// Each device has two steps:
//   Wire  - every open of the board, in every process: handlers (ports,
//           MSRs, MMIO, SMIs, timers, the firmware-table answer), memory
//           regions, process-local state (Device<>), work after the open
//           (AfterOpen). It must not write the machine's state: on a kept
//           machine other processes are using it.
//   Reset - power-on only (a new machine, Build, PowerCycle): the reset
//           values of the machine's state (Hardware<> and Standby<> slots,
//           MSR values, machine RAM, the machine's timers), settling a model.
// A power-on takes the devices in dependency order and runs each one's Wire
// then its Reset, so that a Reset may use what the devices before it wired
// and reset; the AfterOpen actions run once every device is done. An open
// of a machine that is already powered runs only the Wire steps and the
// AfterOpen actions; a device whose Hardware<> or Standby<> slot or machine
// RAM came fresh while it wired (an older machine without it, or a slot
// whose size or LayoutVersion changed) gets its Reset right after its Wire,
// and so does every device that comes after it (their resets built on its
// state, as the firmware's blocks in the tables' RAM). A Wire takes its
// slots, then, before it returns.
#ifndef SIM_DEVICE_H
#define SIM_DEVICE_H

#include <stdint.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "sim/board_types.h"

namespace boardsim {

// --- wiring: what a device hangs on the board, at every open ---------------------
class BOARDSIM_API WiringDoor {
 public:
  // Physical memory. Regions never overlap: one that overlaps an existing
  // region is not added (reported on stderr and recorded as unmodelled).
  // Plain RAM of this process (zero-filled at every open).
  virtual void AddRam(uint64_t base, uint64_t size, const std::string& name) = 0;
  // RAM in the machine: every process on the state directory sees the same
  // bytes (the firmware's tables and buffers), kept until a power cycle.
  virtual void AddMachineRam(uint64_t base, uint64_t size, const std::string& name) = 0;
  // Read-only window of FlashSize bytes showing the flash image itself.
  // ReadOnlyBacking(base of a read-only region) gives the device write
  // access to its contents (null for any other address).
  // `mapped` (may be null) is told of each mapping of the window as it is
  // made (true) and undone (false).
  virtual void AddFlashWindow(uint64_t base, const std::string& name, std::function<void(bool mapped)> mapped) = 0;
  virtual uint8_t* ReadOnlyBacking(uint64_t base) = 0;
  virtual void AddMmio(uint64_t base, uint64_t size, const std::string& name, MmioReadHandler read,
                       MmioWriteHandler write) = 0;
  // True when any region overlaps [base, base + size).
  virtual bool HasMemory(uint64_t base, uint64_t size) const = 0;
  // Makes [base, base+size) the RAM region that Allocate takes blocks from.
  virtual void SetAllocationPool(uint64_t base, uint64_t size) = 0;

  // Handlers for ports first..first+count-1; an access of size n at port p is
  // handed whole to the handler that owns p. A later AddPorts takes over the
  // ports it names. Either handler may be null (reads give all ones, writes
  // are dropped). Sizes are 1, 2 or 4.
  virtual void AddPorts(uint16_t first, uint16_t count, const std::string& name, PortReadHandler read,
                        PortWriteHandler write) = 0;
  // Absent hardware: the ports of first..first+count-1 that no device owns
  // and that raise no SMI read all ones and drop writes, traced like any
  // access and not unmodelled. Ports a device owns keep their device.
  virtual void AddAbsentPorts(uint16_t first, uint16_t count, const std::string& name) = 0;

  // An MSR of the machine (its value kept there; see BusDoor::ResetMsr). A
  // null handler makes that direction act on the plain value.
  virtual void AddMsr(uint32_t index, MsrReadHandler read, MsrWriteHandler write) = 0;
  // The sub-leaf is ignored. A leaf the profile does not set reads as zeros
  // and is an unmodelled access.
  virtual void SetCpuid(uint32_t leaf, uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx) = 0;

  // A write to an SMI port runs the handler registered for the command byte
  // (or records an unmodelled access when there is none). Adding a port
  // twice is harmless; a removed port raises no SMI any more.
  virtual void AddSmiPort(uint16_t port) = 0;
  virtual void RemoveSmiPort(uint16_t port) = 0;
  virtual void SetSmiHandler(uint8_t command, SmiHandler handler) = 0;

  // GetSystemFirmwareTable as the board's operating system answers it.
  virtual void SetFirmwareTableMode(FirmwareTableMode mode) = 0;
  virtual void SetFirmwareTableHandler(FirmwareTableHandler handler) = 0;

  // The handler of the machine's timers named `handler` (ClockDoor::At).
  using TimerHandler = std::function<void(uint64_t argument)>;
  virtual void SetTimerHandler(const std::string& handler, TimerHandler action) = 0;
  // Told of every step of a tool's work: each SMI that a handler served,
  // each tool callback that returned. Null to remove.
  enum class ToolStep : uint8_t { Smi, Callback };
  virtual void SetToolStepListener(std::function<void(ToolStep step)> listener) = 0;

  // Runs `action` once the board is open: after every step, with the
  // machine's state in place (work on the kept hardware at every open, or a
  // fault of the open applied to it).
  virtual void AfterOpen(std::function<void()> action) = 0;
  // The options the board was opened with.
  virtual const BoardOptions& Options() const = 0;

 protected:
  ~WiringDoor() = default;
};

// --- the bus: the accesses the device models and the firmware make themselves ------
class BOARDSIM_API BusDoor {
 public:
  // Direct access (through MMIO handlers where needed), no trace, no cost.
  // False when the range is not fully inside one region.
  virtual bool Poke(uint64_t address, const void* data, uint64_t length) = 0;
  virtual bool Peek(uint64_t address, void* data, uint64_t length) = 0;
  virtual uint32_t Peek32(uint64_t address) = 0;
  virtual void Poke32(uint64_t address, uint32_t value) = 0;
  // Pointer to RAM/read-only backing, null for MMIO or unmapped.
  virtual uint8_t* Backing(uint64_t address, uint64_t length) = 0;

  // Port accesses as a program on the board makes them (traced, costed).
  virtual uint32_t PortRead(uint16_t port, uint32_t size) = 0;
  virtual void PortWrite(uint16_t port, uint32_t value, uint32_t size) = 0;

  // An MSR's current value (no trace, no cost).
  virtual uint64_t GetMsr(uint32_t index) const = 0;
  // Its value in the machine, the handlers kept (a reset value).
  virtual void ResetMsr(uint32_t index, uint64_t value) = 0;

  // An access the board does not model: tests fail on it.
  virtual void RecordUnmodelled(uint64_t address, uint64_t value, const std::string& what) = 0;

  // The operating system's named mutexes as a program the board models
  // takes them: one try (the mutex made when absent), release by name.
  using MutexTake = boardsim::MutexTake;
  struct MutexInfo {
    std::string name;
    uint32_t ownerKind;  // 0: free
    uint32_t ownerProcess, ownerThread, recursion, worldAccess;
    uint64_t acquisitions, abandonments, contended, timeouts;
  };
  virtual MutexTake TakeMutexForBoard(const std::string& name) = 0;
  virtual void ReleaseMutexForBoard(const std::string& name) = 0;
  virtual std::vector<MutexInfo> Mutexes() const = 0;

  // The board's lock: every operation takes it; devices may take it around
  // multi-step work. Recursive, so handlers can call back in.
  virtual BoardLock& Lock() const = 0;

 protected:
  ~BusDoor() = default;
};

// --- the clock ---------------------------------------------------------------------
class BOARDSIM_API ClockDoor {
 public:
  virtual uint64_t NowUs() const = 0;
  virtual void AdvanceUs(uint64_t microseconds) = 0;
  // The machine's timers: once board time reaches `timeUs`, the handler
  // registered under `handler` (WiringDoor::SetTimerHandler) runs with
  // `argument` in whichever process on the machine lets that time pass.
  // Kept in the machine until they run or a power cycle.
  virtual void At(uint64_t timeUs, const std::string& handler, uint64_t argument) = 0;
  // Drops the machine's pending timers of `handler`.
  virtual void CancelTimers(const std::string& handler) = 0;

 protected:
  ~ClockDoor() = default;
};

// --- faults --------------------------------------------------------------------------
class BOARDSIM_API FaultDoor {
 public:
  // A fault the device declared (sim/faults.h) as a test or board.conf set
  // it; 0 when not set.
  virtual uint64_t Fault(FaultKey key) const = 0;

 protected:
  ~FaultDoor() = default;
};

// --- a device's own state -----------------------------------------------------------
// Each kind is named by the device that owns it; another device reads it
// only through that device's accessors (sim/devices/*_board.h). Call with
// the board's lock held.
class BOARDSIM_API StateDoor {
 public:
  // Process-local state, made (value-initialised) on first use and dropped
  // at every open. Handlers may keep the pointer, which lives as long as
  // they do.
  template <class State>
  State& Device(const std::string& name) {
    std::shared_ptr<void>& slot = DeviceSlot(name);
    if (!slot) slot = std::make_shared<State>();
    return *static_cast<State*>(slot.get());
  }

  // The hardware state: a slot in the machine file, shared by every process
  // on the state directory and kept until a power cycle. Plain data only
  // (64-bit fields as MachineU64/MachineF64, so the layout is one in i386
  // and x86-64 processes). Value-initialised when the machine is powered on
  // or when its size or `State::LayoutVersion` (0 when absent) differ from
  // the slot's (the device's Reset then runs; see the top of this file).
  template <class State>
  State& Hardware(const std::string& name) {
    return Slot<State>(name, false);
  }
  // The same for what a chip keeps on standby power: a power cycle leaves
  // it; only a new machine file starts it afresh.
  template <class State>
  State& Standby(const std::string& name) {
    return Slot<State>(name, true);
  }

 protected:
  ~StateDoor() = default;
  virtual std::shared_ptr<void>& DeviceSlot(const std::string& name) = 0;
  virtual void* HardwareSlot(const std::string& name, uint32_t size, uint32_t version, bool standby,
                             bool* fresh) = 0;

 private:
  template <class State>
  State& Slot(const std::string& name, bool standby) {
    static_assert(std::is_trivially_copyable<State>::value, "machine state must be plain data");
    bool fresh = false;
    void* slot = HardwareSlot(name, sizeof(State), LayoutVersionOf<State>(0), standby, &fresh);
    if (fresh) new (slot) State();
    return *static_cast<State*>(slot);
  }
  template <class State>
  static constexpr uint32_t LayoutVersionOf(...) { return 0; }
  template <class State, uint32_t V = State::LayoutVersion>
  static constexpr uint32_t LayoutVersionOf(int) { return V; }
};

// --- what the firmware keeps: its variables, the flash part, the directory -------------
class BOARDSIM_API FirmwareStoreDoor {
 public:
  static constexpr uint64_t FlashSize = 16ull << 20;

  virtual std::map<VariableKey, Variable>& Variables() = 0;
  virtual Variable* FindVariable(const std::string& guid, const std::string& name) = 0;
  virtual void SetVariable(const std::string& guid, const std::string& name, const Variable& variable) = 0;
  // Saves the variable store to the state directory now (true when
  // ephemeral). False when the file cannot be written: the store is then
  // put back to what the file holds, as a firmware refuses a write it
  // cannot keep.
  virtual bool SaveVariables() = 0;
  // The 16 MiB image, mapped shared from flash.bin.
  virtual FlashImage& Flash() = 0;
  // Tells the flash listener of flash_[offset, offset+length) (clipped to
  // the image). Whoever changes Flash() calls it.
  virtual void SaveFlash(uint64_t offset, uint64_t length) = 0;
  // True while the image is flash.bin's or a power cycle keeps it: the
  // installed firmware is then not written.
  virtual bool FlashKept() const = 0;
  // The image's pages leave the process's resident set; flash.bin keeps what
  // they hold (nothing happens to an image in private memory).
  virtual void ReleaseFlashPages() = 0;
  // Empty for an ephemeral board.
  virtual const std::string& StateDirectory() const = 0;

 protected:
  ~FirmwareStoreDoor() = default;
};

// The doors a device is given.
class BOARDSIM_API DeviceContext : public WiringDoor,
                                   public BusDoor,
                                   public ClockDoor,
                                   public FaultDoor,
                                   public StateDoor,
                                   public FirmwareStoreDoor {
 protected:
  ~DeviceContext() = default;
};

// The process's board as its devices see it, for the accessors tests and
// tools call without naming a board (Current() of sim/board.h).
BOARDSIM_API DeviceContext& CurrentBoard();

// --- registration -----------------------------------------------------------------------
using DeviceStep = void (*)(DeviceContext& board, const BoardOptions& options);

// A device registers itself from a static object in its source file:
//   DeviceRegistration registration{"super-io-watchdog", {"super-io"}, Wire, Reset};
// `after` names the devices whose steps run before its own (their handlers
// it takes over or uses, their state its reset reads). The board orders the
// devices by these names, ties broken by name; a name no device registers,
// or a cycle, stops the process with a message. `reset` may be null.
// AfterAll puts a device after every device that does not name it too.
struct BOARDSIM_API DeviceRegistration {
  static constexpr const char* AfterAll = "*";
  DeviceRegistration(const char* name, std::initializer_list<const char*> after, DeviceStep wire,
                     DeviceStep reset);
};

struct DeviceEntry {
  std::string name;
  std::vector<std::string> after;
  DeviceStep wire = nullptr;
  DeviceStep reset = nullptr;
};
// `devices` in the order their steps run; false with `error` naming the
// missing device or the cycle.
BOARDSIM_API bool OrderDevices(const std::vector<DeviceEntry>& devices, std::vector<DeviceEntry>* ordered,
                               std::string* error);

}  // namespace boardsim

#endif  // SIM_DEVICE_H
