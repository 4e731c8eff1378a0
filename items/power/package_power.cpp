// The package power limit items and the RAPL helpers under them.
#include "items/power/package_power.h"

#include "debuglog/debug_log.h"
#include "itemcore/item_slots.h"
#include "itemcore/library_state.h"
#include "items/power/power_msrs.h"
#include "seam/item_catalogue.h"
#include "seam/seam.h"

namespace {

enum : uint32_t {
  PptCtrlId = ItemIdOf(Slot::PptControl),
  PptLimitId = ItemIdPptLimit,
  PptValueId = ItemIdPptValue,
  PptPsFlagId = ItemIdOf(Slot::PptPowerSaveFlag),
};

// "PPT Ctrl" offered while no power-saving value fits the processor.
constexpr uint32_t PptCtrlUnavailableFlag = 0x40000000;
// The 15-bit limit fields' top when the package reports no maximum.
constexpr uint64_t PowerFieldTop = 0x7FFF;
// The first measurement takes two counter samples this far apart.
constexpr uint32_t FirstSampleMs = 1000;

// Keyed by (unlocked, refresh).
const CtdpOptimizeRow UnlockedRefreshRows[] = {{8, 16, 125, 125}, {8, 12, 125, 80}, {6, 8, 125, 80}};
const CtdpOptimizeRow UnlockedRows[] = {{8, 16, 125, 70}, {8, 8, 125, 80}, {6, 8, 125, 70}};
const CtdpOptimizeRow LockedRefreshRows[] = {{8, 16, 65, 65}, {8, 12, 65, 65}, {6, 8, 65, 65},
                                             {6, 4, 65, 65},  {4, 0, 60, 50},  {4, 0, 58, 50}};
const CtdpOptimizeRow LockedRows[] = {{8, 16, 65, 55}, {8, 8, 65, 55}, {6, 8, 65, 55}, {6, 4, 65, 55}};

struct CtdpOptimizeTable {
  const CtdpOptimizeRow* rows;
  uint32_t count;
};

template <uint32_t Count>
constexpr CtdpOptimizeTable TableOf(const CtdpOptimizeRow (&rows)[Count]) {
  return {rows, Count};
}

// The value of an item reached through its slot (0 when the slot is empty).
uint32_t ReadItemValue(ItemSlotIndex slot) {
  ItemStatus status{};
  if (ItemLibrary.ItemSlots[slot] != nullptr) ItemLibrary.ItemSlots[slot]->GetItem(&status);
  return status.value;
}

void StoreItemValue(ItemSlotIndex slot, uint32_t value) {
  ItemStatus status{};
  status.value = value;
  status.operation = ItemOpStore;
  if (ItemLibrary.ItemSlots[slot] != nullptr) ItemLibrary.ItemSlots[slot]->SetItem(&status);
}

// A request of `watts` in power units, held to the package's range. The
// product is taken in 64 bits and saturates at the top, so a request beyond
// the field clamps to the maximum instead of wrapping to a small limit.
uint64_t ScaledLimit(uint32_t divisor, uint32_t watts, uint64_t minimum, uint64_t top,
                     bool minimumFirst) {
  uint64_t units = static_cast<uint64_t>(divisor) * watts;
  if (minimumFirst) {
    if (units < minimum) {
      units = minimum;
    } else if (units > top) {
      units = top;
    }
  } else {
    if (units > top) units = top;
    if (units < minimum) units = minimum;
  }
  return units;
}

// Unsigned 64-by-32-bit division done bit by bit: the i386 library links no
// run-time helper for the compiler's 64-bit division.
uint64_t Divide(uint64_t dividend, uint32_t divisor) {
  uint64_t quotient = 0, remainder = 0;
  for (int bit = 63; bit >= 0; --bit) {
    remainder = remainder << 1 | (dividend >> bit & 1);
    if (remainder >= divisor) {
      remainder -= divisor;
      quotient |= 1ull << bit;
    }
  }
  return quotient;
}

// Which fields of MSR 0x610 a write sets.
constexpr uint32_t LimitField1 = 1;
constexpr uint32_t LimitField2 = 2;
constexpr uint32_t LimitFieldsBoth = LimitField1 | LimitField2;

// SetPackagePowerLimits for the fields named by `fields`; the others stay as
// read.
void WritePackagePowerLimits(uint32_t powerLimit1, uint32_t powerLimit2, uint32_t fields) {
  const PkgPowerInfo info = ReadMsrOrZero<PkgPowerInfo>();
  const uint64_t minimum = PkgPowerInfoMinimumPower::Get(info);
  const uint64_t maximum = PkgPowerInfoMaximumPower::Get(info);
  const uint32_t powerUnit = static_cast<uint32_t>(RaplPowerUnit::Get(ReadMsrOrZero<RaplPowerUnitRegister>()));
  const uint32_t divisor = PowerDivisor(powerUnit);
  // PU 0 and PU 8 and above give no divisor: any limit worked out from it
  // would be 0 W or a clamp, never what was asked.
  if (divisor == 0 || fields == 0) return;
  const uint64_t top = maximum != 0 ? maximum : PowerFieldTop;

  PkgPowerLimit limits = ReadMsrOrZero<PkgPowerLimit>();
  if (fields & LimitField1) {
    limits = PkgPowerLimit1::Set(limits, ScaledLimit(divisor, powerLimit1, minimum, top, true));
    limits = PkgPowerLimit1Enable::Set(limits, 1);
  }
  if (fields & LimitField2) {
    limits = PkgPowerLimit2::Set(limits, ScaledLimit(divisor, powerLimit2, minimum, top, false));
    limits = PkgPowerLimit2Enable::Set(limits, 1);
  }
  WriteMsr(limits).Ignore("the power items report no MSR errors");
}

}  // namespace

