// The lighting items: "GLIMT WDL" answers the byte read at load and takes no
// writes; each switch maps its byte to a value and a companion flag, stores
// new states under the global lock, and the S0 switch ignores writes while
// "GLIMT WDL" read 1.
#include "host/itemhub/itemhub_registry.h"
#include "itemcore/item_init.h"
#include "itemcore/item_slots.h"
#include "itemcore/library_state.h"
#include "items/board/lighting_items.h"
#include "platform_fixture.h"
#include "sim/devices/acpi_board.h"
#include "sim/firmware/variable_service.h"

namespace {

namespace acpi = boardsim::acpi;
constexpr const char* SetupGuidText = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";
constexpr uint32_t WdlOffset = 0x03, S0Offset = 0x04, S5Offset = 0x05;

ItemDescriptor Descriptor(uint32_t id) { return ItemDescriptor{id, nullptr, 0, 1, 0, 1, 2, nullptr, 0, 0}; }

class LightingItemsTest : public PlatformTest {
 protected:
  uint8_t& Stored(uint32_t offset) {
    return Board().FindVariable(SetupGuidText, "SetupLedData")->data[offset];
  }
  // Makes "GLIMT WDL" (in its slot, as the chain does) from the stored byte.
  void MakeWdl(uint8_t stored) {
    Stored(WdlOffset) = stored;
    wdl_ = new (wdlMemory_) C_LED_SETTING_ITEM(Descriptor(0x13060056), WdlOffset);
    ItemLibrary.ItemSlots[Slot::GlimtWdl] = wdl_;
  }
  C_LED_SWITCH_ITEM* MakeSwitch(uint32_t id, uint32_t offset, uint8_t stored) {
    Stored(offset) = stored;
    return new (switchMemory_) C_LED_SWITCH_ITEM(Descriptor(id), offset);
  }

  alignas(8) unsigned char wdlMemory_[sizeof(C_LED_SETTING_ITEM)];
  alignas(8) unsigned char switchMemory_[sizeof(C_LED_SWITCH_ITEM)];
  C_LED_SETTING_ITEM* wdl_ = nullptr;
};

ItemStatus Get(C_ITEM& item) {
  ItemStatus status{};
  status.status = ItemStatusInvalid;
  item.GetItem(&status);
  return status;
}

int32_t Set(C_ITEM& item, uint32_t value) {
  ItemStatus status{};
  status.status = ItemStatusInvalid;
  status.value = value;
  item.SetItem(&status);
  return status.status;
}

TEST_F(LightingItemsTest, SwitchStatesBothWays) {
  struct Case {
    uint8_t stored;       // the byte at load
    bool readFirst;       // a GetItem before the SetItem
    uint32_t expectRead;  // what that GetItem answers
    uint32_t write;
    uint8_t expectStored;
  } cases[] = {
      {2, true, 1, 0, 1},   // on, companion 0 -> off with companion 0
      {3, true, 0, 1, 0},   // off, companion 1 -> on with companion 1
      {1, true, 0, 1, 2},
      {0, true, 1, 0, 3},
      {2, true, 1, 5, 3},   // a value above 1 gives state 3
      // The companion is the stored one even before any read: byte 0 has
      // companion 1, so switching on stores 0 again.
      {0, false, 0, 1, 0},
      {3, false, 0, 0, 3},
      {1, false, 0, 1, 2},
  };
  MakeWdl(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stored " << int(c.stored) << ", write " << c.write
                                    << (c.readFirst ? " after a read" : " before any read"));
    C_LED_SWITCH_ITEM* item = MakeSwitch(0x13060044, S5Offset, c.stored);
    if (c.readFirst) {
      const ItemStatus read = Get(*item);
      EXPECT_EQ(read.status, ItemStatusOk);
      EXPECT_EQ(read.value, c.expectRead);
    }
    EXPECT_EQ(Set(*item, c.write), ItemStatusOk);
    EXPECT_EQ(Stored(S5Offset), c.expectStored);
    EXPECT_EQ(Get(*item).value, (c.expectStored == 0 || c.expectStored == 2) ? 1u : 0u)
        << "answers the new state without reading the variable";
    EXPECT_EQ(acpi::GlobalLockWord(Board()) & 3u, 0u) << "the lock is released";
  }
}

TEST_F(LightingItemsTest, ByteOutsideTheTableReadsAsOffAndKeepsTheCompanion) {
  MakeWdl(0);
  C_LED_SWITCH_ITEM* item = MakeSwitch(0x13060044, S5Offset, 7);
  const ItemStatus read = Get(*item);
  EXPECT_EQ(read.status, ItemStatusOk);
  EXPECT_EQ(read.value, 0u);
  // No companion came from the byte: switching on gives "on, companion 0".
  EXPECT_EQ(Set(*item, 1), ItemStatusOk);
  EXPECT_EQ(Stored(S5Offset), 2);
}

