// The overclocking-profile and turbo profile items.
#include "items/power/turbo_profile.h"

#include "debuglog/debug_log.h"
#include "itemcore/item_slots.h"
#include "itemcore/library_state.h"
#include "items/power/power_msrs.h"

namespace {

// The ratio mode the item reports, whatever the field holds.
constexpr uint32_t RatioModeReported = 2;
// A write of this value leaves the ratio mode alone.
constexpr uint32_t RatioModeKeep = 0xFF;

void SetThroughSlot(ItemSlotIndex slot, ItemStatus* status) {
  if (ItemLibrary.ItemSlots[slot] != nullptr) ItemLibrary.ItemSlots[slot]->SetItem(status);
}

}  // namespace

C_RATIO_MODE_ITEM::C_RATIO_MODE_ITEM(const ItemDescriptor& descriptor, uint32_t size, uint32_t offset)
    : C_OCMR_ITEM(descriptor, size, offset) {
  // A refused MSR read gives 0 and so counts as no programmable turbo, which also marks the item
  // internal.
  if (!PlatformInfoProgrammableTurbo::Get(ReadMsrOrZero<PlatformInfo>())) {
    descriptor_.flags |= ItemFlagInternal;
  }
}

void C_RATIO_MODE_ITEM::GetItem(ItemStatus* status) {
  C_CACHED_ITEM::GetItem(status);
  // Must follow the base read, which would otherwise leave the cached field's value in the record.
  status->value = RatioModeReported;
  status->status = ItemStatusOk;
}

void C_RATIO_MODE_ITEM::SetItem(ItemStatus* status) {
  // For 0xFF the cached field is not touched, yet the caller still gets ItemStatusOk.
  if (status->value != RatioModeKeep) C_CACHED_ITEM::SetItem(status);
  status->status = ItemStatusOk;
}

C_OC_PROFILE_ITEM::C_OC_PROFILE_ITEM(const ItemDescriptor& descriptor, uint32_t size, uint32_t offset)
    : C_OCMR_ITEM(descriptor, size, offset) {}

void C_OC_PROFILE_ITEM::GetItem(ItemStatus* status) {
  C_CACHED_ITEM::GetItem(status);
  // Replaces whatever status the base read left, so callers see success in every case.
  status->status = ItemStatusOk;
}

void C_OC_PROFILE_ITEM::SetItem(ItemStatus* status) {
  C_CACHED_ITEM::SetItem(status);
  status->status = ItemStatusOk;
}

C_SYSTEM_PERFORMANCE_ITEM::C_SYSTEM_PERFORMANCE_ITEM(const ItemDescriptor& descriptor)
    : C_ITEM(descriptor), choice_(0) {}

void C_SYSTEM_PERFORMANCE_ITEM::GetItem(ItemStatus* status) {
  status->value = choice_;
  status->status = ItemStatusOk;
}

void C_SYSTEM_PERFORMANCE_ITEM::SetItem(ItemStatus* status) {
  // Only the low byte is kept, so 0x102 reads back as 2; the choice lives in this object alone.
  choice_ = static_cast<uint8_t>(status->value);
  status->status = ItemStatusOk;
}

C_TURBO_PROFILE::C_TURBO_PROFILE(const ItemDescriptor& descriptor) : C_ITEM(descriptor) {
  DebugLog("C_TURBO_PROFILE::C_TURBO_PROFILE\n");
  // Tested only here, so GtRatioFlag has to be set before the item is constructed.
  if (GtRatioFlag == 1) descriptor_.flags |= ItemFlagInternal;
}

void C_TURBO_PROFILE::GetItem(ItemStatus* status) {
  DebugLog("C_TURBO_PROFILE::GetItem\n");
  status->value = 1;
  status->status = ItemStatusOk;
}

void C_TURBO_PROFILE::SetItem(ItemStatus* status) {
  DebugLog("C_TURBO_PROFILE::SetItem\n");
  // Without the store bit nothing is written, and the call still reports ItemStatusOk.
  if (status->operation & ItemOpStore) {
    // Both fields go through the caller's record, which keeps the last
    // value written.
    status->value &= 0xF;
    status->operation |= ItemOpStore;
    SetThroughSlot(Slot::TurboProfileNumber, status);
    // Worked out from the record as the first SetItem left it. If that call keeps the value, 0x13
    // stores 3 and then 0, while 0x10 is masked to 0 and stores 0 and then 1.
    status->value = status->value == 0 ? 1 : 0;
    // Set again because the first item received the same record by pointer and could have changed
    // the operation.
    status->operation |= ItemOpStore;
    SetThroughSlot(Slot::TurboProfileIsZero, status);
  }
  DebugLog("apply TURBO_PROFILE_SETTINGS Done\n");
  status->status = ItemStatusOk;
}
