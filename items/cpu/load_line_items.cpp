// The base-clock item and the load-line items.
#include "items/cpu/load_line_items.h"

#include "debuglog/debug_log.h"
#include "itemcore/item_slots.h"
#include "itemcore/library_state.h"
#include "platform/acpi.h"
#include "platform/shared_locks.h"
#include "platform/pci.h"
#include "platform/smbus.h"

// The codes are all distinct, so LevelOfCode can turn a register value back into exactly one
// level; 0x99, for example, is level 2.
const uint8_t LlcCodeTable[8] = {0xEE, 0xCC, 0x99, 0x88, 0x66, 0x44, 0x22, 0x00};

// SetPhaseControl picks the columns by position, so their order must match its chain of writes.
// Columns 0, 1 and 6 are ORed into registers whose other bits are kept, so they may only hold bits
// of the field being replaced: 0x20, 0x10 and bits 6:4.
const uint8_t PhaseControlTable[PhaseControlLevels][10] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x33, 0x33},  // Standard
    {0x20, 0x10, 0x33, 0x33, 0x19, 0x00, 0x00, 0x00, 0x33, 0x33},  // Extreme
};

namespace {

constexpr uint8_t RegulatorAddress = 0x20;

constexpr uint32_t CoreLoadLineId = ItemIdOf(Slot::CpuLoadLineCalibration);
constexpr uint32_t PhaseControlId = ItemIdOf(Slot::CpuPowerPhaseControl);
constexpr uint32_t GraphicsLoadLineId = ItemIdOf(Slot::CpuGraphicsLoadLineCalibration);

constexpr uint8_t CoreLoadLineRegisters[] = {0x0D, 0x0E};
constexpr uint8_t GraphicsLoadLineRegister = 0x2E;
constexpr uint32_t LoadLineLevels = 8;

constexpr uint8_t PhaseMode1 = 0x1D;  // bit 5
constexpr uint8_t PhaseMode2 = 0x1E;  // bit 4
constexpr uint8_t PhaseMode1Bit = 0x20;
constexpr uint8_t PhaseMode2Bit = 0x10;
constexpr uint8_t PhaseShedding = 0x05;  // bits 6:4
constexpr uint8_t PhaseSheddingKeep = 0x8F;
// Accepted and remembered, but nothing to program.
constexpr uint32_t PhaseControlNoOp = 3;

constexpr uint32_t LockAttempts = 3000;

bool Write(uint8_t command, uint8_t value) { return SmbusWriteByte(RegulatorAddress, command, value).ok(); }

// Read-modify-write: keeps the bits in `keep`, ORs `set`; a failed read
// writes nothing.
bool Update(uint8_t command, uint8_t keep, uint8_t set) {
  uint8_t value = 0;
  if (!SmbusTryReadByte(RegulatorAddress, command, &value).ok()) return false;
  // The new bits are not masked against the kept ones. With keep 0xEF and set 0x10, a register
  // reading 0xA3 is written back as 0xB3.
  return Write(command, static_cast<uint8_t>((value & keep) | set));
}

// The first level whose code is `code`; false when none is.
bool LevelOfCode(uint8_t code, uint32_t* level) {
  for (uint32_t index = 0; index < LoadLineLevels; ++index) {
    if (LlcCodeTable[index] == code) {
      *level = index;
      return true;
    }
  }
  return false;
}

}  // namespace

// --- C_OCMR_ITEM_BCLK ---------------------------------------------------------

C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK(const ItemDescriptor& descriptor, uint32_t size, uint32_t offset)
    : C_OCMR_ITEM(descriptor, size, offset) {
  DebugLog("C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK");
}

void C_OCMR_ITEM_BCLK::GetItem(ItemStatus* status) { status->status = ItemStatusOk; }

void C_OCMR_ITEM_BCLK::SetItem(ItemStatus* status) { status->status = ItemStatusOk; }

// --- C_LOAD_LINE_ITEM ---------------------------------------------------------

C_LOAD_LINE_ITEM::C_LOAD_LINE_ITEM(const ItemDescriptor& descriptor, uint32_t size, uint32_t offset,
                                   const char16_t* name, const FirmwareGuid* guid, uint32_t storedPlusOne)
    : C_VARIABLE_ITEM(descriptor, name, guid, size, offset), currentLevel_(0) {
  ItemStatus stored{};
  C_CACHED_ITEM::GetItem(&stored);
  currentLevel_ = storedPlusOne != 0 && stored.value != 0 ? stored.value - 1 : stored.value;
  if (ItemLibrary.IGD_OR_OGD == 0) {
    DebugLog("IGD_OR_OGD = %d \n", ItemLibrary.IGD_OR_OGD);
    if (descriptor_.id == GraphicsLoadLineId) descriptor_.flags |= ItemFlagInternal;
  }
}

