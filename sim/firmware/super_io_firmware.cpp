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

#include "sim/board.h"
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

void Turn(Board& board, ChipState* chip);

// A turn scheduled before the firmware was restarted or stopped is dropped.
void Schedule(Board& board, ChipState* chip, uint64_t delayUs) {
  const uint64_t generation = chip->firmwareGeneration;
  board.At(board.NowUs() + delayUs, [&board, chip, generation] {
    if (generation == chip->firmwareGeneration) Turn(board, chip);
  });
}

// The second half of a turn: finish both sequences, release the lock.
void Finish(Board& board, ChipState* chip) {
  const Party firmware = Firmware();
  MonitorRead(board, *chip, firmware, MonitorDataPort);
  MonitorWrite(board, *chip, firmware, MonitorIndexPort, VendorIdRegister);
  MonitorRead(board, *chip, firmware, MonitorDataPort);
  ConfigWrite(board, *chip, firmware, IndexPort, Activate);
  ConfigRead(board, *chip, firmware, DataPort);
  ConfigWrite(board, *chip, firmware, IndexPort, ExitKey);
  ++chip->firmwareSequences;
  if (chip->firmwareOwnsLock) {
    const uint32_t word = acpi::GlobalLockWord(board);
    acpi::SetGlobalLockWord(board, word & ~(acpi::GlobalLockOwnedBit | acpi::GlobalLockPendingBit));
    chip->firmwareOwnsLock = false;
  }
  if (chip->firmwarePeriodUs != 0) Schedule(board, chip, chip->firmwarePeriodUs);
}

void Turn(Board& board, ChipState* chip) {
  if (chip->firmwarePeriodUs == 0) return;
  if (!chip->firmwareIgnoresLock) {
    const uint32_t word = acpi::GlobalLockWord(board);
    if (word & acpi::GlobalLockOwnedBit) {
      // Someone else owns it: ask to be told, and look again shortly.
      acpi::SetGlobalLockWord(board, word | acpi::GlobalLockPendingBit);
      ++chip->firmwareWaits;
      Schedule(board, chip, RetryUs);
      return;
    }
    acpi::SetGlobalLockWord(board, (word & ~acpi::GlobalLockPendingBit) | acpi::GlobalLockOwnedBit);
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
  board.At(board.NowUs() + chip->firmwareHoldUs, [&board, chip] { Finish(board, chip); });
}

void Install(Board& board, const BoardOptions& options) {
  ChipState* chip = &Chip(board);
  chip->firmwarePeriodUs = static_cast<uint32_t>(options.GetNumber("super_io.firmware_period_ms", 0) * 1000);
  chip->firmwareHoldUs = static_cast<uint32_t>(options.GetNumber("super_io.firmware_hold_us", 2000));
  chip->firmwareIgnoresLock = options.GetBool("super_io.firmware_ignores_lock", false);
  if (chip->firmwarePeriodUs != 0) Schedule(board, chip, chip->firmwarePeriodUs);
}

// After the chip (200) and the firmware's side of the global lock (210).
DeviceRegistration registration("super-io-firmware", 220, Install);

}  // namespace

void StartFirmwareUse(Board& board, uint32_t periodUs, uint32_t holdUs, bool ignoresLock) {
  std::lock_guard<std::recursive_mutex> guard(board.Lock());
  ChipState* chip = &Chip(board);
  ++chip->firmwareGeneration;
  chip->firmwarePeriodUs = periodUs;
  chip->firmwareHoldUs = holdUs;
  chip->firmwareIgnoresLock = ignoresLock;
  if (periodUs != 0) Schedule(board, chip, periodUs);
}

}  // namespace superio
}  // namespace boardsim
