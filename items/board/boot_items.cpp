// "Enter Bios Setting": a read-modify-write of OsIndications byte 0.
#include "items/board/boot_items.h"

#include "platform/register_field.h"
#include "platform/variables.h"

namespace {

// UEFI global-variable GUID 8BE4DF61-93CA-11D2-AA0D-00E098032B8C.
const FirmwareGuid GlobalVariableGuid = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
const char16_t OsIndicationsName[] = u"OsIndications";
// Byte 0, bit 0: boot into the firmware's user interface.
using BootToFirmwareUi = RegisterBit<uint8_t, 0>;

}  // namespace

C_ENTER_BIOS_SETTING_ITEM::C_ENTER_BIOS_SETTING_ITEM(const ItemDescriptor& descriptor)
    : C_ITEM(descriptor) {}

void C_ENTER_BIOS_SETTING_ITEM::SetItem(ItemStatus* status) {
  const uint8_t indications =
      static_cast<uint8_t>(GetVariable(OsIndicationsName, &GlobalVariableGuid, 0, 1));
  SetVariable(OsIndicationsName, &GlobalVariableGuid, 0, 1, BootToFirmwareUi::Set(indications, 1));
  status->status = ItemStatusOk;
}
