// The Super I/O chip as tests and the other devices of the board see it:
// its registers, its GPIO pins, the hardware monitor's sensors (driven by
// the board's model of temperatures, fans and voltages over board time),
// the firmware as a second user of the chip, and the count of protocol
// violations.
//
// Protocol violations. The firmware's ACPI code uses the same chip, so
// software must hold the ACPI global lock around the sequences the firmware
// could disturb. The chip counts:
//   unlocked     a sequence run by software while software does not own the
//                global lock: each banked-monitor index/data pair, each fan
//                count read (high byte, then low byte), and each
//                configuration session that writes a register the firmware
//                also uses (global 0x28 and 0x2C, every register of device
//                0x09, device 0x0D register 0xE1);
//   interleaved  one party's access inside another party's open sequence (a
//                configuration session between its enter and exit keys, a
//                monitor index/data pair, a fan count pair), where a party
//                is one thread of the host or the firmware;
//   outside      a data-port access while the chip is not in configuration
//                mode (it is ignored and reads all ones).
// Single reads of the direct window (temperatures, voltages) are not
// sequences and never count.
#ifndef SIM_DEVICES_SUPER_IO_BOARD_H
#define SIM_DEVICES_SUPER_IO_BOARD_H

#include <stdint.h>

#include <array>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "sim/device.h"
#include "sim/devices/super_io_layout.h"

namespace boardsim {
namespace superio {

// A register file with the part of std::map's interface the chip's files use,
// as plain data: the chip's state lives in the machine, shared by every
// process on it. Keys are below N.
template <uint32_t N>
class RegisterMap {
 public:
  struct Entry {
    uint32_t first;
    uint8_t& second;
    Entry* operator->() { return this; }
  };
  class iterator {
   public:
    iterator(const RegisterMap* map, uint32_t key) : map_(map), key_(key) {}
    Entry operator->() const { return Entry{key_, const_cast<RegisterMap*>(map_)->values_[key_]}; }
    bool operator==(const iterator& other) const { return key_ == other.key_; }
    bool operator!=(const iterator& other) const { return key_ != other.key_; }

   private:
    const RegisterMap* map_;
    uint32_t key_;
  };
  iterator find(uint32_t key) const { return iterator(this, key < N && present_[key] ? key : N); }
  iterator end() const { return iterator(this, N); }
  size_t count(uint32_t key) const { return key < N && present_[key] ? 1 : 0; }
  uint8_t at(uint32_t key) const { return key < N ? values_[key] : 0; }
  uint8_t& operator[](uint32_t key) {
    present_[key % N] = 1;
    return values_[key % N];
  }
  void clear() {
    for (uint32_t i = 0; i < N; ++i) present_[i] = 0;
  }

