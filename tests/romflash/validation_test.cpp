// Validation before programming, in both word sizes: the installed
// identity and its tests, the partial-update volume test, the capsule's
// header, size, hand-over and verification with their statuses and
// messages, and who verifies for which caller class.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "romflash/validation.h"
#include "tests/romflash/update_fixture.h"

namespace {

using boardsim::secure_flash::Outcome;

// This is the library's exported text buffer, written directly by the overwrite test; anything
// copied in must fit 20 bytes with its terminator.
extern "C" char ROMX_mb[20];

// The bytes stand in flash order, because GuidOffset compares them raw with memcmp and the
// offset-zero test plants them unchanged.
constexpr uint8_t IdentityGuid[16] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                                      0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};

// Adds to the update fixture a way to find the installed identity in the board's flash by
// searching, so no offset is hard-coded, and a way to damage chosen bytes of it.
class ValidationTest : public UpdateTest {
 protected:
  // Flash offsets of the installed GUID (last 8-aligned) and identity block.
  static uint32_t GuidOffset() {
    const Bytes& flash = Board().Flash();
    // Starts at 0xFFFFF0 so the 16-byte compare ends exactly at the flash's end, and walks down by
    // 8 so the highest aligned match wins. The counter is signed because an unsigned one would
    // never fall below zero and end the loop.
    for (int64_t n = update_test::Flash - 16; n >= 0; n -= 8)
      if (memcmp(flash.data() + n, IdentityGuid, 16) == 0) return static_cast<uint32_t>(n);
    // Zero doubles as "not found", so a GUID really at offset 0 can't be told from a missing one;
    // the first test asserts a non-zero result for that reason.
    return 0;
  }
  static uint32_t IdentityOffset() {
    const Bytes& flash = Board().Flash();
    // The marker is searched byte by byte from the GUID onwards, since it needs no alignment. It
    // has to be intact: callers look the block up before they damage it.
    for (uint32_t j = GuidOffset(); j < update_test::Flash; ++j)
      if (memcmp(flash.data() + j, "$BOOTEFI$", 9) == 0) return j;
    return 0;
  }
  // Overwrites the board's flash array and then passes the same range to SaveFlash. Nothing checks
  // the range, so offset plus length must stay inside the flash.
  static void PokeFlash(uint32_t offset, const void* data, size_t length) {
    memcpy(Board().Flash().data() + offset, data, length);
    Board().SaveFlash(offset, length);
  }
};

TEST_F(ValidationTest, TheDefaultBoardsIdentityPasses) {
  ASSERT_NE(GuidOffset(), 0u);
  const Result<IdentityBlock> read = ReadInstalledIdentity();
  ASSERT_EQ(read.status().code(), 0u);
  const IdentityBlock& block = read.value();
  EXPECT_EQ(memcmp(block.marker, "$BOOTEFI$", 9), 0);
  EXPECT_EQ(TestIdentity(block).code(), 0u);
  EXPECT_TRUE(Mapped().empty());
}

