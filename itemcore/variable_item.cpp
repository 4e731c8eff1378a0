// C_VARIABLE_ITEM and the seven variable stores.
#include "itemcore/variable_item.h"

// Maps items onto fields of firmware variables. The base class keeps a variable's name and GUID
// with the field's offset and size, and its two backing methods pass these to GetVariable and
// SetVariable when the cached item needs a read or a store. The store classes add no behaviour;
// they differ only in the name and GUID they hand up.
const FirmwareGuid SetupVariableGuid = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
const FirmwareGuid CpuSetupVariableGuid = {
    0xB08F97FF, 0xE6E8, 0x4193, {0xA9, 0x97, 0x5E, 0x9E, 0x9B, 0x0A, 0xDB, 0x32}};
const FirmwareGuid PchSetupVariableGuid = {
    0x4570B7F1, 0xADE8, 0x4943, {0x8D, 0xC3, 0x40, 0x64, 0x72, 0x84, 0x23, 0x84}};
const FirmwareGuid SaSetupVariableGuid = {
    0x72C5E28C, 0x7783, 0x43A1, {0x87, 0x67, 0xFA, 0xD7, 0x3F, 0xCC, 0xAF, 0xA4}};
const FirmwareGuid OcmrVariableGuid = {
    0xA3A3B874, 0x7636, 0x4182, {0xBA, 0x1E, 0xF5, 0x2C, 0x58, 0x44, 0x94, 0xE3}};

const char16_t SetupVariableName[] = u"Setup";
const char16_t CpuSetupVariableName[] = u"CpuSetup";
const char16_t PchSetupVariableName[] = u"PchSetup";
const char16_t SaSetupVariableName[] = u"SaSetup";
const char16_t OcmrVariableName[] = u"VARSTORE_OCMR_SETTINGS_NAME";
const char16_t OcmrApDataVariableName[] = u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME";
const char16_t FanSetupVariableName[] = u"OrloVentraSetupData";

// Size comes before offset and both are uint32_t, so swapped arguments still compile: "Fast Boot"
// passes 1, then 0x2. Nothing is read from the variable here.
C_VARIABLE_ITEM::C_VARIABLE_ITEM(const ItemDescriptor& descriptor, const char16_t* name,
                                 const FirmwareGuid* guid, uint32_t size, uint32_t offset)
    : C_CACHED_ITEM(descriptor), guid_(guid), name_(name), offset_(offset), size_(size) {}

// Drops bits beyond the field: with size 1, 0x1234 becomes 0x34. Sizes other than 1 and 2 pass
// through whole.
void C_VARIABLE_ITEM::ReadBacking(uint32_t* value) {
  const uint32_t field = GetVariable(name_, guid_, offset_, size_);
  if (size_ == 1) {
    *value = field & 0xFF;
  } else if (size_ == 2) {
    *value = field & 0xFFFF;
  } else {
    *value = field;
  }
}

// Takes no lock itself; C_LED_SWITCH_ITEM::SetItem holds the ACPI global lock around this call.
void C_VARIABLE_ITEM::WriteBacking(uint32_t value) {
  SetVariable(name_, guid_, offset_, size_, value);
}

// Takes the address of guid, so pass a named object with static lifetime.
#define VARIABLE_STORE_CONSTRUCTOR(Class, name, guid)                               \
  Class::Class(const ItemDescriptor& descriptor, uint32_t size, uint32_t offset)  \
      : C_VARIABLE_ITEM(descriptor, name, &guid, size, offset) {}

VARIABLE_STORE_CONSTRUCTOR(C_SETUP_ITEM, SetupVariableName, SetupVariableGuid)
VARIABLE_STORE_CONSTRUCTOR(C_CPU_SETUP_ITEM, CpuSetupVariableName, CpuSetupVariableGuid)
VARIABLE_STORE_CONSTRUCTOR(C_PCH_SETUP_ITEM, PchSetupVariableName, PchSetupVariableGuid)
VARIABLE_STORE_CONSTRUCTOR(C_SA_SETUP_ITEM, SaSetupVariableName, SaSetupVariableGuid)
VARIABLE_STORE_CONSTRUCTOR(C_OCMR_ITEM, OcmrVariableName, OcmrVariableGuid)
VARIABLE_STORE_CONSTRUCTOR(C_OCMR_AP_ITEM, OcmrApDataVariableName, OcmrVariableGuid)
VARIABLE_STORE_CONSTRUCTOR(C_FAN_SETUP_ITEM, FanSetupVariableName, SetupVariableGuid)
