// The external regulator, trim-device and rail-pad voltage items.
#include "items/cpu/regulator_items.h"

#include "debuglog/debug_log.h"
#include "itemcore/item_slots.h"
#include "itemcore/library_state.h"
#include "platform/gpio.h"
#include "platform/pci.h"
#include "platform/register_field.h"
#include "platform/shared_locks.h"
#include "platform/smbus.h"

namespace {

// The regulator controller on the SMBus (7-bit address).
constexpr uint8_t RegulatorAddress = 0x20;

constexpr uint32_t CoreVoltageId = ItemIdOf(Slot::ActualVrmCoreVoltage);
constexpr uint32_t GraphicsVoltageId = ItemIdOf(Slot::CpuGraphicsVoltage);
constexpr uint32_t DramVoltageId = ItemIdOf(Slot::CpuDramVoltage);
constexpr uint16_t IntelVendorId = 0x8086;

// The two mode registers (their numbers come with each item). Mode register
// 1: bit 4 selects VID mode, bit 6 reports it. Mode register 2: bit 5 adds
// the offset registers to the VID.
struct RegulatorMode1 : RegisterValue<RegulatorMode1, uint8_t> {
  using RegisterValue::RegisterValue;
};
using ModeSelectVid = RegisterBit<RegulatorMode1, 4>;
using ModeVidActive = RegisterBit<RegulatorMode1, 6>;
struct RegulatorMode2 : RegisterValue<RegulatorMode2, uint8_t> {
  using RegisterValue::RegisterValue;
};
using ModeOffsetAddsToVid = RegisterBit<RegulatorMode2, 5>;

constexpr uint8_t CoreVidRegister = 0x14;
constexpr uint8_t GraphicsVidRegister = 0x32;
// The registers of one rail are written together with the same step count; reads use just the
// first entry as representative of the rail.
constexpr uint8_t CoreOffsetRegisters[] = {0x07, 0x08, 0x09, 0x0A};
constexpr uint8_t GraphicsOffsetRegisters[] = {0x2B, 0x2C};

// VID mode: code 71 is 600 mV; 221 indexes of 5 mV.
constexpr uint32_t VidCodeOfIndexZero = 71;
constexpr uint32_t VidMinimum = 0x258;
constexpr uint32_t VidCount = 0xDD;
// Offset mode: 255 indexes of 5 mV from -635 mV (24-bit two's complement).
constexpr uint32_t OffsetMinimum = 0xFFFD85;
constexpr uint32_t OffsetCount = 0xFF;
constexpr uint32_t OffsetZeroIndex = 0x7F;
constexpr uint32_t MillivoltStep = 5;
// The largest step count an offset register holds either way.
constexpr uint32_t OffsetStepsMaximum = 0x7F;

// The trim register's sign-magnitude step count.
constexpr uint8_t TrimBelowDefault = 0x80;
constexpr uint32_t TrimMagnitudeMaximum = 0x7F;

// A rail pad's mode while it drives high.
constexpr uint8_t PadDrivingHigh = 0x11;

}  // namespace

// --- C_VRM_VOLTAGE_ITEM -----------------------------------------------------

C_VRM_VOLTAGE_ITEM::C_VRM_VOLTAGE_ITEM(const ItemDescriptor& descriptor, uint32_t size, uint32_t offset,
                                       uint8_t modeCommand1, uint8_t modeCommand2, uint8_t voltageRegister)
    : C_OCMR_ITEM(descriptor, size, offset),
      _smb_mod_cmd1(modeCommand1),
      _smb_mod_cmd2(modeCommand2),
      VoltageRegister(voltageRegister),
      SavedDefault(0),
      dID(descriptor.id),
      ModeValue1(0),
      ModeValue2(0) {
  // A mode that could not be read stays unknown: reading it as offset mode
  // would switch a VID-mode regulator over at the first write.
  if (!ReadMode()) VoltageRegister = 0;
  DebugLog("tarn90+ _smb_mod_cmd1  : 0x%x, _smb_mod_cmd2  : 0x%x\n", _smb_mod_cmd1, _smb_mod_cmd2);
  DebugLog("tarn91+ ModeValue1  : 0x%x, ModeValue2  : 0x%x, dID  : 0x%x\n", ModeValue1, ModeValue2, dID);
  QueryHostBridgeGraphics(&ItemLibrary.IGD_OR_OGD);
  uint16_t vendor = 0;
  QueryIgdPresent(&vendor);
  if (vendor != IntelVendorId && dID == GraphicsVoltageId) {
    descriptor_.flags |= ItemFlagInternal;
    return;
  }
  if (ModeKnown()) {
    AdoptMode();
  } else {
    SavedDefault = descriptor_.defaultValue;
  }
}

