// The signature check of the PE board (CNG, bcrypt.dll, under Wine): keys
// and a signature made by the openssl command line, then capsules signed at
// run time by the board's key, by another key and altered after signing,
// handed over and verified through the secure-flash SMIs.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/firmware/secure_flash.h"
#include "tests/firmware/firmware_driver.h"
#include "tests/firmware/known_signature.h"
#include "tools/capsule/capsule_builder.h"

namespace {

namespace crypto = boardsim::crypto;
// Checks the signature code first on fixed openssl data and then end to end on a simulated board.
// KnownAnswer covers parsing, hashing, verifying and signing without a board; main then makes two
// key pairs, trusts one of them and sends three capsules through Verified. Check only counts
// failures, so the run goes on to its end and the exit status sums it up.
int failures = 0;

void Check(bool condition, const char* what) {
  printf("%s: %s\n", condition ? "ok" : "FAILED", what);
  if (!condition) ++failures;
}

void KnownAnswer() {
  crypto::SecretKey secret;
  crypto::PublicKey key;
  std::string error;
  Check(crypto::ParseSecretKeyPem(known_signature::SecretKeyPem, &secret, &error) &&
            crypto::ParsePublicKeyPem(known_signature::PublicKeyPem, &key, &error) &&
            memcmp(secret.key.bytes, key.bytes, sizeof key.bytes) == 0,
        "openssl's key files read");
  crypto::Digest digest;
  crypto::Signature signature;
  known_signature::FromHex(known_signature::SignatureHex, signature.bytes, sizeof signature.bytes);
  const uint8_t* message = reinterpret_cast<const uint8_t*>(known_signature::Message);
  // The hash takes a list of pointer and length pairs; here it is a single piece, the first 3
  // bytes of the message.
  Check(crypto::Sha256({{message, 3}}, &digest), "SHA-256");
  Check(crypto::Verify(key, digest, signature), "openssl's signature verified");
  crypto::Digest other = digest;
  other.bytes[31] ^= 1;
  Check(!crypto::Verify(key, other, signature), "another digest refused");
  crypto::Signature made;
  // The new signature is judged by verifying it with the public key, not by comparing its bytes
  // with the fixed one.
  Check(crypto::Sign(secret, digest, &made) && crypto::Verify(key, digest, made),
        "a signature made with openssl's key verified");
}

bool Verified(boardsim::Board& board, const std::vector<uint8_t>& capsule) {
  // Verification is tried only after the hand-over has answered 257; otherwise the capsule counts
  // as not verified.
  if (firmware_driver::HandOver(board, capsule) != 257) return false;
  return firmware_driver::Verify(board, static_cast<uint32_t>(capsule.size())) == 0;
}

}  // namespace

int main() {
  KnownAnswer();
  boardsim::OpenEphemeral(boardsim::BoardOptions());
  boardsim::Board& board = boardsim::Current();
  crypto::SecretKey boardSecret, otherSecret;
  crypto::PublicKey boardKey, otherKey;
  Check(capsule_tool::GenerateKeyPair(&boardSecret, &boardKey) &&
            capsule_tool::GenerateKeyPair(&otherSecret, &otherKey),
        "key pairs made");
  // Has to come before the first hand-over: the capsules below are judged against this key, and
  // otherKey is never made known to the board.
  boardsim::secure_flash::SetTrustedKey(board, boardKey);

  std::vector<uint8_t> image(0x1000000);
  // The shifted term keeps 64 KiB blocks from being identical, as i * 13 by itself has a period of
  // 256 bytes.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + (i >> 16));
  std::vector<uint8_t> capsule = capsule_tool::MakeCapsule(image);
  Check(capsule_tool::Sign(capsule, boardSecret), "capsule signed");
  Check(Verified(board, capsule), "signed by the board's key: verified");
  std::vector<uint8_t> altered = capsule;
  // Changes a copy, so the signature still belongs to the unaltered bytes and the original capsule
  // stays usable for the next case.
  altered[0x123456] ^= 0x80;
  Check(!Verified(board, altered), "altered after signing: refused");
  std::vector<uint8_t> byAnother = capsule;
  Check(capsule_tool::Sign(byAnother, otherSecret) && !Verified(board, byAnother), "signed by another key: refused");
  const boardsim::secure_flash::State state = boardsim::secure_flash::SecureFlash(board);
  // The size is tested before index 2 is read; the entry there belongs to the capsule signed with
  // the other key.
  Check(state.verifications.size() == 3 &&
            state.verifications[2].outcome == boardsim::secure_flash::Outcome::BadSignature,
        "the firmware names the reason");

  printf("wine signature check: %s\n", failures == 0 ? "ok" : "FAILED");
  return failures == 0 ? 0 : 1;
}