TEST_F(LightingItemsTest, S0SwitchIgnoresWritesWhileWdlIsOne) {
  MakeWdl(1);
  C_LED_SWITCH_ITEM* s0 = MakeSwitch(0x13060040, S0Offset, 2);
  boardsim::ClearVariableServiceRequests();
  EXPECT_EQ(Set(*s0, 0), ItemStatusOk);
  EXPECT_EQ(Stored(S0Offset), 2) << "nothing written";
  EXPECT_TRUE(boardsim::VariableServiceRequests().empty());

  C_LED_SWITCH_ITEM* s5 = MakeSwitch(0x13060044, S5Offset, 2);
  EXPECT_EQ(Set(*s5, 0), ItemStatusOk);
  EXPECT_EQ(Stored(S5Offset), 1) << "the S5 switch still writes";
}

TEST_F(LightingItemsTest, WriteWithoutTheLockChangesNothing) {
  MakeWdl(0);
  C_LED_SWITCH_ITEM* item = MakeSwitch(0x13060044, S5Offset, 2);
  acpi::HoldGlobalLock(Board(), 0);  // the firmware keeps it
  boardsim::ClearVariableServiceRequests();
  EXPECT_EQ(Set(*item, 0), ItemStatusInvalid);
  EXPECT_EQ(Stored(S5Offset), 2);
  EXPECT_TRUE(boardsim::VariableServiceRequests().empty());
  EXPECT_EQ(Get(*item).value, 1u) << "the state is unchanged";
}

TEST_F(LightingItemsTest, WdlSettingAnswersTheByteReadAtLoad) {
  MakeWdl(1);
  Stored(WdlOffset) = 0;  // changed behind the library's back
  boardsim::ClearVariableServiceRequests();
  EXPECT_EQ(Set(*wdl_, 0), ItemStatusOk);
  EXPECT_TRUE(boardsim::VariableServiceRequests().empty()) << "nothing written";
  const ItemStatus read = Get(*wdl_);
  EXPECT_EQ(read.status, ItemStatusOk);
  EXPECT_EQ(read.value, 1u);
}

// The chain: no header, "GLIMT WDL" first, each registered with its
// descriptor, and each reading its own byte once as it is made.
TEST_F(LightingItemsTest, ChainRegistersWdlThenBothSwitchesReadingTheirBytes) {
  ItemhubClear();
  boardsim::ClearVariableServiceRequests();
  RunChain(FirstLinkLighting());
  struct Expected {
    ItemSlotIndex slot;
    uint32_t id;
    const char* name;
    uint32_t offset;
  } expected[] = {
      {Slot::GlimtWdl, 0x13060056, "GLIMT WDL", WdlOffset},
      {Slot::RgbLedS0Switch, 0x13060040, "RGB LED S0 Switch", S0Offset},
      {Slot::RgbLedS5Switch, 0x13060044, "RGB LED S5 Switch", S5Offset},
  };
  ASSERT_EQ(ItemhubCount(), 3u);
  const auto requests = boardsim::VariableServiceRequests();
  ASSERT_EQ(requests.size(), 3u) << "one read per item; the switches ask GLIMT WDL, which answers from memory";
  for (size_t index = 0; index < 3; ++index) {
    const Expected& e = expected[index];
    SCOPED_TRACE(e.name);
    ItemDescriptor d{};
    ASSERT_NE(ItemLibrary.ItemSlots[e.slot], nullptr);
    ItemLibrary.ItemSlots[e.slot]->GetInfo(&d);
    const ItemDescriptor want{e.id, nullptr, 0, 1, 0, 1, 2, nullptr, 0, 0};
    EXPECT_EQ(d.id, want.id);
    EXPECT_STREQ(d.name, e.name);
    EXPECT_EQ(d.flags, 0u);
    EXPECT_EQ(d.defaultValue, 1u);
    EXPECT_EQ(d.minimum, 0u);
    EXPECT_EQ(d.step, 1u);
    EXPECT_EQ(d.count, 2u);
    EXPECT_EQ(d.options, nullptr);
    ItemhubCallbacks entry{};
    ASSERT_TRUE(ItemhubEntry(static_cast<uint32_t>(index), &entry));
    ItemDescriptor registered{};
    entry.info(&registered);
    EXPECT_EQ(registered.id, e.id) << "registered in chain order";
    EXPECT_EQ(requests[index].name, "SetupLedData");
    EXPECT_EQ(requests[index].guid, SetupGuidText);
    EXPECT_EQ(requests[index].offset, e.offset);
    EXPECT_EQ(requests[index].size, 1u);
  }
  for (const Expected& e : expected) ItemLibrary.ItemSlots[e.slot] = nullptr;
}

}  // namespace
