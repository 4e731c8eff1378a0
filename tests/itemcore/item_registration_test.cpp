// The registration step and its short form, and the per-item callback trio
// handed to the host.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/itemhub/itemhub_registry.h"
#include "itemcore/item_init.h"
#include "itemcore/library_state.h"
#include "itemcore/object_pool.h"
#include "items/cpu/ratio_items.h"
#include "sim/board.h"

namespace {

// Hides itself in its constructor, as items the board cannot offer do.
class __attribute__((packed)) HidingItem : public C_CONST_VALUE_ITEM {
 public:
  explicit HidingItem(const ItemDescriptor& descriptor) : C_CONST_VALUE_ITEM(descriptor, 0x55) {
    // The flag goes into the item's own copy, after the base constructor has taken the descriptor.
    // The caller's descriptor stays without it, so registration can learn of the hiding only from
    // the finished object.
    descriptor_.flags |= ItemFlagInternal;
  }
};

class RegistrationTest : public ::testing::Test {
 protected:
  // The fresh board starts the debug log that tests compare whole, and the cleared hub makes entry
  // 0 the first item a test registers.
  void SetUp() override {
    boardsim::OpenEphemeral(boardsim::BoardOptions());
    ItemLibraryReset();
    ItemhubClear();
  }
  void TearDown() override { ItemLibraryReset(); }
  std::vector<std::string> Log() { return boardsim::Current().DebugStrings(); }
};

// Only the ID and the default value vary. A C_CONST_ITEM answers GetItem with that default, so
// Header(0x040600A0, 0x17) reads back as 0x17.
ItemDescriptor Header(uint32_t id, uint32_t value) {
  return ItemDescriptor{id, nullptr, 0x40000000, value, 0, 0, 0, nullptr, 0, 0};
}

TEST_F(RegistrationTest, RegisteredItemLogsAndGetsItsOwnCallbacks) {
  InitializeItem<Slot::FanHeader, C_CONST_ITEM>(Header(0x040600A0, 0x17));
  InitializeItem<Slot::SensorHeader, C_CONST_ITEM>(Header(0x060600A0, 3));
  std::vector<std::string> expected = {"to initialize item 040600A0\r\n", "register item 040600A0\r\n",
                                       "to initialize item 060600A0\r\n", "register item 060600A0\r\n"};
  EXPECT_EQ(Log(), expected);
  ASSERT_EQ(ItemhubCount(), 2u);

  // Get and set receive nothing but a status pointer, so the item they serve must be fixed in the
  // function itself. Two items with three callbacks each give 6 addresses; a function shared
  // between them would collapse in the set.
  std::set<void*> pointers;
  uint32_t answers[2] = {0x17, 3};
  for (uint32_t index = 0; index < 2; ++index) {
    ItemhubCallbacks entry{};
    ASSERT_TRUE(ItemhubEntry(index, &entry));
    pointers.insert(reinterpret_cast<void*>(entry.info));
    pointers.insert(reinterpret_cast<void*>(entry.get));
    pointers.insert(reinterpret_cast<void*>(entry.set));
    ItemStatus status{};
    entry.get(&status);
    EXPECT_EQ(status.status, ItemStatusOk);
    EXPECT_EQ(status.value, answers[index]);
    // The status still says OK from the get, so the changed answer shows that set itself refused.
    entry.set(&status);
    EXPECT_EQ(status.status, ItemStatusUnsupported);
  }
  EXPECT_EQ(pointers.size(), 6u) << "each item needs three distinct callbacks";
}

TEST_F(RegistrationTest, CallbacksReadTheSlotAtEachCall) {
  InitializeItem<Slot::OcProfileHeader, C_CONST_ITEM>(Header(0x090600A0, 1));
  ItemhubCallbacks entry{};
  ASSERT_TRUE(ItemhubEntry(0, &entry));
  // Same ID but value 9 instead of 1: a callback that had kept the pointer from registration would
  // still answer 1.
  C_CONST_ITEM replacement(Header(0x090600A0, 9));
  C_ITEM* original = ItemLibrary.ItemSlots[Slot::OcProfileHeader];
  ItemLibrary.ItemSlots[Slot::OcProfileHeader] = &replacement;
  ItemStatus status{};
  entry.get(&status);
  // Put back before the test ends, because the replacement is a local that is gone by the time
  // TearDown runs.
  ItemLibrary.ItemSlots[Slot::OcProfileHeader] = original;
  EXPECT_EQ(status.value, 9u);
}

TEST_F(RegistrationTest, ConstructorHiddenItemIsLoggedInternalAndStaysReachable) {
  // The flags word is 0 here, so the internal registration below can come only from HidingItem's
  // constructor.
  const ItemDescriptor descriptor = {0x0B060024, "Set Turbo Profile", 0, 0, 0, 1, 3, nullptr, 0, 0};
  InitializeItem<Slot::SetTurboProfile, HidingItem>(descriptor);
  std::vector<std::string> expected = {"to initialize item 0B060024\r\n",
                                       "register internal item 0B060024\r\n"};
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(ItemhubCount(), 0u);
  ASSERT_NE(ItemLibrary.ItemSlots[Slot::SetTurboProfile], nullptr);
  ItemStatus status{};
  // The hub has no entry for this item, so it is read through its slot; 0x55 is the value
  // HidingItem hands to its base.
  ItemLibrary.ItemSlots[Slot::SetTurboProfile]->GetItem(&status);
  EXPECT_EQ(status.value, 0x55u);
}

TEST_F(RegistrationTest, BuildTimeInternalItemIsSilent) {
  const ItemDescriptor descriptor = {0x0300FF20, nullptr, 0, 0, 0, 0, 0, nullptr, 0, 0};
  // The flags are 0 here too: the choice of this initialiser, not the descriptor, keeps the item
  // out of the log and the hub. The object is still built and its slot filled.
  InitializeInternalItem<Slot::PerformanceCoreBuckets, C_CACHED_ITEM>(descriptor);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(ItemhubCount(), 0u);
  ASSERT_NE(ItemLibrary.ItemSlots[Slot::PerformanceCoreBuckets], nullptr);
  ItemDescriptor copy{};
  ItemLibrary.ItemSlots[Slot::PerformanceCoreBuckets]->GetInfo(&copy);
  EXPECT_EQ(copy.id, 0x0300FF20u);
}

TEST_F(RegistrationTest, ChainRunsEveryLinkInOrderUntilNull) {
  // Static because member functions of a local struct cannot use the test's automatic variables;
  // cleared so that a repeated run in one process starts empty.
  static std::vector<int> calls;
  calls.clear();
  struct Links {
    static ItemLink Third() {
      calls.push_back(3);
      return EndOfChain();
    }
    static ItemLink Second() {
      calls.push_back(2);
      return LinkTo(Third);
    }
    static ItemLink First() {
      calls.push_back(1);
      return LinkTo(Second);
    }
  };
  RunChain(LinkTo(Links::First));
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
  RunChain(EndOfChain());  // an empty chain calls nothing
  EXPECT_EQ(calls.size(), 3u);
}

// A reset library loads as the first time did: the same objects in the
// pool, the same registrations and log, and the same hardware accesses (a
// cached address or table left over would skip or change some).
TEST_F(RegistrationTest, AResetLibraryLoadsAsTheFirstLoadDid) {
  struct Load {
    uint32_t poolUsed;
    size_t registered;
    std::vector<std::string> log;
    std::vector<std::pair<int, uint64_t>> accesses;
  };
  // Each load gets a new board, so hardware state changed by the first cannot reach the second and
  // only library state can make them differ. Tracing is switched on before the initialisers run,
  // or their accesses would be missed.
  auto load = [this] {
    boardsim::OpenEphemeral(boardsim::BoardOptions());
    boardsim::Current().SetTraceEnabled(true);
    RunGroupInitializers();
    Load result{ItemLibrary.ObjectPool.used, ItemhubCount(), Log(), {}};
    for (const boardsim::Access& access : boardsim::Current().Trace()) {
      result.accesses.emplace_back(static_cast<int>(access.kind), access.address);
    }
    return result;
  };
  const Load first = load();
  // Two loads that registered nothing would also compare equal, so the first must have done
  // something.
  ASSERT_GT(first.registered, 0u);
  // What the items' use leaves behind besides the load itself.
  ItemLibrary.ratios.PCoreApplyRatios[3] = 0x30;
  ItemLibrary.ratios.ECoreStoreRatios[1] = 0x28;
  // The value after a reset is 1, so a reset that merely zeroed everything would fail the check
  // below.
  GtRatioFlag = 0;

  ItemLibraryReset();
  ItemhubClear();
  EXPECT_EQ(ItemLibrary.ObjectPool.used, 0u);
  EXPECT_EQ(ItemLibrary.ItemSlots[Slot::GeneralHeader], nullptr);
  EXPECT_EQ(GtRatioFlag, 1);
  EXPECT_EQ(ItemLibrary.ratios.PCoreApplyRatios[3], 0);
  EXPECT_EQ(ItemLibrary.ratios.ECoreStoreRatios[1], 0);

  const Load second = load();
  EXPECT_EQ(second.poolUsed, first.poolUsed);
  EXPECT_EQ(second.registered, first.registered);
  EXPECT_EQ(second.log, first.log);
  EXPECT_EQ(second.accesses, first.accesses);
}

// The slot names are the registration data: after a load every slot holds
// the item of its ID, so a slot named for one item never serves another.
TEST_F(RegistrationTest, EverySlotHoldsTheItemOfItsId) {
  EXPECT_EQ(ITEM_SLOT_COUNT, 155u) << "one slot per item of the library";
  RunGroupInitializers();
  for (uint32_t slot = 0; slot < ITEM_SLOT_COUNT; ++slot) {
    SCOPED_TRACE(slot);
    // Fatal, since the slot is dereferenced next.
    ASSERT_NE(ItemLibrary.ItemSlots[slot], nullptr);
    ItemDescriptor descriptor{};
    ItemLibrary.ItemSlots[slot]->GetInfo(&descriptor);
    EXPECT_EQ(descriptor.id, ItemSlotIds[slot]);
  }
  // The loop compares items with the ID table; this pins one named slot to a literal name as well.
  ItemDescriptor fastBoot{};
  ItemLibrary.ItemSlots[Slot::FastBoot]->GetInfo(&fastBoot);
  EXPECT_STREQ(fastBoot.name, "Fast Boot");
}

}  // namespace