bool C_VRM_VOLTAGE_ITEM::IsGraphics() const { return dID == GraphicsVoltageId; }

// Answers from the copy taken by ReadMode, not from the device. UpdateMode does not refresh
// ModeValue1, so the item keeps its index meaning after it writes the select bit.
bool C_VRM_VOLTAGE_ITEM::VidMode() const { return ModeVidActive::Get(RegulatorMode1(ModeValue1)) != 0; }

bool C_VRM_VOLTAGE_ITEM::ReadMode() {
  // Both bytes go into locals first, so a failure on the second register cannot leave a new
  // ModeValue1 beside an old ModeValue2.
  uint8_t first = 0, second = 0;
  if (!SmbusTryReadByte(RegulatorAddress, _smb_mod_cmd1, &first).ok()) return false;
  if (!SmbusTryReadByte(RegulatorAddress, _smb_mod_cmd2, &second).ok()) return false;
  ModeValue1 = first;
  ModeValue2 = second;
  return true;
}

// Gives VoltageRegister a nonzero value on either path, which makes ModeKnown true from here on.
// SavedDefault becomes 0 in VID mode and 127 in offset mode; the VID arithmetic in GetItem and
// ApplyVid relies on that 0.
void C_VRM_VOLTAGE_ITEM::AdoptMode() {
  descriptor_.step = MillivoltStep;
  if (VidMode()) {
    descriptor_.minimum = VidMinimum;
    descriptor_.count = VidCount;
    descriptor_.defaultValue = 0;
    VoltageRegister = IsGraphics() ? GraphicsVidRegister : CoreVidRegister;
  } else {
    descriptor_.minimum = OffsetMinimum;
    descriptor_.count = OffsetCount;
    descriptor_.defaultValue = OffsetZeroIndex;
    VoltageRegister = IsGraphics() ? GraphicsOffsetRegisters[0] : CoreOffsetRegisters[0];
  }
  SavedDefault = descriptor_.defaultValue;
}

template <class Field>
bool C_VRM_VOLTAGE_ITEM::UpdateMode(uint8_t field) {
  using Register = typename Field::RegisterType;
  // The field's register type picks the command at compile time, so a caller names only the field
  // and cannot pair it with the wrong mode register.
  constexpr bool second = std::is_same<Register, RegulatorMode2>::value;
  static_assert(second || std::is_same<Register, RegulatorMode1>::value, "a field of a mode register");
  const uint8_t command = second ? _smb_mod_cmd2 : _smb_mod_cmd1;
  uint8_t value = 0;
  // Reads the device afresh instead of using ModeValue1 or ModeValue2, so that the other bits go
  // back as they are now.
  if (!SmbusTryReadByte(RegulatorAddress, command, &value).ok()) return false;
  const uint8_t updated = Field::Set(Register(value), field).value();
  if (!SmbusWriteByte(RegulatorAddress, command, updated).ok()) return false;
  // Keep the copy of the offset-adds bit as written, so that a read after
  // this write adds (or not) what it wrote.
  if (second) {
    const uint8_t adds = static_cast<uint8_t>(ModeOffsetAddsToVid::Get(RegulatorMode2(updated)));
    ModeValue2 = ModeOffsetAddsToVid::Set(RegulatorMode2(ModeValue2), adds).value();
  }
  return true;
}

// Stops at the first failed write; registers already written keep the new code, so after false the
// rail's offset registers may differ from one another.
bool C_VRM_VOLTAGE_ITEM::WriteOffsets(uint8_t code) {
  if (IsGraphics()) {
    for (uint8_t command : GraphicsOffsetRegisters) {
      if (!SmbusWriteByte(RegulatorAddress, command, code).ok()) return false;
    }
  } else {
    for (uint8_t command : CoreOffsetRegisters) {
      if (!SmbusWriteByte(RegulatorAddress, command, code).ok()) return false;
    }
  }
  return true;
}

