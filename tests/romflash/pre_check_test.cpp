// Pre-checks and read-back, in both word sizes: the ME version notice and
// its threshold, the constant and the firmware-setting answers, the
// read-back of the installed firmware, and the exported interface's caller
// classes, refusals, block counts and ignored bits.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <tuple>

#include "romflash/pre_checks.h"
#include "tests/romflash/update_fixture.h"

namespace {

using boardsim::flash_functions::Request;

// Calls the library's exported functions on a simulated board and judges them by status,
// ROMX_message, the flash requests sent and the board's trace. A test first shapes the board, with
// PokeFlash, SetVariable or refused mappings, then makes the call. The message, block count,
// caller ID and run flags are library state that outlives a call, so tests plant a value
// beforehand to tell "left alone" from "cleared". Loops call Rebuild where one row's edits must
// not reach the next.
constexpr uint32_t ManifestMarker = 0x305C;  // "$MN2" in the installed ME region
constexpr const char* WrapperGuid = "C61C31A3-CB5D-46DD-9FE5-8A82BBC72483";

class PreCheckTest : public UpdateTest {
 protected:
  // Edits the flash array directly instead of sending a write request, then passes the same range
  // to SaveFlash. There is no bounds check, so offset + length must stay within the flash.
  static void PokeFlash(uint32_t offset, const void* data, size_t length) {
    memcpy(Board().Flash().data() + offset, data, length);
    Board().SaveFlash(offset, length);
  }
  // The four 16-bit fields go in at marker + 8, that is 0x3064 to 0x306B, in the order major,
  // minor, hotfix, build; the marker itself stays as installed.
  static void SetMeVersion(uint16_t major, uint16_t minor, uint16_t hotfix, uint16_t build) {
    const uint16_t version[4] = {major, minor, hotfix, build};
    PokeFlash(ManifestMarker + 8, version, sizeof version);
  }
};

TEST_F(PreCheckTest, UnknownTypesAndNullResults) {
  // 0 and 4 sit just outside the known types 1 to 3. The result starts at 7, so reading 0 shows
  // that a refused call still writes it.
  for (uint32_t type : {0u, 4u, 0xFFFFFFFFu}) {
    uint32_t result = 7;
    EXPECT_EQ(ROMX_platform_specific_update_pre_check(type, &result), 0xFFFFFFFFu) << type;
    EXPECT_EQ(result, 0u) << type;
  }
  for (uint32_t type : {1u, 2u, 3u})
    EXPECT_EQ(ROMX_platform_specific_update_pre_check(type, nullptr), 0xFFFFFFFFu) << type;
  // Both refusals come before any board access, even for type 1, which otherwise opens the flash.
  EXPECT_TRUE(Board().Trace().empty());
}

TEST_F(PreCheckTest, TypeTwoAnswersOneAndTouchesNothing) {
  // The planted text must survive, since this type sets no message of its own.
  SetMessage("before");
  uint32_t result = 0;
  EXPECT_EQ(ROMX_platform_specific_update_pre_check(2, &result), 0u);
  EXPECT_EQ(result, 1u);
  EXPECT_TRUE(Board().Trace().empty());
  EXPECT_EQ(Message(), "before");
  EXPECT_EQ(ROMX_check_bios_sw_version(), 4u);
  EXPECT_TRUE(Board().Trace().empty());
}

TEST_F(PreCheckTest, MeVersionsBelowTheThresholdGetTheNotice) {
  // 127 of the notice's 141 characters are compared, so a message cut at another length would fail
  // the rows that expect a notice.
  const std::string notice(MessageBitlocker, 127);
  struct Row {
    uint16_t major, minor, hotfix, build;
    uint32_t result;
  } rows[] = {
      {16, 1, 40, 2764, 1},
      {16, 1, 40, 2765, 0},
      {15, 0, 0, 1, 0},
      {16, 0, 30, 1000, 1},
      {16, 0, 300, 0, 0},  // hotfix 300 << 16 is above the threshold
      {16, 1, 30, 2307, 1},  // the default board's
  };
  for (const Row& row : rows) {
    Rebuild({});
    SetMeVersion(row.major, row.minor, row.hotfix, row.build);
    uint32_t result = 9;
    EXPECT_EQ(ROMX_platform_specific_update_pre_check(1, &result), 0u) << row.minor << "." << row.hotfix;
    EXPECT_EQ(result, row.result) << row.major << "." << row.minor << "." << row.hotfix << "." << row.build;
    // The 141-character notice is cut to what ROMX_message holds.
    EXPECT_EQ(Message(), row.result ? notice : "Get current ME version successfully.") << row.build;
    EXPECT_FALSE(FlashAccessOpen());
  }
}

TEST_F(PreCheckTest, TheManifestMustLieInTheFirstBlockWithItsVersion) {
  // With the marker overwritten the search finds nothing, and the result is still set from 9 to 0.
  PokeFlash(ManifestMarker, "XXXX", 4);
  uint32_t result = 9;
  EXPECT_EQ(ROMX_platform_specific_update_pre_check(1, &result), 0x80000010u);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(Message(), "Driver shell error.");
  // The last place whose version fields are inside the 0x20000 bytes.
  const uint16_t version[4] = {16, 1, 0, 0};
  // From 0x1FFF1 the version fields, 8 to 15 bytes after the marker, would end at 0x20001, one
  // byte too far.
  PokeFlash(0x20000 - 15, "$MN2", 4);
  EXPECT_EQ(ROMX_platform_specific_update_pre_check(1, &result), 0x80000010u);
  PokeFlash(0x20000 - 16, "$MN2", 4);
  PokeFlash(0x20000 - 16 + 8, version, sizeof version);
  EXPECT_EQ(ROMX_platform_specific_update_pre_check(1, &result), 0u);
  EXPECT_EQ(result, 1u);
}

TEST_F(PreCheckTest, TypeOneEnablesTheFlashWhateverAnEarlierCheckLeft) {
  // Flags as an earlier check-only run would leave them. A check-only run sends no enable, so
  // honouring them here would lose the 0x20 request.
  SetRunFlags(UPD_CHECK_ONLY | UPD_PARTIAL);
  uint32_t result = 0;
  ASSERT_EQ(ROMX_platform_specific_update_pre_check(1, &result), 0u);
  std::vector<uint8_t> functions;
  for (const Request& request : Requests()) functions.push_back(request.function);
  EXPECT_EQ(functions, (std::vector<uint8_t>{0x20, 0x21, 0x24}));
  // The check ignores the stored flags but must not change them either.
  EXPECT_EQ(RunContext().flags, UPD_CHECK_ONLY | UPD_PARTIAL);
}

TEST_F(PreCheckTest, FlashAccessThatDoesNotOpen) {
  // The flash data buffer the ASFH block names cannot be mapped.
  Board().RefuseMappings(0x7FE10000 + 0x20000, 0x20000);
  // Pre-check, read-back and image check all need flash access, so the three report the same
  // status and text.
  uint32_t result = 9;
  EXPECT_EQ(ROMX_platform_specific_update_pre_check(1, &result), 0x80000020u);
  EXPECT_EQ(Message(), "Driver shell error.");
  Bytes buffer(update_test::Flash);
  uint32_t size = update_test::Flash;
  EXPECT_EQ(ROMX_get_bios_image(buffer.data(), &size), 0x80000020u);
  EXPECT_EQ(Message(), "Driver shell error.");
  Bytes capsule = update_test::NextCapsule();
  EXPECT_EQ(ROMX_check_bios_image(capsule.data(), nullptr, 0), 0x80000020u);
  EXPECT_EQ(Message(), "Driver shell error.");
  Board().ClearUnmodelled();
}

TEST_F(PreCheckTest, TypeThreeAnswersTheSettingsTopByteWithoutBitOne) {
  // The answer is the fourth byte with bit 1 cleared: 0xFF gives 0xFD and 0x02 gives 0. In the
  // five-byte row the fourth byte is 0x81, so an answer of 0 shows that the oversized value was
  // not used.
  struct Row {
    const char* what;
    std::vector<uint8_t> value;  // empty: no such variable
    uint32_t result;
  } rows[] = {
      {"00 00 00 FF", {0, 0, 0, 0xFF}, 0xFD},
      {"00 00 00 02", {0, 0, 0, 0x02}, 0},
      {"longer than 4 bytes: not read", {0, 0, 0, 0x81, 0x55}, 0},
      {"missing", {}, 0},
  };
  for (const Row& row : rows) {
    Rebuild({});
    if (!row.value.empty()) Board().SetVariable(WrapperGuid, "AmiWrapperSetup", boardsim::Variable{7, row.value});
    uint32_t result = 9;
    EXPECT_EQ(ROMX_platform_specific_update_pre_check(3, &result), 0u) << row.what;
    EXPECT_EQ(result, row.result) << row.what;
  }
  // No ANVM and no memory for the channel: answer 0, status 0.
  Rebuild({{"acpi.anvm", "absent"}});
  // The setting exists and would answer 0xFD if it could be read, so 0 can only come from the
  // missing channel.
  Board().SetVariable(WrapperGuid, "AmiWrapperSetup", boardsim::Variable{7, {0, 0, 0, 0xFF}});
  Board().RefuseAllocations(-1);
  uint32_t result = 9;
  EXPECT_EQ(ROMX_platform_specific_update_pre_check(3, &result), 0u);
  EXPECT_EQ(result, 0u);
  EXPECT_TRUE(Mapped().empty());
  Board().ClearUnmodelled();
}

TEST_F(PreCheckTest, ReadBackCopiesAllButTheMeRegion) {
  // The 0xA5 fill shows that the ME part of the caller's buffer is left as it was, not zeroed.
  Bytes buffer(update_test::Flash, 0xA5);
  uint32_t size = update_test::Flash;
  ASSERT_EQ(ROMX_get_bios_image(buffer.data(), &size), 0u);
  EXPECT_EQ(size, 0x1000000u);
  EXPECT_EQ(Message(), "Image read successfully completed.");
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 0x500000, [](uint8_t b) { return b == 0xA5; }));
  EXPECT_TRUE(std::equal(buffer.begin() + 0x500000, buffer.end(), Board().Flash().begin() + 0x500000));
  EXPECT_FALSE(FlashAccessOpen());
  EXPECT_TRUE(Requests().empty());  // read through the window
}

