// The power-save switch over the C-state, ASPM and hot-plug settings.
#include "items/power/power_save.h"

#include "debuglog/debug_log.h"

const PowerSaveSetting PowerSaveTable[16] = {
    {SLOT_0B070060, 1, 1},     // "Intel(R) SpeedStep(tm)"
    {SLOT_0B070061, 1, 0xFF},  // "CPU C states"
    {SLOT_0B070062, 6, 0xFF},  // "Package C State Limit"
    {SLOT_0B070063, 1, 1},     // "PCI Express Native Power Management"
    {SLOT_0B070064, 1, 0},     // "Native ASPM"
    {SLOT_0B070065, 2, 0},     // "DMI Link ASPM Control"
    {SLOT_0B070066, 2, 4},     // "ASPM"
    {SLOT_0B070067, 2, 0},     // "DMI ASPM"
    {SLOT_0B070068, 2, 0},     // "DMI Gen3 ASPM"
    {SLOT_0B070069, 3, 0},     // "PEG - ASPM"
    {SLOT_0B070070, 0, 0},     // "Hot Plug 1"
    {SLOT_0B070071, 0, 0},     // "Hot Plug 2"
    {SLOT_0B070072, 0, 0},     // "Hot Plug 3"
    {SLOT_0B070073, 0, 0},     // "Hot Plug 4"
    {SLOT_0B070074, 0, 0},     // "Hot Plug 5"
    {SLOT_0B070075, 0, 0},     // "Hot Plug 6"
};

namespace {

// The package C-state limit and C-state switch of power saving.
constexpr uint32_t PowerSavePackageLimit = 6;
constexpr uint32_t PowerSaveCStates = 1;

uint32_t ReadItemValue(ItemSlotIndex slot) {
  ItemStatus status{};
  if (ItemSlots[slot] != nullptr) ItemSlots[slot]->GetItem(&status);
  return status.value;
}

}  // namespace

C_POWER_SAVE_C_STATE::C_POWER_SAVE_C_STATE(const ItemDescriptor& descriptor) : C_ITEM(descriptor) {}

void C_POWER_SAVE_C_STATE::GetItem(ItemStatus* status) {
  const uint32_t cStates = ReadItemValue(SLOT_0B070061);
  const uint32_t packageLimit = ReadItemValue(SLOT_0B070062);
  DebugLog("C_POWER_SAVE_C_STATE get =0x%X\n", packageLimit);
  status->value = packageLimit == PowerSavePackageLimit && cStates == PowerSaveCStates ? 1 : 0;
  status->status = ItemStatusOk;
}

void C_POWER_SAVE_C_STATE::SetItem(ItemStatus* status) {
  DebugLog("C_POWER_SAVE_C_STATE set =%d\n", status->value);
  const bool on = status->value != 0;
  // The settings take effect at the firmware's next start: always stored.
  ItemStatus setting{};
  setting.operation = ItemOpStore;
  for (const PowerSaveSetting& entry : PowerSaveTable) {
    setting.value = on ? entry.on : entry.off;
    if (ItemSlots[entry.slot] != nullptr) ItemSlots[entry.slot]->SetItem(&setting);
  }
  status->status = ItemStatusOk;
}
