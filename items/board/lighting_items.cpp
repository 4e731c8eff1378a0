// The lighting items over SetupLedData.
#include "items/board/lighting_items.h"

#include "itemcore/item_slots.h"
#include "itemcore/library_state.h"
#include "platform/acpi.h"

const char16_t SetupLedDataVariableName[] = u"SetupLedData";

namespace {

constexpr uint32_t S0SwitchId = ItemIdOf(Slot::RgbLedS0Switch);
constexpr uint32_t LockAttempts = 3000;

struct SwitchState {
  uint32_t value, companion;
};
constexpr SwitchState SwitchStates[] = {{1, 1}, {0, 0}, {1, 0}, {0, 1}};
constexpr uint32_t StateCount = sizeof SwitchStates / sizeof SwitchStates[0];

uint32_t StateOf(uint32_t value, uint32_t companion) {
  if (value == 1) return companion == 1 ? 0 : 2;
  if (value == 0 && companion == 0) return 1;
  return 3;  // value 0 with the companion set, and every value above 1
}

// The byte as the cached read of the variable item answers it.
uint32_t ReadStoredByte(C_CACHED_ITEM& item) {
  ItemStatus status{};
  item.C_CACHED_ITEM::GetItem(&status);
  return status.value;
}

}  // namespace

C_LED_SETTING_ITEM::C_LED_SETTING_ITEM(const ItemDescriptor& descriptor, uint32_t offset)
    : C_VARIABLE_ITEM(descriptor, SetupLedDataVariableName, &SetupVariableGuid, 1, offset),
      state_(ReadStoredByte(*this)) {}

void C_LED_SETTING_ITEM::GetItem(ItemStatus* status) {
  status->value = state_;
  status->status = ItemStatusOk;
}

void C_LED_SETTING_ITEM::SetItem(ItemStatus* status) { status->status = ItemStatusOk; }

C_LED_SWITCH_ITEM::C_LED_SWITCH_ITEM(const ItemDescriptor& descriptor, uint32_t offset)
    : C_VARIABLE_ITEM(descriptor, SetupLedDataVariableName, &SetupVariableGuid, 1, offset),
      state_(ReadStoredByte(*this)),
      companion_(0),
      wdlValue_(0) {
  // The companion is part of the stored state: taken from the byte now, so
  // that a write before the first read keeps it.
  if (state_ < StateCount) companion_ = SwitchStates[state_].companion;
  ItemStatus wdl{};
  if (C_ITEM* setting = ItemLibrary.ItemSlots[Slot::GlimtWdl]) {
    setting->GetItem(&wdl);
    wdlValue_ = wdl.value;
  }
}

void C_LED_SWITCH_ITEM::GetItem(ItemStatus* status) {
  if (state_ < StateCount) {
    status->value = SwitchStates[state_].value;
    companion_ = SwitchStates[state_].companion;
  } else {
    status->value = 0;  // a byte outside the table reads as off
  }
  status->status = ItemStatusOk;
}

void C_LED_SWITCH_ITEM::SetItem(ItemStatus* status) {
  const uint32_t value = status->value & 0xFF;
  if (descriptor_.id == S0SwitchId && wdlValue_ == 1) {
    status->status = ItemStatusOk;
    return;
  }
  const uint32_t state = StateOf(value, companion_);
  if (AcquireGlobalLock(LockAttempts) == 0) return;
  WriteBacking(state);
  ReleaseGlobalLock();
  state_ = state;
  status->status = ItemStatusOk;
}
