// The Super I/O chip: configuration mode and the logical devices' registers
// on ports 0x2E/0x2F, the GPIO pins, the hardware monitor's banks on ports
// 0x295/0x296 and the direct window at 0x0A00 (fed by sensors.cpp), and the
// count of protocol violations (super_io_board.h). Registers the board does
// not model are unmodelled accesses.
#include <stdio.h>

#include <string>
#include <thread>

#if defined(_WIN32)
#  include <process.h>
#else
#  include <unistd.h>
#endif

#include "sim/device.h"
#include "sim/devices/acpi_board.h"
#include "sim/devices/shared_use.h"
#include "sim/devices/super_io_board.h"
#include "sim/devices/super_io_layout.h"

namespace boardsim {
namespace superio {

namespace {

// Emulates the chip behind its I/O ports. The handlers that Wire registers reject configuration
// and monitor accesses wider than a byte, bring the model up to date and hand over to the read and
// write functions, which work on one ChipState per board. Registers live in maps keyed by owner
// and index; Reset fills them from the layout tables, and it must have run before the lookups that
// use at(). Three sequences (configuration session, monitor index/data pair, fan high/low pair)
// remember who opened them, so that interleaved or unlocked use can be counted. The public
// functions at the end reach the same state under the board lock, without going through the port
// protocol.
constexpr const char* DeviceName = "super-io";
constexpr uint16_t GlobalOwner = Global;

// The owner goes in the high byte and the index in the low byte: device 0x0D, index 0xE1 gives
// 0x0DE1. SharedWithFirmware and ConfigWrite split keys again on this basis.
uint16_t ConfigKey(uint8_t owner, uint8_t index) { return static_cast<uint16_t>(owner << 8 | index); }
uint16_t MonitorKey(uint8_t bank, uint8_t index) { return static_cast<uint16_t>(bank << 8 | index); }

std::string Hex2(unsigned value) {
  char text[8];
  snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

// at() throws when the key is absent, so the device select register has to be in the map before
// any access to a register of a device.
uint8_t SelectedDevice(const ChipState& chip) { return chip.config.at(ConfigKey(Global, DeviceSelect)); }

// The key of the configuration register `index` as the chip now addresses
// it: a global one below 0x30, else one of the selected device.
uint16_t AddressedConfig(const ChipState& chip, uint8_t index) {
  return index < FirstDeviceRegister ? ConfigKey(Global, index) : ConfigKey(SelectedDevice(chip), index);
}

// Registers the firmware's ACPI code uses as well: software changes them
// only under the global lock.
bool SharedWithFirmware(uint16_t key) {
  const uint8_t owner = static_cast<uint8_t>(key >> 8), index = static_cast<uint8_t>(key);
  // Of the global registers two are shared; of the devices, 0x09 is shared as a whole and 0x0D at
  // index 0xE1 alone.
  if (owner == GlobalOwner) return index == 0x28 || index == 0x2C;
  return owner == 0x09 || (owner == 0x0D && index == 0xE1);
}

const GpioGroupRow* GpioGroupOfData(uint16_t key) {
  // Returns a pointer into the GpioGroups table itself, not to a copy, because GpioDataValue works
  // out the group number from the element's address.
  for (const GpioGroupRow& group : GpioGroups) {
    if (ConfigKey(group.device, group.data) == key) return &group;
  }
  return nullptr;
}

// A GPIO data register reads the chip's latch for outputs and the level the
// board drives for inputs.
uint8_t GpioDataValue(const ChipState& chip, const GpioGroupRow& group) {
  // The group number is the element's distance from the start of the table, so the reference must
  // be to an entry of GpioGroups; a copied row would give a meaningless index.
  const size_t index = static_cast<size_t>(&group - GpioGroups);
  const uint8_t direction = chip.config.at(ConfigKey(group.device, group.direction));
  const uint8_t latch = chip.config.at(ConfigKey(group.device, group.data));
  // A set direction bit means input. With direction 0x0F, latch 0xA5 and inputs 0x3C, the outputs
  // give 0xA0 and the inputs 0x0C, so the register reads 0xAC.
  return static_cast<uint8_t>((latch & ~direction) | (chip.gpioInputs[index] & direction));
}

// One party's access inside another's open sequence counts once per sequence.
void CheckInterleaving(ChipState& chip, Sequence& sequence, const Party& party) {
  // The first owner stays in place, so when A has the sequence open and B accesses it twice, the
  // first access counts and the flag silences the second until Open clears it.
  if (sequence.open && sequence.owner != party && !sequence.interleaved) {
    sequence.interleaved = true;
    ++chip.violations.interleaved;
  }
}

// Overwrites whatever was there without counting it; a sequence that may still be open has to go
// through Close first, or its unlocked mark is lost.
void Open(Sequence& sequence, const Party& party, bool unlocked) {
  sequence.open = true;
  sequence.owner = party;
  sequence.unlocked = unlocked;
  sequence.interleaved = false;
}

void Close(ChipState& chip, Sequence& sequence) {
  // An unlocked sequence is counted here, on closing, and so once however many accesses it held.
  // Closing one that isn't open changes nothing.
  if (sequence.open && sequence.unlocked) ++chip.violations.unlocked;
  sequence.open = false;
}

bool Unlocked(DeviceContext& board, const ChipState& chip, const Party& party) {
  // A party marked as firmware is exempt; for others the lock is looked up afresh at the moment of
  // the access.
  return !party.firmware && !SoftwareOwnsLock(board, chip);
}

Party Caller() {
  Party party;
  party.thread = CallingParty();
  return party;
}

// Reports a wider access as unmodelled; the caller then answers a read with all ones or drops the
// write, leaving the chip state alone.
bool ByteAccess(DeviceContext& board, uint16_t port, uint32_t size) {
  if (size == 1) return true;
  board.RecordUnmodelled(port, size, "super-io: port " + Hex(port) + " accessed with size " + std::to_string(size));
  return false;
}

void Reset(DeviceContext& board, const BoardOptions& options) {
  ChipState* chip = &board.Hardware<ChipState>(DeviceName);
  // Rows are assigned by key, so this loop leaves entries outside the table, such as those from
  // AddConfigRegister, as they are.
  for (const RegisterRow& row : ConfigRegisters) {
    chip->config[ConfigKey(row.owner, row.index)] = row.reset;
    chip->configWritable[ConfigKey(row.owner, row.index)] = row.writable;
  }
  // No mask is stored for monitor registers; MonitorTarget looks it up in the table on each
  // access.
  for (const RegisterRow& row : MonitorRegisters) chip->monitor[MonitorKey(row.owner, row.index)] = row.reset;
  chip->gpioInputs.fill(0xFF);  // pull-ups on every pin
  // Runs last, so the model starts from registers and pin inputs that already hold their reset
  // values.
  ResetModel(board, options, *chip);
}

void Wire(DeviceContext& board, const BoardOptions&) {
  // The handlers below keep this pointer and the board's, so both objects must stay at their
  // address for as long as the ports are registered.
  ChipState* chip = &board.Hardware<ChipState>(DeviceName);
  DeviceContext* owner = &board;
  board.AddPorts(
      IndexPort, 2, "super-io-configuration",
      [owner, chip](uint16_t port, uint32_t size) -> uint32_t {
        if (!ByteAccess(*owner, port, size)) return 0xFFFFFFFF;
        UpdateModel(*owner, *chip);
        return ConfigRead(*owner, *chip, Caller(), port);
      },
      [owner, chip](uint16_t port, uint32_t value, uint32_t size) {
        if (!ByteAccess(*owner, port, size)) return;
        UpdateModel(*owner, *chip);
        ConfigWrite(*owner, *chip, Caller(), port, static_cast<uint8_t>(value));
      });
  board.AddPorts(
      MonitorIndexPort, 2, "super-io-monitor",
      [owner, chip](uint16_t port, uint32_t size) -> uint32_t {
        if (!ByteAccess(*owner, port, size)) return 0xFFFFFFFF;
        UpdateModel(*owner, *chip);
        return MonitorRead(*owner, *chip, Caller(), port);
      },
      [owner, chip](uint16_t port, uint32_t value, uint32_t size) {
        if (!ByteAccess(*owner, port, size)) return;
        UpdateModel(*owner, *chip);
        MonitorWrite(*owner, *chip, Caller(), port, static_cast<uint8_t>(value));
      });
  board.AddPorts(
      WindowBase, WindowSize, "super-io-window",
      [owner, chip](uint16_t port, uint32_t size) -> uint32_t {
        if (!ByteAccess(*owner, port, size)) return 0xFFFFFFFF;
        // No UpdateModel here, unlike the other two ranges: WindowRead calls it itself.
        return WindowRead(*owner, *chip, Caller(), port);
      },
      [owner](uint16_t port, uint32_t value, uint32_t) {
        owner->RecordUnmodelled(port, value, "super-io: write to the read-only monitor window at " + Hex(port));
      });
}

// After the ACPI tables (the lock word) and the variable seeds.
DeviceRegistration registration{"super-io", {"acpi-tables", "variable-seeds"}, Wire, Reset};

}  // namespace

bool SoftwareOwnsLock(DeviceContext& board, const ChipState& chip) {
  // The owned bit says that somebody holds the lock, not who. Software counts as the holder only
  // when neither the chip's own flag nor the ACPI state names the firmware.
  if ((acpi::GlobalLockWord(board) & acpi::GlobalLockOwnedBit) == 0) return false;
  if (chip.firmwareOwnsLock) return false;
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return !acpi::GlobalLock().firmwareOwns;
}

void ConfigWrite(DeviceContext& board, ChipState& chip, const Party& party, uint16_t port, uint8_t value) {
  if (port == IndexPort) {
    if (!chip.configMode) {
      // Outside configuration mode the chip only listens for the keys.
      chip.enterKeys = value == EnterKey ? static_cast<uint8_t>(chip.enterKeys + 1) : 0;
      // The two keys must come in a row: any other value in between sets the count back to 0, so
      // key, other, key leaves it at 1 and the chip still closed.
      if (chip.enterKeys == 2) {
        chip.enterKeys = 0;
        chip.configMode = true;
        for (const auto& hook : Hooks(board).session) hook();
        // The session starts as not unlocked, whatever the lock's state; the mark is set further
        // down when a shared register is written, so a session that only reads is not counted as
        // unlocked.
        Open(chip.session, party, false);
      }
      return;
    }
    CheckInterleaving(chip, chip.session, party);
    // The exit key is tested before the index is stored, so that value can't select a register in
    // configuration mode.
    if (value == ExitKey) {
      chip.configMode = false;
      Close(chip, chip.session);
      return;
    }
    // Stored unchecked; an index the board doesn't model is reported when the data port is used.
    chip.configIndex = value;
    return;
  }
  if (!chip.configMode) {
    ++chip.violations.outside;
    return;
  }
  CheckInterleaving(chip, chip.session, party);
  const uint16_t key = AddressedConfig(chip, chip.configIndex);
  auto found = chip.config.find(key);
  if (found == chip.config.end()) {
    board.RecordUnmodelled(key, value,
                           "super-io: write of configuration register " + Hex2(chip.configIndex) +
                               (chip.configIndex < FirstDeviceRegister ? std::string(" (global)")
                                                                       : " of logical device " + Hex2(SelectedDevice(chip))));
    return;
  }
  // A key that has a value but no mask, as SetConfigRegister can create, gets a mask of 0 here and
  // so ignores port writes.
  const uint8_t writable = chip.configWritable[key];
  // Read-only bits keep their old value: old 0x5A, mask 0xF0 and value 0xC3 give 0x0A | 0xC0 =
  // 0xCA.
  found->second = static_cast<uint8_t>((found->second & ~writable) | (value & writable));
  // This only marks the session; the violation is counted when the exit key closes it, so several
  // such writes in one session count once.
  if (SharedWithFirmware(key) && Unlocked(board, chip, party)) chip.session.unlocked = true;
  const uint8_t owner = static_cast<uint8_t>(key >> 8);
  ChipHooks& hooks = Hooks(board);
  auto hook = hooks.configWrite.find(owner);
  // The hook runs after the store and gets the register as it now stands, with the mask applied,
  // not the value written to the port.
  if (hook != hooks.configWrite.end() && hook->second) hook->second(static_cast<uint8_t>(key), found->second);
}

uint8_t ConfigRead(DeviceContext& board, ChipState& chip, const Party& party, uint16_t port) {
  // Reading the index port is free of violations in either mode; reading the data port outside
  // configuration mode is counted.
  if (port == IndexPort) return chip.configMode ? chip.configIndex : 0xFF;
  if (!chip.configMode) {
    ++chip.violations.outside;
    return 0xFF;
  }
  CheckInterleaving(chip, chip.session, party);
  const uint16_t key = AddressedConfig(chip, chip.configIndex);
  auto found = chip.config.find(key);
  if (found == chip.config.end()) {
    board.RecordUnmodelled(key, 0,
                           "super-io: read of configuration register " + Hex2(chip.configIndex) +
                               (chip.configIndex < FirstDeviceRegister ? std::string(" (global)")
                                                                       : " of logical device " + Hex2(SelectedDevice(chip))));
    return 0xFF;
  }
  // The stored byte is just the output latch, so GPIO data has to be composed from latch and pin
  // levels instead of returned directly.
  if (const GpioGroupRow* group = GpioGroupOfData(key)) return GpioDataValue(chip, *group);
  return found->second;
}

namespace {

uint8_t SelectedBank(const ChipState& chip) {
  // The low four bits select the bank, so a value of 0x83 selects bank 3.
  return static_cast<uint8_t>(chip.monitor.at(MonitorKey(AllBanks, BankSelect)) & 0x0F);
}

// The register the data port reaches: bank select in every bank, else the
// selected bank's. Null (recorded) when the board does not model it.
uint8_t* MonitorTarget(DeviceContext& board, ChipState& chip, bool write, uint8_t value, uint8_t* writable) {
  *writable = 0xFF;
  // Bank select is stored once under AllBanks, which keeps it reachable whichever bank is
  // selected.
  const uint8_t bank = chip.monitorIndex == BankSelect ? AllBanks : SelectedBank(chip);
  const uint16_t key = MonitorKey(bank, chip.monitorIndex);
  auto found = chip.monitor.find(key);
  if (found == chip.monitor.end()) {
    board.RecordUnmodelled(key, value,
                           std::string("super-io: ") + (write ? "write" : "read") + " of monitor register " +
                               Hex2(chip.monitorIndex) + " in bank " + Hex2(bank));
    return nullptr;
  }
  // A register missing from the table, as SetMonitorRegister can create, keeps the mask 0xFF and
  // is fully writable, the opposite of configuration registers.
  for (const RegisterRow& row : MonitorRegisters) {
    if (MonitorKey(row.owner, row.index) == key) *writable = row.writable;
  }
  return &found->second;
}

// The data access of an index/data pair.
void DataAccess(DeviceContext& board, ChipState& chip, const Party& party) {
  // The check comes before Open so that it compares against the party that wrote the index. The
  // chip keeps its index, so a further data access without a new index write is legal; it opens
  // and closes a sequence of its own and can count as unlocked by itself.
  CheckInterleaving(chip, chip.pair, party);
  if (!chip.pair.open) Open(chip.pair, party, false);
  if (Unlocked(board, chip, party)) chip.pair.unlocked = true;
  Close(chip, chip.pair);
}

bool IsFanHigh(uint8_t offset) {
  return offset == WindowChassis1Fan || offset == WindowCpuFan || offset == WindowCpuOptFan ||
         offset == WindowChassis2Fan;
}

}  // namespace

void MonitorWrite(DeviceContext& board, ChipState& chip, const Party& party, uint16_t port, uint8_t value) {
  if (port == MonitorIndexPort) {
    CheckInterleaving(chip, chip.pair, party);
    // Closing first makes an index write that no data access followed still count if it was made
    // without the lock.
    Close(chip, chip.pair);
    Open(chip.pair, party, Unlocked(board, chip, party));
    chip.monitorIndex = value;
    return;
  }
  // Done before the register is looked up, so an access to an unmodelled register is checked for
  // violations too.
  DataAccess(board, chip, party);
  uint8_t writable;
  if (uint8_t* target = MonitorTarget(board, chip, true, value, &writable)) {
    *target = static_cast<uint8_t>((*target & ~writable) | (value & writable));
  }
}

uint8_t MonitorRead(DeviceContext& board, ChipState& chip, const Party& party, uint16_t port) {
  if (port == MonitorIndexPort) return chip.monitorIndex;
  DataAccess(board, chip, party);
  uint8_t writable;
  const uint8_t* target = MonitorTarget(board, chip, false, 0, &writable);
  return target != nullptr ? *target : 0xFF;
}

uint8_t WindowRead(DeviceContext& board, ChipState& chip, const Party& party, uint16_t port) {
  UpdateModel(board, chip);
  const uint8_t offset = static_cast<uint8_t>(port - WindowBase);
  uint8_t value = 0xFF;
  const bool fanHigh = IsFanHigh(offset);
  // The test for 0 keeps offset - 1 from wrapping round to 0xFF.
  const bool fanLow = offset > 0 && IsFanHigh(static_cast<uint8_t>(offset - 1));
  if (fanHigh || fanLow) CheckInterleaving(chip, chip.fanPair, party);
  if (!WindowByte(board, chip, offset, &value)) {
    board.RecordUnmodelled(port, 0, "super-io: read of monitor window offset " + Hex2(offset));
    return 0xFF;
  }
  if (fanHigh) {
    // The high byte latches the count; its low byte follows from the latch.
    uint8_t low = 0;
    WindowByte(board, chip, static_cast<uint8_t>(offset + 1), &low);
    // With high byte 0x05 and low byte 0xDC the latch holds 0x05DC, and the next low read returns
    // 0xDC even if the fan's count has moved on, so the two halves belong together.
    chip.fanLatch = static_cast<uint16_t>(value << 8 | low);
    Close(chip, chip.fanPair);
    Open(chip.fanPair, party, Unlocked(board, chip, party));
    chip.fanLatchOwner = party;
  } else if (fanLow && chip.fanPair.open) {
    // An override set for the low byte's offset wins over the latch.
    if (chip.windowOverrides.count(offset) == 0) value = static_cast<uint8_t>(chip.fanLatch);
    Close(chip, chip.fanPair);
  } else if (fanLow && Unlocked(board, chip, party)) {
    // A low byte read with no pair open has no sequence that Close could count, so the violation
    // is added directly; the value is the current one, not a latched one.
    ++chip.violations.unlocked;
  }
  return value;
}

// --- the public view ----------------------------------------------------------------

ChipState& Chip(DeviceContext& board) { return board.Hardware<ChipState>(DeviceName); }
// Hooks are kept in a slot of their own, apart from the registers in ChipState.
ChipHooks& Hooks(DeviceContext& board) { return board.Device<ChipHooks>(DeviceName); }

// Returns a copy. An unlocked sequence that is still open isn't in it yet, so a configuration
// session shows up after its exit key.
Violations ViolationCount(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return Chip(board).violations;
}

void ClearViolations(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  // Clears the counts but not the open sequences: one already marked unlocked still adds a
  // violation when it closes.
  Chip(board).violations = Violations();
}

// Makes a register known to the ports, which would otherwise report it as unmodelled. Calling it
// again for the same register replaces both value and mask.
void AddConfigRegister(DeviceContext& board, uint8_t device, uint8_t index, uint8_t reset, uint8_t writable) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  ChipState& chip = Chip(board);
  chip.config[ConfigKey(device, index)] = reset;
  chip.configWritable[ConfigKey(device, index)] = writable;
}

void OnConfigWrite(DeviceContext& board, uint8_t device, std::function<void(uint8_t index, uint8_t value)> hook) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  // There is one hook per device, so a later registration replaces the earlier one; an empty
  // function is skipped by ConfigWrite.
  Hooks(board).configWrite[device] = std::move(hook);
}

void OnConfigSession(DeviceContext& board, std::function<void()> hook) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  // Session hooks add up and run in the order of registration each time the chip enters
  // configuration mode.
  Hooks(board).session.push_back(std::move(hook));
}

