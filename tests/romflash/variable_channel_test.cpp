// The update library's firmware variable channel: its buffers (the ANVM
// block's or its own), reads and writes of the board's variables through
// SMI 0xEF with the status mapping of the native word, and the bounds on
// names, offered sizes and written sizes.
#include <string.h>

#include <string>

#include "romflash_fixture.h"
#include "sim/firmware/update_layout.h"
#include "sim/firmware/variable_smi.h"

namespace {

using boardsim::AccessKind;
namespace vsmi = boardsim::variable_smi;

// Store files a variable under this text while the tests read and write it through
// PlatformVariablesGuid, so both must denote the same GUID; with another text a read would not see
// the bytes a test had stored.
constexpr const char* PlatformGuidText = "4034591C-48EA-4CDC-864F-E7CB61CFD0F2";

// The tests work on both ends of the channel: Store and Stored reach the board's variables
// directly, the library calls in between go through the SMI, and LastRequest shows what the
// firmware side received. A test that needs other board options calls Build before Open, since the
// channel is opened on the board as it then stands.
class VariableChannelTest : public RomflashTest {
 protected:
  // An ASSERT inside a helper returns from the helper alone, so after a failed open the test is
  // marked failed but its body still runs on.
  void Open() { ASSERT_TRUE(OpenVariableChannel()); }
  // Gives null when the board has no such variable, which is why the write tests check the pointer
  // with ASSERT_NE before they follow it.
  static boardsim::Variable* Stored(const std::string& name) {
    return Board().FindVariable(PlatformGuidText, name);
  }
  static void Store(const std::string& name, std::vector<uint8_t> data, uint32_t attributes = 7) {
    boardsim::Variable variable;
    variable.attributes = attributes;
    variable.data = std::move(data);
    Board().SetVariable(PlatformGuidText, name, variable);
  }
  // back() on an empty vector is undefined, so with no request sent a default Request is returned
  // and the caller's comparison works on that.
  static vsmi::Request LastRequest() {
    const std::vector<vsmi::Request> requests = vsmi::Requests(Board());
    return requests.empty() ? vsmi::Request{} : requests.back();
  }
};

TEST_F(VariableChannelTest, StatusIsANativeWordWithItsTopBitForErrors) {
  static_assert(sizeof(VariableStatus) == sizeof(void*), "native word width");
  // With 8-byte pointers the shift is 63 and the value is 0x8000000000000002; with 4-byte pointers
  // the shift is 31 and it is 0x80000002.
  EXPECT_EQ(VariableInvalidParameter, (uintptr_t(1) << (8 * sizeof(void*) - 1)) | 2);
  EXPECT_EQ(VariableNotHandled, ~uintptr_t(0));
}

TEST_F(VariableChannelTest, AnvmBuffersAreUsedAndNothingIsAllocated) {
  Open();
  EXPECT_EQ(Board().LiveAllocations(), 0u);
  // The whole vector is compared, so the order of mapping counts as well: command, parameter,
  // name, then data buffer.
  EXPECT_EQ(Mapped(), (std::vector<uint64_t>{boardsim::anvm::CommandBuffer, boardsim::anvm::ParameterBuffer,
                                             boardsim::anvm::NameBuffer, boardsim::anvm::DataBuffer}));
  CloseVariableChannel();
  EXPECT_TRUE(Mapped().empty());
  CloseVariableChannel();  // closing a closed channel does nothing
}

TEST_F(VariableChannelTest, WithoutAWholeAnvmNameTheBuffersAreAllocatedAndFreed) {
  for (const char* mode : {"absent", "zero", "at_end"}) {
    SCOPED_TRACE(mode);
    Build({{"acpi.anvm", mode}});
    Open();
    // Five allocations are expected here but four frees on closing: the 0x1000 one is not among
    // those that CloseVariableChannel gives back. The last two are the name buffer of 0x200 bytes
    // and the data buffer of 0x20000.
    EXPECT_EQ(Sizes(AccessKind::Allocate), (std::vector<uint64_t>{0x1000, 0x80, 0x80, 0x200, 0x20000}));
    // Drops the records made while opening, so that the frees listed below are those of the close.
    Board().ClearTrace();
    CloseVariableChannel();
    EXPECT_EQ(Sizes(AccessKind::Free), (std::vector<uint64_t>{0x80, 0x80, 0x200, 0x20000}));
    EXPECT_TRUE(Mapped().empty());
  }
}

TEST_F(VariableChannelTest, FailedOpeningLeavesNothing) {
  // The cases fail at different depths. A pool of 0x10000 bytes has room for the small blocks,
  // together 0x1300 bytes, but not for the 0x20000-byte data buffer, so opening fails after
  // earlier allocations and must give them back.
  struct Case {
    const char* what;
    Options options;
    void (*fault)(boardsim::Board&);
  } cases[] = {
      {"no allocation", {{"acpi.anvm", "absent"}}, [](boardsim::Board& b) { b.RefuseAllocations(-1); }},
      {"pool too small for the data buffer", {{"acpi.anvm", "absent"}},
       [](boardsim::Board& b) { b.SetAllocationPool(0x30000000, 0x10000); }},
      {"ANVM data buffer unmappable", {},
       [](boardsim::Board& b) { b.RefuseMappings(boardsim::anvm::DataBuffer, 1); }},
      {"ANVM block unmappable", {}, [](boardsim::Board& b) { b.RefuseMappings(boardsim::anvm::Block, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build(c.options);
    // The fault has to be in place on the newly built board before the channel is opened, or the
    // opening would succeed.
    c.fault(Board());
    EXPECT_FALSE(OpenVariableChannel());
    EXPECT_EQ(Board().LiveAllocations(), 0u);
    EXPECT_TRUE(Mapped().empty());
    // Name, GUID and size pointer are all supplied, so the status below cannot come from the
    // argument check, which would give VariableInvalidParameter.
    uintptr_t size = 1;
    EXPECT_EQ(ReadFirmwareVariable(u"FTMActiveFlag", &PlatformVariablesGuid, nullptr, &size, nullptr),
              VariableNotHandled)
        << "a closed channel sends nothing";
  }
}

TEST_F(VariableChannelTest, ReadCopiesTheVariableAndItsAttributes) {
  Store("FTMActiveFlag", {0x5A}, 3);
  Open();
  uint8_t data[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // The size goes in as the room in the caller's buffer, here 4, and comes back as the variable's
  // length, here 1.
  uintptr_t size = sizeof data;
  uint32_t attributes = 0;
  EXPECT_EQ(ReadFirmwareVariable(u"FTMActiveFlag", &PlatformVariablesGuid, &attributes, &size, data), 0u);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(attributes, 3u);
  EXPECT_EQ(data[0], 0x5A);
  EXPECT_EQ(data[1], 0xEE) << "nothing copied past the variable";
  // The last SMI is the one the read sent, whatever came before it.
  const boardsim::Access smi = Board().Smis().back();
  EXPECT_EQ(smi.value, 0xEFu);
  EXPECT_EQ(smi.registers[4], boardsim::anvm::CommandBuffer) << "slot 4: the command block";
  EXPECT_EQ(smi.registers[1], 0u);
}

TEST_F(VariableChannelTest, ReadWithoutBufferOffersTheWholeDataBufferAndReportsTheSize) {
  Open();
  // With a null data pointer the call is a size query: size 0 is smaller than the 4 bytes found,
  // yet the status is success and not VariableBufferTooSmall.
  uintptr_t size = 0;
  EXPECT_EQ(ReadFirmwareVariable(u"AmiWrapperSetup", &WrapperSetupGuid, nullptr, &size, nullptr), 0u);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(LastRequest().offeredSize, 0x20000u);
}

TEST_F(VariableChannelTest, ReadIntoTooSmallBufferCopiesNothingAndTellsTheSizeNeeded) {
  Store("Big", std::vector<uint8_t>(8, 0x11));
  Open();
  uint8_t data[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // Room for 4 bytes is offered for a variable of 8. The size is still updated, so a caller can
  // allocate 8 bytes and call again.
  uintptr_t size = sizeof data;
  EXPECT_EQ(ReadFirmwareVariable(u"Big", &PlatformVariablesGuid, nullptr, &size, data), VariableBufferTooSmall);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(data[0], 0xEE);
}

TEST_F(VariableChannelTest, ReadOffersAtMostTheDataBuffer) {
  Store("Small", {1, 2, 3});
  Open();
  std::vector<uint8_t> data(0x30000, 0xEE);
  uintptr_t size = data.size();
  EXPECT_EQ(ReadFirmwareVariable(u"Small", &PlatformVariablesGuid, nullptr, &size, data.data()), 0u);
  EXPECT_EQ(LastRequest().offeredSize, 0x20000u) << "a caller's larger buffer is not offered";
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(data[2], 3);
  EXPECT_EQ(data[3], 0xEE);
}

// The board answers with the one-byte code and the library widens it: 0x82 carries its error flag
// in bit 7 and the number 2 below it, and becomes the native word's top bit with 2. Reads and
// writes must share the mapping.
TEST_F(VariableChannelTest, FirmwareErrorsMapToTheirStatus) {
  struct Case {
    const char* code;
    VariableStatus status;
  } cases[] = {
      {"0x82", VariableInvalidParameter}, {"0x85", VariableBufferTooSmall}, {"0x86", VariableUnsupported},
      {"0x87", VariableDeviceError},      {"0x8E", VariableNotFound},       {"0x99", VariableAborted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Build({{"variable_smi.error_code", c.code}});
    Open();
    uintptr_t size = 1;
    uint8_t data = 0;
    EXPECT_EQ(ReadFirmwareVariable(u"FTMActiveFlag", &PlatformVariablesGuid, nullptr, &size, &data), c.status);
    EXPECT_EQ(WriteFirmwareVariable(u"FTMActiveFlag", &PlatformVariablesGuid, 7, 1, &data), c.status);
  }
}

TEST_F(VariableChannelTest, MissingVariableIsNotFound) {
  Open();
  uintptr_t size = 4;
  uint8_t data[4];
  EXPECT_EQ(ReadFirmwareVariable(u"NoSuchVariable", &PlatformVariablesGuid, nullptr, &size, data),
            VariableNotFound);
}

// A closed channel returns this same status, so a caller cannot tell from it whether the SMI was
// ignored or not sent at all.
TEST_F(VariableChannelTest, UnhandledSmiGivesAllBitsSet) {
  Build({{"variable_smi", "ignores"}});
  Open();
  uintptr_t size = 1;
  uint8_t data = 0;
  EXPECT_EQ(ReadFirmwareVariable(u"FTMActiveFlag", &PlatformVariablesGuid, nullptr, &size, &data),
            VariableNotHandled);
  EXPECT_EQ(WriteFirmwareVariable(u"FTMActiveFlag", &PlatformVariablesGuid, 7, 1, &data), VariableNotHandled);
}

TEST_F(VariableChannelTest, WriteStoresTheBytesAndAttributes) {
  Open();
  const uint8_t one = 1;
  EXPECT_EQ(WriteFirmwareVariable(u"FTMActiveFlag", &PlatformVariablesGuid, 7, 1, &one), 0u);
  ASSERT_NE(Stored("FTMActiveFlag"), nullptr);
  EXPECT_EQ(Stored("FTMActiveFlag")->data, std::vector<uint8_t>{1});
  EXPECT_EQ(Stored("FTMActiveFlag")->attributes, 7u);
}

TEST_F(VariableChannelTest, MissingArgumentsAreInvalidAndSendNothing) {
  Open();
  // Opening may leave entries in the trace; clearing it makes the empty SMI list below speak for
  // these four calls.
  Board().ClearTrace();
  uintptr_t size = 1;
  uint8_t data = 0;
  EXPECT_EQ(ReadFirmwareVariable(nullptr, &PlatformVariablesGuid, nullptr, &size, &data), VariableInvalidParameter);
  EXPECT_EQ(ReadFirmwareVariable(u"X", nullptr, nullptr, &size, &data), VariableInvalidParameter);
  // The size pointer is required, unlike the attributes pointer, which other reads pass as null
  // and still succeed. Data may be null for a read but not for a write of 1 byte.
  EXPECT_EQ(ReadFirmwareVariable(u"X", &PlatformVariablesGuid, nullptr, nullptr, &data), VariableInvalidParameter);
  EXPECT_EQ(WriteFirmwareVariable(u"X", &PlatformVariablesGuid, 7, 1, nullptr), VariableInvalidParameter);
  EXPECT_TRUE(Board().Smis().empty());
}

TEST_F(VariableChannelTest, WriteLargerThanTheCopyLimitIsRefusedWithoutSmi) {
  Open();
  // One byte past the limit of 0x1A000. That limit lies below the 0x20000 bytes a read may offer,
  // so the two directions have different bounds.
  std::vector<uint8_t> data(0x1A001, 0x42);
  Board().ClearTrace();
  EXPECT_EQ(WriteFirmwareVariable(u"Large", &PlatformVariablesGuid, 7, data.size(), data.data()),
            VariableInvalidParameter);
  EXPECT_TRUE(Board().Smis().empty());
  EXPECT_EQ(WriteFirmwareVariable(u"Large", &PlatformVariablesGuid, 7, 0x1A000, data.data()), 0u);
  ASSERT_NE(Stored("Large"), nullptr);
  EXPECT_EQ(Stored("Large")->data.size(), 0x1A000u) << "the size sent is the size copied";
}

TEST_F(VariableChannelTest, LongNamesAreCutToTheNameBuffer) {
  // 255 units and the terminator fill the 0x200-byte buffer.
  struct Case {
    size_t length;
    // A name of 256 units loses its last one and the write still reports success, so long names
    // that share their first 255 units reach the firmware as the same name.
    size_t seen;
  } cases[] = {{255, 255}, {256, 255}, {600, 255}, {3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Build({});
    Open();
    std::u16string name(c.length, u'N');
    uint8_t one = 1;
    EXPECT_EQ(WriteFirmwareVariable(name.c_str(), &PlatformVariablesGuid, 7, 1, &one), 0u);
    EXPECT_EQ(LastRequest().name, std::string(c.seen, 'N'));
  }
}

}  // namespace
