// The chipset's SMBus host controller at the I/O base of PCI 0:31.4
// (option pci.smbus_base, default 0xEFA1: base 0xEFA0). It runs the
// byte-data protocol (read and write of one device register): a write of
// host control with start begins the transaction, which takes its bus time
// of board time; host status then shows completion (0x02) or an error, and
// the devices attached at the addressed 7-bit address see the access. The
// in-use semaphore is claimed by a status read and released by writing 1.
// Its faults are declared below, before the code that reads them.

#include <map>
#include <string>
#include <vector>

#include "sim/device.h"
#include "sim/devices/shared_use.h"
#include "sim/devices/smbus_board.h"
#include "sim/devices/smbus_layout.h"
#include "sim/faults.h"

namespace boardsim {
namespace smbus {
namespace {

constexpr const char* DeviceName = "smbus-controller";

struct ControllerState {
  uint16_t base = 0;
  uint8_t status = 0;
  uint8_t control = 0;
  uint8_t command = 0;
  uint8_t address = 0;
  uint8_t data0 = 0;
  uint8_t data1 = 0;
  uint8_t auxiliaryControl = 0;
  bool inUse = false;
  bool busy = false;
  MachineU64 startUs = 0;
  MachineU64 doneUs = 0;
  // Who claimed the semaphore, and whether another party touched the
  // controller before its release (counted once per claim).
  MachineU64 claimant = 0;
  bool touchedByOther = false;
  MachineU64 interleavings = 0;
};

// A register access other than the semaphore's poll, inside another
// party's claim.
void CheckParty(ControllerState& state) {
  if (!state.inUse || state.touchedByOther) return;
  if (CallingParty() != state.claimant) {
    state.touchedByOther = true;
    ++state.interleavings;
  }
}

// The devices' handlers and the transactions this process ran (per process).
struct Bus {
  std::map<uint8_t, BusDevice> devices;
  std::vector<Transaction> transactions;
};

ControllerState& State(DeviceContext& board) { return board.Hardware<ControllerState>(DeviceName); }
Bus& BusOf(DeviceContext& board) { return board.Device<Bus>(DeviceName); }

// --- faults, read when a transaction ends ---------------------------------------

enum Ending : uint64_t { DeviceError, BusError, Failed };  // in the order of the keys
const FaultFamily Endings({"smbus.device_error, smbus.bus_error, smbus.failed", nullptr, "switch",
                           "Every SMBus transaction ends with device error (0x04), bus error (0x08) or failed (0x10).",
                           nullptr, nullptr});
const FaultFamily FailedWithDone({"smbus.failed_with_done", nullptr, "switch",
                                  "Every SMBus transaction ends with done (0x02) and failed (0x10) together, the device "
                                  "taking nothing: software that looks only at done takes it for a success.",
                                  nullptr, nullptr});
const FaultFamily FinalStatus({"smbus.final_status", nullptr, "status bits, e.g. `0x06`",
                               "Every transaction ends with exactly these status bits.", nullptr, nullptr});
const FaultFamily NoCompletion({"smbus.no_completion", nullptr, "switch",
                                "A transaction never ends (host busy stays set).", nullptr, nullptr});
const FaultFamily SemaphoreStuck({"smbus.semaphore_stuck", nullptr, "switch",
                                  "Another owner holds the controller's in-use semaphore for ever.", nullptr, nullptr});

// The numbers of a register's fault: address, direction, register.
uint64_t RegisterFault(uint8_t address, bool read, uint8_t command) {
  return uint64_t(address) << 16 | uint64_t(read ? 1 : 0) << 8 | command;
}

// smbus.AA.read.CC, smbus.AA.write.CC (hex, with or without 0x).
bool ReadRegisterFault(const std::string& key, uint64_t* numbers) {
  const std::vector<std::string> words = fault_text::Words(key);
  uint8_t address = 0, command = 0;
  if (words.size() != 4 || words[0] != "smbus" || (words[2] != "read" && words[2] != "write") ||
      !fault_text::HexByte(words[1], &address) || address > 0x7F || !fault_text::HexByte(words[3], &command))
    return false;
  *numbers = RegisterFault(address, words[2] == "read", command);
  return true;
}

const FaultFamily RegisterRefusals({"smbus.AA.read.CC, smbus.AA.write.CC", ReadRegisterFault, "switch",
                                    "The device at 7-bit address AA (hex) does not acknowledge a read (write) of "
                                    "register CC (hex), e.g. `smbus.20.read.1d`; the register is not changed.",
                                    nullptr, nullptr});

void Finish(DeviceContext& board, ControllerState& state) {
  state.busy = false;
  const uint8_t target = state.address >> 1;
  const bool read = (state.address & 1) != 0;
  uint8_t ending = StatusInterrupt;
  if (board.Fault(Endings.Key(DeviceError))) {
    ending = StatusDeviceError;
  } else if (board.Fault(Endings.Key(BusError))) {
    ending = StatusBusError;
  } else if (board.Fault(Endings.Key(Failed))) {
    ending = StatusFailed;
  } else if (board.Fault(FailedWithDone.Key())) {
    // Killed after the done bit rose: software that looks only at done
    // takes a failed transaction for a good one.
    ending = StatusInterrupt | StatusFailed;
  } else if (board.Fault(RegisterRefusals.Key(RegisterFault(target, read, state.command)))) {
    ending = StatusDeviceError;  // this register of this device does not acknowledge
  } else {
    Bus& bus = BusOf(board);
    auto found = bus.devices.find(target);
    bool acknowledged = false;
    if (found != bus.devices.end()) {
      acknowledged = read ? found->second.read(state.command, &state.data0)
                          : found->second.write(state.command, state.data0);
    }
    if (!acknowledged) ending = StatusDeviceError;
  }
  if (const uint64_t forced = board.Fault(FinalStatus.Key())) ending = static_cast<uint8_t>(forced) & StatusWriteToClear;
  state.status |= ending;
  BusOf(board).transactions.push_back(Transaction{state.startUs, target, read, state.command, state.data0, ending});
}

// Ends a transaction whose bus time has passed.
void Update(DeviceContext& board, ControllerState& state) {
  if (state.busy && board.NowUs() >= state.doneUs && !board.Fault(NoCompletion.Key())) Finish(board, state);
}

void Start(DeviceContext& board, ControllerState& state) {
  if (state.busy) return;  // a start while a transaction runs is ignored
  if ((state.control & ControlProtocolMask) != ProtocolByteData) {
    board.RecordUnmodelled(state.base + HostControl, state.control,
                           "SMBus protocol " + Hex((state.control & ControlProtocolMask) >> 2));
    state.status |= StatusFailed;
    return;
  }
  state.busy = true;
  state.startUs = board.NowUs();
  state.doneUs = state.startUs + ((state.address & 1) ? ReadByteUs : WriteByteUs);
}

uint32_t ReadRegister(DeviceContext& board, ControllerState& state, uint16_t offset) {
  Update(board, state);
  if (offset != HostStatus) CheckParty(state);
  switch (offset) {
    case HostStatus: {
      const bool heldElsewhere = board.Fault(SemaphoreStuck.Key()) != 0;
      uint8_t value = static_cast<uint8_t>(state.status | (state.busy ? StatusHostBusy : 0));
      if (state.inUse || heldElsewhere) value |= StatusInUse;
      if (!state.inUse) {
        state.claimant = CallingParty();
        state.touchedByOther = false;
      }
      state.inUse = true;
      return value;
    }
    case HostControl: return state.control & static_cast<uint8_t>(~ControlStart);
    case HostCommand: return state.command;
    case TransmitAddress: return state.address;
    case HostData0: return state.data0;
    case HostData1: return state.data1;
    case AuxiliaryStatus: return 0;
    case AuxiliaryControl: return state.auxiliaryControl;
    default:
      board.RecordUnmodelled(state.base + offset, 0, "SMBus register " + Hex(offset) + " read");
      return 0xFF;
  }
}

void WriteRegister(DeviceContext& board, ControllerState& state, uint16_t offset, uint8_t value) {
  Update(board, state);
  CheckParty(state);
  switch (offset) {
    case HostStatus:
      state.status &= static_cast<uint8_t>(~(value & StatusWriteToClear));
      if (value & StatusInUse) state.inUse = false;
      return;
    case HostControl:
      state.control = static_cast<uint8_t>(value & ~(ControlStart | ControlKill));
      if (value & ControlKill) {
        if (state.busy) state.status |= StatusFailed;
        state.busy = false;
      } else if (value & ControlStart) {
        Start(board, state);
      }
      return;
    case HostCommand: state.command = value; return;
    case TransmitAddress: state.address = value; return;
    case HostData0: state.data0 = value; return;
    case HostData1: state.data1 = value; return;
    case AuxiliaryControl: state.auxiliaryControl = value & AuxiliaryControlBits; return;
    default:
      board.RecordUnmodelled(state.base + offset, value, "SMBus register " + Hex(offset) + " write");
  }
}

// The I/O BAR: bit 0 marks I/O space, bits 15:5 the base. All ones is a
// function that is not there (0).
uint16_t BaseOf(const BoardOptions& options) {
  const uint64_t bar = options.GetNumber("pci.smbus_base", 0xEFA1) & 0xFFFF;
  const uint16_t base = static_cast<uint16_t>(bar & 0xFFE0);
  return bar == 0xFFFF || (bar & 1) == 0 ? 0 : base;
}

void Reset(DeviceContext& board, const BoardOptions& options) {
  const uint16_t base = BaseOf(options);
  if (base != 0) State(board).base = base;
}

void Wire(DeviceContext& board, const BoardOptions& options) {
  const uint16_t base = BaseOf(options);
  if (base == 0) return;
  ControllerState* state = &State(board);
  DeviceContext* owner = &board;
  board.AddPorts(
      base, RegisterSpace, "smbus-host-controller",
      [owner, state](uint16_t port, uint32_t size) -> uint32_t {
        if (size != 1) {
          owner->RecordUnmodelled(port, size, "SMBus register access of size " + std::to_string(size));
          return 0xFFFFFFFF;
        }
        return ReadRegister(*owner, *state, static_cast<uint16_t>(port - state->base));
      },
      [owner, state](uint16_t port, uint32_t value, uint32_t size) {
        if (size != 1) {
          owner->RecordUnmodelled(port, value, "SMBus register access of size " + std::to_string(size));
          return;
        }
        WriteRegister(*owner, *state, static_cast<uint16_t>(port - state->base), static_cast<uint8_t>(value));
      });
}

// After PCI configuration, before the devices on the bus.
DeviceRegistration registration{"smbus-controller", {"pci-configuration"}, Wire, Reset};

}  // namespace

void AttachDevice(DeviceContext& board, uint8_t address, BusDevice device) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  BusOf(board).devices[address] = std::move(device);
}

std::vector<Transaction> Transactions(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return BusOf(board).transactions;
}

void ClearTransactions(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  BusOf(board).transactions.clear();
}

uint64_t Interleavings(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return State(board).interleavings;
}

void ClearInterleavings(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  State(board).interleavings = 0;
}

uint16_t IoBase(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return State(board).base;
}

uint8_t HostStatusNow(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  ControllerState& state = State(board);
  Update(board, state);
  uint8_t value = static_cast<uint8_t>(state.status | (state.busy ? StatusHostBusy : 0));
  if (state.inUse || board.Fault(SemaphoreStuck.Key())) value |= StatusInUse;
  return value;
}

}  // namespace smbus
}  // namespace boardsim
