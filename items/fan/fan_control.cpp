// Fan headers, temperature sources and the fan control items.
#include "items/fan/fan_control.h"

#include <string.h>

#include "debuglog/debug_log.h"
#include "items/fan/fan_variables.h"
#include "items/fan/super_io.h"
#include "items/fan/super_io_gpio.h"
#include "itemcore/variable_item.h"
#include "platform/acpi.h"
#include "platform/register_field.h"
#include "seam/item_catalogue.h"

namespace {

// Answers the PWM/DC mode of the fans, switches their low-speed control and chooses which
// temperatures they follow, through Super I/O and monitor registers. The items find a fan in
// FanControlTable either by its index, for host buffers, or by its fanId, for the low-speed
// switches; the row's control bank and signals then decide what is touched. Register writers take
// the Super I/O bus first, then the global lock, and source changes also need a FanHold inside the
// lock. A bus or lock that is not had leaves the item's status untouched, while ItemStatusFailed
// marks a missing row, signal, buffer or value.
constexpr FanSignal NoSignal = {FanSignalKind::None, 0, 0};
constexpr FanSignal SioPin(uint8_t pin) { return {FanSignalKind::SioPin, 0, pin}; }
constexpr FanSignal ChipsetPad(GpioPad pad) { return {FanSignalKind::ChipsetPad, pad, 0}; }

}  // namespace

// The position of a row is the fan index the host uses, so reordering rows redirects host
// requests. The index is not the fanId: index 2 is the row with fanId 3 and bank 0x08. A new
// control bank also needs a case in SoftwareTemperatureRegister, or C_FAN_SW_SOURCE_ITEM stops at
// that fan. The CPU row has no signals, so C_FAN_EQ_MODE_ITEM fails for fanId 0.
const FanControlRow FanControlTable[FanControlRows] = {
    {0x02, 0, NoSignal, NoSignal, 0, NoSignal},                                   // "CPU Fan"
    {0x01, 1, SioPin(50), ChipsetPad(0x080B000D), 1, SioPin(52)},                 // "Chassis Fan 1"
    {0x08, 3, SioPin(26), ChipsetPad(0x08070011), 1, SioPin(27)},                 // "Chassis Fan 2"
};

