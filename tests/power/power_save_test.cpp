// "Set Power Save C-state": the power-save table both ways, stored whatever
// the operation, and the read that tells the C-state settings.
#include <string>
#include <vector>

#include "itemcore/library_state.h"
#include "items/power/power_save.h"
#include "power_fixture.h"

namespace {

using namespace power_testing;

// The sixteen settings' fields, in the order of the table.
struct SettingField {
  const char* guid;
  const char* name;
  uint32_t offset;
  // The bytes stored for a nonzero value and for zero. Some settings have the same byte in both
  // columns.
  uint8_t on, off;
};
// The order is part of the check: entry n is compared with the nth variable set. For the settings
// whose columns agree, such as the six at 0x53 to 0x58 of PchSetup, only a starting value outside
// both columns can show that a store took place.
const SettingField Fields[16] = {
    {CpuSetupGuid, "CpuSetup", 0x0A, 1, 1},     {CpuSetupGuid, "CpuSetup", 0x15, 1, 0xFF},
    {CpuSetupGuid, "CpuSetup", 0x4C, 6, 0xFF},  {SetupGuid, "Setup", 0x53, 1, 1},
    {SetupGuid, "Setup", 0x54, 1, 0},           {PchSetupGuid, "PchSetup", 0x518, 2, 0},
    {PchSetupGuid, "PchSetup", 0x11C, 2, 4},    {SaSetupGuid, "SaSetup", 0xAE, 2, 0},
    {SaSetupGuid, "SaSetup", 0xAD, 2, 0},       {SaSetupGuid, "SaSetup", 0x37B, 3, 0},
    {PchSetupGuid, "PchSetup", 0x53, 0, 0},     {PchSetupGuid, "PchSetup", 0x54, 0, 0},
    {PchSetupGuid, "PchSetup", 0x55, 0, 0},     {PchSetupGuid, "PchSetup", 0x56, 0, 0},
    {PchSetupGuid, "PchSetup", 0x57, 0, 0},     {PchSetupGuid, "PchSetup", 0x58, 0, 0},
};

TEST_F(PowerTest, PowerSaveStoresItsColumnInTableOrderWhateverTheOperation) {
  struct Case {
    uint32_t value, operation;
    bool on;
  };
  for (const Case& c : {Case{1, ItemOpStore, true}, Case{2, 0, true}, Case{0xFF, ItemOpApply, true},
                        Case{0, ItemOpApply, false}, Case{0, ItemOpStore | ItemOpApply, false}}) {
    SCOPED_TRACE(testing::Message() << "value " << c.value << " operation " << c.operation);
    Build({});
    // Every field starts at neither column's value.
    for (const SettingField& field : Fields) SetField(field.guid, field.name, field.offset, 1, 0x5A);
    LoadPowerGroup();
    ItemStatus status = Set(Slot::SetPowerSaveCState, c.value, c.operation);
    EXPECT_EQ(status.status, ItemStatusOk);
    const std::vector<VariableSet> sets = VariableSets();
    ASSERT_EQ(sets.size(), 16u);
    for (size_t index = 0; index < 16; ++index) {
      const SettingField& field = Fields[index];
      const uint32_t expected = c.on ? field.on : field.off;
      EXPECT_EQ(sets[index], (VariableSet{field.name, field.offset, expected})) << "setting " << index;
      EXPECT_EQ(Field(field.guid, field.name, field.offset, 1), expected) << "setting " << index;
    }
    EXPECT_EQ(Lines().front(), "C_POWER_SAVE_C_STATE set =" + std::to_string(c.value));
    // The settings' caches answer the read without the variables.
    boardsim::ClearVariableServiceRequests();
    EXPECT_EQ(Get(Slot::SetPowerSaveCState).value, c.on ? 1u : 0u);
    EXPECT_TRUE(boardsim::VariableServiceRequests().empty());
    for (C_ITEM*& slot : ItemLibrary.ItemSlots) slot = nullptr;
  }
}

TEST_F(PowerTest, PowerSaveReadsOnlyWithBothCStateSettingsOn) {
  struct Case {
    uint8_t cStates, packageLimit;
    uint32_t value;
  };
  for (const Case& c : {Case{1, 6, 1}, Case{0xFF, 6, 0}, Case{1, 0xFF, 0}, Case{0, 6, 0}, Case{1, 7, 0}}) {
    Build({});
    SetField(CpuSetupGuid, "CpuSetup", 0x15, 1, c.cStates);
    SetField(CpuSetupGuid, "CpuSetup", 0x4C, 1, c.packageLimit);
    LoadPowerGroup();
    ItemStatus status = Get(Slot::SetPowerSaveCState);
    EXPECT_EQ(status.status, ItemStatusOk);
    EXPECT_EQ(status.value, c.value) << "C states " << int(c.cStates) << ", package limit " << int(c.packageLimit);
    char line[64];
    snprintf(line, sizeof line, "C_POWER_SAVE_C_STATE get =0x%X", c.packageLimit);
    EXPECT_EQ(Lines(), std::vector<std::string>{line});
    for (C_ITEM*& slot : ItemLibrary.ItemSlots) slot = nullptr;
  }
}

}  // namespace
