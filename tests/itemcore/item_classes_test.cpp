// The host records' layout and the answers of the item base classes,
// including the cache rules of C_CACHED_ITEM and the guarded callbacks.
#include <gtest/gtest.h>

#include <stddef.h>

#include <vector>

#include "itemcore/item.h"
#include "itemcore/item_init.h"
#include "sim/board.h"

namespace {

// Gives a two-value item with a chosen ID and default. The default matters for the cached items,
// whose status depends on it.
ItemDescriptor Descriptor(uint32_t id, uint32_t defaultValue = 0) {
  return ItemDescriptor{id, "Test item", 0x40000000, defaultValue, 0, 1, 2, nullptr, 0, 0};
}

// The status starts as Invalid, so a method that forgets to set one is noticed.
ItemStatus Request(uint32_t value = 0, uint32_t operation = 0) {
  ItemStatus status{};
  status.status = ItemStatusInvalid;
  status.value = value;
  status.operation = operation;
  return status;
}

// A cached item over a fake store that counts its reads and writes.
class __attribute__((packed)) CountingCachedItem : public C_CACHED_ITEM {
 public:
  // Fills the fake store without going through WriteBacking, so both counters start at zero and
  // the cache is still empty.
  CountingCachedItem(const ItemDescriptor& descriptor, uint32_t stored)
      : C_CACHED_ITEM(descriptor), stored_(stored) {}
  // Called when the cache cannot answer; the count shows how often that happens.
  void ReadBacking(uint32_t* value) override {
    ++reads_;
    *value = stored_;
  }
  void WriteBacking(uint32_t value) override {
    ++writes_;
    // Records the cache as it stands during the write, which is the one moment at which the order
    // of the two updates can be seen.
    cacheAtWrite_ = cache_;
    stored_ = value;
  }
  // Public so that a test can change the store behind the item's back or look at what was written.
  uint32_t stored_;
  int reads_ = 0;
  int writes_ = 0;
  uint32_t cacheAtWrite_ = 0;
};

// An item that never sets a status.
class __attribute__((packed)) SilentItem : public C_ITEM {
 public:
  explicit SilentItem(const ItemDescriptor& descriptor) : C_ITEM(descriptor) {}
  // Does nothing, so the caller's status comes back exactly as it was passed in.
  void GetItem(ItemStatus*) override {}
  void SetItem(ItemStatus*) override {}
};

TEST(ItemClasses, GetInfoCopiesTheDescriptorAsConstructed) {
  const char* const options[] = {"Off", nullptr, "On"};
  // The fields hold distinct values where they are checked, so two swapped fields would show. The
  // minimum includes a scale byte that must come back untouched.
  ItemDescriptor given{0x13060056, "GLIMT WDL", 0x20000000, 1, 0xFF000002, 3, 3, options, 7, 9};
  C_CONST_ITEM item(given);
  given.flags = 0;  // the object keeps its own copy
  ItemDescriptor copy{};
  item.GetInfo(&copy);
  EXPECT_EQ(copy.id, 0x13060056u);
  EXPECT_STREQ(copy.name, "GLIMT WDL");
  EXPECT_EQ(copy.flags, 0x20000000u);
  EXPECT_EQ(copy.minimum, 0xFF000002u);
  // Compares the pointer, not the strings. The item keeps a reference to the caller's option
  // table, so that table has to outlive the item.
  EXPECT_EQ(copy.options, options);
  EXPECT_EQ(copy.lowLimit, 7u);
  EXPECT_EQ(copy.highLimit, 9u);
}

TEST(ItemClasses, BaseClassesAnswerGetAndRefuseSet) {
  // Three levels of answer: C_ITEM supports no read, C_CONST_ITEM reads back its descriptor's
  // default, and C_CONST_VALUE_ITEM reads back a value of its own, here 0x40 despite a default of
  // 5.
  C_ITEM plain(Descriptor(1, 5));
  C_CONST_ITEM constant(Descriptor(2, 0x17));
  C_CONST_VALUE_ITEM constantValue(Descriptor(3, 5), 0x40);
  struct Case {
    const char* what;
    C_ITEM* item;
    int32_t getStatus;
    uint32_t getValue;
  } cases[] = {
      {"C_ITEM", &plain, ItemStatusUnsupported, 0xAAAA},  // value untouched
      {"C_CONST_ITEM answers defaultValue", &constant, ItemStatusOk, 0x17},
      {"C_CONST_VALUE_ITEM answers its constant", &constantValue, ItemStatusOk, 0x40},
  };
  for (const Case& c : cases) {
    // 0xAAAA matches none of the items' values, so it shows whether GetItem wrote to the field.
    ItemStatus get = Request(0xAAAA);
    c.item->GetItem(&get);
    EXPECT_EQ(get.status, c.getStatus) << c.what;
    EXPECT_EQ(get.value, c.getValue) << c.what;
    // Asks for both operations at once; a set is refused whichever one an item might look at.
    ItemStatus set = Request(9, ItemOpStore | ItemOpApply);
    c.item->SetItem(&set);
    EXPECT_EQ(set.status, ItemStatusUnsupported) << c.what;
  }
}

// A read succeeds in every row. The status only adds whether the value equals the descriptor's
// default, and a stored 0 is not special: with default 3 it is a plain Ok.
TEST(CachedItem, DefaultStatusOnlyWhenValueEqualsDefault) {
  struct Case {
    uint32_t defaultValue, stored;
    int32_t status;
  } cases[] = {
      {0, 0, ItemStatusOkDefault},
      {0, 1, ItemStatusOk},
      {3, 3, ItemStatusOkDefault},
      {3, 0, ItemStatusOk},
  };
  for (const Case& c : cases) {
    // A new item for each row, because a filled cache would answer with the previous row's value.
    CountingCachedItem item(Descriptor(0x10080003, c.defaultValue), c.stored);
    ItemStatus status = Request();
    item.GetItem(&status);
    EXPECT_EQ(status.status, c.status) << "default " << c.defaultValue << " stored " << c.stored;
    EXPECT_EQ(status.value, c.stored);
  }
}

// The first read fills the cache with 7, and the second must return it although the store now
// holds 9. Code that changes the backing value by another route will not be seen by an item
// already read.
TEST(CachedItem, ReadsTheStoreOnceThenAnswersTheCache) {
  CountingCachedItem item(Descriptor(1), 7);
  ItemStatus first = Request();
  item.GetItem(&first);
  item.stored_ = 9;  // a change behind the item's back is not seen
  ItemStatus second = Request();
  item.GetItem(&second);
  EXPECT_EQ(item.reads_, 1);
  EXPECT_EQ(second.value, 7u);
}

TEST(CachedItem, StoredAllOnesIsNeverCached) {
  // ItemCacheEmpty is all ones, the mark of an empty cache. A store that really holds this value
  // leaves the cache looking empty, so each read goes to the store again.
  CountingCachedItem item(Descriptor(1), ItemCacheEmpty);
  for (int call = 0; call < 3; ++call) {
    ItemStatus status = Request();
    item.GetItem(&status);
    EXPECT_EQ(status.status, ItemStatusOk);
    EXPECT_EQ(status.value, 0xFFFFFFFFu);
  }
  // Three calls and three reads, where an ordinary value would have needed one.
  EXPECT_EQ(item.reads_, 3);
  // With nothing cached, this change is picked up by the next read, unlike in the test before.
  item.stored_ = 4;
  ItemStatus status = Request();
  item.GetItem(&status);
  EXPECT_EQ(status.value, 4u);
}

TEST(CachedItem, BaseStoreYieldsAllOnesEveryTime) {
  // Used without overriding the backing methods: a read then yields all ones, and the value counts
  // as uncached.
  C_CACHED_ITEM item(Descriptor(1));
  ItemStatus status = Request();
  item.GetItem(&status);
  EXPECT_EQ(status.status, ItemStatusOk);
  EXPECT_EQ(status.value, 0xFFFFFFFFu);
  // The base class has no store to keep the 6, so the later read can get it from the cache alone.
  ItemStatus set = Request(6, ItemOpStore);
  item.SetItem(&set);
  ItemStatus after = Request();
  item.GetItem(&after);
  EXPECT_EQ(after.value, 6u);
}

// No read comes first, so the cache is empty when the store request arrives. By the time
// WriteBacking runs, the cache must already hold 5.
TEST(CachedItem, StoreUpdatesCacheBeforeWritingTheStore) {
  CountingCachedItem item(Descriptor(1), 2);
  ItemStatus set = Request(5, ItemOpStore);
  item.SetItem(&set);
  EXPECT_EQ(set.status, ItemStatusOk);
  EXPECT_EQ(item.writes_, 1);
  EXPECT_EQ(item.cacheAtWrite_, 5u);
  EXPECT_EQ(item.stored_, 5u);
  ItemStatus get = Request();
  item.GetItem(&get);
  EXPECT_EQ(get.value, 5u);
  // The store request filled the cache, so the read after it had no need of the backing store.
  EXPECT_EQ(item.reads_, 0);
}

TEST(CachedItem, ApplyOnlyIsAcceptedAndChangesNothing) {
  CountingCachedItem item(Descriptor(1), 2);
  ItemStatus get = Request();
  // Fills the cache with 2 first. If a set below changed the cache or emptied it wrongly, the last
  // read would have something to show.
  item.GetItem(&get);
  // Both an apply request and one with no operation lack the store bit. They are answered Ok, but
  // neither the cache nor the store takes the 9.
  for (uint32_t operation : {ItemOpApply, 0u}) {
    ItemStatus set = Request(9, operation);
    item.SetItem(&set);
    EXPECT_EQ(set.status, ItemStatusOk) << operation;
  }
  EXPECT_EQ(item.writes_, 0);
  EXPECT_EQ(item.stored_, 2u);
  ItemStatus again = Request();
  item.GetItem(&again);
  EXPECT_EQ(again.value, 2u);
}

class GuardedCallbacks : public ::testing::Test {
 protected:
  // Opens a new simulated board for each test, so its debug log holds the lines of that test
  // alone.
  void SetUp() override { boardsim::OpenEphemeral(boardsim::BoardOptions()); }
};

TEST_F(GuardedCallbacks, ItemThatLeavesInvalidIsLoggedAndHostSeesMinusOne) {
  SilentItem item(Descriptor(0x030600A0));
  ItemStatus status = Request();
  status.status = 1;  // the glue presets it
  // The item leaves the status alone, so the Invalid seen afterwards shows that the wrapper
  // replaced the preset 1 before calling it. Without that, a silent item would pass for one that
  // answered.
  GuardedGet(&item, &status);
  EXPECT_EQ(status.status, ItemStatusInvalid);
  // Preset again, since the first call left Invalid behind and the second check would otherwise
  // prove nothing.
  status.status = 1;
  GuardedSet(&item, &status);
  EXPECT_EQ(status.status, ItemStatusInvalid);
  // One line per failing call, naming the item's ID and which of the two functions was at fault.
  std::vector<std::string> expected = {"item 030600A0 GetItem function return invalid status\r\n",
                                       "item 030600A0 SetItem function return invalid status\r\n"};
  EXPECT_EQ(boardsim::Current().DebugStrings(), expected);
}

// Unsupported is a proper answer. The wrappers log when the status is still Invalid after the
// call, not whenever a request is refused.
TEST_F(GuardedCallbacks, AnsweringItemsLogNothing) {
  C_CONST_ITEM item(Descriptor(0x000600A0, 0));
  ItemStatus status = Request();
  GuardedGet(&item, &status);
  EXPECT_EQ(status.status, ItemStatusOk);
  GuardedSet(&item, &status);
  EXPECT_EQ(status.status, ItemStatusUnsupported);
  EXPECT_TRUE(boardsim::Current().DebugStrings().empty());
}

}  // namespace