namespace {

// Tries for the global lock, not a time. SetFanTemperatureSources uses the smaller count below.
constexpr uint32_t LockAttempts = 3000;
constexpr uint32_t SourceLockAttempts = 1000;
constexpr uint32_t MaximumBufferEntries = 255;

// Global register 0x28 (reached through logical device 0x07): bit 4 is
// cleared while the fan-source registers are reprogrammed.
struct FanHoldRegister : RegisterAt<FanHoldRegister, SioConfigSpace, 0x28> {
  using RegisterAt::RegisterAt;
};
using FanHoldBit = RegisterBit<FanHoldRegister, 4>;
// Logical device 0x0D: low-speed control enables (one bit per fan); AUX1
// also clears bit 3 of global register 0x2C.
constexpr uint8_t LowSpeedEnableRegister = 0xE1;
struct Aux1SelectRegister : RegisterAt<Aux1SelectRegister, SioConfigSpace, 0x2C> {
  using RegisterAt::RegisterAt;
};
using Aux1SelectBit = RegisterBit<Aux1SelectRegister, 3>;

// A fan's source registers in its control bank: the first, second and
// third temperature source (bits 4:0 select it; bits 7:5 belong to the
// chip) and the multi-source switch.
template <uint8_t Index>
struct FanSourceRegister : RegisterAt<FanSourceRegister<Index>, HwmSpace, Index> {
  using RegisterAt<FanSourceRegister<Index>, HwmSpace, Index>::RegisterAt;
};
using FirstSourceRegister = FanSourceRegister<0x00>;
using SecondSourceRegister = FanSourceRegister<0x1D>;
using ThirdSourceRegister = FanSourceRegister<0x1E>;
// Limits an update to bits 4:0, so a selector has to be at most 0x1F and the chip's bits 7:5
// survive.
template <class Register>
using SourceSelector = RegisterField<Register, 4, 0>;
struct MultiSourceRegister : RegisterAt<MultiSourceRegister, HwmSpace, 0x1F> {
  using RegisterAt::RegisterAt;
};
using MultiSourceEnable = RegisterBit<MultiSourceRegister, 0>;
// What goes into the five-bit field when a source has no selector. FanSourceNone is 0xFF, which
// does not fit the field, so it is turned into this value before it is written.
constexpr uint8_t SelectorNone = 0x1F;
constexpr uint8_t SelectorSoftware = 0x0B;

// Bank 0x0C: the software temperature of each control bank.
constexpr uint8_t SoftwareTemperatureBank = 0x0C;

constexpr uint32_t EqModeAnswerBytes = 18;

struct SourceRow {
  uint32_t item;
  uint8_t selector;
};
// Both software temperature items share selector 0x0B. The selector names no value: the degrees
// come from the bank 0x0C register that belongs to the fan's control bank, which
// C_FAN_SW_SOURCE_ITEM fills.
constexpr SourceRow TemperatureSources[] = {
    {ItemIdGpuTemperature, 0x0B},  // "GPU Temperature": the software temperature
    {ItemIdSecondSoftwareTemperature, 0x0B},
    {ItemIdCpuTemperature, 0x1C},  // "CPU"
    {ItemIdCpuPackageTemperature, 0x10},  // "CPU Package"
    {ItemIdMotherboardTemperature, 0x01},  // "Motherboard"
};

// Register of bank 0x0C that takes the software temperature for a control
// bank; 0 for a bank that has none.
uint8_t SoftwareTemperatureRegister(uint8_t controlBank) {
  // The cases are the control banks of the three table rows. Zero doubles as the error answer, so
  // register 0 of bank 0x0C can't be used as a target.
  switch (controlBank) {
    case 0x01: return 0x2F;
    case 0x02: return 0x31;
    case 0x08: return 0x35;
    default: return 0;
  }
}

// Decides which row wins when several share a fanId. The table's IDs are 0, 1 and 3, so First and
// Last find the same row; a duplicate ID would make GetItem and SetItem of C_FAN_EQ_MODE_ITEM use
// different rows.
enum class RowMatch { First, Last };

const FanControlRow* FindRowByFanId(uint8_t fanId, RowMatch match) {
  const FanControlRow* found = nullptr;
  for (const FanControlRow& row : FanControlTable) {
    // An empty row is skipped before its fanId counts, since a zeroed row would otherwise match
    // fanId 0.
    if (row.controlBank == 0 || row.fanId != fanId) continue;
    found = &row;
    if (match == RowMatch::First) break;
  }
  return found;
}

// The chip's fan-source registers are reprogrammed only while bit 0x10 of
// register 0x28 is clear; every path through a locked section sets it again.
class FanHold {
 public:
  // The constructor and destructor do not take the lock themselves. Declare a FanHold after the
  // lock, so that the bit is set again before the lock is released.
  FanHold() { SioClearConfigField<FanHoldBit>(SioDeviceGpio6To9); }
  ~FanHold() { SioSetConfigField<FanHoldBit>(SioDeviceGpio6To9); }
  // A copy would set the bit again when it is destroyed, while the first holder is still writing
  // source registers.
  FanHold(const FanHold&) = delete;
  FanHold& operator=(const FanHold&) = delete;
};

}  // namespace

const FanControlRow* FanRowByIndex(uint32_t fanIndex) {
  return fanIndex < FanControlRows ? &FanControlTable[fanIndex] : nullptr;
}

uint8_t MapTemperatureSource(uint32_t sourceItem) {
  for (const SourceRow& row : TemperatureSources) {
    if (row.item == sourceItem) return row.selector;
  }
  return FanSourceNone;
}