TEST_F(PreCheckTest, ReadBackRefusals) {
  Bytes buffer(update_test::Flash);
  // One byte short of the 0x1000000 needed. The size is refused and not corrected for the caller.
  uint32_t size = 0xFFFFFF;
  EXPECT_EQ(ROMX_get_bios_image(buffer.data(), &size), 0x80000021u);
  EXPECT_EQ(size, 0xFFFFFFu);
  EXPECT_EQ(Message(), "Incorrect bios size in DMI.");
  size = update_test::Flash;
  EXPECT_EQ(ROMX_get_bios_image(nullptr, &size), 0x80000021u);
  EXPECT_EQ(ROMX_get_bios_image(buffer.data(), nullptr), 0x80000021u);
  EXPECT_TRUE(Board().Trace().empty());
  // Only the project code is tested.
  for (auto [at, text, status] : {std::make_tuple(0x0E, "KESTREL-Z900-QX-S", 0u), std::make_tuple(0x6A, "T3Q8Y", 0x80000001u)}) {
    Rebuild({});
    uint32_t identity = 0;
    for (uint32_t j = 0xF00000; j < update_test::Flash; ++j)
      if (memcmp(Board().Flash().data() + j, "$BOOTEFI$", 9) == 0) identity = j;
    // strlen leaves out the terminator, so the bytes after the text keep their installed values.
    PokeFlash(identity + at, text, strlen(text));
    size = update_test::Flash;
    EXPECT_EQ(ROMX_get_bios_image(buffer.data(), &size), status) << text;
    // The message is the same as for a wrong size, so only the status, 0x80000001 against
    // 0x80000021, tells the two refusals apart.
    EXPECT_EQ(Message(), status ? "Incorrect bios size in DMI." : "Image read successfully completed.") << text;
  }
}

