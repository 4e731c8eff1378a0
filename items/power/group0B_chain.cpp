// Group 0x0B: the power items, created in chain order.
#include "itemcore/descriptors.h"
#include "itemcore/item_init.h"
#include "itemcore/variable_item.h"
#include "items/power/package_power.h"
#include "items/power/power_save.h"
#include "items/power/turbo_profile.h"

namespace {

// The chain, in creation order; each initialiser returns the next.
ItemLink Init0B0600A0();
ItemLink Init0B24FF00();
ItemLink Init0B24FF16();
ItemLink Init0B060001();
ItemLink Init0B060024();
ItemLink Init0B070060();
ItemLink Init0B070061();
ItemLink Init0B070062();
ItemLink Init0B070063();
ItemLink Init0B070064();
ItemLink Init0B070065();
ItemLink Init0B070066();
ItemLink Init0B070067();
ItemLink Init0B070068();
ItemLink Init0B070069();
ItemLink Init0B070070();
ItemLink Init0B070071();
ItemLink Init0B070072();
ItemLink Init0B070073();
ItemLink Init0B070074();
ItemLink Init0B070075();
ItemLink Init0B060055();
ItemLink Init0B24FF84();
ItemLink Init0B24FF85();
ItemLink Init0B24FF86();
ItemLink Init0B24FF87();
ItemLink Init0B24FF88();
ItemLink Init0B24FF89();
ItemLink Init0B24FF8A();
ItemLink Init0B24FF8B();
ItemLink Init0B24FF8C();
ItemLink Init0B060080();
ItemLink Init0B060081();
ItemLink Init0B060082();
ItemLink Init0B060083();
ItemLink Init0B24FF8D();
ItemLink Init0B24FF8E();

// The group's header.
ItemLink Init0B0600A0() {
  const ItemDescriptor descriptor = HeaderItem(0x0B0600A0, 3);
  InitializeItem<Slot::PowerHeader, C_CONST_ITEM>(descriptor);
  return LinkTo(Init0B24FF00);
}

// Internal: OCMR 0x32.
ItemLink Init0B24FF00() {
  const ItemDescriptor descriptor = InternalItem(0x0B24FF00);
  InitializeInternalItem<Slot::TurboProfileNumber, C_OCMR_ITEM>(descriptor, 1u, 0x32u);
  return LinkTo(Init0B24FF16);
}

// Internal: OCMR 0x33.
ItemLink Init0B24FF16() {
  const ItemDescriptor descriptor = InternalItem(0x0B24FF16);
  InitializeInternalItem<Slot::TurboProfileIsZero, C_OCMR_ITEM>(descriptor, 1u, 0x33u);
  return LinkTo(Init0B060001);
}

// "System Performance": a byte kept for the host.
ItemLink Init0B060001() {
  const ItemDescriptor descriptor = SettingItem(0x0B060001, "System Performance").WithFlags(0x08000000);
  InitializeItem<Slot::SystemPerformance, C_SYSTEM_PERFORMANCE_ITEM>(descriptor);
  return LinkTo(Init0B060024);
}

// "Set Turbo Profile": writes OCMR 0x32 and 0x33 through the two internal
// items above; hidden while GtRatioFlag is 1 (always, from load on).
ItemLink Init0B060024() {
  const ItemDescriptor descriptor = RangeItem(0x0B060024, "Set Turbo Profile", 0, 1, 3);
  InitializeItem<Slot::SetTurboProfile, C_TURBO_PROFILE>(descriptor);
  return LinkTo(Init0B070060);
}

// "Intel(R) SpeedStep(tm)": C_CPU_SETUP_ITEM offset 0xa, 1 byte.
ItemLink Init0B070060() {
  const ItemDescriptor descriptor = SettingItem(0x0B070060, "Intel(R) SpeedStep(tm)");
  InitializeItem<Slot::SpeedStep, C_CPU_SETUP_ITEM>(descriptor, 1u, 0xAu);
  return LinkTo(Init0B070061);
}

// "CPU C states": C_CPU_SETUP_ITEM offset 0x15, 1 byte.
ItemLink Init0B070061() {
  const ItemDescriptor descriptor = SettingItem(0x0B070061, "CPU C states");
  InitializeItem<Slot::CpuCStates, C_CPU_SETUP_ITEM>(descriptor, 1u, 0x15u);
  return LinkTo(Init0B070062);
}

// "Package C State Limit": C_CPU_SETUP_ITEM offset 0x4c, 1 byte.
ItemLink Init0B070062() {
  const ItemDescriptor descriptor = SettingItem(0x0B070062, "Package C State Limit");
  InitializeItem<Slot::PackageCStateLimit, C_CPU_SETUP_ITEM>(descriptor, 1u, 0x4Cu);
  return LinkTo(Init0B070063);
}

// "PCI Express Native Power Management": C_SETUP_ITEM offset 0x53, 1 byte.
ItemLink Init0B070063() {
  const ItemDescriptor descriptor = SettingItem(0x0B070063, "PCI Express Native Power Management");
  InitializeItem<Slot::PciExpressNativePowerManagement, C_SETUP_ITEM>(descriptor, 1u, 0x53u);
  return LinkTo(Init0B070064);
}

// "Native ASPM": C_SETUP_ITEM offset 0x54, 1 byte.
ItemLink Init0B070064() {
  const ItemDescriptor descriptor = SettingItem(0x0B070064, "Native ASPM");
  InitializeItem<Slot::NativeAspm, C_SETUP_ITEM>(descriptor, 1u, 0x54u);
  return LinkTo(Init0B070065);
}

// "DMI Link ASPM Control": C_PCH_SETUP_ITEM offset 0x518, 1 byte.
ItemLink Init0B070065() {
  const ItemDescriptor descriptor = SettingItem(0x0B070065, "DMI Link ASPM Control");
  InitializeItem<Slot::DmiLinkAspmControl, C_PCH_SETUP_ITEM>(descriptor, 1u, 0x518u);
  return LinkTo(Init0B070066);
}

// "ASPM": C_PCH_SETUP_ITEM offset 0x11c, 1 byte.
ItemLink Init0B070066() {
  const ItemDescriptor descriptor = SettingItem(0x0B070066, "ASPM");
  InitializeItem<Slot::PchAspm, C_PCH_SETUP_ITEM>(descriptor, 1u, 0x11Cu);
  return LinkTo(Init0B070067);
}

// "DMI ASPM": C_SA_SETUP_ITEM offset 0xae, 1 byte.
ItemLink Init0B070067() {
  const ItemDescriptor descriptor = SettingItem(0x0B070067, "DMI ASPM");
  InitializeItem<Slot::DmiAspm, C_SA_SETUP_ITEM>(descriptor, 1u, 0xAEu);
  return LinkTo(Init0B070068);
}

// "DMI Gen3 ASPM": C_SA_SETUP_ITEM offset 0xad, 1 byte.
ItemLink Init0B070068() {
  const ItemDescriptor descriptor = SettingItem(0x0B070068, "DMI Gen3 ASPM");
  InitializeItem<Slot::DmiGen3Aspm, C_SA_SETUP_ITEM>(descriptor, 1u, 0xADu);
  return LinkTo(Init0B070069);
}

// "PEG - ASPM": C_SA_SETUP_ITEM offset 0x37b, 1 byte.
ItemLink Init0B070069() {
  const ItemDescriptor descriptor = SettingItem(0x0B070069, "PEG - ASPM");
  InitializeItem<Slot::PegAspm, C_SA_SETUP_ITEM>(descriptor, 1u, 0x37Bu);
  return LinkTo(Init0B070070);
}

// "Hot Plug 1": C_PCH_SETUP_ITEM offset 0x53, 1 byte.
ItemLink Init0B070070() {
  const ItemDescriptor descriptor = SettingItem(0x0B070070, "Hot Plug 1");
  InitializeItem<Slot::HotPlug1, C_PCH_SETUP_ITEM>(descriptor, 1u, 0x53u);
  return LinkTo(Init0B070071);
}

// "Hot Plug 2": C_PCH_SETUP_ITEM offset 0x54, 1 byte.
ItemLink Init0B070071() {
  const ItemDescriptor descriptor = SettingItem(0x0B070071, "Hot Plug 2");
  InitializeItem<Slot::HotPlug2, C_PCH_SETUP_ITEM>(descriptor, 1u, 0x54u);
  return LinkTo(Init0B070072);
}

// "Hot Plug 3": C_PCH_SETUP_ITEM offset 0x55, 1 byte.
ItemLink Init0B070072() {
  const ItemDescriptor descriptor = SettingItem(0x0B070072, "Hot Plug 3");
  InitializeItem<Slot::HotPlug3, C_PCH_SETUP_ITEM>(descriptor, 1u, 0x55u);
  return LinkTo(Init0B070073);
}

// "Hot Plug 4": C_PCH_SETUP_ITEM offset 0x56, 1 byte.
ItemLink Init0B070073() {
  const ItemDescriptor descriptor = SettingItem(0x0B070073, "Hot Plug 4");
  InitializeItem<Slot::HotPlug4, C_PCH_SETUP_ITEM>(descriptor, 1u, 0x56u);
  return LinkTo(Init0B070074);
}

// "Hot Plug 5": C_PCH_SETUP_ITEM offset 0x57, 1 byte.
ItemLink Init0B070074() {
  const ItemDescriptor descriptor = SettingItem(0x0B070074, "Hot Plug 5");
  InitializeItem<Slot::HotPlug5, C_PCH_SETUP_ITEM>(descriptor, 1u, 0x57u);
  return LinkTo(Init0B070075);
}

// "Hot Plug 6": C_PCH_SETUP_ITEM offset 0x58, 1 byte.
ItemLink Init0B070075() {
  const ItemDescriptor descriptor = SettingItem(0x0B070075, "Hot Plug 6");
  InitializeItem<Slot::HotPlug6, C_PCH_SETUP_ITEM>(descriptor, 1u, 0x58u);
  return LinkTo(Init0B060055);
}

// "Set Power Save C-state": sets the sixteen settings above at once.
ItemLink Init0B060055() {
  const ItemDescriptor descriptor = SettingItem(0x0B060055, "Set Power Save C-state").WithFlags(0x08000000);
  InitializeItem<Slot::SetPowerSaveCState, C_POWER_SAVE_C_STATE>(descriptor);
  return LinkTo(Init0B24FF84);
}

// Internal: OCMR 0x409, 2 bytes.
ItemLink Init0B24FF84() {
  const ItemDescriptor descriptor = InternalItem(0x0B24FF84);
  InitializeInternalItem<Slot::UserPowerLimit2, C_OCMR_ITEM>(descriptor, 2u, 0x409u);
  return LinkTo(Init0B24FF85);
}

// Internal: AP data 0xe, 2 bytes.
ItemLink Init0B24FF85() {
  const ItemDescriptor descriptor = InternalItem(0x0B24FF85);
  InitializeInternalItem<Slot::CtdpPowerLimit2, C_OCMR_AP_ITEM>(descriptor, 2u, 0xEu);
  return LinkTo(Init0B24FF86);
}

// Internal: AP data 0x10.
ItemLink Init0B24FF86() {
  const ItemDescriptor descriptor = InternalItem(0x0B24FF86);
  InitializeInternalItem<Slot::CpuGeneration, C_OCMR_AP_ITEM>(descriptor, 1u, 0x10u);
  return LinkTo(Init0B24FF87);
}

// Internal: AP data 0x11.
ItemLink Init0B24FF87() {
  const ItemDescriptor descriptor = InternalItem(0x0B24FF87);
  InitializeInternalItem<Slot::PerformanceCoreCount, C_OCMR_AP_ITEM>(descriptor, 1u, 0x11u);
  return LinkTo(Init0B24FF88);
}

// Internal: AP data 0x12.
ItemLink Init0B24FF88() {
  const ItemDescriptor descriptor = InternalItem(0x0B24FF88);
  InitializeInternalItem<Slot::EfficientCoreCount, C_OCMR_AP_ITEM>(descriptor, 1u, 0x12u);
  return LinkTo(Init0B24FF89);
}

// Internal: OCMR 0x405, 2 bytes.
ItemLink Init0B24FF89() {
  const ItemDescriptor descriptor = InternalItem(0x0B24FF89);
  InitializeInternalItem<Slot::UserPowerLimit1, C_OCMR_ITEM>(descriptor, 2u, 0x405u);
  return LinkTo(Init0B24FF8A);
}

// Internal: AP data 0xc, 2 bytes.
ItemLink Init0B24FF8A() {
  const ItemDescriptor descriptor = InternalItem(0x0B24FF8A);
  InitializeInternalItem<Slot::CtdpPowerLimit1, C_OCMR_AP_ITEM>(descriptor, 2u, 0xCu);
  return LinkTo(Init0B24FF8B);
}

// Internal: AP data 0x13.
ItemLink Init0B24FF8B() {
  const ItemDescriptor descriptor = InternalItem(0x0B24FF8B);
  InitializeInternalItem<Slot::PowerSavingMode, C_OCMR_AP_ITEM>(descriptor, 1u, 0x13u);
  return LinkTo(Init0B24FF8C);
}

// Internal: AP data 0x14.
ItemLink Init0B24FF8C() {
  const ItemDescriptor descriptor = InternalItem(0x0B24FF8C);
  InitializeInternalItem<Slot::IsRplRefresh, C_OCMR_AP_ITEM>(descriptor, 1u, 0x14u);
  return LinkTo(Init0B060080);
}

// The four package power items read the internal fields above in their
// constructors. "PPT Limit[W]" and "PPT Value[W]" get their range there.
ItemLink Init0B060080() {
  const ItemDescriptor descriptor = SwitchItem(0x0B060080, "PPT Ctrl").WithFlags(0x08000000);
  InitializeItem<Slot::PptControl, C_PPT_ITEM>(descriptor);
  return LinkTo(Init0B060081);
}

ItemLink Init0B060081() {
  const ItemDescriptor descriptor = SettingItem(0x0B060081, "PPT Limit[W]").WithFlags(0x08000000);
  InitializeItem<Slot::PptLimit, C_PPT_ITEM>(descriptor);
  return LinkTo(Init0B060082);
}

ItemLink Init0B060082() {
  const ItemDescriptor descriptor = SettingItem(0x0B060082, "PPT Value[W]");
  InitializeItem<Slot::PptValue, C_PPT_ITEM>(descriptor);
  return LinkTo(Init0B060083);
}

ItemLink Init0B060083() {
  const ItemDescriptor descriptor = SwitchItem(0x0B060083, "PPT PS Flag");
  InitializeItem<Slot::PptPowerSaveFlag, C_PPT_ITEM>(descriptor);
  return LinkTo(Init0B24FF8D);
}

// Internal: CpuSetup 0x382: held, not used.
ItemLink Init0B24FF8D() {
  const ItemDescriptor descriptor = InternalItem(0x0B24FF8D);
  InitializeInternalItem<Slot::HeldCpuSetup382, C_CPU_SETUP_ITEM>(descriptor, 1u, 0x382u);
  return LinkTo(Init0B24FF8E);
}

// Internal: SaSetup 0x276: held, not used.
ItemLink Init0B24FF8E() {
  const ItemDescriptor descriptor = InternalItem(0x0B24FF8E);
  InitializeInternalItem<Slot::HeldSaSetup276, C_SA_SETUP_ITEM>(descriptor, 1u, 0x276u);
  return EndOfChain();
}

}  // namespace

ItemLink FirstLinkPower() { return LinkTo(Init0B0600A0); }
