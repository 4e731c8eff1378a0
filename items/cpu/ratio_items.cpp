// The CPU ratio items and their shared pending tables.
#include "items/cpu/ratio_items.h"

#include <string.h>

#include "debuglog/debug_log.h"
#include "itemcore/item_init.h"
#include "itemcore/library_state.h"
#include "items/cpu/cpu_msrs.h"
#include "items/cpu/internal_voltage.h"
#include "items/cpu/oc_mailbox.h"
#include "platform/msr.h"
#include "platform/pci.h"
#include "seam/item_catalogue.h"

uint8_t GtRatioFlag = 1;

namespace {

constexpr uint32_t IdDefaultPerformanceRatio = ItemIdDefaultPerformanceRatio;
constexpr uint32_t IdEfficientRatio = ItemIdEfficientCoreRatio;
constexpr uint32_t IdPerformanceSelect = ItemIdPerformanceCoreSelect;

// Passed to the host, which gives it its meaning; the ratio items set it
// when the part cannot take the ratios they offer.
constexpr uint32_t ItemFlagHostLimited = 0x40000000;

// CPUID leaf 6 EAX bit 1: turbo available.
constexpr uint32_t CpuidThermalPowerLeaf = 6;
constexpr uint32_t CpuidTurboAvailable = 0x2;

// The graphics frequency registers.
constexpr uint32_t GraphicsRatioLimitRegister = 0xFEDC5994;   // 0xFF: no limit set
constexpr uint32_t GraphicsCapabilitiesRegister = 0xFEDC5998;  // low byte: highest ratio
constexpr uint8_t GraphicsNoLimit = 0xFF;
constexpr uint16_t IntelVendorId = 0x8086;

constexpr uint32_t AvxOffsetCommand = OcCommandAvxRatioOffset;
constexpr uint32_t RingRatioMinimumIndex = 8;

// The registers, tables and variable fields of one core type.
struct CoreType {
  uint32_t msr;  // a TurboRatioLimit
  // The item whose value tells a ratio request what it addresses: a bucket when below
  // TurboRatioBuckets, the commit when it is TurboBucketCommit.
  ItemSlotIndex select;
  uint8_t* applyRatios;
  uint8_t* storeRatios;
  // One variable field per bucket; a stored commit writes the raw ratio here, not the host's
  // index.
  ItemSlotIndex storedRatios[TurboRatioBuckets];
  ItemSlotIndex ratioMode;
};

const CoreType PerformanceCores = {
    MSR_TURBO_RATIO_LIMIT,
    Slot::PerformanceCoreSelect,
    ItemLibrary.ratios.PCoreApplyRatios,
    ItemLibrary.ratios.PCoreStoreRatios,
    {Slot::StoredPerformanceRatioBucket0, Slot::StoredPerformanceRatioBucket1, Slot::StoredPerformanceRatioBucket2,
     Slot::StoredPerformanceRatioBucket3, Slot::StoredPerformanceRatioBucket4, Slot::StoredPerformanceRatioBucket5,
     Slot::StoredPerformanceRatioBucket6, Slot::StoredPerformanceRatioBucket7},
    Slot::PerformanceRatioMode};
const CoreType EfficientCores = {
    MSR_SECONDARY_TURBO_RATIO_LIMIT,
    Slot::EfficientCoreSelect,
    ItemLibrary.ratios.ECoreApplyRatios,
    ItemLibrary.ratios.ECoreStoreRatios,
    {Slot::StoredEfficientRatioBucket0, Slot::StoredEfficientRatioBucket1, Slot::StoredEfficientRatioBucket2,
     Slot::StoredEfficientRatioBucket3, Slot::StoredEfficientRatioBucket4, Slot::StoredEfficientRatioBucket5,
     Slot::StoredEfficientRatioBucket6, Slot::StoredEfficientRatioBucket7},
    Slot::EfficientRatioMode};
// The firmware's default performance-core ratios, buckets 0..7.
const ItemSlotIndex DefaultRatios[TurboRatioBuckets] = {
    Slot::DefaultPerformanceRatioBucket0, Slot::DefaultPerformanceRatioBucket1, Slot::DefaultPerformanceRatioBucket2,
    Slot::DefaultPerformanceRatioBucket3, Slot::DefaultPerformanceRatioBucket4, Slot::DefaultPerformanceRatioBucket5,
    Slot::DefaultPerformanceRatioBucket6, Slot::DefaultPerformanceRatioBucket7};

// Every id but the efficient-core one maps to the performance cores, so the default-ratio item
// shares their bucket selection.
const CoreType& CoreTypeOf(uint32_t id) { return id == IdEfficientRatio ? EfficientCores : PerformanceCores; }

// Another item's value, read through its slot with a record of our own.
uint32_t ItemValue(ItemSlotIndex slot) {
  ItemStatus status{};
  if (ItemLibrary.ItemSlots[slot] != nullptr) ItemLibrary.ItemSlots[slot]->GetItem(&status);
  return status.value;
}

void SetItemThrough(ItemSlotIndex slot, ItemStatus* status) {
  if (ItemLibrary.ItemSlots[slot] != nullptr) ItemLibrary.ItemSlots[slot]->SetItem(status);
}

// Reads the voltage/frequency settings of `domain` (Param2 0). On a mailbox
// error logs the caller's "GetInternalVoltage error" line with the
// completion code and answers false.
bool ReadDomainSettings(OcMailboxDomain domain, const char* caller, VfSettings* settings) {
  *settings = VfSettings{};
  // The domain goes in after the record is cleared, because it is part of the command. On failure
  // the ratio and voltage fields stay zero.
  settings->DomainId = domain;
  settings->Param2 = 0;
  uint32_t completion = 0;
  const Status result = GetVfSettings(settings, &completion);
  if (OcMailboxSucceeded(result, completion)) return true;
  // A time-out or an unreadable result is logged as 0x100, OcMailboxNoCompletion, and not as a
  // processor code.
  DebugLog("[%s]C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x \n", caller,
           completion);
  return false;
}

enum class LogSettings { No, Yes };

// The read-change-write of a domain's overclocking ratio: read its
// settings, replace MaxOcRatio, keep the rest as read, write them back
// (after the four "VfItem" lines with LogSettings::Yes). False after the
// caller's error line when either mailbox request fails.
bool WriteDomainMaxOcRatio(OcMailboxDomain domain, uint8_t ratio, const char* caller, LogSettings log) {
  OcMailboxSession session;
  if (!session.Held()) return false;
  VfSettings settings;
  if (!ReadDomainSettings(domain, caller, &settings)) return false;
  settings.MaxOcRatio = ratio;
  if (log == LogSettings::Yes) LogVfItem(settings);
  uint32_t completion = 0;
  const Status result = SetVfSettings(settings, &completion);
  if (OcMailboxSucceeded(result, completion)) return true;
  DebugLog("[%s]C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x%x \n", caller,
           completion);
  return false;
}

bool PartUnlocked() { return FlexRatioUnlocked(ReadMsrOrZero<FlexRatio>()); }

// value + minimum as a ratio byte; false (status 0) when it is not one.
bool RatioOf(ItemStatus* status, uint32_t minimum, uint32_t limit, uint8_t* ratio) {
  // The sum is taken in 64 bits. In 32 bits a value of 0xFFFFFFFF with minimum 8 would wrap to 7
  // and pass as a valid ratio. The limit itself is excluded.
  const uint64_t raw = static_cast<uint64_t>(status->value) + minimum;
  if (raw >= limit) {
    status->status = ItemStatusFailed;
    return false;
  }
  *ratio = static_cast<uint8_t>(raw);
  return true;
}

}  // namespace