void GetFanModeFromNVRAM(uint32_t featuresOffset, uint32_t featuresSize, uint32_t controlOffset,
                         uint32_t controlSize, uint8_t* mode) {
  // The mask keeps one byte even if a caller asks for a wider field. With control 0, a detect byte
  // of 1 gives mode 1, and 0 or 5 gives mode 2; with control 1 or above the detect byte has no
  // effect on the result.
  const uint32_t detect =
      featuresSize != 0
          ? GetVariable(FanSetupFeaturesVariableName, &SetupVariableGuid, featuresOffset, featuresSize) & 0xFF
          : 0;
  const uint32_t control =
      controlSize != 0 ? GetVariable(FanSetupVariableName, &SetupVariableGuid, controlOffset, controlSize) & 0xFF
                       : 0;
  DebugLog("Group04 GetFanModeFromNVRAM DetectMode = %x, Control = %x\n", detect, control);
  if (control == 0) {
    *mode = detect == 1 ? 1 : 2;
  } else if (control == 1) {
    *mode = 1;
  } else {
    // 2, and any value the setup page does not offer.
    *mode = 2;
  }
}

bool SetFanTemperatureSources(FanIndex fan, const FanTemperatureSources& sources) {
  // Locals are destroyed in reverse order on every return: the hold bit is set, then the lock is
  // released, then the bus. Moving a declaration changes that order. False means that the bus or
  // the lock was not had, and then no register has been changed.
  SioBusHold bus;
  if (!bus.Held()) return false;
  ScopedGlobalLock lock(SourceLockAttempts);
  if (!lock.Held()) return false;
  FanHold hold;
  const FanControlRow* row = FanRowByIndex(fan.value);
  // No row, no bank: nothing of any fan is programmed.
  if (row == nullptr) return true;
  const uint8_t bank = row->controlBank;
  const bool multi = sources.form == FanSourceForm::Multi;
  uint8_t firstSelector = MapTemperatureSource(sources.first);
  // An unmapped first source selects "none" in bits 4:0 like the others;
  // bits 7:5 of register 0x00 keep their value.
  if (firstSelector == FanSourceNone) firstSelector = SelectorNone;
  uint8_t secondSelector = MapTemperatureSource(sources.second);
  // A third source of 0 is the two-source form, so it skips the lookup and ends as SelectorNone.
  uint8_t thirdSelector = sources.third != 0 ? MapTemperatureSource(sources.third) : FanSourceNone;
  if (secondSelector == FanSourceNone) secondSelector = SelectorNone;
  if (thirdSelector == FanSourceNone) thirdSelector = SelectorNone;

  // The multi-source switch is off while the selectors change and goes on only after all three are
  // written, so the fan is never switched to a half-written set. In the single form it stays off,
  // and the second and third registers keep their old selectors because they are not written.
  HwmUpdateRegister<MultiSourceEnable>(bank, 0);
  HwmUpdateRegister<SourceSelector<FirstSourceRegister>>(bank, firstSelector);
  if (multi) {
    HwmUpdateRegister<SourceSelector<SecondSourceRegister>>(bank, secondSelector);
    HwmUpdateRegister<SourceSelector<ThirdSourceRegister>>(bank, thirdSelector);
    HwmUpdateRegister<MultiSourceEnable>(bank, 1);
  }
  return true;
}

uint32_t CountBufferEntries(const ItemStatus* status) {
  if (status->buffer == nullptr) return 0;
  // Division drops a partial last entry: 10 bytes give a limit of 2, and 2000 bytes give 500, cut
  // to 255. The limit is tested before an entry is read, so a buffer without a terminator is not
  // read past its end.
  uint32_t limit = status->bufferSize / 4;
  if (limit > MaximumBufferEntries) limit = MaximumBufferEntries;
  uint32_t count = 0;
  while (count < limit && BufferEntry(status, count) != ItemBufferEnd) ++count;
  return count;
}

uint32_t BufferEntry(const ItemStatus* status, uint32_t index) {
  uint32_t entry;
  // Copied bytewise because the host buffer need not be aligned for a 32-bit read. There is no
  // bounds check here; the caller keeps the index below the count.
  memcpy(&entry, static_cast<const uint8_t*>(status->buffer) + index * 4, 4);
  return entry;
}

