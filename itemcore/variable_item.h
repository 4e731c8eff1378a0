// Items backed by one field of a firmware setup variable: C_VARIABLE_ITEM
// (a C_CACHED_ITEM whose backing store is the field, reached through the
// firmware variable channel) and the seven store classes that fix a
// variable's name and GUID.
#ifndef ITEMCORE_VARIABLE_ITEM_H
#define ITEMCORE_VARIABLE_ITEM_H

#include <stdint.h>

#include "itemcore/item.h"
#include "platform/variables.h"

// Vendor GUIDs of the stores. "Setup", the fan store and the lighting store
// share SetupVariableGuid; the two overclocking stores share OcmrVariableGuid.
extern const FirmwareGuid SetupVariableGuid;     // EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9
extern const FirmwareGuid CpuSetupVariableGuid;  // B08F97FF-E6E8-4193-A997-5E9E9B0ADB32
extern const FirmwareGuid PchSetupVariableGuid;  // 4570B7F1-ADE8-4943-8DC3-406472842384
extern const FirmwareGuid SaSetupVariableGuid;   // 72C5E28C-7783-43A1-8767-FAD73FCCAFA4
extern const FirmwareGuid OcmrVariableGuid;      // A3A3B874-7636-4182-BA1E-F52C584494E3

// The firmware's literal variable names.
extern const char16_t SetupVariableName[];        // "Setup"
extern const char16_t CpuSetupVariableName[];     // "CpuSetup"
extern const char16_t PchSetupVariableName[];     // "PchSetup"
extern const char16_t SaSetupVariableName[];      // "SaSetup"
extern const char16_t OcmrVariableName[];         // "VARSTORE_OCMR_SETTINGS_NAME"
extern const char16_t OcmrApDataVariableName[];   // "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME"
extern const char16_t FanSetupVariableName[];     // "OrloVentraSetupData"

// One field (`offset`, `size` of 1, 2 or 4 bytes) of variable `name` under
// `guid`; both pointers must outlive the item (library constants). GetItem
// reads the field once and answers the cache; a storing SetItem caches the
// value and writes the field.
class __attribute__((packed)) C_VARIABLE_ITEM : public C_CACHED_ITEM {
 public:
  C_VARIABLE_ITEM(const ItemDescriptor& descriptor, const char16_t* name, const FirmwareGuid* guid,
                  uint32_t size, uint32_t offset);
  // The field's value, masked to its size.
  void ReadBacking(uint32_t* value) override;
  // Sends `value` unmasked; the firmware writes `size` bytes of it.
  void WriteBacking(uint32_t value) override;

 protected:
  const FirmwareGuid* guid_;
  const char16_t* name_;
  uint32_t offset_;
  uint32_t size_;
};

#define VARIABLE_STORE_CLASS(Class)                                             \
  class __attribute__((packed)) Class : public C_VARIABLE_ITEM {                \
   public:                                                                      \
    Class(const ItemDescriptor& descriptor, uint32_t size, uint32_t offset);   \
  }

VARIABLE_STORE_CLASS(C_SETUP_ITEM);      // "Setup"
VARIABLE_STORE_CLASS(C_CPU_SETUP_ITEM);  // "CpuSetup"
VARIABLE_STORE_CLASS(C_PCH_SETUP_ITEM);  // "PchSetup"
VARIABLE_STORE_CLASS(C_SA_SETUP_ITEM);   // "SaSetup"
VARIABLE_STORE_CLASS(C_OCMR_ITEM);       // "VARSTORE_OCMR_SETTINGS_NAME"
VARIABLE_STORE_CLASS(C_OCMR_AP_ITEM);    // "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME"
VARIABLE_STORE_CLASS(C_FAN_SETUP_ITEM);  // "OrloVentraSetupData"

#undef VARIABLE_STORE_CLASS

#if defined(__i386__)
static_assert(sizeof(C_VARIABLE_ITEM) == 64, "cached item + GUID, name, offset, size");
static_assert(sizeof(C_SETUP_ITEM) == 64, "stores add no members");
#endif

#endif  // ITEMCORE_VARIABLE_ITEM_H