// --- C_TURBO_RATIO_ITEM ------------------------------------------------------------

C_TURBO_RATIO_ITEM::C_TURBO_RATIO_ITEM(const ItemDescriptor& descriptor) : C_ITEM(descriptor), SwPatchFlag(0) {
  // The default-ratio item keeps the minimum and count of its descriptor and needs no register or
  // mailbox access.
  if (descriptor_.id == IdDefaultPerformanceRatio) return;
  const CoreType& type = CoreTypeOf(descriptor_.id);
  const PlatformInfo platformInfo = ReadMsrOrZero<PlatformInfo>();
  const FlexRatio flexRatio = ReadMsrOrZero<FlexRatio>();

  // The base ratio: the flex ratio when programmable turbo, turbo and a
  // flex ratio are all there, else the part's (or the firmware's) own.
  const uint32_t fallback = descriptor_.id == IdEfficientRatio
                                ? ItemValue(Slot::EfficientCoreBaseRatio)
                                : static_cast<uint32_t>(PlatformInfoMaxNonTurboRatio::Get(platformInfo));
  uint32_t base = fallback;
  // Without programmable turbo the base stays at the fallback even if a flex ratio is present.
  if (!PlatformInfoProgrammableTurbo::Get(platformInfo)) {
    descriptor_.flags |= ItemFlagHostLimited;
  } else if (!MiscEnableTurboDisable::Get(ReadMsrOrZero<MiscEnable>()) && FlexRatioRatio::Get(flexRatio) != 0) {
    base = static_cast<uint32_t>(FlexRatioRatio::Get(flexRatio));
  }
  // The host works with indices: index 0 is the base ratio. GetItem subtracts this minimum and
  // SetItem adds it, so both depend on it.
  descriptor_.minimum = base;
  if ((Cpuid(CpuidThermalPowerLeaf).eax & CpuidTurboAvailable) == 0) descriptor_.flags |= ItemFlagHostLimited;

  OcCapabilities capabilities{};
  capabilities.DomainId = OcDomainCores;
  uint32_t completion = 0;
  const Status result = GetOcCapabilities(&capabilities, &completion);
  // Without an answer the descriptor keeps its built count, while the minimum set above remains in
  // force.
  if (!OcMailboxSucceeded(result, completion)) return;
  if (capabilities.RatioOcSupported == 0) descriptor_.flags |= ItemFlagHostLimited;
  // An unlocked part may go up to the mailbox's limit, a locked one only to the ratio now in
  // bucket 0 of its register. A base of 34 and a top of 55 give 22 choices, indices 0 to 21.
  const uint32_t top = FlexRatioUnlocked(flexRatio) ? capabilities.MaxOcRatioLimit
                                                     : TurboBucketRatio(ReadMsrAtOrZero<TurboRatioLimit>(type.msr), 0);
  // A top below the base would wrap the count: the built one stays.
  if (top >= descriptor_.minimum) descriptor_.count = top - descriptor_.minimum + 1;
}