// Works in or out of configuration mode and counts no violation. A register that isn't in the map
// gives 0xFF, which a caller can't tell from a stored 0xFF.
uint8_t ConfigRegister(DeviceContext& board, uint8_t device, uint8_t index) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  ChipState& chip = Chip(board);
  const uint16_t key = ConfigKey(device, index);
  if (const GpioGroupRow* group = GpioGroupOfData(key)) return GpioDataValue(chip, *group);
  auto found = chip.config.find(key);
  return found != chip.config.end() ? found->second : 0xFF;
}

void SetConfigRegister(DeviceContext& board, uint8_t device, uint8_t index, uint8_t value) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  // The model is brought up to date while the old value is still in place. The store then bypasses
  // the write mask, the hooks and the violation checks.
  UpdateModel(board, Chip(board));
  Chip(board).config[ConfigKey(device, index)] = value;
}

uint8_t MonitorRegister(DeviceContext& board, uint8_t bank, uint8_t index) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  const ChipState& chip = Chip(board);
  // For bank select the bank argument is ignored, matching how the data port finds it.
  auto found = chip.monitor.find(MonitorKey(index == BankSelect ? AllBanks : bank, index));
  return found != chip.monitor.end() ? found->second : 0xFF;
}

void SetMonitorRegister(DeviceContext& board, uint8_t bank, uint8_t index, uint8_t value) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  UpdateModel(board, Chip(board));
  Chip(board).monitor[MonitorKey(index == BankSelect ? AllBanks : bank, index)] = value;
}

