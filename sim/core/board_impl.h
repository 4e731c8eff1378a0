// The board's private model (Board::Impl), one part per concern, shared by
// the files of sim/core: memory.cpp, ports.cpp, processor.cpp, clock.cpp,
// trace.cpp, os.cpp, board.cpp (build and device state). What outlives a
// build is the board's MachineStore (machine_store.h). Board::Build makes a
// fresh Impl, so every field starts from its initialiser here and nothing
// is reset by hand.
#ifndef SIM_CORE_BOARD_IMPL_H
#define SIM_CORE_BOARD_IMPL_H

#include <stdint.h>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sim/board.h"
#include "sim/faults.h"
#include "sim/core/host_memory.h"
#include "sim/core/machine.h"
#include "sim/core/machine_store.h"

namespace boardsim {

// Every registered device in the order their steps run (stops the process
// on a missing name or a cycle).
const std::vector<DeviceEntry>& RegisteredDevices();

// --- memory.cpp --------------------------------------------------------------------

enum class RegionKind : uint8_t { Ram, ReadOnly, Mmio };

struct Region {
  uint64_t base = 0, size = 0;
  std::string name;
  RegionKind kind = RegionKind::Ram;
  HostMemory memory;      // RAM and read-only windows
  bool borrowed = false;  // the flash window: the memory is the flash image's
  MmioReadHandler read;
  MmioWriteHandler write;
  std::function<void(bool)> mapped;  // told of each mapping made and undone
};

struct LiveMapping {
  uint64_t physical = 0, size = 0;
  void* linear = nullptr;
  Region* region = nullptr;
  std::vector<uint8_t> snapshot;      // MMIO: bytes as read at Map
  std::unique_ptr<uint8_t[]> shadow;  // MMIO: the bytes the mapping shows
};

struct Allocation {
  uint64_t address, size;  // size rounded to pages
  uint32_t requested;
};

struct MemoryModel {
  std::map<uint64_t, Region> regions;                  // by base
  std::vector<std::pair<uint64_t, HostMemory>> spare;  // memory of the previous board
  std::map<uint64_t, LiveMapping> mappings;            // by handle
  uint64_t nextHandle = 0x1000;

  uint64_t poolBase = 0, poolSize = 0;
  std::map<uint64_t, uint64_t> poolFree;       // address -> size
  std::map<uint64_t, Allocation> allocations;  // by handle

  std::vector<std::pair<uint64_t, uint64_t>> refusedRanges;
  int refuseAllocations = 0;