void C_TURBO_RATIO_ITEM::GetItem(ItemStatus* status) {
  const CoreType& type = CoreTypeOf(descriptor_.id);
  const uint32_t bucket = ItemValue(type.select);
  DebugLog("C_TURBO_RATIO_ITEM::GetItem  = 0x%X, ItemStatus.value = 0x%X\n", descriptor_.id, bucket);
  // For the commit selection or a value out of range the caller's value is left alone and the
  // status is still success.
  if (bucket < TurboRatioBuckets) {
    if (MiscEnableTurboDisable::Get(ReadMsrOrZero<MiscEnable>())) {
      status->value = 0;
    } else {
      // The default item takes the bucket from the firmware's default items, the others from their
      // core type's register.
      const uint32_t raw = descriptor_.id == IdDefaultPerformanceRatio
                               ? ItemValue(DefaultRatios[bucket])
                               : TurboBucketRatio(ReadMsrAtOrZero<TurboRatioLimit>(type.msr), bucket);
      // A ratio at or below the base answers 0 instead of wrapping. With minimum 34, ratio 45 is
      // index 11 and ratio 30 is index 0.
      status->value = raw > descriptor_.minimum ? raw - descriptor_.minimum : 0;
    }
  }
  DebugLog("C_TURBO_RATIO_ITEM::GetItem  = 0x%X\n", status->value);
  status->status = ItemStatusOk;
}

