// The power-save switch over the C-state, ASPM and hot-plug settings.
#include "items/power/power_save.h"

#include "debuglog/debug_log.h"
#include "itemcore/library_state.h"

const PowerSaveSetting PowerSaveTable[16] = {
    {Slot::SpeedStep, 1, 1},                        // "Intel(R) SpeedStep(tm)"
    {Slot::CpuCStates, 1, 0xFF},                    // "CPU C states"
    {Slot::PackageCStateLimit, 6, 0xFF},            // "Package C State Limit"
    {Slot::PciExpressNativePowerManagement, 1, 1},  // "PCI Express Native Power Management"
    {Slot::NativeAspm, 1, 0},                       // "Native ASPM"
    {Slot::DmiLinkAspmControl, 2, 0},               // "DMI Link ASPM Control"
    {Slot::PchAspm, 2, 4},                          // "ASPM"
    {Slot::DmiAspm, 2, 0},                          // "DMI ASPM"
    {Slot::DmiGen3Aspm, 2, 0},                      // "DMI Gen3 ASPM"
    {Slot::PegAspm, 3, 0},                          // "PEG - ASPM"
    {Slot::HotPlug1, 0, 0},                         // "Hot Plug 1"
    {Slot::HotPlug2, 0, 0},                         // "Hot Plug 2"
    {Slot::HotPlug3, 0, 0},                         // "Hot Plug 3"
    {Slot::HotPlug4, 0, 0},                         // "Hot Plug 4"
    {Slot::HotPlug5, 0, 0},                         // "Hot Plug 5"
    {Slot::HotPlug6, 0, 0},                         // "Hot Plug 6"
};

namespace {

// The package C-state limit and C-state switch of power saving.
constexpr uint32_t PowerSavePackageLimit = 6;
constexpr uint32_t PowerSaveCStates = 1;

uint32_t ReadItemValue(ItemSlotIndex slot) {
  ItemStatus status{};
  if (ItemLibrary.ItemSlots[slot] != nullptr) ItemLibrary.ItemSlots[slot]->GetItem(&status);
  return status.value;
}

}  // namespace

C_POWER_SAVE_C_STATE::C_POWER_SAVE_C_STATE(const ItemDescriptor& descriptor) : C_ITEM(descriptor) {}

void C_POWER_SAVE_C_STATE::GetItem(ItemStatus* status) {
  const uint32_t cStates = ReadItemValue(Slot::CpuCStates);
  const uint32_t packageLimit = ReadItemValue(Slot::PackageCStateLimit);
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
    if (ItemLibrary.ItemSlots[entry.slot] != nullptr) ItemLibrary.ItemSlots[entry.slot]->SetItem(&setting);
  }
  status->status = ItemStatusOk;
}
