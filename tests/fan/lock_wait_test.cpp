// The fan items wait out a firmware that holds the ACPI global lock for a
// while: a hold of a board second (about 1000 of the items' tries, a board
// millisecond each) is longer than a short retry budget and shorter than
// theirs, so an item that gives up too early answers nothing here.
#include "fan_fixture.h"
#include "itemcore/item_rows.h"
#include "items/fan/fan_control.h"
#include "items/fan/sensor_items.h"
#include "sim/devices/acpi_board.h"

namespace {

using namespace fantest;

class LockWaitTest : public FanTest {
 protected:
  void SetUp() override { Build({{"global_lock.firmware_holds", "1000"}}); }
  void TearDown() override {
    EXPECT_EQ(boardsim::acpi::GlobalLockWord(Board()) & 0x3, 0u) << "the lock was left owned";
    EXPECT_EQ(boardsim::superio::ViolationCount(Board()).Total(), 0u) << "a sequence ran outside the lock";
    FanTest::TearDown();
  }
};

// The SYS fan's mode fields.
constexpr C_FAN_AUTO_DETECT_ITEM::Row SysFan{0x01, 0x1C, FanModeAnswer::Mode};

TEST_F(LockWaitTest, ItemsWaitForAFirmwareThatHoldsTheLockForASecond) {
  BoundItem<C_FAN_AUTO_DETECT_ITEM, SysFan> detect(Descriptor(0x04070078, 0x08000000));
  // "Chassis Fan 2" as its row builds it.
  C_FAN_SPEED_SENSOR_ITEM fan(ItemDescriptor{0x06040059, "Fan", 0x20000000, 0, 200, 1, 7001, nullptr, 200, 7200},
                              WindowOffset(0x40), FanLimitCodeAndStatus(0x3F, 0x16));
  struct Case {
    const char* what;
    C_ITEM* item;
  } cases[] = {{"auto detect", &detect}, {"fan speed", &fan}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    ASSERT_TRUE(boardsim::acpi::GlobalLock().firmwareOwns);
    const uint64_t start = Board().NowUs();
    const ItemStatus status = Get(*c.item);
    EXPECT_EQ(status.status, ItemStatusOk);
    const boardsim::acpi::GlobalLockState firmware = boardsim::acpi::GlobalLock();
    EXPECT_FALSE(firmware.firmwareOwns);
    EXPECT_GE(firmware.firmwareReleasedUs, start + 1000000) << "the item had to wait";
    EXPECT_NE(firmware.pendingSeenUs, 0u) << "the item asked for the lock while it waited";
  }
}

}  // namespace