void C_TURBO_RATIO_ITEM::SetItem(ItemStatus* status) {
  if (descriptor_.id == IdDefaultPerformanceRatio) {
    status->status = ItemStatusOk;  // the default ratios are read-only
    return;
  }
  DebugLog("C_TURBO_RATIO_ITEM::SetItem 0x%X, pStatus->value = 0x%X, pStatus->operation = 0x%X\n",
           descriptor_.id, status->value, status->operation);
  const CoreType& type = CoreTypeOf(descriptor_.id);
  const uint32_t bucket = ItemValue(type.select);
  DebugLog("C_TURBO_RATIO_ITEM::SetItem ItemStatus.value = 0x%X, SwPatchFlag = 0x%X\n", bucket, SwPatchFlag);
  status->status = ItemStatusOk;

  if (status->operation & ItemOpApply) {
    if (bucket == TurboBucketCommit) {
      if (SwPatchFlag == 1) {
        // The requests were stores: the apply commit writes them to the
        // variable's fields (without the ratio mode).
        for (uint32_t i = 0; i < TurboRatioBuckets; ++i) {
          if (type.storeRatios[i] == 0) continue;
          status->value = type.storeRatios[i];
          status->operation = ItemOpStore;
          SetItemThrough(type.storedRatios[i], status);
        }
      } else {
        TurboRatioLimit limits;
        if (!ReadMsrAt(type.msr, &limits)) {
          status->status = ItemStatusFailed;  // never write back a value not read
          return;
        }
        for (uint32_t i = 0; i < TurboRatioBuckets; ++i) {
          if (type.applyRatios[i] != 0) limits = WithTurboBucketRatio(limits, i, type.applyRatios[i]);
        }
        WriteMsrAt(type.msr, limits).Ignore("an MSR write's result is not examined");
        if (&type == &PerformanceCores && PartUnlocked()) {
          uint8_t highest = 0;
          const uint32_t count = ItemLibrary.ratios.PCoreCount;
          const uint32_t buckets = count < TurboRatioBuckets ? count : TurboRatioBuckets;
          for (uint32_t i = 0; i < buckets; ++i) {
            if (ItemLibrary.ratios.PCoreApplyRatios[i] > highest) highest = ItemLibrary.ratios.PCoreApplyRatios[i];
          }
          if (!WriteDomainMaxOcRatio(OcDomainCores, highest, "C_TURBO_RATIO_ITEM::SetItem", LogSettings::Yes)) {
            status->status = ItemStatusFailed;
            return;
          }
        }
      }
    } else if (bucket < TurboRatioBuckets) {
      if (!RatioOf(status, descriptor_.minimum, 0x100, &type.applyRatios[bucket])) return;
    } else {
      status->status = ItemStatusFailed;
    }
    SwPatchFlag = 0;
  } else if (status->operation & ItemOpStore) {
    if (bucket == TurboBucketCommit) {
      for (uint32_t i = 0; i < TurboRatioBuckets; ++i) {
        if (type.storeRatios[i] == 0) continue;
        status->value = type.storeRatios[i];
        SetItemThrough(type.storedRatios[i], status);
      }
      ItemStatus mode{};
      if (ItemLibrary.ItemSlots[type.ratioMode] != nullptr) {
        ItemLibrary.ItemSlots[type.ratioMode]->GetItem(&mode);
        mode.value = 2;
        mode.operation = ItemOpStore;
        ItemLibrary.ItemSlots[type.ratioMode]->SetItem(&mode);
      }
    } else if (bucket < TurboRatioBuckets) {
      if (!RatioOf(status, descriptor_.minimum, 0x100, &type.storeRatios[bucket])) return;
    } else {
      status->status = ItemStatusFailed;
    }
    SwPatchFlag = 1;
  }
}

// --- C_CORE_SELECT_ITEM -------------------------------------------------------------

C_CORE_SELECT_ITEM::C_CORE_SELECT_ITEM(const ItemDescriptor& descriptor) : C_ITEM(descriptor), selection_(0) {
  const bool performance = descriptor_.id == IdPerformanceSelect;
  const uint32_t buckets = ItemValue(performance ? Slot::PerformanceCoreBuckets : Slot::EfficientCoreBuckets);
  descriptor_.count = buckets;
  if (performance) ItemLibrary.ratios.PCoreCount = static_cast<uint8_t>(buckets);
}

void C_CORE_SELECT_ITEM::GetItem(ItemStatus* status) {
  status->value = selection_;
  status->status = ItemStatusOk;
}

void C_CORE_SELECT_ITEM::SetItem(ItemStatus* status) {
  // The selection is kept as a byte without a range check; the ratio items judge it when they read
  // it. The operation bits play no part.
  selection_ = static_cast<uint8_t>(status->value);
  status->status = ItemStatusOk;
}