uint32_t PowerDivisor(uint32_t powerUnit) {
  return powerUnit >= 1 && powerUnit <= 7 ? 1u << powerUnit : 0;
}

uint32_t EnergyDivisor(uint32_t energyUnit) {
  return energyUnit >= 1 && energyUnit <= 15 ? 1u << energyUnit : 0;
}

uint16_t GetPackageTdp() {
  const PkgPowerInfo info = ReadMsrOrZero<PkgPowerInfo>();
  const uint32_t powerUnit = static_cast<uint32_t>(RaplPowerUnit::Get(ReadMsrOrZero<RaplPowerUnitRegister>()));
  const uint32_t divisor = powerUnit == 0 ? 1 : PowerDivisor(powerUnit);
  if (divisor == 0) return 0;
  return static_cast<uint16_t>(static_cast<uint32_t>(PkgPowerInfoThermalDesignPower::Get(info)) / divisor);
}

void GetPackagePowerLimits(uint32_t* powerLimit1, uint32_t* powerLimit2) {
  const uint32_t powerUnit = static_cast<uint32_t>(RaplPowerUnit::Get(ReadMsrOrZero<RaplPowerUnitRegister>()));
  const uint32_t divisor = PowerDivisor(powerUnit);
  DebugLog("PowerUnit1:%d\n", powerUnit);
  DebugLog("PowerUnit2:%d\n", divisor);
  if (divisor == 0) {
    *powerLimit1 = 0;
    *powerLimit2 = 0;
    return;
  }
  const PkgPowerLimit limits = ReadMsrOrZero<PkgPowerLimit>();
  const uint32_t field1 = static_cast<uint32_t>(PkgPowerLimit1::Get(limits));
  DebugLog("PowerLimitInteger1:%d\n", field1);
  *powerLimit1 = field1 / divisor;
  DebugLog("PowerLimitInteger2:%d\n", *powerLimit1);
  const uint32_t field2 = static_cast<uint32_t>(PkgPowerLimit2::Get(limits));
  DebugLog("PowerLimitInteger3:%d\n", field2);
  *powerLimit2 = field2 / divisor;
  DebugLog("PowerLimitInteger4:%d\n", *powerLimit2);
}

void SetPackagePowerLimits(uint32_t powerLimit1, uint32_t powerLimit2) {
  WritePackagePowerLimits(powerLimit1, powerLimit2, LimitFieldsBoth);
}

void GetCtdpOptimizeValue(uint32_t generation, uint32_t isRplRefresh, uint32_t cores,
                          uint32_t atomCores, uint32_t tdp, uint32_t* value) {
  const bool unlocked = FlexRatioUnlocked(ReadMsrOrZero<FlexRatio>());
  if (generation != 1 && generation != 2) return;
  const bool refresh = isRplRefresh == 1;
  const CtdpOptimizeTable table = unlocked ? (refresh ? TableOf(UnlockedRefreshRows) : TableOf(UnlockedRows))
                                           : (refresh ? TableOf(LockedRefreshRows) : TableOf(LockedRows));
  for (uint32_t index = 0; index < table.count; ++index) {
    const CtdpOptimizeRow& row = table.rows[index];
    if (row.cores == cores && row.atomCores == atomCores && row.tdp == static_cast<uint16_t>(tdp)) {
      *value = row.value;
      return;
    }
  }
}