 private:
  uint8_t values_[N] = {};
  uint8_t present_[N] = {};
};

struct Violations {
  MachineU64 unlocked = 0;
  MachineU64 interleaved = 0;
  MachineU64 outside = 0;
  uint64_t Total() const { return unlocked + interleaved + outside; }
};

// Who is accessing the chip: a host thread (of any process on the machine),
// or the firmware.
struct Party {
  bool firmware = false;
  MachineU64 thread = 0;  // process and thread
  bool operator==(const Party& other) const {
    return firmware == other.firmware && (firmware || thread == other.thread);
  }
  bool operator!=(const Party& other) const { return !(*this == other); }
};

// An open sequence on the chip.
struct Sequence {
  bool open = false;
  Party owner;
  bool unlocked = false;     // software ran part of it without the lock
  bool interleaved = false;  // already counted as interleaved
};

// The four fan headers of the board model.
enum FanHeader : uint8_t { CpuFan, CpuOptFan, Chassis1Fan, Chassis2Fan, FanHeaderCount };

struct Fan {
  bool present = true;
  bool stopped = false;  // present but its rotor does not turn
  bool pwm = true;       // a 4-wire PWM fan, else a 3-wire DC fan
  MachineF64 maxRpm = 2000;
  MachineF64 rpm = 0;
  MachineF64 duty = 0;  // what the controller asks for, 0..1
};

struct ChipState {
  // Configuration space.
  uint8_t enterKeys = 0;  // 0x87 seen once
  bool configMode = false;
  uint8_t configIndex = 0;
  RegisterMap<65536> config;          // (device or 0xFF for global) << 8 | index
  RegisterMap<65536> configWritable;  // same keys: bits software may change
  std::array<uint8_t, 10> gpioInputs{};  // levels driven into each group's pins
  // Hardware monitor.
  uint8_t monitorIndex = 0;
  RegisterMap<65536> monitor;  // bank << 8 | index (bank select kept at 0xFF4E)
  RegisterMap<256> windowOverrides;
  uint16_t fanLatch = 0;
  Party fanLatchOwner;
  // Board model.
  std::array<Fan, FanHeaderCount> fans;
  MachineF64 cpuLoad = 10;  // percent
  MachineF64 ambient = 25;  // degrees C
  MachineF64 cpuTemperature = 0, packageTemperature = 0, boardTemperature = 0;
  MachineU64 modelTimeUs = 0;
  // Protocol.
  Sequence session, pair, fanPair;
  Violations violations;
  bool firmwareOwnsLock = false;
  // The firmware (sim/firmware/super_io_firmware.cpp).
  uint32_t firmwarePeriodUs = 0;  // 0: the firmware leaves the chip alone
  uint32_t firmwareHoldUs = 2000;
  bool firmwareIgnoresLock = false;
  MachineU64 firmwareSequences = 0;  // turns completed
  MachineU64 firmwareWaits = 0;      // times it found the lock owned
  MachineU64 firmwareGeneration = 0;
  bool firmwareTurnOpen = false;     // between a turn's start and its finish
};

// What this process hooked onto the chip (handlers are per process).
struct ChipHooks {
  // Per logical device: called after software or the firmware wrote one of
  // its registers (index, value as stored).
  std::map<uint8_t, std::function<void(uint8_t index, uint8_t value)>> configWrite;
  // Called when a configuration session begins (the second enter key).
  std::vector<std::function<void()>> session;
};
BOARDSIM_API ChipHooks& Hooks(DeviceContext& board);

// The chip's state (call with the board's lock held, or use the copies).
BOARDSIM_API ChipState& Chip(DeviceContext& board);
BOARDSIM_API Violations ViolationCount(DeviceContext& board);
BOARDSIM_API void ClearViolations(DeviceContext& board);

// Another logical device (or more registers of one): a device that comes
// after "super-io" adds its registers with their reset values and writable
// bits from its Reset step, and may watch the writes to its device from its
// Wire step (one hook per device; a later one replaces it). `device`
// Global (0xFF) for a global register.
BOARDSIM_API void AddConfigRegister(DeviceContext& board, uint8_t device, uint8_t index, uint8_t reset, uint8_t writable);
BOARDSIM_API void OnConfigWrite(DeviceContext& board, uint8_t device, std::function<void(uint8_t index, uint8_t value)> hook);
// Called at the start of every configuration session, before its first
// register access (a device that must catch up first: the watchdog).
BOARDSIM_API void OnConfigSession(DeviceContext& board, std::function<void()> hook);

// Registers without an access of the bus (no trace, no cost, no protocol).
// `device` Global (0xFF) for the global registers.
BOARDSIM_API uint8_t ConfigRegister(DeviceContext& board, uint8_t device, uint8_t index);
BOARDSIM_API void SetConfigRegister(DeviceContext& board, uint8_t device, uint8_t index, uint8_t value);
BOARDSIM_API uint8_t MonitorRegister(DeviceContext& board, uint8_t bank, uint8_t index);
BOARDSIM_API void SetMonitorRegister(DeviceContext& board, uint8_t bank, uint8_t index, uint8_t value);
BOARDSIM_API bool InConfigMode(DeviceContext& board);

// GPIO pins (pin = group * 10 + bit). The level on the pin: what the chip
// drives for an output of an enabled group, else what the board drives in.
BOARDSIM_API bool PinLevel(DeviceContext& board, uint8_t pin);
BOARDSIM_API void SetPinInput(DeviceContext& board, uint8_t pin, bool level);

// The direct window: `offset` answers `value` until cleared (tests of
// special readings).
BOARDSIM_API void OverrideWindow(DeviceContext& board, uint8_t offset, uint8_t value);
BOARDSIM_API void ClearWindowOverrides(DeviceContext& board);

// The board model (sim/devices/sensors.cpp): brought up to the board's time.
BOARDSIM_API void SetCpuLoad(DeviceContext& board, double percent);
struct Readings {
  double cpu, package, motherboard;             // degrees C
  std::array<double, FanHeaderCount> fanRpm;
  double coreVolts, volts12, volts5, volts3, dramVolts;
};
BOARDSIM_API Readings CurrentReadings(DeviceContext& board);

// Starts (or with `periodUs` 0 stops) the firmware's use of the chip: a turn
// every `periodUs` of board time holding its sequences open for `holdUs`,
// under the ACPI global lock unless `ignoresLock` (options
// "super_io.firmware_period_ms", "super_io.firmware_hold_us",
// "super_io.firmware_ignores_lock"; sim/firmware/super_io_firmware.cpp). A
// turn already under way finishes.
BOARDSIM_API void StartFirmwareUse(DeviceContext& board, uint32_t periodUs, uint32_t holdUs, bool ignoresLock);

// --- shared by the chip's files -------------------------------------------------
// The window byte at `offset` now (after the model caught up), or false when
// the window has nothing there.
bool WindowByte(DeviceContext& board, ChipState& chip, uint8_t offset, uint8_t* value);
// Brings the model up to board time.
void UpdateModel(DeviceContext& board, ChipState& chip);
// Sets up the model's fans and its steady state from the options.
void ResetModel(DeviceContext& board, const BoardOptions& options, ChipState& chip);
// The chip's bus operations, by party (the firmware calls them directly).
void ConfigWrite(DeviceContext& board, ChipState& chip, const Party& party, uint16_t port, uint8_t value);
uint8_t ConfigRead(DeviceContext& board, ChipState& chip, const Party& party, uint16_t port);
void MonitorWrite(DeviceContext& board, ChipState& chip, const Party& party, uint16_t port, uint8_t value);
uint8_t MonitorRead(DeviceContext& board, ChipState& chip, const Party& party, uint16_t port);
uint8_t WindowRead(DeviceContext& board, ChipState& chip, const Party& party, uint16_t port);
// True while software (not the firmware) owns the ACPI global lock.
bool SoftwareOwnsLock(DeviceContext& board, const ChipState& chip);

}  // namespace superio
}  // namespace boardsim

#endif  // SIM_DEVICES_SUPER_IO_BOARD_H