void C_VRM_VOLTAGE_ITEM::GetItem(ItemStatus* status) {
  // The mode and the voltage are read together, with no other program's
  // transaction in between.
  ScopedSharedLock bus(SharedLock::Smbus, SharedBusWaitMs);
  if (!bus.Held()) {
    status->status = ItemStatusFailed;
    return;
  }
  if (!ModeKnown()) {
    if (!ReadMode()) {
      status->status = ItemStatusFailed;
      return;
    }
    AdoptMode();
  }
  uint8_t current = 0;
  if (!SmbusTryReadByte(RegulatorAddress, VoltageRegister, &current).ok()) {
    status->status = ItemStatusFailed;
    return;
  }
  DebugLog("tarnD0+ dCurrentIndex  : 0x%x, dID  : 0x%x, ModeValue1  : 0x%x\n", current, dID, ModeValue1);
  int32_t index;
  if (VidMode()) {
    index = static_cast<int32_t>(current + SavedDefault) - static_cast<int32_t>(VidCodeOfIndexZero);
    if (ModeOffsetAddsToVid::Get(RegulatorMode2(ModeValue2)) != 0) {
      uint8_t offset = 0;
      const uint8_t command = IsGraphics() ? GraphicsOffsetRegisters[0] : CoreOffsetRegisters[0];
      if (!SmbusTryReadByte(RegulatorAddress, command, &offset).ok()) {
        status->status = ItemStatusFailed;
        return;
      }
      // The offset register holds a two's-complement step count.
      index += static_cast<int8_t>(offset);
    }
    if (index < 0) index = 0;  // below the lowest VID the item offers
  } else if (current < 0x80) {
    index = current + 127;
  } else if (current > 0x80) {
    index = current - 129;
  } else {
    index = 127;
  }
  if (dID == CoreVoltageId) {
    DebugLog("tarnD1+ dOutValue  : 0x%x\n", index);
  } else if (dID == GraphicsVoltageId) {
    DebugLog("tarnD2+ dOutValue  : 0x%x\n", index);
  } else {
    index = 0;
  }
  status->value = static_cast<uint32_t>(index);
  status->status = ItemStatusOk;
}

void C_VRM_VOLTAGE_ITEM::SetItem(ItemStatus* status) {
  DebugLog("tarnC0+ dCurrentIndex  : 0x%x\n", status->value);
  if ((status->operation & ItemOpApply) == 0) {
    status->status = ItemStatusOk;
    return;
  }
  // The mode's read-change-write and the voltage as one sequence on the bus.
  ScopedSharedLock bus(SharedLock::Smbus, SharedBusWaitMs);
  if (!bus.Held()) {
    status->status = ItemStatusFailed;
    return;
  }
  if (!ModeKnown()) {
    if (!ReadMode()) {
      status->status = ItemStatusFailed;
      return;
    }
    AdoptMode();
  }
  if (VidMode()) {
    ApplyVid(status);
  } else {
    ApplyOffset(status);
  }
}

void C_VRM_VOLTAGE_ITEM::ApplyVid(ItemStatus* status) {
  // Worked out in 64 bits so that a huge index cannot wrap into the valid range. The upper bound
  // of 255 + 127 = 382 corresponds to index 311, well past the 221 indexes the descriptor offers.
  const int64_t code = static_cast<int64_t>(VidCodeOfIndexZero) + status->value - SavedDefault;
  // What the VID register cannot hold goes to the offset registers, as a
  // positive step count.
  if (code < 0 || code > 0xFF + static_cast<int64_t>(OffsetStepsMaximum)) {
    status->status = ItemStatusFailed;
    return;
  }
  // Failure is set in advance, so each early return below reports it; only the full sequence
  // reaches the Ok at the end.
  status->status = ItemStatusFailed;
  if (!UpdateMode<ModeSelectVid>(1)) return;
  // Offsets are switched off before anything else changes, so a count left from an earlier write
  // does not add to the VID while the registers are rewritten. For codes up to 255 the bit stays
  // clear.
  if (!UpdateMode<ModeOffsetAddsToVid>(0)) return;
  uint8_t vid = static_cast<uint8_t>(code);
  // Index 220 gives code 291: the offset registers take 36 and the VID register 255. The offsets
  // are written before the bit that adds them is set, so the old count is not added.
  if (code > 0xFF) {
    if (!WriteOffsets(static_cast<uint8_t>(code - 0xFF))) return;
    if (!UpdateMode<ModeOffsetAddsToVid>(1)) return;
    vid = 0xFF;
  }
  if (!SmbusWriteByte(RegulatorAddress, VoltageRegister, vid).ok()) return;
  DebugLog(IsGraphics() ? "tarnC3+ nVolIndex  : 0x%x\n" : "tarnC1+ nVolIndex  : 0x%x\n", vid);
  status->status = ItemStatusOk;
}

void C_VRM_VOLTAGE_ITEM::ApplyOffset(ItemStatus* status) {
  const uint32_t value = status->value;
  status->status = ItemStatusFailed;
  // (value - 127) steps must stay within -127..+127.
  if (value > OffsetZeroIndex + OffsetStepsMaximum) return;
  // Index 120 becomes 249 (0xF9, -7 steps) and index 130 becomes 3. Index 0 gives 129 (-127 steps)
  // and index 254 gives 127, so the range check above keeps the code clear of 0x80.
  const uint8_t code = static_cast<uint8_t>(value < OffsetZeroIndex ? value + 129 : value - OffsetZeroIndex);
  if (!UpdateMode<ModeSelectVid>(0)) return;
  if (!UpdateMode<ModeOffsetAddsToVid>(1)) return;
  if (!WriteOffsets(code)) return;
  DebugLog(IsGraphics() ? "tarnC4+ nVolIndex  : 0x%x\n" : "tarnC2+ nVolIndex  : 0x%x\n", code);
  status->status = ItemStatusOk;
}