// Each row damages the installed identity; the check ends with the first
// failing test's status before flash access and leaves ROMX_message alone.
TEST_F(ValidationTest, IdentityTestsRunInOrderWithTheirStatuses) {
  // The length is given separately because some rows contain or consist of a NUL, which strlen
  // would stop at. In the model rows, the 17-character text starts at 0x0E: an X at 0x1F makes it
  // longer, a NUL at 0x1E cuts it to 16.
  struct Row {
    const char* what;
    uint32_t at;  // offset in the identity block
    const char* bytes;
    size_t length;
    uint32_t status;
  } rows[] = {
      {"project code", 0x6A, "T3Q8Y", 5, 0x80000001},
      {"project code and model (project code first)", 0x69, "\0T3Q9Z", 6, 0x80000001},
      {"model longer than expected", 0x0E + 17, "X", 1, 0x80000002},
      {"model shorter", 0x0E + 16, "", 1, 0x80000002},
      {"customer longer", 0x4A + 4, "X", 1, 0x80000004},
      {"guard byte", 0x0B, "\x01", 1, 0x80000005},
      {"marker damaged: no block after the GUID", 0x00, "$BOOTEFX$", 9, 0x80000010},
  };
  for (const Row& row : rows) {
    // A fresh board per row keeps one row's damage from reaching the next.
    Rebuild({});
    PokeFlash(IdentityOffset() + row.at, row.bytes, row.length);
    // Only the second row has offset 0x69. It also gets a wrong model, so two tests would fail and
    // the expected 0x80000001 shows that the project code is judged first.
    if (row.at == 0x69) PokeFlash(IdentityOffset() + 0x0E, "KESTREL-Z900-QX-S", 17);
    // A sentinel text: if it survives the check, the identity failure wrote no message.
    SetMessage("before");
    Bytes capsule = update_test::NextCapsule();
    EXPECT_EQ(ROMX_check_bios_image(capsule.data(), nullptr, 0), row.status) << row.what;
    EXPECT_EQ(Message(), "before") << row.what;
    EXPECT_TRUE(Requests().empty()) << row.what;
    EXPECT_EQ(Secure().probes, 0u) << row.what;
    // UPD_SKIP_IDENTITY passes over the tests, not over a missing block.
    const uint32_t skipped = ROMX_check_bios_image(capsule.data(), nullptr, UPD_SKIP_IDENTITY);
    EXPECT_EQ(skipped, row.status == 0x80000010 ? 0x80000010 : 0u) << row.what;
  }
}

