// The firmware-setting items: one read on first use, masking to the field
// size, stores that update the cache and the variable, apply-only requests,
// and the name and GUID of every store.
#include <new>
#include <string>
#include <vector>

#include "itemcore/variable_item.h"
#include "platform_fixture.h"
#include "sim/devices/acpi_board.h"
#include "sim/firmware/variable_service.h"

namespace {

namespace acpi = boardsim::acpi;
using VariableItemTest = PlatformTest;

// Both texts are compared as strings with the guid the variable service records, so case and
// dashes count. This one belongs to "Setup" and also to "OrloVentraSetupData", so for those two
// stores the name alone tells a wrong request.
constexpr const char* SetupGuidText = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";
constexpr const char* OcmrGuidText = "A3A3B874-7636-4182-BA1E-F52C584494E3";

ItemDescriptor Descriptor(uint32_t id) { return ItemDescriptor{id, nullptr, 0, 0, 0, 0, 0, nullptr, 0, 0}; }

// The status is preset to ItemStatusInvalid, so an Ok seen afterwards must have been written by
// GetItem and is not left over from the record.
ItemStatus Get(C_ITEM& item) {
  ItemStatus status{};
  status.status = ItemStatusInvalid;
  item.GetItem(&status);
  return status;
}

// Hands back just the status. The record is local, so whatever else SetItem writes into it is lost
// to the caller.
int32_t Set(C_ITEM& item, uint32_t value, uint32_t operation) {
  ItemStatus status{};
  status.status = ItemStatusInvalid;
  status.value = value;
  status.operation = operation;
  item.SetItem(&status);
  return status.status;
}

TEST_F(VariableItemTest, FirstGetReadsTheVariableOnce) {
  C_CPU_SETUP_ITEM item(Descriptor(0x0B070061), 1, 0x15);
  const ItemStatus first = Get(item);
  EXPECT_EQ(first.value, 1u);
  EXPECT_EQ(first.status, ItemStatusOk);
  const ItemStatus second = Get(item);
  EXPECT_EQ(second.value, 1u);
  // Taken after both gets: a length of one shows that the second was answered from the item's
  // cache.
  const auto requests = boardsim::VariableServiceRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, VariableCommandGet);
  EXPECT_EQ(requests[0].name, "CpuSetup");
  EXPECT_EQ(requests[0].offset, 0x15u);
  EXPECT_EQ(requests[0].size, 1u);
}

TEST_F(VariableItemTest, ReadIsMaskedToTheFieldSize) {
  struct Case {
    uint32_t size;
    // The low `size` bytes of 0x12345678: size 2 keeps 0x5678, size 4 keeps it all.
    uint32_t expected;
  } cases[] = {
      {1, 0x78},
      {2, 0x5678},
      {4, 0x12345678},
  };
  for (const Case& c : cases) {
    Build({});
    // A firmware that answers more bytes than the field has.
    std::vector<uint32_t> sizes;
    Board().SetSmiHandler(VariableServiceSmi, [&](boardsim::SmiContext&) {
      uint32_t size = 0;
      // In the shared buffer the size lies at offset 4 and the value at offset 8. This handler
      // stands in for the board's service, so the full 32 bits reach the item and the masking has
      // to happen there.
      boardsim::Current().Peek(acpi::VariableBufferBase + 4, &size, 4);
      sizes.push_back(size);
      boardsim::Current().Poke32(acpi::VariableBufferBase + 8, 0x12345678);
    });
    C_OCMR_ITEM item(Descriptor(0x03FF006D), c.size, 0x3F4);
    EXPECT_EQ(Get(item).value, c.expected) << "size " << c.size;
    // One entry equal to the field size: the item asks for its own width in a single request.
    EXPECT_EQ(sizes, std::vector<uint32_t>{c.size});
  }
}

TEST_F(VariableItemTest, ZeroFieldAnswersDefaultStatus) {
  C_SETUP_ITEM item(Descriptor(0x10080003), 1, 0x02);
  const ItemStatus status = Get(item);
  // The board seeds this byte with 0. A non-zero field, such as the 1 in the first test, answers
  // ItemStatusOk instead.
  EXPECT_EQ(status.value, 0u);
  EXPECT_EQ(status.status, ItemStatusOkDefault);
}

