// The overclocking-profile and turbo profile items: "Customized ratio
// setting", "Vanta Overclocking", "System Performance" and "Set Turbo
// Profile", on the board's overclocking variable.
#include <string>
#include <vector>

#include "itemcore/library_state.h"
#include "items/power/turbo_profile.h"
#include "power_fixture.h"

namespace {

using namespace power_testing;

constexpr uint32_t RatioModeOffset = 0x37;
constexpr uint32_t ProfileOffset = 0x00;
constexpr uint32_t TurboProfileOffset = 0x32;
// Holds 1 when the stored profile is 0 and 0 otherwise, and is written together with the profile.
constexpr uint32_t TurboProfileZeroOffset = 0x33;

TEST_F(PowerTest, CustomizedRatioSettingAnswersTwoAndIgnoresFF) {
  // The variable starts at 1, so an answer of 2 cannot have come from it.
  SetOcmr(RatioModeOffset, 1, 1);
  Load(FirstLinkOcProfile());
  ItemStatus status = Get(Slot::CustomizedRatioSetting);
  EXPECT_EQ(status.status, ItemStatusOk);
  EXPECT_EQ(status.value, 2u) << "whatever the variable holds";
  ASSERT_EQ(boardsim::VariableServiceRequests().size(), 1u) << "the cached read fills the cache";
  EXPECT_EQ(boardsim::VariableServiceRequests()[0].offset, RatioModeOffset);

  ClearRecords();
  // 0xFF is accepted with an OK status but dropped before the variable service, so the 1 stays in
  // place.
  EXPECT_EQ(Set(Slot::CustomizedRatioSetting, 0xFF, ItemOpStore).status, ItemStatusOk);
  EXPECT_TRUE(boardsim::VariableServiceRequests().empty());
  EXPECT_EQ(Ocmr(RatioModeOffset), 1u);

  EXPECT_EQ(Set(Slot::CustomizedRatioSetting, 0, ItemOpStore).status, ItemStatusOk);
  EXPECT_EQ(Ocmr(RatioModeOffset), 0u);
  EXPECT_EQ(Get(Slot::CustomizedRatioSetting).value, 2u);
  // The 1 given here differs from the stored 0, so a store by mistake would show.
  EXPECT_EQ(Set(Slot::CustomizedRatioSetting, 1, ItemOpApply).status, ItemStatusOk);
  EXPECT_EQ(Ocmr(RatioModeOffset), 0u) << "apply alone stores nothing";
}

TEST_F(PowerTest, VantaOverclockingStoresTheProfileAndNeverAnswersDefault) {
  Load(FirstLinkOcProfile());
  ItemStatus status = Get(Slot::VantaOverclocking);
  EXPECT_EQ(status.value, 0u);
  EXPECT_EQ(status.status, ItemStatusOk) << "not 0x21 for the default value";

  EXPECT_EQ(Set(Slot::VantaOverclocking, 3, ItemOpStore).status, ItemStatusOk);
  EXPECT_EQ(Ocmr(ProfileOffset), 3u);
  status = Get(Slot::VantaOverclocking);
  EXPECT_EQ(status.value, 3u);
  EXPECT_EQ(status.status, ItemStatusOk);

  // Going back to 0 after a 3 covers the default value once it has been stored, not just as first
  // read.
  EXPECT_EQ(Set(Slot::VantaOverclocking, 0, ItemOpStore).status, ItemStatusOk);
  EXPECT_EQ(Get(Slot::VantaOverclocking).status, ItemStatusOk);
}

TEST_F(PowerTest, SystemPerformanceKeepsALowByteWhateverTheOperation) {
  LoadPowerGroup();
  EXPECT_EQ(Get(Slot::SystemPerformance).value, 0u);
  // Neither the store nor the apply bit is set, yet the value is kept. Only the low byte survives:
  // 0x105 & 0xFF is 5. No variable request may occur, so the value lives in the library alone.
  EXPECT_EQ(Set(Slot::SystemPerformance, 0x105, 0).status, ItemStatusOk);
  ItemStatus status = Get(Slot::SystemPerformance);
  EXPECT_EQ(status.status, ItemStatusOk);
  EXPECT_EQ(status.value, 5u);
  EXPECT_TRUE(boardsim::VariableServiceRequests().empty());
}

TEST_F(PowerTest, SetTurboProfileStoresTheProfileAndItsZeroFlag) {
  struct Case {
    uint32_t value, operation;
    bool stores;
    uint32_t profile, zero;  // OCMR 0x32, 0x33 afterwards
    uint32_t valueAfter;     // the caller's value
  };
  const Case cases[] = {
      {0x12, ItemOpStore, true, 2, 0, 0},
      {0x10, ItemOpStore, true, 0, 1, 1},
      {0x05, ItemOpStore | ItemOpApply, true, 5, 0, 0},
      {0x12, ItemOpApply, false, 0x7, 0x7, 0x12},
      {0x12, 0, false, 0x7, 0x7, 0x12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "value 0x" << std::hex << c.value << " operation " << c.operation);
    Build({});
    SetOcmr(TurboProfileOffset, 1, 7);
    SetOcmr(TurboProfileZeroOffset, 1, 7);
    LoadPowerGroup();
    ItemStatus status = Set(Slot::SetTurboProfile, c.value, c.operation);
    EXPECT_EQ(status.status, ItemStatusOk);
    EXPECT_EQ(status.value, c.valueAfter);
    EXPECT_EQ(Ocmr(TurboProfileOffset), c.profile);
    EXPECT_EQ(Ocmr(TurboProfileZeroOffset), c.zero);
    EXPECT_EQ(VariableSets().size(), c.stores ? 2u : 0u);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"C_TURBO_PROFILE::SetItem", "apply TURBO_PROFILE_SETTINGS Done"}));
    for (C_ITEM*& slot : ItemLibrary.ItemSlots) slot = nullptr;
  }
}

TEST_F(PowerTest, SetTurboProfileReadsOneAndHidesWhileGtRatioFlagIsSet) {
  ASSERT_EQ(GtRatioFlag, 1) << "1 from load on";
  Board().ClearDebug();
  RunChain(FirstLinkPower());
  EXPECT_EQ(Info(Slot::SetTurboProfile).flags & ItemFlagInternal, ItemFlagInternal);
  ClearRecords();
  ItemStatus status = Get(Slot::SetTurboProfile);
  EXPECT_EQ(status.value, 1u);
  EXPECT_EQ(status.status, ItemStatusOk);
  EXPECT_EQ(Lines(), std::vector<std::string>{"C_TURBO_PROFILE::GetItem"});

  // Were the flag clear, the item would register.
  GtRatioFlag = 0;
  for (C_ITEM*& slot : ItemLibrary.ItemSlots) slot = nullptr;
  ItemhubClear();
  RunChain(FirstLinkPower());
  GtRatioFlag = 1;
  EXPECT_EQ(Info(Slot::SetTurboProfile).flags & ItemFlagInternal, 0u);
  EXPECT_EQ(ItemhubCount(), 24u);
}

}  // namespace