// --- the exported interface -----------------------------------------------------------

TEST_F(PreCheckTest, CallerClasses) {
  // The upper half of an ID does not decide its class: 0xABCD01FF is direct, and 0x00010101 gets
  // the same answers as 0x0101. Being accepted by the check does not make a caller direct, as
  // 0x0101 and 0x0200 show.
  struct Row {
    uint32_t id;
    bool direct, checkAccepts;
  } rows[] = {
      {0x0100, true, true},  {0x0102, true, true},   {0xABCD01FF, true, true}, {0x0101, false, true},
      {0x00010101, false, true}, {0x0200, false, true}, {0x0202, false, true}, {0x2101, false, true},
      {0x0300, false, true}, {0x0000, false, false}, {0x0201, false, false}, {0x0400, false, false},
      {0xFFFFFFFF, false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsDirectProgrammingCaller(row.id), row.direct) << std::hex << row.id;
    EXPECT_EQ(CheckAcceptsCaller(row.id), row.checkAccepts) << std::hex << row.id;
  }
}

TEST_F(PreCheckTest, TheCheckRefusesCallersItDoesNotKnow) {
  for (uint32_t id : {0xFFFFFFFFu, 0u}) {
    ROMX_caller_id = id;
    // A refused check still resets the count from 5 to 0, but leaves the message alone.
    ROMX_block_count = 5;
    SetMessage("before");
    Bytes capsule = update_test::NextCapsule();
    EXPECT_EQ(ROMX_check_bios_image(capsule.data(), nullptr, 0), 0x80000022u);
    EXPECT_EQ(ROMX_block_count, 0);
    EXPECT_EQ(Message(), "before");
    EXPECT_TRUE(Board().Trace().empty());
  }
}

