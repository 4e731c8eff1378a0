// "Enter Bios Setting": a read-modify-write of OsIndications byte 0 that
// only ever sets bit 0x01.
#include "items/board/boot_items.h"
#include "platform_fixture.h"
#include "sim/firmware/variable_service.h"

namespace {

constexpr const char* GlobalGuidText = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C";

class BootItemsTest : public PlatformTest {
 protected:
  // A missing variable yields 0xEE, which matches no `after` value below, so the comparison fails
  // instead of reading through null. The lookup goes straight to the store and adds no service
  // request.
  uint8_t Indications() {
    const boardsim::Variable* variable = Board().FindVariable(GlobalGuidText, "OsIndications");
    return variable == nullptr ? 0xEE : variable->data[0];
  }
  void SetIndications(uint8_t value) {
    Board().FindVariable(GlobalGuidText, "OsIndications")->data[0] = value;
  }
};

TEST_F(BootItemsTest, EnterBiosSettingSetsTheRequestBitWhateverTheValue) {
  struct Case {
    uint8_t before;
    uint32_t value;
    uint8_t after;
  } cases[] = {
      {0x00, 0, 0x01},  // value 0 still requests the setup screen
      {0x04, 1, 0x05},  // other bits are written back as read
      {0x01, 7, 0x01},
      {0xFE, 0x100, 0xFF},
  };
  const ItemDescriptor descriptor{0x10070002, "Enter Bios Setting", 0, 0, 0, 1, 2, nullptr, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte 0 was " << int(c.before) << ", value " << c.value);
    SetIndications(c.before);
    // Cleared for each case, since the list accumulates: the second case would otherwise count
    // four requests, not two.
    boardsim::ClearVariableServiceRequests();
    C_ENTER_BIOS_SETTING_ITEM item(descriptor);
    ItemStatus status{};
    // Preset to a failure so that the Ok below can only come from SetItem.
    status.status = ItemStatusInvalid;
    status.value = c.value;
    item.SetItem(&status);
    EXPECT_EQ(status.status, ItemStatusOk);
    // The result is before | 0x01: 0x04 gives 0x05, and 0xFE gives 0xFF even though the low byte
    // of 0x100 is zero.
    EXPECT_EQ(Indications(), c.after);
    const auto requests = boardsim::VariableServiceRequests();
    // Stops here on a wrong count, because the next lines index both entries.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].command, 0x80000006u);
    EXPECT_EQ(requests[1].command, 0x80000007u);
    for (const auto& request : requests) {
      EXPECT_EQ(request.name, "OsIndications");
      EXPECT_EQ(request.guid, GlobalGuidText);
      EXPECT_EQ(request.offset, 0u);
      EXPECT_EQ(request.size, 1u);
    }

    // Overwrites the Ok left by SetItem, so Unsupported must be GetItem's own answer.
    status.status = ItemStatusInvalid;
    item.GetItem(&status);
    EXPECT_EQ(status.status, ItemStatusUnsupported) << "write-only";
  }
}

}  // namespace