TEST_F(ValidationTest, TheGuidOnlyAtFlashOffsetZeroIsNotFound) {
  const uint8_t erased[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const uint32_t at = GuidOffset();
  PokeFlash(at, erased, 16);
  PokeFlash(0, IdentityGuid, 16);
  EXPECT_EQ(ReadInstalledIdentity().status().code(), 0x80000010u);
  // A GUID that is not 8-aligned is not looked at either.
  PokeFlash(at + 4, IdentityGuid, 16);
  EXPECT_EQ(ReadInstalledIdentity().status().code(), 0x80000010u);
}

TEST_F(ValidationTest, AnUnmappableWindowIsReportedAsNotFound) {
  Board().RefuseMappings(0xFF000000, 0x1000000);
  EXPECT_EQ(ReadInstalledIdentity().status().code(), 0x80000020u);
  Bytes capsule = update_test::NextCapsule();
  EXPECT_EQ(ROMX_update_bios_firmware(capsule.data(), nullptr, 0), 0x80000010u);
  uint32_t size = update_test::Flash;
  Bytes buffer(update_test::Flash);
  EXPECT_EQ(ROMX_get_bios_image(buffer.data(), &size), 0x80000010u);
  Board().ClearUnmodelled();
}

TEST_F(ValidationTest, ATextTheToolOverwroteChangesNothing) {
  strcpy(ROMX_mb, "SOMETHING-ELSE");
  Bytes capsule = update_test::NextCapsule();
  EXPECT_EQ(ROMX_check_bios_image(capsule.data(), nullptr, 0), 0u);
  // The buffer is global to the process, so its text is put back for the tests that run after this
  // one.
  strcpy(ROMX_mb, "KESTREL-Z900-QX-R");
}

// One damaged volume stops a partial update with 0x80000009. The same damage is passed over when
// the volume check or the identity tests are skipped by flag, or when the update isn't partial.
TEST_F(ValidationTest, APartialUpdateNeedsIntactInstalledVolumes) {
  const uint32_t notAVolume = 0x12345678;
  PokeFlash(0x6E0000 + 0x28, &notAVolume, 4);  // FV_MAIN
  Bytes capsule = update_test::NextCapsule();
  EXPECT_EQ(ROMX_check_bios_image(capsule.data(), nullptr, UPD_PARTIAL), 0x80000009u);
  EXPECT_TRUE(Requests().empty());
  // A successful check merges the record store in the buffer, so each
  // check hands over a fresh copy.
  for (uint32_t flags : {UPD_PARTIAL | UPD_NO_VOLUME_CHECK, UPD_PARTIAL | UPD_SKIP_IDENTITY, 0u}) {
    capsule = update_test::NextCapsule();
    EXPECT_EQ(ROMX_check_bios_image(capsule.data(), nullptr, flags), 0u) << flags;
  }
}

TEST_F(ValidationTest, VolumeTestNamesAndUnreadableHeaders) {
  EXPECT_EQ(VolumeIsValid("FV_MAIN"), VolumeState::Valid);
  // A name without a row counts as valid, so a misspelt volume name would pass unnoticed.
  EXPECT_EQ(VolumeIsValid("FV_BB_AFTER_MEMORY"), VolumeState::Valid);  // no such row
  EXPECT_EQ(VolumeIsValid("FV_BB_AFTER_MEMORY_WRAPPER"), VolumeState::Valid);
  const uint32_t erased = 0xFFFFFFFF;
  PokeFlash(0xF00000 + 0x28, &erased, 4);  // FV_BB
  EXPECT_EQ(VolumeIsValid("FV_BB"), VolumeState::Invalid);
  EXPECT_EQ(TestPartialUpdateVolumes().code(), 0x80000009u);
  // A header that cannot be read fails closed.
  Rebuild({});
  // Flash offset 0x6A0000 appears at 0xFF6A0000, so only the four header bytes from 0xFF6A0028 are
  // refused. Unreadable gives a status of its own, 0x80000010, distinct from the 0x80000009 of an
  // invalid volume.
  Board().RefuseMappings(0xFF000000 + 0x6A0000 + 0x28, 4);  // FV_US_MAIN
  EXPECT_EQ(VolumeIsValid("FV_US_MAIN"), VolumeState::Unreadable);
  EXPECT_EQ(TestPartialUpdateVolumes().code(), 0x80000010u);
  EXPECT_TRUE(Mapped().empty());
  Board().ClearUnmodelled();
}

// Each row spoils the capsule; the check stops with the row's status and
// message, and hands nothing over before the header and size pass.
TEST_F(ValidationTest, CapsuleFailuresHaveTheirStatusAndMessage) {
  const std::string fileFormat = MessageFileFormat;
  struct Row {
    const char* what;
    uint32_t at;
    uint32_t value;
    uint32_t width;
    uint32_t status;
    const char* message;
    // Chunks handed to the firmware by the time the check stops. The changed byte lies in the
    // image, so the header passes and all 257 chunks go over before verification refuses.
    size_t loads;
  } rows[] = {
      {"capsule GUID", 3, 0x00, 1, 0x80001000, MessageFileFormat, 0},
      {"header size 0x800", 16, 0x800, 4, 0x80001000, MessageFileFormat, 0},
      {"image offset past the room for the image", 28, 0x1001, 2, 0x80001000, MessageFileFormat, 0},
      // An image that would start inside the header itself.
      {"image offset 0", 28, 0, 2, 0x80001000, MessageFileFormat, 0},
      {"image offset 1", 28, 1, 2, 0x80001000, MessageFileFormat, 0},
      {"image offset 0x18", 28, 0x18, 2, 0x80001000, MessageFileFormat, 0},
      {"image offset 0xFFF", 28, 0xFFF, 2, 0x80001000, MessageFileFormat, 0},
      {"image offset at the wrap of 16 bits", 28, 0xFFFF, 2, 0x80001000, MessageFileFormat, 0},
      {"capsule image size 0x1000000", 24, 0x1000000, 4, 0x80001001, MessageSecureLoad, 0},
      {"a byte changed after signing", 0x2000, 0x5A, 1, 0x80001002, MessageSecurity, 257},
  };
  for (const Row& row : rows) {
    Rebuild({});
    Bytes capsule = update_test::NextCapsule();
    // Copies the low bytes of the value, which relies on a little-endian host when the width is
    // below 4.
    memcpy(capsule.data() + row.at, &row.value, row.width);
    EXPECT_EQ(ROMX_check_bios_image(capsule.data(), nullptr, 0), row.status) << row.what;
    EXPECT_EQ(Message(), row.message) << row.what;
    EXPECT_EQ(Secure().loads.size(), row.loads) << row.what;
    EXPECT_EQ(ROMX_block_count, 0) << row.what;
    EXPECT_FALSE(FlashAccessOpen()) << row.what;
  }
  Rebuild({});
  EXPECT_EQ(ROMX_check_bios_image(nullptr, nullptr, 0), 0x80001000u);
  EXPECT_EQ(Message(), fileFormat);
}

TEST_F(ValidationTest, ACapsuleSignedByAnotherKeyIsRefused) {
  update_test::KeyPair other{};
  ASSERT_TRUE(capsule_tool::GenerateKeyPair(&other.secret, &other.key));
  Bytes capsule = update_test::SignedCapsule(update_test::NextRelease(), other.secret);
  // Installed returns a copy, so this snapshot is unaffected by later writes to the board.
  const Bytes before = Installed();
  // The check already fails, so CheckThenUpdate returns its status without calling the update;
  // hence the single verification below.
  EXPECT_EQ(CheckThenUpdate(capsule, 0), 0x80001002u);
  EXPECT_EQ(Message(), "Security verification failed.");
  ASSERT_EQ(Secure().verifications.size(), 1u);
  EXPECT_EQ(Secure().verifications[0].outcome, Outcome::BadSignature);
  EXPECT_TRUE(Requests().empty());
  // Compared inside EXPECT_TRUE so that a failure doesn't print two 16 MiB vectors.
  EXPECT_TRUE(Installed() == before);
}

TEST_F(ValidationTest, ARefusedChunkEndsTheHandOver) {
  Rebuild({{"secure_flash.refused_chunks", "5"}});
  Bytes capsule = update_test::NextCapsule();
  EXPECT_EQ(ROMX_check_bios_image(capsule.data(), nullptr, 0), 0x80001001u);
  EXPECT_EQ(Message(), "Failed to securely load BIOS.");
  const auto loads = Secure().loads;
  // Chunks count from zero: 0 to 4 are accepted and chunk 5, at offset 0x50000, is the sixth and
  // last load. No verification follows an incomplete hand-over.
  ASSERT_EQ(loads.size(), 6u);
  EXPECT_FALSE(loads.back().accepted);
  EXPECT_EQ(loads.back().imageOffset, 5u * 0x10000);
  EXPECT_TRUE(Secure().verifications.empty());
}

TEST_F(ValidationTest, AnAbsentInterfaceIsProbedOnceAndRefusesEveryLaterCall) {
  Rebuild({{"secure_flash", "absent"}});
  Bytes capsule = update_test::NextCapsule();
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(ROMX_check_bios_image(capsule.data(), nullptr, 0), 0x80001002u);
    EXPECT_EQ(Message(), "Image integrity check failed.");
    EXPECT_EQ(ROMX_update_bios_firmware(capsule.data(), nullptr, 0), 0x80001002u);
  }
  // Rebuild cleared the trace, so this counts over all four calls of the loop. A single 0x1E means
  // the negative answer was remembered.
  size_t probes = 0;
  for (uint64_t value : SmiValues()) probes += value == 0x1E;
  EXPECT_EQ(probes, 1u);
  EXPECT_TRUE(Secure().loads.empty());
}