bool InConfigMode(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return Chip(board).configMode;
}

bool PinLevel(DeviceContext& board, uint8_t pin) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  const ChipState& chip = Chip(board);
  // The pin number is read in decimal, tens for the group and units for the bit: 47 is bit 7 of
  // group 4, while 48 and 100 name no pin and read as low.
  const uint8_t groupIndex = static_cast<uint8_t>(pin / 10), bit = static_cast<uint8_t>(pin % 10);
  if (groupIndex >= 10 || bit > 7) return false;
  const GpioGroupRow& group = GpioGroups[groupIndex];
  const bool output = (chip.config.at(ConfigKey(group.device, group.direction)) >> bit & 1) == 0;
  const bool enabled = (chip.config.at(ConfigKey(group.device, Activate)) & group.enable) != 0;
  // The latch drives the pin only if it is an output and its group is enabled; otherwise the level
  // from the board side shows.
  if (output && enabled) return (chip.config.at(ConfigKey(group.device, group.data)) >> bit & 1) != 0;
  return (chip.gpioInputs[groupIndex] >> bit & 1) != 0;
}

void SetPinInput(DeviceContext& board, uint8_t pin, bool level) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  ChipState& chip = Chip(board);
  const uint8_t groupIndex = static_cast<uint8_t>(pin / 10), bit = static_cast<uint8_t>(pin % 10);
  if (groupIndex >= 10 || bit > 7) return;
  const uint8_t mask = static_cast<uint8_t>(1u << bit);
  // Changes one bit of the group: pin 23 has mask 0x08 in group 2. The level is kept even while
  // the pin is an output and shows once it becomes an input.
  chip.gpioInputs[groupIndex] =
      static_cast<uint8_t>(level ? chip.gpioInputs[groupIndex] | mask : chip.gpioInputs[groupIndex] & ~mask);
}

void OverrideWindow(DeviceContext& board, uint8_t offset, uint8_t value) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  // Stays in force until ClearWindowOverrides; a second call for the same offset replaces the
  // value.
  Chip(board).windowOverrides[offset] = value;
}

void ClearWindowOverrides(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  Chip(board).windowOverrides.clear();
}

}  // namespace superio
}  // namespace boardsim