TEST_F(PreCheckTest, CallerZeroUpdatesWithNoFlagWhateverItPasses) {
  Bytes capsule = update_test::NextCapsule();
  ASSERT_EQ(ROMX_check_bios_image(capsule.data(), nullptr, 0), 0u);
  // ID 0 is a firmware-programming caller; with its flags ignored neither
  // forced programming nor a check-only run takes place.
  ROMX_caller_id = 0;
  // The call returns 0 although nothing is programmed; the message is what tells the outcome.
  ASSERT_EQ(ROMX_update_bios_firmware(capsule.data(), nullptr, UPD_FORCE_PROGRAM | UPD_CHECK_ONLY), 0u);
  EXPECT_EQ(RunContext().flags, 0u);
  EXPECT_TRUE(Requests().empty());
  const auto verifications = Secure().verifications;
  // The first verification belongs to the check, the second to the update.
  ASSERT_EQ(verifications.size(), 2u);
  EXPECT_EQ(verifications[1].method, 2);
  EXPECT_EQ(Message(), "Image integrity check failed.");
}

TEST_F(PreCheckTest, WithoutASicfRecordTheCountIsFourLess) {
  Bytes image = update_test::NextRelease();
  // The search starts after the store's 8-byte header. The edit has to come before signing,
  // because the signature covers the changed image.
  for (uint32_t at = 0x564008; at + 4 <= 0x568000; ++at)
    if (memcmp(image.data() + at, "SICF", 4) == 0) memcpy(image.data() + at, "SICX", 4);
  Bytes capsule = update_test::SignedCapsule(image, update_test::BoardKey().secret);
  ASSERT_EQ(ROMX_check_bios_image(capsule.data(), nullptr, 0), 0u);
  // The store's 0x4000 bytes are four blocks, which leaves 2769 of the usual 2773.
  EXPECT_EQ(ROMX_block_count, 2769);
}

// Bits outside the flags table, and the callback, change no request.
TEST_F(PreCheckTest, UnknownBitsAndTheCallbackChangeNothing) {
  auto run = [this](uint32_t flags, void* callback) {
    Rebuild({});
    Bytes capsule = update_test::NextCapsule();
    EXPECT_EQ(ROMX_check_bios_image(capsule.data(), callback, flags), 0u);
    EXPECT_EQ(ROMX_block_count, 2773);
    EXPECT_EQ(ROMX_update_bios_firmware(capsule.data(), callback, flags), 0u);
    std::vector<std::tuple<uint8_t, uint32_t, uint32_t>> requests;
    // The requests' data is not recorded; the installed flash returned beside them covers the
    // contents.
    for (const Request& request : Requests())
      requests.emplace_back(request.function, request.flashOffset, request.byteCount);
    return std::make_pair(requests, Installed());
  };
  const auto plain = run(0, Recorder());
  // Two flags with an effect of their own are masked out. This run also passes a null callback
  // where the first passed the recorder.
  const auto others = run(0x7FFF40E7u & ~(UPD_SKIP_IDENTITY | UPD_FORCE_PROGRAM), nullptr);
  EXPECT_TRUE(plain.first == others.first);
  EXPECT_TRUE(plain.second == others.second);
}

}  // namespace