C_PPT_ITEM::C_PPT_ITEM(const ItemDescriptor& descriptor)
    : C_ITEM(descriptor),
      PowerSavingFlag(0),
      PrevData(0),
      PrevCount(0),
      LastPower(0),
      CtdpPowerLimit1(0),
      CtdpPowerLimit2(0),
      CtdpOptimizeValue(0) {
  CtdpPowerLimit1 = ReadItemValue(Slot::CtdpPowerLimit1);
  DebugLog("CtdpPowerLimit1:%d\n", CtdpPowerLimit1);
  CtdpPowerLimit2 = ReadItemValue(Slot::CtdpPowerLimit2);
  DebugLog("CtdpPowerLimit2:%d\n", CtdpPowerLimit2);
  const uint32_t cpuGeneration = ReadItemValue(Slot::CpuGeneration);
  DebugLog("CpuGeneration:%d\n", cpuGeneration);
  const uint32_t isRplRefresh = ReadItemValue(Slot::IsRplRefresh) & 0xFF;
  DebugLog("IsRplRefresh:%d\n", isRplRefresh);
  const uint32_t cores = ReadItemValue(Slot::PerformanceCoreCount);
  DebugLog("NumberOfSupportedCores:%d\n", cores);
  const uint32_t atomCores = ReadItemValue(Slot::EfficientCoreCount);
  DebugLog("NumberOfSupportedAtomCores:%d\n", atomCores);

  const uint16_t packageTdp = GetPackageTdp();
  DebugLog("PackageTdp:%d\n", packageTdp);
  uint32_t optimizeValue = CtdpOptimizeValue;
  GetCtdpOptimizeValue(cpuGeneration, isRplRefresh, cores, atomCores, packageTdp, &optimizeValue);
  CtdpOptimizeValue = optimizeValue;
  DebugLog("GetCtdpOptimizeValue:%d\n", CtdpOptimizeValue);

  const uint32_t powerSavingMode = ReadItemValue(Slot::PowerSavingMode);
  DebugLog("PowerSavingMode:%d\n", powerSavingMode);
  PowerSavingFlag = static_cast<uint8_t>(powerSavingMode);

  // A limit of the user's own wins over power saving, and without a table
  // value there is nothing to save with.
  const uint32_t userLimit1 = ReadItemValue(Slot::UserPowerLimit1);
  const uint32_t userLimit2 = ReadItemValue(Slot::UserPowerLimit2);
  if (CtdpOptimizeValue == 0 || userLimit1 != 0 || userLimit2 != 0) {
    PowerSavingFlag = 0;
    StoreItemValue(Slot::PowerSavingMode, 0);
  }
  if (PowerSavingFlag == 1) SetPackagePowerLimits(CtdpOptimizeValue, CtdpOptimizeValue);

  switch (descriptor_.id) {
    case PptCtrlId:
      if (CtdpOptimizeValue == 0) descriptor_.flags |= PptCtrlUnavailableFlag;
      break;
    case PptLimitId:
      descriptor_.minimum = 0;
      descriptor_.step = 1;
      descriptor_.count = 0xFFF / descriptor_.step + 1;
      break;
    case PptValueId:
      descriptor_.minimum = 0xFF000000;
      descriptor_.step = 100;
      descriptor_.count = 4095000 / descriptor_.step + 1;
      break;
    default:
      break;
  }
}

void C_PPT_ITEM::GetItem(ItemStatus* status) {
  switch (descriptor_.id) {
    case PptCtrlId:
      status->value = PowerSavingFlag;
      break;
    case PptLimitId: {
      uint32_t powerLimit1 = 0, powerLimit2 = 0;
      GetPackagePowerLimits(&powerLimit1, &powerLimit2);
      status->value = powerLimit2;
      DebugLog("Get item PL2[W]:%d\n", powerLimit2);
      break;
    }
    case PptValueId:
      MeasurePower(status);
      break;
    case PptPsFlagId: {
      uint32_t powerLimit1 = 0, powerLimit2 = 0;
      GetPackagePowerLimits(&powerLimit1, &powerLimit2);
      DebugLog("PP1[W]:%d\n", powerLimit1);
      DebugLog("PP2[W]:%d\n", powerLimit2);
      const uint32_t userLimit1 = ReadItemValue(Slot::UserPowerLimit1);
      const uint32_t userLimit2 = ReadItemValue(Slot::UserPowerLimit2);
      const bool saving1 = powerLimit1 == CtdpOptimizeValue || (userLimit1 == 0 && powerLimit1 == CtdpPowerLimit1);
      const bool saving2 = powerLimit2 == CtdpOptimizeValue || (userLimit2 == 0 && powerLimit2 == CtdpPowerLimit2);
      status->value = saving1 && saving2 ? 1 : 0;
      break;
    }
    default:
      status->value = 0;
      break;
  }
  status->status = ItemStatusOk;
}

