// The firmware as the second user of the Super I/O chip. Its ACPI code
// polls the hardware monitor and the GPIO device of the chassis fans every
// "super_io.firmware_period_ms" milliseconds (0, the default: never). Each
// turn takes the ACPI global lock (or, while software owns it, sets the
// pending bit and comes back a millisecond later), opens a configuration
// session on logical device 0x09 and selects hardware-monitor bank 0x00 by
// index 0x4E, holds the lock "super_io.firmware_hold_us" microseconds of
// board time with both sequences open, then reads the vendor ID, leaves
// configuration mode and releases the lock. It does not restore the bank or
// the index port, so software that assumes either has stayed put reads the
// wrong register.
//
// "super_io.firmware_ignores_lock" = true makes the firmware run its turns
// without the lock: a model of a broken lock, under which the chip counts
// the interleavings.
#include <stdint.h>

#include "sim/device.h"
#include "sim/devices/acpi_board.h"
#include "sim/devices/acpi_layout.h"
#include "sim/devices/super_io_board.h"
#include "sim/devices/super_io_layout.h"

namespace boardsim {
namespace superio {
namespace {

constexpr uint64_t RetryUs = 1000;
constexpr uint8_t FirmwareDevice = 0x09;
constexpr uint8_t FirmwareBank = 0x00;
constexpr uint8_t VendorIdRegister = 0x4F;

Party Firmware() {
  Party party;
  party.firmware = true;
  return party;
}

// The machine's timers of the firmware's turns: whichever process lets
// their time pass runs them.
constexpr const char* TurnTimer = "super-io-firmware.turn";
constexpr const char* FinishTimer = "super-io-firmware.finish";

// A turn scheduled before the firmware was restarted or stopped is dropped.
void Schedule(DeviceContext& board, ChipState* chip, uint64_t delayUs) {
  board.At(board.NowUs() + delayUs, TurnTimer, chip->firmwareGeneration);
}

// The second half of a turn: finish both sequences, release the lock.
void Finish(DeviceContext& board, ChipState* chip) {
  const Party firmware = Firmware();
  MonitorRead(board, *chip, firmware, MonitorDataPort);
  MonitorWrite(board, *chip, firmware, MonitorIndexPort, VendorIdRegister);
  MonitorRead(board, *chip, firmware, MonitorDataPort);
  ConfigWrite(board, *chip, firmware, IndexPort, Activate);
  ConfigRead(board, *chip, firmware, DataPort);
  ConfigWrite(board, *chip, firmware, IndexPort, ExitKey);
  ++chip->firmwareSequences;
  chip->firmwareTurnOpen = false;
  if (chip->firmwareOwnsLock) {
    acpi::ReleaseGlobalLockWord(board);
    chip->firmwareOwnsLock = false;
  }
  if (chip->firmwarePeriodUs != 0) Schedule(board, chip, chip->firmwarePeriodUs);
}

void Turn(DeviceContext& board, ChipState* chip) {
  if (chip->firmwarePeriodUs == 0) return;
  if (!chip->firmwareIgnoresLock) {
    if (!acpi::TryTakeGlobalLockWord(board)) {
      // Someone else owns it: it will be told, and the firmware looks again shortly.
      ++chip->firmwareWaits;
      Schedule(board, chip, RetryUs);
      return;
    }
    chip->firmwareOwnsLock = true;
  }
  const Party firmware = Firmware();
  ConfigWrite(board, *chip, firmware, IndexPort, EnterKey);
  ConfigWrite(board, *chip, firmware, IndexPort, EnterKey);
  ConfigWrite(board, *chip, firmware, IndexPort, DeviceSelect);
  ConfigWrite(board, *chip, firmware, DataPort, FirmwareDevice);
  MonitorWrite(board, *chip, firmware, MonitorIndexPort, BankSelect);
  const uint8_t bank = MonitorRead(board, *chip, firmware, MonitorDataPort);
  MonitorWrite(board, *chip, firmware, MonitorIndexPort, BankSelect);
  MonitorWrite(board, *chip, firmware, MonitorDataPort, static_cast<uint8_t>((bank & 0xF0) | FirmwareBank));
  MonitorWrite(board, *chip, firmware, MonitorIndexPort, BankSelect);
  chip->firmwareTurnOpen = true;
  board.At(board.NowUs() + chip->firmwareHoldUs, FinishTimer, 0);
}

void Wire(DeviceContext& board, const BoardOptions& options) {
  DeviceContext* owner = &board;
  board.SetTimerHandler(TurnTimer, [owner](uint64_t generation) {
    ChipState* chip = &Chip(*owner);
    if (generation == chip->firmwareGeneration) Turn(*owner, chip);
  });
  board.SetTimerHandler(FinishTimer, [owner](uint64_t) { Finish(*owner, &Chip(*owner)); });
  const uint32_t periodUs = static_cast<uint32_t>(options.GetNumber("super_io.firmware_period_ms", 0) * 1000);
  const uint32_t holdUs = static_cast<uint32_t>(options.GetNumber("super_io.firmware_hold_us", 2000));
  const bool ignoresLock = options.GetBool("super_io.firmware_ignores_lock", false);
  // The options of every open, applied to the machine as it is (a turn
  // in progress finishes as it began).
  board.AfterOpen([owner, periodUs, holdUs, ignoresLock] {
    ChipState& chip = Chip(*owner);
    if (chip.firmwarePeriodUs == 0 && periodUs == 0) return;
    // Already running so (another process started it): left alone.
    if (chip.firmwarePeriodUs == periodUs && chip.firmwareHoldUs == holdUs && chip.firmwareIgnoresLock == ignoresLock)
      return;
    StartFirmwareUse(*owner, periodUs, holdUs, ignoresLock);
  });
}

// After the chip and the firmware's side of the global lock.
DeviceRegistration registration{"super-io-firmware", {"global-lock-firmware", "super-io"}, Wire, nullptr};

}  // namespace

void StartFirmwareUse(DeviceContext& board, uint32_t periodUs, uint32_t holdUs, bool ignoresLock) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  ChipState* chip = &Chip(board);
  ++chip->firmwareGeneration;
  board.CancelTimers(TurnTimer);
  chip->firmwarePeriodUs = periodUs;
  chip->firmwareHoldUs = holdUs;
  chip->firmwareIgnoresLock = ignoresLock;
  // A turn under way schedules the next one when it finishes: a second
  // turn scheduled now would run beside it for ever after.
  if (periodUs != 0 && !chip->firmwareTurnOpen) Schedule(board, chip, periodUs);
}

}  // namespace superio
}  // namespace boardsim
