// Group 0x04: the fan control items, created in chain order.
#include "itemcore/descriptors.h"
#include "itemcore/item_init.h"
#include "itemcore/variable_item.h"
#include "items/fan/fan_control.h"
#include "seam/item_catalogue.h"

namespace {

// The chain, in creation order; each initialiser returns the next.
ItemLink Init040600A0();
// Builds the fan group as a linked chain of initialisers. Each one fills an ItemDescriptor,
// constructs its item in a fixed Slot through InitializeItem, and returns a link to the next, so
// the order of creation lies in the return values and not in these declarations. A new item
// therefore needs its own slot and has to be linked in by its predecessor. Settings come first,
// then the mode readers, the low-speed switches and the temperature-source items.
ItemLink Init04070010();
ItemLink Init04070070();
ItemLink Init04070060();
ItemLink Init04060018();
ItemLink Init04070078();
ItemLink Init04070068();
ItemLink Init040D007D();
ItemLink Init040D006D();
ItemLink Init04060022();
ItemLink Init040D002B();
ItemLink Init0406002C();

// Flags of the fan items beyond the three settings.
constexpr uint32_t FanItemFlags = 0x08000000;

// The group's header.
ItemLink Init040600A0() {
  const ItemDescriptor descriptor = HeaderItem(0x040600A0, 0x17);
  InitializeItem<Slot::FanHeader, C_CONST_ITEM>(descriptor);
  return LinkTo(Init04070010);
}

// "CPU Fan": C_FAN_SETUP_ITEM offset 0x0, 1 byte.
ItemLink Init04070010() {
  const ItemDescriptor descriptor = SwitchItem(0x04070010, "CPU Fan");
  // The arguments after the descriptor are the size and then the offset.
  InitializeItem<Slot::CpuFanSetting, C_FAN_SETUP_ITEM>(descriptor, 1u, 0x0u);
  return LinkTo(Init04070070);
}

// "SYS Fan": C_FAN_SETUP_ITEM offset 0x1c, 1 byte.
ItemLink Init04070070() {
  const ItemDescriptor descriptor = SwitchItem(0x04070070, "SYS Fan");
  InitializeItem<Slot::SysFanSetting, C_FAN_SETUP_ITEM>(descriptor, 1u, 0x1Cu);
  return LinkTo(Init04070060);
}

// "AUX1 Fan": C_FAN_SETUP_ITEM offset 0x38, 1 byte.
ItemLink Init04070060() {
  const ItemDescriptor descriptor = SwitchItem(0x04070060, "AUX1 Fan");
  InitializeItem<Slot::Aux1FanSetting, C_FAN_SETUP_ITEM>(descriptor, 1u, 0x38u);
  return LinkTo(Init04060018);
}

// The class receives only the descriptor and looks up its variable offsets by ID. This ID must
// stay equal to CpuAutoDetectItem, or GetItem fails and the shift to 0 or 1 is lost.
ItemLink Init04060018() {
  const ItemDescriptor descriptor = SettingItem(0x04060018, "CPU fan PWM-DC").WithFlags(FanItemFlags);
  InitializeItem<Slot::CpuFanPwmDc, C_FAN_AUTO_DETECT_ITEM>(descriptor);
  return LinkTo(Init04070078);
}

// The ID must also have a row in AutoDetectFans; without one GetItem reports failure.
ItemLink Init04070078() {
  const ItemDescriptor descriptor = SettingItem(0x04070078, "SYS fan PWM-DC").WithFlags(FanItemFlags);
  InitializeItem<Slot::SysFanPwmDc, C_FAN_AUTO_DETECT_ITEM>(descriptor);
  return LinkTo(Init04070068);
}

ItemLink Init04070068() {
  const ItemDescriptor descriptor = SettingItem(0x04070068, "AUX1 fan PWM-DC").WithFlags(FanItemFlags);
  InitializeItem<Slot::Aux1FanPwmDc, C_FAN_AUTO_DETECT_ITEM>(descriptor);
  return LinkTo(Init040D007D);
}

// C_FAN_EQ_MODE_ITEM serves both chassis fans and tells them apart by ID through LowSpeedSwitch.
ItemLink Init040D007D() {
  const ItemDescriptor descriptor =
      SettingItem(ItemIdSysLowSpeedSwitch, "SYS Fan Low Speed Control Switch").WithFlags(FanItemFlags);
  InitializeItem<Slot::SysFanLowSpeedSwitch, C_FAN_EQ_MODE_ITEM>(descriptor);
  return LinkTo(Init040D006D);
}

ItemLink Init040D006D() {
  const ItemDescriptor descriptor =
      SettingItem(ItemIdAux1LowSpeedSwitch, "AUX1 Fan Low Speed Control Switch").WithFlags(FanItemFlags);
  InitializeItem<Slot::Aux1FanLowSpeedSwitch, C_FAN_EQ_MODE_ITEM>(descriptor);
  return LinkTo(Init04060022);
}

ItemLink Init04060022() {
  const ItemDescriptor descriptor = SettingItem(ItemIdSioFanSource, "SIO Fan Source").WithFlags(FanItemFlags);
  InitializeItem<Slot::SioFanSource, C_FAN_SW_SOURCE_ITEM>(descriptor);
  return LinkTo(Init040D002B);
}

ItemLink Init040D002B() {
  const ItemDescriptor descriptor =
      SettingItem(ItemIdMultiSourceSwitch, "VENTRA Multi Source Switch").WithFlags(FanItemFlags);
  InitializeItem<Slot::MultiSourceSwitch, C_FAN_MULTI_SOURCE_ITEM>(descriptor);
  return LinkTo(Init0406002C);
}

// Ends the chain. The ID is also a temperature source that selects the software temperature, but
// the value stored here is not what feeds it; C_FAN_SW_SOURCE_ITEM writes that register.
ItemLink Init0406002C() {
  const ItemDescriptor descriptor = SettingItem(ItemIdGpuTemperature, "GPU Temperature").WithFlags(FanItemFlags);
  InitializeItem<Slot::GpuTemperature, C_STORED_VALUE_ITEM>(descriptor);
  return EndOfChain();
}

}  // namespace

// Only this function is visible outside, so creation has to start at the header.
ItemLink FirstLinkFanControl() { return LinkTo(Init040600A0); }