// The package power in 0.1 W over the time since the previous sample; the
// first call takes two samples a second apart.
void C_PPT_ITEM::MeasurePower(ItemStatus* status) {
  uint32_t elapsed = 0;
  uint64_t interval = 0;
  if (PrevData != 0 && PrevCount != 0) {
    DebugLog("PrevData:0x%x\n", static_cast<uint32_t>(PrevData));
    DebugLog("PrevCount:%d\n", PrevCount);
    const uint32_t data = static_cast<uint32_t>(PkgEnergyCounter::Get(ReadMsrOrZero<PkgEnergyStatus>()));
    DebugLog("Data:0x%x\n", data);
    const uint32_t now = GetTickCount();
    DebugLog("TickCount:%d\n", now);
    elapsed = now - PrevCount;
    DebugLog("DelayTime:%d\n", elapsed);
    if (elapsed == 0) {
      // No time to measure over: the last answer stands.
      status->value = LastPower;
      return;
    }
    interval = data >= PrevData ? data - PrevData : 0xFFFFFFFFu - PrevData + data;
    DebugLog("EnergyInterval:%d\n", static_cast<uint32_t>(interval));
    PrevCount = now;
    PrevData = data;
  } else {
    elapsed = FirstSampleMs;
    const uint32_t first = static_cast<uint32_t>(PkgEnergyCounter::Get(ReadMsrOrZero<PkgEnergyStatus>()));
    DebugLog("MsrValue1:0x%x\n", first);
    Sleep(FirstSampleMs);
    const uint32_t second = static_cast<uint32_t>(PkgEnergyCounter::Get(ReadMsrOrZero<PkgEnergyStatus>()));
    DebugLog("MsrValue2:0x%x\n", second);
    PrevCount = GetTickCount();
    PrevData = second;
    // The counter may wrap during the sleep: the same rule as between
    // later samples, never a negative interval.
    interval = second >= first ? second - first : 0xFFFFFFFFu - first + second;
    DebugLog("EnergyInterval:%d\n", static_cast<uint32_t>(interval));
  }

  const uint32_t energyUnit =
      static_cast<uint32_t>(RaplEnergyStatusUnit::Get(ReadMsrOrZero<RaplPowerUnitRegister>()));
  const uint32_t divisor = EnergyDivisor(energyUnit);
  if (divisor == 0) {
    status->value = 0;
    return;
  }
  DebugLog("PowerUnit:%d\n", divisor);
  // The interval is never negative, so unsigned division truncates as a
  // signed one would.
  uint64_t energy = interval * 10;
  DebugLog("EnergyInterval2:%d\n", static_cast<uint32_t>(energy));
  energy = Divide(energy, divisor);
  DebugLog("EnergyInterval3:%d\n", static_cast<uint32_t>(energy));
  status->value = static_cast<uint32_t>(Divide(energy * 1000, elapsed));
  DebugLog("Get item PPT Value[W]:%d\n", status->value);
  LastPower = status->value;
}

void C_PPT_ITEM::SetItem(ItemStatus* status) {
  switch (descriptor_.id) {
    case PptCtrlId: {
      PowerSavingFlag = static_cast<uint8_t>(status->value);
      StoreItemValue(Slot::PowerSavingMode, PowerSavingFlag);
      // "PPT Limit[W]" gets a record of its own: the host's stays as sent.
      ItemStatus limit{};
      limit.operation = status->operation;
      bool setLimit = false;
      if (PowerSavingFlag == 0) {
        limit.value = 0;  // the firmware's limits again
        setLimit = true;
      } else if (PowerSavingFlag == 1 && CtdpOptimizeValue != 0) {
        limit.value = CtdpOptimizeValue;
        setLimit = true;
      }
      C_ITEM* const pptLimit = ItemLibrary.ItemSlots[Slot::PptLimit];
      if (setLimit && pptLimit != nullptr) pptLimit->SetItem(&limit);
      break;
    }
    case PptLimitId:
      if (status->value == 0) {
        // Only the limits the firmware recorded: a field without one keeps
        // its value rather than becoming an enabled 0 W limit.
        const uint32_t fields = (CtdpPowerLimit1 != 0 ? LimitField1 : 0u) | (CtdpPowerLimit2 != 0 ? LimitField2 : 0u);
        WritePackagePowerLimits(CtdpPowerLimit1, CtdpPowerLimit2, fields);
      } else {
        SetPackagePowerLimits(status->value, status->value);
      }
      break;
    default:
      break;
  }
  status->status = ItemStatusOk;
}