// --- C_RING_RATIO_ITEM --------------------------------------------------------------

C_RING_RATIO_ITEM::C_RING_RATIO_ITEM(const ItemDescriptor& descriptor) : C_ITEM(descriptor) {
  DebugLog("C_RING_RATIO_ITEM::Constructor Start...\n");
  // A read that fails leaves the record zero: no ratio overclocking.
  OcCapabilities capabilities{};
  capabilities.DomainId = OcDomainRing;
  uint32_t completion = 0;
  GetOcCapabilities(&capabilities, &completion).Ignore("a failed read leaves the record zero");
  // A part without ring ratio overclocking and a mailbox that did not answer end the same way: the
  // item turns internal and keeps its built range.
  if (capabilities.RatioOcSupported == 0) {
    descriptor_.flags |= ItemFlagInternal;
    return;
  }
  descriptor_.minimum = RingRatioMinimumIndex;
  // An unlocked part is limited by the mailbox's answer, a locked one by the maximum now in the
  // register. A top of 45 gives 38 choices, ratios 8 to 45.
  const uint32_t top = PartUnlocked()
                           ? capabilities.MaxOcRatioLimit
                           : static_cast<uint32_t>(RingRatioMaximum::Get(ReadMsrOrZero<RingRatioLimit>()));
  if (top >= descriptor_.minimum) descriptor_.count = top - descriptor_.minimum + 1;
  DebugLog("C_RING_RATIO_ITEM::Constructor End...\n");
}

void C_RING_RATIO_ITEM::GetItem(ItemStatus* status) {
  const uint32_t raw = static_cast<uint32_t>(RingRatioMaximum::Get(ReadMsrOrZero<RingRatioLimit>()));
  status->value = raw > descriptor_.minimum ? raw - descriptor_.minimum : 0;
  status->status = ItemStatusOk;
}

void C_RING_RATIO_ITEM::SetItem(ItemStatus* status) {
  uint8_t ratio = 0;
  // Both ring fields are seven bits wide.
  if (!RatioOf(status, descriptor_.minimum, RingRatioMaximum::Mask + 1, &ratio)) return;
  RingRatioLimit limits;
  if (!ReadMsr(&limits)) {
    status->status = ItemStatusFailed;  // never write back a value not read
    return;
  }
  // Minimum and maximum get the same ratio, which pins the ring to it: index 32 sets both to 40.
  // The other bits go back as read.
  limits = RingRatioMaximum::Set(RingRatioMinimum::Set(limits, ratio), ratio);
  WriteMsr(limits).Ignore("an MSR write's result is not examined");

  // The mailbox follows the register, so a failure here leaves the new register value in place.
  const bool written = WriteDomainMaxOcRatio(OcDomainRing, ratio, "C_RING_RATIO_ITEM::SetItem", LogSettings::No);
  status->status = written ? ItemStatusOk : ItemStatusFailed;
}

// --- GT_RATIO_ITEM ------------------------------------------------------------------

GT_RATIO_ITEM::GT_RATIO_ITEM(const ItemDescriptor& descriptor) : C_ITEM(descriptor) {
  DebugLog("GT_RATIO_ITEM::Constructor Start...\n");
  QueryHostBridgeGraphics(&ItemLibrary.IGD_OR_OGD);
  uint16_t vendor = 0;
  QueryIgdPresent(&vendor);
  if (vendor != IntelVendorId) {
    descriptor_.flags |= ItemFlagInternal;
    return;
  }
  uint8_t highest = 0;
  MmioRead8(GraphicsCapabilitiesRegister, &highest).Ignore("an unreadable register counts as ratio 0");
  descriptor_.defaultValue = highest > 0 ? highest - 1u : 0;
  OcCapabilities capabilities{};
  capabilities.DomainId = OcDomainGraphics;
  uint32_t completion = 0;
  GetOcCapabilities(&capabilities, &completion).Ignore("the answer is not used");
  descriptor_.flags |= ItemFlagHostLimited;
  GtRatioFlag = 1;
  DebugLog("GT_RATIO_ITEM::Constructor End...\n");
}

