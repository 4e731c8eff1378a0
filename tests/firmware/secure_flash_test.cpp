// The board's secure-flash firmware: the probe answer, the hand-over of a
// capsule in chunks (in order, refusals injectable per chunk), and the
// verification of its ECDSA P-256 signature against the board's trusted key,
// set by a test or read from the state directory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/firmware/secure_flash.h"
#include "tests/firmware/firmware_driver.h"
#include "tests/firmware/known_signature.h"
#include "tools/capsule/capsule_builder.h"

namespace {

namespace crypto = boardsim::crypto;
namespace secure_flash = boardsim::secure_flash;
using secure_flash::Outcome;

struct KeyPair {
  crypto::SecretKey secret;
  crypto::PublicKey key;
};

KeyPair NewKeyPair() {
  KeyPair pair;
  EXPECT_TRUE(capsule_tool::GenerateKeyPair(&pair.secret, &pair.key));
  return pair;
}

// A signed capsule of an image whose bytes vary, made once for the file.
const std::vector<uint8_t>& SignedCapsule(const KeyPair& pair) {
  static std::vector<uint8_t> capsule;
  if (capsule.empty()) {
    std::vector<uint8_t> image(0x1000000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    capsule = capsule_tool::MakeCapsule(image);
    EXPECT_TRUE(capsule_tool::Sign(capsule, pair.secret));
  }
  return capsule;
}

class SecureFlashTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { board_ = new KeyPair(NewKeyPair()); }
  static void TearDownTestSuite() { delete board_; }
  void SetUp() override { Build(boardsim::BoardOptions()); }
  static void Build(const boardsim::BoardOptions& options) {
    boardsim::OpenEphemeral(options);
    secure_flash::SetTrustedKey(Board(), board_->key);
  }
  static boardsim::Board& Board() { return boardsim::Current(); }
  static Outcome LastOutcome() { return secure_flash::SecureFlash(Board()).verifications.back().outcome; }
  static KeyPair* board_;
};
KeyPair* SecureFlashTest::board_ = nullptr;

// Keys and a signature of the openssl command line: read, verified, and
// written back in the same words.
TEST(SignatureTest, KeysAndSignatureOfTheOpensslCommandLine) {
  crypto::SecretKey secret;
  crypto::PublicKey key;
  std::string error;
  ASSERT_TRUE(crypto::ParseSecretKeyPem(known_signature::SecretKeyPem, &secret, &error)) << error;
  ASSERT_TRUE(crypto::ParsePublicKeyPem(known_signature::PublicKeyPem, &key, &error)) << error;
  EXPECT_EQ(crypto::SecretKeyPem(secret), known_signature::SecretKeyPem);
  EXPECT_EQ(crypto::PublicKeyPem(key), known_signature::PublicKeyPem);
  EXPECT_EQ(memcmp(secret.key.bytes, key.bytes, sizeof key.bytes), 0);

  crypto::Digest digest;
  ASSERT_TRUE(crypto::Sha256({{reinterpret_cast<const uint8_t*>(known_signature::Message), 3}}, &digest));
  crypto::Signature signature;
  known_signature::FromHex(known_signature::SignatureHex, signature.bytes, sizeof signature.bytes);
  EXPECT_TRUE(crypto::Verify(key, digest, signature));
  crypto::Signature altered = signature;
  altered.bytes[40] ^= 0x04;
  EXPECT_FALSE(crypto::Verify(key, digest, altered));
  crypto::PublicKey offCurve = key;
  offCurve.bytes[63] ^= 0x01;
  EXPECT_FALSE(crypto::Verify(offCurve, digest, signature)) << "a point off the curve is no key";

  // An Ed25519 key (RFC 8410) is not taken for a P-256 one.
  EXPECT_FALSE(crypto::ParsePublicKeyPem(
      "-----BEGIN PUBLIC KEY-----\n"
      "MCowBQYDK2VwAyEA11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\n"
      "-----END PUBLIC KEY-----\n",
      &key, &error));
  EXPECT_NE(error.find("P-256"), std::string::npos) << error;
}

TEST_F(SecureFlashTest, ProbeAnswersThatTheInterfaceIsThere) {
  for (const char* mode : {"present", "absent"}) {
    SCOPED_TRACE(mode);
    boardsim::BoardOptions options;
    options.Set("secure_flash", mode);
    Build(options);
    Board().Poke32(boardsim::asfh::ProbeBuffer, 0);
    firmware_driver::Smi(Board(), boardsim::secure_flash_request::Probe, boardsim::asfh::ProbeBuffer);
    uint8_t answer[2] = {};
    Board().Peek(boardsim::asfh::ProbeBuffer, answer, 2);
    const bool present = answer[0] != 0 && answer[1] != 0;
    EXPECT_EQ(present, std::string(mode) == "present");
  }
}

TEST_F(SecureFlashTest, SignatureIsCheckedAgainstTheBoardsKey) {
  const std::vector<uint8_t>& signedCapsule = SignedCapsule(*board_);
  std::vector<uint8_t> altered = signedCapsule;
  altered[0x1000 + 0x6A0028] ^= 0x01;  // one bit of the image, after signing
  std::vector<uint8_t> byAnother = signedCapsule;
  ASSERT_TRUE(capsule_tool::Sign(byAnother, NewKeyPair().secret));
  struct Case {
    const char* what;
    const std::vector<uint8_t>* capsule;
    Outcome outcome;
  } cases[] = {
      {"signed by the board's key", &signedCapsule, Outcome::Verified},
      {"signed by another key", &byAnother, Outcome::BadSignature},
      {"altered after signing", &altered, Outcome::BadSignature},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(firmware_driver::HandOver(Board(), *c.capsule), 257u);
    const uint8_t status = firmware_driver::Verify(Board(), 0x1001000);
    EXPECT_EQ(status == 0, c.outcome == Outcome::Verified);
    EXPECT_EQ(LastOutcome(), c.outcome);
  }
  // The firmware keeps the capsule it holds: a later verification (the real
  // update's, with the forced method) needs no new hand-over.
  ASSERT_EQ(firmware_driver::HandOver(Board(), signedCapsule), 257u);
  EXPECT_EQ(firmware_driver::Verify(Board(), 0x1001000, 4), 0);
  EXPECT_EQ(secure_flash::SecureFlash(Board()).verifications.back().method, 4);
}

// The firmware takes the capsule in as it comes: chunk edges inside the
// header and inside the signature bytes, and a hand-over begun again at
// offset 0 after part of another capsule, leave the same verdict.
TEST_F(SecureFlashTest, ChunkEdgesAndARestartedHandOverLeaveTheVerdict) {
  const std::vector<uint8_t>& capsule = SignedCapsule(*board_);
  std::vector<uint8_t> altered = capsule;
  altered[0x1000 + 0x900000] ^= 0x10;
  auto handOver = [&](const std::vector<uint8_t>& bytes, std::vector<uint32_t> lengths) {
    uint32_t offset = 0;
    for (size_t index = 0; offset < bytes.size(); ++index) {
      const uint32_t want = index < lengths.size() ? lengths[index] : 0x10000;
      const uint32_t length = static_cast<uint32_t>(std::min<size_t>(want, bytes.size() - offset));
      ASSERT_EQ(firmware_driver::LoadChunk(Board(), offset, bytes.data() + offset, length), 0) << offset;
      offset += length;
    }
  };
  struct Case {
    const char* what;
    const std::vector<uint8_t>* capsule;
    std::vector<uint32_t> lengths;
    Outcome outcome;
  } cases[] = {
      {"ends inside the signature", &capsule, {0x10A, 0x20, 0xFFF0}, Outcome::Verified},
      {"one chunk over the signature", &capsule, {0x100, 0x50, 0x7}, Outcome::Verified},
      {"header in single bytes", &capsule, std::vector<uint32_t>(0x1000, 1), Outcome::Verified},
      {"altered, uneven chunks", &altered, {0x108, 0x40, 0x1234}, Outcome::BadSignature},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    handOver(*c.capsule, c.lengths);
    EXPECT_EQ(firmware_driver::Verify(Board(), 0x1001000), c.outcome == Outcome::Verified ? 0 : uint8_t(c.outcome));
    EXPECT_EQ(LastOutcome(), c.outcome);
  }
  // Half of the altered capsule, then the signed one from the start.
  std::vector<uint8_t> half(altered.begin(), altered.begin() + 0x980000);
  ASSERT_EQ(firmware_driver::HandOver(Board(), half), 152u);
  ASSERT_EQ(firmware_driver::HandOver(Board(), capsule), 257u);
  EXPECT_EQ(firmware_driver::Verify(Board(), 0x1001000), 0);
}

TEST_F(SecureFlashTest, NothingIsVerifiedThatWasNotHandedOver) {
  const std::vector<uint8_t>& capsule = SignedCapsule(*board_);
  EXPECT_NE(firmware_driver::Verify(Board(), 0x1001000), 0);
  EXPECT_EQ(LastOutcome(), Outcome::NoCapsule);

  // Half a capsule is not a capsule.
  std::vector<uint8_t> half(capsule.begin(), capsule.begin() + 0x800000);
  ASSERT_EQ(firmware_driver::HandOver(Board(), half), 128u);
  EXPECT_NE(firmware_driver::Verify(Board(), 0x1001000), 0);
  EXPECT_EQ(LastOutcome(), Outcome::NoCapsule);
  // Nor is one asked for with a method the firmware does not know.
  ASSERT_EQ(firmware_driver::HandOver(Board(), capsule), 257u);
  EXPECT_NE(firmware_driver::Verify(Board(), 0x1001000, 3), 0);
  EXPECT_EQ(LastOutcome(), Outcome::BadRequest);
}

TEST_F(SecureFlashTest, RefusedChunkEndsTheHandOverAndTheNextStartsAgain) {
  boardsim::BoardOptions options;
  options.Set("secure_flash.refused_chunks", "5");
  Build(options);
  const std::vector<uint8_t>& capsule = SignedCapsule(*board_);
  EXPECT_EQ(firmware_driver::HandOver(Board(), capsule), 5u);
  EXPECT_EQ(secure_flash::SecureFlash(Board()).receivedBytes, 5u * 0x10000);
  EXPECT_NE(firmware_driver::Verify(Board(), 0x1001000), 0);
  // Chunks must follow one another: one after a gap is refused.
  EXPECT_NE(firmware_driver::LoadChunk(Board(), 6 * 0x10000, capsule.data() + 6 * 0x10000, 0x10000), 0);
  EXPECT_EQ(firmware_driver::LoadChunk(Board(), 0, capsule.data(), 0x10000), 0);
  EXPECT_EQ(secure_flash::SecureFlash(Board()).receivedBytes, 0x10000u) << "offset 0 starts again";
}

TEST_F(SecureFlashTest, TrustedKeyComesFromTheStateDirectory) {
  char name[] = "/tmp/boardsim-key-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::filesystem::path root = name;
  std::string error;
  const std::vector<uint8_t>& capsule = SignedCapsule(*board_);
  struct Case {
    const char* what;
    std::string file;  // empty: none
    Outcome outcome;
  } cases[] = {
      {"no key file", "", Outcome::NoTrustedKey},
      {"not a key", "garbage\n", Outcome::NoTrustedKey},
      {"another key", crypto::PublicKeyPem(NewKeyPair().key), Outcome::BadSignature},
      {"the board's key", crypto::PublicKeyPem(board_->key), Outcome::Verified},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(root / secure_flash::TrustedKeyFile);
    if (!c.file.empty()) std::ofstream(root / secure_flash::TrustedKeyFile) << c.file;
    ASSERT_TRUE(boardsim::OpenState(root.string(), &error)) << error;
    ASSERT_EQ(firmware_driver::HandOver(Board(), capsule), 257u);
    firmware_driver::Verify(Board(), 0x1001000);
    EXPECT_EQ(LastOutcome(), c.outcome) << secure_flash::SecureFlash(Board()).verifications.back().detail;
  }
  boardsim::OpenEphemeral(boardsim::BoardOptions());
  std::filesystem::remove_all(root);
}

}  // namespace