// --- C_MISC_VOLTAGE ----------------------------------------------------------

C_MISC_VOLTAGE::C_MISC_VOLTAGE(const ItemDescriptor& descriptor, uint32_t size, uint32_t offset, uint8_t address,
                               uint8_t command)
    : C_OCMR_ITEM(descriptor, size, offset), address_(address), command_(command), SavedDefault(0) {
  // Replaces whatever default the descriptor brought for this id. It must come before the copy
  // into SavedDefault, because the trim steps are counted from that copy.
  if (descriptor_.id == DramVoltageId) descriptor_.defaultValue = 0x28;
  SavedDefault = descriptor_.defaultValue;
}

void C_MISC_VOLTAGE::GetItem(ItemStatus* status) {
  DebugLog("C_MISC_VOLTAGE::GetItem Start...\n");
  uint8_t steps = 0;
  // Shifts out the low bit of the 8-bit form: 0x20 goes to the bus as device 0x10.
  if (!SmbusTryReadByte(static_cast<uint8_t>((address_ >> 1) & 0x7F), command_, &steps).ok()) {
    status->status = ItemStatusFailed;
    return;
  }
  const uint32_t magnitude = steps & TrimMagnitudeMaximum;
  uint32_t value;
  // With a default of 40, a register value of 0x85 means 5 steps below, so index 35; 0x05 gives
  // index 45.
  if (steps & TrimBelowDefault) {
    value = magnitude <= SavedDefault ? SavedDefault - magnitude : 0;  // no index below 0
  } else {
    value = SavedDefault + steps;
  }
  status->value = value;
  status->status = ItemStatusOk;
  DebugLog("C_MISC_VOLTAGE::GetItem: pStatus->value = 0x%x\n", value);
}

void C_MISC_VOLTAGE::SetItem(ItemStatus* status) {
  DebugLog("C_MISC_VOLTAGE::SetItem Start...\n");
  const uint32_t value = status->value;
  // The distance is taken larger minus smaller, since the operands are unsigned and a plain
  // difference would wrap for values below the default. Default 40 and value 35 give magnitude 5
  // and code 0x85.
  const uint32_t magnitude = value >= SavedDefault ? value - SavedDefault : SavedDefault - value;
  const uint32_t code = value >= SavedDefault ? magnitude : (magnitude | TrimBelowDefault);
  // A step count beyond bits 6:0 would read back as another value.
  if (magnitude > TrimMagnitudeMaximum) {
    if (status->operation & ItemOpApply) DebugLog("C_MISC_VOLTAGE::SetItem nVolIndex = %x\n", code);
    status->status = ItemStatusFailed;
    return;
  }
  // Store runs after the range check but before the bus write, so a failed apply changes the
  // status without undoing the store.
  if (status->operation & ItemOpStore) WriteBacking(value + 1);
  status->status = ItemStatusOk;
  if (status->operation & ItemOpApply) {
    const Status result =
        SmbusWriteByte(static_cast<uint8_t>((address_ >> 1) & 0x7F), command_, static_cast<uint8_t>(code));
    DebugLog("C_MISC_VOLTAGE::SetItem nVolIndex = %x\n", code);
    if (!result.ok()) status->status = ItemStatusFailed;
  }
}

// --- C_RAIL_BOOST_ITEM -------------------------------------------------------

C_RAIL_BOOST_ITEM::C_RAIL_BOOST_ITEM(const ItemDescriptor& descriptor, const Row& row)
    : C_OCMR_ITEM(descriptor, row.size, row.offset) {}

void C_RAIL_BOOST_ITEM::GetItem(ItemStatus* status) {
  const Row* row = BoundRow();
  status->value = row != nullptr && GpioGetPadMode(row->pad) == PadDrivingHigh ? 1 : 0;
  status->status = ItemStatusOk;
}

void C_RAIL_BOOST_ITEM::SetItem(ItemStatus* status) {
  if (status->operation & ItemOpStore) WriteBacking(status->value + 1);
  const Row* row = BoundRow();
  if ((status->operation & ItemOpApply) && row != nullptr) {
    const GpioPad pad = row->pad;
    if (status->value & 1) {
      GpioSetOutput(pad, 1);
    } else {
      GpioSetInputMode(pad);
    }
  }
  status->status = ItemStatusOk;
}