void C_LOAD_LINE_ITEM::GetItem(ItemStatus* status) {
  status->value = currentLevel_;
  // The bus's mutex before the global lock: no other program waits on
  // the firmware while we hold the bus.
  ScopedSharedLock bus(SharedLock::Smbus, SharedBusWaitMs);
  if (!bus.Held()) return;
  ScopedGlobalLock lock(LockAttempts);
  if (!lock.Held()) return;
  const uint32_t id = descriptor_.id;
  if (id == CoreLoadLineId) {
    uint8_t first = 0, second = 0;
    if (!SmbusTryReadByte(RegulatorAddress, CoreLoadLineRegisters[0], &first).ok() ||
        !SmbusTryReadByte(RegulatorAddress, CoreLoadLineRegisters[1], &second).ok()) {
      status->status = ItemStatusFailed;
      return;
    }
    uint32_t level = 0;
    if (first == second && LevelOfCode(first, &level)) status->value = level;
  } else if (id == GraphicsLoadLineId) {
    uint8_t code = 0;
    if (!SmbusTryReadByte(RegulatorAddress, GraphicsLoadLineRegister, &code).ok()) {
      status->status = ItemStatusFailed;
      return;
    }
    uint32_t level = 0;
    if (LevelOfCode(code, &level)) status->value = level;
  }
  status->status = ItemStatusOk;
}

void C_LOAD_LINE_ITEM::SetItem(ItemStatus* status) {
  const uint32_t id = descriptor_.id;
  if (id == CoreLoadLineId) {
    SetLoadLine(status, false);
  } else if (id == GraphicsLoadLineId) {
    SetLoadLine(status, true);
  } else if (id == PhaseControlId) {
    SetPhaseControl(status);
  } else {
    status->status = ItemStatusFailed;
  }
}

void C_LOAD_LINE_ITEM::SetLoadLine(ItemStatus* status, bool graphics) {
  const uint32_t level = status->value;
  if (level >= LoadLineLevels) {
    status->status = ItemStatusFailed;
    return;
  }
  // The bus's mutex before the global lock: no other program waits on
  // the firmware while we hold the bus.
  ScopedSharedLock bus(SharedLock::Smbus, SharedBusWaitMs);
  if (!bus.Held()) return;
  ScopedGlobalLock lock(LockAttempts);
  if (!lock.Held()) return;
  const uint8_t code = LlcCodeTable[level];
  const bool written = graphics ? Write(GraphicsLoadLineRegister, code)
                                : Write(CoreLoadLineRegisters[0], code) && Write(CoreLoadLineRegisters[1], code);
  if (!written) {
    status->status = ItemStatusFailed;
    return;
  }
  currentLevel_ = level;
  status->status = ItemStatusOk;
}

void C_LOAD_LINE_ITEM::SetPhaseControl(ItemStatus* status) {
  const uint32_t level = status->value;
  if (level == PhaseControlNoOp) {
    currentLevel_ = level;
    status->status = ItemStatusOk;
    return;
  }
  // Only the table's levels can be programmed (2 has no row).
  if (level >= PhaseControlLevels) {
    status->status = ItemStatusFailed;
    return;
  }
  // The bus's mutex before the global lock: no other program waits on
  // the firmware while we hold the bus.
  ScopedSharedLock bus(SharedLock::Smbus, SharedBusWaitMs);
  if (!bus.Held()) return;
  ScopedGlobalLock lock(LockAttempts);
  if (!lock.Held()) return;
  const uint8_t* row = PhaseControlTable[level];
  const bool written = Update(PhaseMode1, static_cast<uint8_t>(~PhaseMode1Bit), row[0]) &&
                       Update(PhaseMode2, static_cast<uint8_t>(~PhaseMode2Bit), row[1]) && Write(0x01, row[2]) &&
                       Write(0x02, row[3]) && Write(0x03, row[4]) && Write(0x04, row[5]) &&
                       Update(PhaseShedding, PhaseSheddingKeep, row[6]) && Write(0x06, row[7]) &&
                       Write(0x0B, row[8]) && Write(0x0C, row[9]);
  if (!written) {
    status->status = ItemStatusFailed;
    return;
  }
  currentLevel_ = level;
  status->status = ItemStatusOk;
}