  ~MemoryModel();
  Region* Find(uint64_t address, uint64_t length);
  bool Refused(uint64_t address, uint64_t length) const;
};

// --- ports.cpp -----------------------------------------------------------------------

struct PortDevice {
  std::string name;
  PortReadHandler read;
  PortWriteHandler write;
};

struct PortModel {
  std::deque<PortDevice> devices;                       // stable while a handler adds ports
  std::vector<uint16_t> owner = std::vector<uint16_t>(65536, 0);  // 1-based into devices
  std::map<uint16_t, uint8_t> smiPorts;                 // port -> last byte written
  std::map<uint8_t, SmiHandler> smiHandlers;
};

// --- processor.cpp -------------------------------------------------------------------

struct MsrEntry {
  MachineMsr* shared = nullptr;  // the value, in the machine
  MsrReadHandler read;
  MsrWriteHandler write;
};

struct ProcessorModel {
  std::unordered_map<uint32_t, MsrEntry> msrs;
  std::map<uint32_t, std::array<uint32_t, 4>> cpuid;
};

// --- clock.cpp ------------------------------------------------------------------------

// The machine's timers: plain data in a slot of the machine, so that the
// process that lets their time pass runs them (docs/board-state.md).
struct MachineTimer {
  char handler[40];      // the registered handler's name; "" : a free entry
  MachineU64 dueUs;
  MachineU64 argument;
  MachineU64 sequence;   // the order of timers due at the same time
};
static_assert(sizeof(MachineTimer) == 64, "fixed layout");

struct MachineTimers {
  static constexpr uint32_t LayoutVersion = 1;
  static constexpr uint32_t Capacity = 256;
  MachineU64 nextDueUs = ~0ull;  // the earliest due time; all ones: none
  MachineU64 nextSequence = 0;
  uint32_t used = 0;
  uint32_t reserved = 0;
  MachineTimer entries[Capacity];
};
static_assert(sizeof(MachineTimers) == 24 + 64 * MachineTimers::Capacity, "fixed layout");

struct ClockModel {
  uint64_t* now = nullptr;       // in the machine: one clock for every process
  uint32_t* tickBase = nullptr;
  std::multimap<uint64_t, std::function<void()>> timers;  // this process's closures
  MachineTimers* machineTimers = nullptr;
  std::map<std::string, Board::TimerHandler> handlers;
  bool runningTimers = false;
};

// --- trace.cpp ------------------------------------------------------------------------

// One trace entry; registers and texts are rare and live beside the ring.
struct TraceEntry {
  uint64_t address, value, handle, timeUs, sequence;
  uint32_t size;
  uint32_t extra;  // 1-based index into extras, 0: none
  AccessKind kind;
};
struct TraceExtra {
  uint64_t sequence = 0;  // the entry it belongs to (a reused slot no longer matches)
  uint32_t registers[7] = {0, 0, 0, 0, 0, 0, 0};
  std::string text;
};

struct TraceModel {
  static constexpr size_t ExtraCapacity = 65536;
  static constexpr size_t UnmodelledCapacity = 10000;
  bool enabled = true;
  std::vector<TraceEntry> ring;
  size_t nextEntry = 0;
  std::vector<TraceExtra> extras;
  size_t nextExtra = 0;
  uint64_t sequence = 0;
  std::vector<Access> unmodelled;
  std::set<std::string> printed;
  std::map<FaultKey, uint64_t> faults;
  std::map<std::string, uint64_t> markedFaults;  // names no family declares (a test's marks)

  Access Expand(const TraceEntry& entry) const;
  template <typename Visit>
  void ForEach(Visit visit) const {
    size_t count = ring.size();
    size_t start = count < Board::TraceCapacity ? 0 : nextEntry;
    for (size_t i = 0; i < count; ++i) visit(ring[(start + i) % count]);
  }
};

// --- os.cpp ----------------------------------------------------------------------------

struct OsModel {
  static constexpr size_t DebugCapacity = 200000;
  FirmwareTableMode firmwareTableMode = FirmwareTableMode::Working;
  FirmwareTableHandler firmwareTables;
  std::deque<std::string> debug;
  std::function<void(const char*)> debugListener;
};

// --- the whole model ---------------------------------------------------------------------

struct Board::Impl {
  explicit Impl(Board& owner) : board(owner) {}

  // The clock moves first, then the access happens at the new time; timers
  // that fall due run here.
  void Advance(uint64_t us);
  void Record(AccessKind kind, uint32_t size, uint64_t address, uint64_t value, uint64_t handle,
              const uint32_t* registers, const std::string* text);
  void Unmodelled(uint64_t address, uint64_t value, const std::string& what);
  void AddRegion(uint64_t base, uint64_t size, const std::string& name, RegionKind kind,
                 MmioReadHandler read, MmioWriteHandler write);
  void RunSmi(SmiContext& context);
  MachineTimers& Timers();
  void RunDueTimers();

  Board& board;
  MachineStore* store = nullptr;  // the board's, outliving this model
  BoardOptions options;           // the options this model was built with
  bool building = false;          // the devices' steps are running
  AccessCosts costs;
  MemoryModel memory;
  PortModel ports;
  ProcessorModel processor;
  ClockModel clock;
  TraceModel trace;
  OsModel os;
  std::map<std::string, std::shared_ptr<void>> devices;
  std::vector<std::function<void()>> afterOpen;
  std::function<void(Board::ToolStep)> toolSteps;
  // While a device wires: whether a slot of its came fresh (its Reset is due).
  bool wiring = false;
  bool freshWhileWiring = false;
  std::vector<std::string> resetsRun;  // Board::ResetsRun
};

}  // namespace boardsim

#endif  // SIM_CORE_BOARD_IMPL_H
