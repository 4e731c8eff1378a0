// The object pool: back-to-back placement and exhaustion, and what an item
// initialiser does when the pool cannot give its object.
#include <gtest/gtest.h>

#include "host/itemhub/itemhub_registry.h"
#include "itemcore/item_init.h"
#include "itemcore/library_state.h"
#include "itemcore/object_pool.h"
#include "sim/board.h"

namespace {

// Starts from the library as loaded and resets it after a test moves the
// pool counter.
class ObjectPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ItemLibraryReset();
    saved_ = ItemLibrary.ObjectPool.used;
    boardsim::OpenEphemeral(boardsim::BoardOptions());
    ItemhubClear();
  }
  void TearDown() override { ItemLibraryReset(); }
  uint32_t saved_ = 0;
};

TEST_F(ObjectPoolTest, ObjectsAreBackToBackWithoutAlignment) {
  uint8_t* first = static_cast<uint8_t*>(PoolAllocate(45));
  uint8_t* second = static_cast<uint8_t*>(PoolAllocate(47));
  uint8_t* third = static_cast<uint8_t*>(PoolAllocate(4));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first + 45);
  EXPECT_EQ(third, first + 92);
  EXPECT_EQ(first, ItemLibrary.ObjectPool.bytes + saved_);
}

TEST_F(ObjectPoolTest, RequestEndingExactlyAtTheEndSucceeds) {
  ItemLibrary.ObjectPool.used = ObjectPoolSize - 16;
  EXPECT_EQ(PoolAllocate(16), ItemLibrary.ObjectPool.bytes + ObjectPoolSize - 16);
  EXPECT_EQ(ItemLibrary.ObjectPool.used, ObjectPoolSize);
  EXPECT_EQ(PoolAllocate(0), ItemLibrary.ObjectPool.bytes + ObjectPoolSize);  // still not past the end
  EXPECT_EQ(PoolAllocate(1), nullptr);
}

TEST_F(ObjectPoolTest, OneByteMoreFailsAndSoDoesEveryLaterRequest) {
  ItemLibrary.ObjectPool.used = ObjectPoolSize - 16;
  EXPECT_EQ(PoolAllocate(17), nullptr);
  EXPECT_EQ(ItemLibrary.ObjectPool.used, ObjectPoolSize + 1);  // the counter keeps the failed request
  EXPECT_EQ(PoolAllocate(1), nullptr);
  EXPECT_EQ(PoolAllocate(0), nullptr);
}

TEST_F(ObjectPoolTest, HugeRequestDoesNotWrapTheCounter) {
  ItemLibrary.ObjectPool.used = 0x100;
  EXPECT_EQ(PoolAllocate(0xFFFFFF80u), nullptr);
  EXPECT_EQ(PoolAllocate(1), nullptr);
}

TEST_F(ObjectPoolTest, InitializerSkipsAnItemThePoolCannotGive) {
  ItemLibrary.ObjectPool.used = ObjectPoolSize - 10;
  ItemLibrary.ItemSlots[Slot::LoadLineHeader] = reinterpret_cast<C_ITEM*>(1);
  const ItemDescriptor descriptor = {0x0E0600A0, nullptr, 0x40000000, 3, 0, 0, 0, nullptr, 0, 0};
  InitializeItem<Slot::LoadLineHeader, C_CONST_ITEM>(descriptor);
  EXPECT_EQ(ItemLibrary.ItemSlots[Slot::LoadLineHeader], nullptr);
  EXPECT_EQ(ItemhubCount(), 0u);
  std::vector<std::string> expected = {"to initialize item 0E0600A0\r\n"};
  EXPECT_EQ(boardsim::Current().DebugStrings(), expected);
}

}  // namespace