// --- C_FAN_AUTO_DETECT_ITEM ----------------------------------------------------------

C_FAN_AUTO_DETECT_ITEM::C_FAN_AUTO_DETECT_ITEM(const ItemDescriptor& descriptor) : C_ITEM(descriptor) {}

// The row is not stored: GetItem asks BoundRow() for it, so a class built this way has to override
// that method or it answers as an item of no fan.
C_FAN_AUTO_DETECT_ITEM::C_FAN_AUTO_DETECT_ITEM(const ItemDescriptor& descriptor, const Row&) : C_ITEM(descriptor) {}

void C_FAN_AUTO_DETECT_ITEM::GetItem(ItemStatus* status) {
  DebugLog("Group04 Auto detect - GetItem 0x%x.\n", descriptor_.id);
  const Row* fan = BoundRow();
  if (fan == nullptr) {
    status->status = ItemStatusFailed;
    return;
  }
  uint8_t mode = 0;
  {
    // Covers just the two variable reads, so both bytes come from one locked section. If the lock
    // is not had, neither value nor status is written.
    ScopedGlobalLock lock(LockAttempts);
    if (!lock.Held()) return;
    GetFanModeFromNVRAM(fan->featuresOffset, 1, fan->controlOffset, 1, &mode);
  }
  status->value = mode;
  // The resolved mode is 1 or 2, so this can't wrap. For example, control 0 with detect 1 resolves
  // to 1 and is answered as 0, PWM.
  if (fan->answer == FanModeAnswer::LessOne) status->value -= 1;
  status->status = ItemStatusOk;
}

// --- C_FAN_EQ_MODE_ITEM --------------------------------------------------------------------

C_FAN_EQ_MODE_ITEM::C_FAN_EQ_MODE_ITEM(const ItemDescriptor& descriptor) : C_ITEM(descriptor) {}

C_FAN_EQ_MODE_ITEM::C_FAN_EQ_MODE_ITEM(const ItemDescriptor& descriptor, const Row&) : C_ITEM(descriptor) {}

void C_FAN_EQ_MODE_ITEM::GetItem(ItemStatus* status) {
  DebugLog("Group04 EQ mode - GetItem 0x%x, ", descriptor_.id);
  const Row* fan = BoundRow();
  const FanControlRow* row = fan != nullptr ? FindRowByFanId(fan->fanId, RowMatch::First) : nullptr;
  if (row == nullptr || row->modeSensePresent == 0) {
    status->status = ItemStatusFailed;
    return;
  }
  switch (row->modeSense.kind) {
    case FanSignalKind::SioPin: {
      SioBusHold bus;
      // The status stays unanswered here, unlike the unreadable pad below, which is answered as
      // failed.
      if (!bus.Held()) return;
      status->value = SioGpioLevel(row->modeSense.pin) ? 1 : 0;
      break;
    }
    case FanSignalKind::ChipsetPad: {
      const GpioInput input = GpioReadInput(row->modeSense.pad);
      // An unreadable pad must not pass for a low level, which would be answered as DC.
      if (input == GpioInput::Unreadable) {
        status->status = ItemStatusFailed;
        return;
      }
      status->value = input == GpioInput::High ? 1 : 0;
      break;
    }
    case FanSignalKind::None:
      status->status = ItemStatusFailed;
      return;
  }
  DebugLog("Mode %d (PWM=1, DC=0).\n", status->value);
  status->status = ItemStatusOk;
}