void GT_RATIO_ITEM::GetItem(ItemStatus* status) {
  VfSettings settings{};
  if (!ReadDomainSettings(OcDomainGraphics, "GT_RATIO_ITEM::GetItem", &settings)) {
    status->status = ItemStatusFailed;
    return;
  }
  uint8_t ratio = settings.MaxOcRatio;
  // A mailbox ratio of 0 sends the read on to the limit register, and 0xFF there, no limit, on to
  // the highest ratio the part reports.
  if (ratio == 0) {
    MmioRead8(GraphicsRatioLimitRegister, &ratio).Ignore("an unreadable register leaves ratio 0");
    if (ratio == GraphicsNoLimit) {
      MmioRead8(GraphicsCapabilitiesRegister, &ratio).Ignore("an unreadable register leaves 0xFF");
    }
  }
  DebugLog("[GT_RATIO_ITEM::GetItem]pStatus->value = %d \n", ratio);
  status->value = ratio > 0 ? ratio - 1u : 0;
  status->status = ItemStatusOk;
}

void GT_RATIO_ITEM::SetItem(ItemStatus* status) {
  uint8_t ratio = 0;
  // The index is ratio - 1.
  if (!RatioOf(status, 1, 0x100, &ratio)) return;
  // The mailbox goes first; if it refuses, neither the limit register nor the stored ratio is
  // touched.
  if (!WriteDomainMaxOcRatio(OcDomainGraphics, ratio, "GT_RATIO_ITEM::SetItem", LogSettings::No)) {
    status->status = ItemStatusFailed;
    return;
  }
  MmioWrite8(GraphicsRatioLimitRegister, ratio).Ignore("not examined; the mailbox already holds the ratio");
  // The stored graphics ratio keeps the ratio only for a storing request.
  status->operation |= ItemOpApply;
  // The stored item takes the ratio itself, so the record carries it for this one call and gets
  // the host's index back afterwards.
  status->value = ratio;
  SetItemThrough(Slot::StoredGraphicsRatio, status);
  status->value = ratio - 1u;
  DebugLog("[GT_RATIO_ITEM::SetItem]pStatus->value = %X \n", status->value);
  // Replaces whatever status the stored item left in the shared record, so its outcome does not
  // reach the host.
  status->status = ItemStatusOk;
}

// --- C_AVX_OFFSET_ITEM --------------------------------------------------------------

C_AVX_OFFSET_ITEM::C_AVX_OFFSET_ITEM(const ItemDescriptor& descriptor) : C_ITEM(descriptor) {
  const Result<OcMailboxReply> reply = OcMailboxRead(AvxOffsetCommand, 0);
  if (OcMailboxSucceeded(reply)) descriptor_.defaultValue = AvxDataOffset::Get(AvxDataWord(reply.value().data));
}

void C_AVX_OFFSET_ITEM::GetItem(ItemStatus* status) {
  DebugLog("C_AVX_OFFSET_ITEM::GetItem\n");
  const Result<OcMailboxReply> reply = OcMailboxRead(AvxOffsetCommand, 0);
  if (!OcMailboxSucceeded(reply)) {
    status->status = ItemStatusFailed;
    return;
  }
  status->value = AvxDataOffset::Get(AvxDataWord(reply.value().data));
  status->status = ItemStatusOk;
}

void C_AVX_OFFSET_ITEM::SetItem(ItemStatus* status) {
  DebugLog("C_AVX_OFFSET_ITEM::SetItem\n");
  if (!AvxDataOffset::Fits(status->value)) {
    status->status = ItemStatusFailed;  // would spill out of the 5-bit field
    return;
  }
  OcMailboxSession session;
  if (!session.Held()) {
    status->status = ItemStatusFailed;
    return;
  }
  const Result<OcMailboxReply> read = OcMailboxRead(AvxOffsetCommand, 0);
  if (!OcMailboxSucceeded(read)) {
    status->status = ItemStatusFailed;
    return;
  }
  const uint32_t data = AvxDataOffset::Set(AvxDataWord(read.value().data), status->value).value();
  uint32_t completion = 0;
  const Status written = OcMailboxWrite(AvxOffsetCommand, data, &completion);
  status->status = OcMailboxSucceeded(written, completion) ? ItemStatusOk : ItemStatusFailed;
}