TEST_F(VariableItemTest, StoreUpdatesCacheAndVariableWithoutRead) {
  C_SETUP_ITEM item(Descriptor(0x10080004), 1, 0xD2C);
  // ItemOpStore without ItemOpApply is enough to send the request.
  EXPECT_EQ(Set(item, 5, ItemOpStore), ItemStatusOk);
  const ItemStatus status = Get(item);
  EXPECT_EQ(status.value, 5u);
  EXPECT_EQ(status.status, ItemStatusOk);
  const auto requests = boardsim::VariableServiceRequests();
  ASSERT_EQ(requests.size(), 1u) << "the get after a store read the variable";
  // A read made before the store would stand here as a Get, and one made after it would bring the
  // count to two.
  EXPECT_EQ(requests[0].command, VariableCommandSet);
  EXPECT_EQ(requests[0].name, "Setup");
  EXPECT_EQ(requests[0].offset, 0xD2Cu);
  EXPECT_EQ(requests[0].size, 1u);
  EXPECT_EQ(requests[0].value, 5u);
  EXPECT_EQ(Board().FindVariable(SetupGuidText, "Setup")->data[0xD2C], 5);
}

TEST_F(VariableItemTest, StoreSendsTheValueUnmasked) {
  C_SETUP_ITEM item(Descriptor(0x10080003), 1, 0x02);
  Set(item, 0x1FF, ItemOpStore | ItemOpApply);
  EXPECT_EQ(boardsim::VariableServiceRequests().at(0).value, 0x1FFu);
  // The request carries all of 0x1FF, but its size is 1, so the service stores the low byte 0xFF
  // and the remaining 0x01 does not spill into offset 3.
  EXPECT_EQ(Board().FindVariable(SetupGuidText, "Setup")->data[0x02], 0xFF);
  EXPECT_EQ(Board().FindVariable(SetupGuidText, "Setup")->data[0x03], 0);
}

TEST_F(VariableItemTest, ApplyOnlyDoesNothing) {
  C_CPU_SETUP_ITEM item(Descriptor(0x0B070060), 1, 0x0A);
  EXPECT_EQ(Set(item, 7, ItemOpApply), ItemStatusOk);
  EXPECT_TRUE(boardsim::VariableServiceRequests().empty());
  // Had the apply filled the cache, this would answer 7 without a request.
  EXPECT_EQ(Get(item).value, 1u);  // the seeded value, read now
}

TEST_F(VariableItemTest, EveryStoreNamesItsVariable) {
  struct Case {
    const char* name;
    const char* guid;
    // Lambdas without captures convert to plain function pointers, which lets one table hold a
    // constructor call for each class.
    C_ITEM* (*make)(void* storage);
  } cases[] = {
      {"Setup", SetupGuidText, [](void* p) -> C_ITEM* { return new (p) C_SETUP_ITEM(Descriptor(1), 1, 0); }},
      {"CpuSetup", "B08F97FF-E6E8-4193-A997-5E9E9B0ADB32",
       [](void* p) -> C_ITEM* { return new (p) C_CPU_SETUP_ITEM(Descriptor(1), 1, 0); }},
      {"PchSetup", "4570B7F1-ADE8-4943-8DC3-406472842384",
       [](void* p) -> C_ITEM* { return new (p) C_PCH_SETUP_ITEM(Descriptor(1), 1, 0); }},
      {"SaSetup", "72C5E28C-7783-43A1-8767-FAD73FCCAFA4",
       [](void* p) -> C_ITEM* { return new (p) C_SA_SETUP_ITEM(Descriptor(1), 1, 0); }},
      {"VARSTORE_OCMR_SETTINGS_NAME", OcmrGuidText,
       [](void* p) -> C_ITEM* { return new (p) C_OCMR_ITEM(Descriptor(1), 1, 0); }},
      {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME", OcmrGuidText,
       [](void* p) -> C_ITEM* { return new (p) C_OCMR_AP_ITEM(Descriptor(1), 1, 0); }},
      {"OrloVentraSetupData", SetupGuidText,
       [](void* p) -> C_ITEM* { return new (p) C_FAN_SETUP_ITEM(Descriptor(1), 1, 0); }},
  };
  for (const Case& c : cases) {
    // The board is not rebuilt between rounds, so without this the second round would count two
    // requests.
    boardsim::ClearVariableServiceRequests();
    // Sized by C_VARIABLE_ITEM: a class in the table must not be larger than that, nor need more
    // than 8-byte alignment.
    alignas(8) unsigned char storage[sizeof(C_VARIABLE_ITEM)];
    Get(*c.make(storage));
    const auto requests = boardsim::VariableServiceRequests();
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0].name, c.name);
    EXPECT_EQ(requests[0].guid, c.guid) << c.name;
    // Name and GUID are recorded as sent, so they could match even for a variable the board lacks;
    // `handled` rules that out.
    EXPECT_TRUE(requests[0].handled) << c.name << " is not seeded on the board";
  }
}

}  // namespace