void C_FAN_EQ_MODE_ITEM::SetItem(ItemStatus* status) {
  // The field carries the caller's size in and the answer's size out, so the input size is saved
  // before it is overwritten. The length check below relies on the saved value, and failing
  // returns report 18 bytes too.
  const uint32_t givenSize = status->bufferSize;
  status->bufferSize = EqModeAnswerBytes;
  DebugLog("Group04 EQ mode - SetItem 0x%x.\n", descriptor_.id);
  const Row* fan = BoundRow();
  if (fan == nullptr) {
    status->status = ItemStatusFailed;
    return;
  }
  const uint8_t enableMask = fan->enableMask;
  const FanControlRow* row = FindRowByFanId(fan->fanId, RowMatch::Last);
  if (row == nullptr || row->modeSensePresent == 0) {
    status->status = ItemStatusFailed;
    return;
  }
  // The switch and the mode are bytes 0 and 1 of the caller's buffer.
  if (status->buffer == nullptr || givenSize < 2) {
    status->status = ItemStatusFailed;
    return;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(status->buffer);
  const uint8_t lowSpeed = bytes[0];
  const uint8_t mode = bytes[1];

  SioBusHold bus;
  if (!bus.Held()) return;
  ScopedGlobalLock lock(LockAttempts);
  if (!lock.Held()) return;
  const bool aux1 = fan->aux1Select == Aux1Select::Cleared;
  if (row->lowSpeedPin.kind == FanSignalKind::SioPin) {
    // Switch 1 sets the fan's enable bit and leaves the pins alone; mode is not looked at. Switch
    // 0 clears the bit and then sets the pins for the mode. Other switch values write nothing, and
    // a mode above 1 leaves the pins as they are, yet both are answered as ok.
    if (lowSpeed == 1) {
      SioSetConfigBits(SioDeviceFanControl, LowSpeedEnableRegister, enableMask);
      if (aux1) SioClearConfigField<Aux1SelectBit>(SioDeviceFanControl);
    } else if (lowSpeed == 0) {
      SioClearConfigBits(SioDeviceFanControl, LowSpeedEnableRegister, enableMask);
      if (aux1) SioClearConfigField<Aux1SelectBit>(SioDeviceFanControl);
      if (row->modeSelect.kind == FanSignalKind::SioPin) {
        if (mode == 0) {
          DebugLog("DC Mode\n");
          // The second argument is 0 for an output and 1 for an input, the third is the output
          // level. For fanId 1, DC drives pins 50 and 52 low, while PWM drives pin 50 high and
          // makes pin 52 an input.
          OemLib::ConfigSioGpio(row->modeSelect.pin, 0, 0);
          OemLib::ConfigSioGpio(row->lowSpeedPin.pin, 0, 0);
        } else if (mode == 1) {
          DebugLog("PWM MODE\n");
          OemLib::ConfigSioGpio(row->modeSelect.pin, 0, 1);
          OemLib::ConfigSioGpio(row->lowSpeedPin.pin, 1, 0);
        }
      }
    }
  }
  status->status = ItemStatusOk;
}

// --- C_FAN_SW_SOURCE_ITEM -------------------------------------------------------------------

C_FAN_SW_SOURCE_ITEM::C_FAN_SW_SOURCE_ITEM(const ItemDescriptor& descriptor) : C_ITEM(descriptor) {}

void C_FAN_SW_SOURCE_ITEM::SetItem(ItemStatus* status) {
  DebugLog("SW Call SetItem 0x%08X.\n", ItemIdSioFanSource);
  const uint32_t entries = CountBufferEntries(status);
  // Entries are pairs, so an odd count is refused before the bus is taken. It is still answered as
  // ok, with only the log telling. An empty buffer counts as even and runs through without a
  // write.
  if (entries % 2 != 0) {
    status->status = ItemStatusOk;
    DebugLog("Error: Wrong input buffer size = %d.\n", entries);
    return;
  }
  SioBusHold bus;
  if (!bus.Held()) return;
  ScopedGlobalLock lock(LockAttempts);
  if (!lock.Held()) return;
  {
    FanHold hold;
    for (uint32_t at = 0; at + 1 < entries; at += 2) {
      const uint8_t fanIndex = static_cast<uint8_t>(BufferEntry(status, at));
      const uint8_t temperature = static_cast<uint8_t>(BufferEntry(status, at + 1));
      // An index without a row has no bank: it ends the loop like a wrong one.
      const FanControlRow* row = FanRowByIndex(fanIndex);
      // Bank 0 has no software temperature register, so a bad index takes the same exit as an
      // unsupported bank. Pairs before it stay programmed, pairs after it are ignored, and the
      // status is still ok.
      const uint8_t bank = row != nullptr ? row->controlBank : 0;
      DebugLog("Fan %d Bank = 0x%x, Temperature = %d.\n", fanIndex, bank, temperature);
      const uint8_t target = SoftwareTemperatureRegister(bank);
      if (target == 0) {
        DebugLog("Error: Wrong Fan %d Bank = 0x%x.\n", fanIndex, bank);
        break;
      }
      // The temperature is written before the fan is pointed at it, so the fan does not start
      // following an older value. For fan index 2 the bank is 0x08, and the value goes to register
      // 0x35 of bank 0x0C.
      HwmWriteRegister(SoftwareTemperatureBank, target, temperature);
      HwmUpdateRegister<MultiSourceEnable>(bank, 0);
      HwmUpdateRegister<SourceSelector<FirstSourceRegister>>(bank, SelectorSoftware);
    }
  }
  status->status = ItemStatusOk;
}

// --- C_FAN_MULTI_SOURCE_ITEM --------------------------------------------------------------------

C_FAN_MULTI_SOURCE_ITEM::C_FAN_MULTI_SOURCE_ITEM(const ItemDescriptor& descriptor) : C_ITEM(descriptor) {}

void C_FAN_MULTI_SOURCE_ITEM::SetItem(ItemStatus* status) {
  DebugLog("Group04 MultiSource Switch - SetItem 0x%x.\n", descriptor_.id);
  const uint32_t entries = CountBufferEntries(status);
  DebugLog("bSourceCnt = %08X.\n", entries);
  if (entries < 2) {
    status->status = ItemStatusOk;
    return;
  }
  const uint32_t fan = BufferEntry(status, 0) & 0xFF;
  const uint32_t sources = entries - 1;
  // The single form is the default and also serves any count other than two or three sources: a
  // buffer of five entries has four sources, and just the first is used.
  FanTemperatureSources wanted = FanTemperatureSources::Single(BufferEntry(status, 1));
  if (sources == 3) {
    DebugLog("FanId = %d, Source1 = 0x%x, Source2 = 0x%x, Source3 = 0x%x.\n", fan, BufferEntry(status, 1),
             BufferEntry(status, 2), BufferEntry(status, 3));
    wanted = FanTemperatureSources::Multi(BufferEntry(status, 1), BufferEntry(status, 2), BufferEntry(status, 3));
  } else if (sources == 2) {
    DebugLog("FanId = %d, Source1 = 0x%x, Source2 = 0x%x.\n", fan, BufferEntry(status, 1),
             BufferEntry(status, 2));
    wanted = FanTemperatureSources::Multi(BufferEntry(status, 1), BufferEntry(status, 2), 0);
  } else {
    DebugLog("FanId = %d, Source1 = 0x%x.\n", fan, BufferEntry(status, 1));
  }
  const bool held = SetFanTemperatureSources(FanIndex(fan), wanted);
  // Without the lock nothing was written: the status stays unanswered, so
  // that the glue reports it as for every other lock user.
  if (held) status->status = ItemStatusOk;
}

// --- C_STORED_VALUE_ITEM ------------------------------------------------------------------------

C_STORED_VALUE_ITEM::C_STORED_VALUE_ITEM(const ItemDescriptor& descriptor)
    : C_ITEM(descriptor), stored_(0xFFFFFFFF) {}

void C_STORED_VALUE_ITEM::GetItem(ItemStatus* status) {
  // The constructor's 0xFFFFFFFF means no value yet, so setting that same number makes the item
  // empty again.
  if (stored_ == 0xFFFFFFFF) {
    status->status = ItemStatusFailed;
    return;
  }
  status->value = stored_;
  status->status = ItemStatusOk;
}

void C_STORED_VALUE_ITEM::SetItem(ItemStatus* status) {
  stored_ = status->value;
  // No register is written here; the lock only decides whether the write is answered.
  ScopedGlobalLock lock(LockAttempts);
  if (lock.Held()) status->status = ItemStatusOk;
}