TEST_F(ValidationTest, AVerifySmiTheFirmwareIgnoresIsNotVerification) {
  // The replacement handler returns without writing any result, so the library must not take an
  // untouched answer for success.
  Board().SetSmiHandler(0x1F, [](boardsim::SmiContext&) {});
  Bytes capsule = update_test::NextCapsule();
  EXPECT_EQ(ROMX_check_bios_image(capsule.data(), nullptr, 0), 0x80001002u);
  EXPECT_EQ(Message(), "Security verification failed.");
  EXPECT_TRUE(Requests(0x22).empty());
}

// Who hands over and who verifies, by caller class and flags.
TEST_F(ValidationTest, HandOverAndVerificationFollowTheCallerClass) {
  struct Row {
    const char* what;
    uint32_t caller;
    uint32_t flags;
    size_t checkLoads, checkVerifications, updateVerifications;
    uint8_t method;
    bool programs;
  } rows[] = {
      {"direct-programming caller", 0x0100, 0, 257, 1, 1, 2, true},
      {"direct-programming caller, high bits ignored", 0x7A560102, 0, 257, 1, 1, 2, true},
      {"firmware-programming caller", 0x0101, 0, 257, 0, 1, 2, false},
      {"firmware-programming caller 0x2101", 0x2101, 0, 257, 0, 1, 2, false},
      {"forced programming", 0x0101, UPD_FORCE_PROGRAM, 257, 1, 1, 4, true},
  };
  for (const Row& row : rows) {
    Rebuild({});
    // Set after Rebuild, which resets the caller to the direct one.
    ROMX_caller_id = row.caller;
    Bytes capsule = update_test::NextCapsule();
    ASSERT_EQ(ROMX_check_bios_image(capsule.data(), nullptr, row.flags), 0u) << row.what;
    EXPECT_EQ(ROMX_block_count, 2773) << row.what;
    // Secure returns the state by value, so the update below can't alter these counts.
    const auto checked = Secure();
    EXPECT_EQ(checked.loads.size(), row.checkLoads) << row.what;
    // 0x1001000 bytes in chunks of 0x10000 make 256 full chunks and a last one of 0x1000.
    EXPECT_EQ(checked.loads.back().chunkLength, 0x1000u) << row.what;
    EXPECT_EQ(checked.verifications.size(), row.checkVerifications) << row.what;
    EXPECT_EQ(ROMX_update_bios_firmware(capsule.data(), nullptr, row.flags), 0u) << row.what;
    const auto updated = Secure();
    EXPECT_EQ(updated.loads.size(), row.checkLoads) << row.what << ": the update hands nothing over";
    // The list accumulates over both calls: 1 + 1 for a direct caller, 0 + 1 for a firmware one.
    ASSERT_EQ(updated.verifications.size(), row.checkVerifications + row.updateVerifications) << row.what;
    for (const auto& verification : updated.verifications) {
      EXPECT_EQ(verification.method, row.method) << row.what;
      EXPECT_EQ(verification.regionMask, 7u) << row.what;
      EXPECT_EQ(verification.imageSize, 0x1001000u) << row.what;
      EXPECT_EQ(verification.outcome, Outcome::Verified) << row.what;
    }
    EXPECT_EQ(!Requests(0x23).empty(), row.programs) << row.what;
    if (row.programs) {
      EXPECT_EQ(Message(), "BIOS update successfully completed. ") << row.what;
      EXPECT_EQ(ROMX_block_count, 0) << row.what;
    } else {
      EXPECT_TRUE(Requests().empty()) << row.what;
      EXPECT_EQ(Message(), "Image integrity check failed.") << row.what;
      EXPECT_EQ(ROMX_block_count, 2773) << row.what << ": left as the check left it";
    }
  }
}

// The update never hands chunks over itself, so without a preceding check the firmware answers
// NoCapsule and nothing is programmed. The tool sees the same status as for a bad signature.
TEST_F(ValidationTest, AnUpdateWithoutACheckAsksAboutACapsuleTheFirmwareNeverHad) {
  Bytes capsule = update_test::NextCapsule();
  EXPECT_EQ(ROMX_update_bios_firmware(capsule.data(), nullptr, 0), 0x80001002u);
  ASSERT_EQ(Secure().verifications.size(), 1u);
  EXPECT_EQ(Secure().verifications[0].outcome, Outcome::NoCapsule);
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
