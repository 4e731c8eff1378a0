// The PE board's update firmware under Wine. The signature check (CNG,
// bcrypt.dll): keys and a signature made by the openssl command line, then
// capsules signed at run time by the board's key, by another key and
// altered after signing, handed over and verified through the secure-flash
// SMIs. The flash: requests through the flash functions, seen at once in
// the window mapped through hwac.dll and written through to flash.bin of a
// state directory.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "seam/seam.h"

#include "sim/board.h"
#include "sim/firmware/secure_flash.h"
#include "tests/firmware/firmware_driver.h"
#include "tests/firmware/known_signature.h"
#include "tools/capsule/capsule_builder.h"

namespace {

namespace crypto = boardsim::crypto;
// Runs as a plain program: Check prints one line per condition and counts failures here, and main
// turns the count into the exit status, so one failed condition does not hide the later ones.
// Fixed keys and a fixed signature are tried first, since they need no board. Then a board opened
// on the state directory is used for the flash, and after it an ephemeral board for the capsules.
// The capsule part relies on its order, because the last check looks at the third recorded
// verification.
int failures = 0;

void Check(bool condition, const char* what) {
  printf("%s: %s\n", condition ? "ok" : "FAILED", what);
  if (!condition) ++failures;
}

// Parsing the secret key also yields its public half, which has to equal the separately parsed
// public key byte for byte. The digest made here serves the fixed signature, the altered case and
// the fresh signature.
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
  Check(crypto::Sha256({{message, 3}}, &digest), "SHA-256");
  Check(crypto::Verify(key, digest, signature), "openssl's signature verified");
  crypto::Digest other = digest;
  // Flips the lowest bit of the last of the 32 digest bytes, the smallest change a verifier has to
  // notice.
  other.bytes[31] ^= 1;
  Check(!crypto::Verify(key, other, signature), "another digest refused");
  crypto::Signature made;
  Check(crypto::Sign(secret, digest, &made) && crypto::Verify(key, digest, made),
        "a signature made with openssl's key verified");
}

// True only when the hand-over answers 257 and the verification then answers 0. A capsule whose
// hand-over fails never reaches Verify, so false alone does not tell which step refused it.
bool Verified(boardsim::Board& board, const std::vector<uint8_t>& capsule) {
  if (firmware_driver::HandOver(board, capsule) != 257) return false;
  return firmware_driver::Verify(board, static_cast<uint32_t>(capsule.size())) == 0;
}

void Flash(const std::string& stateDirectory) {
  namespace layout = boardsim::flash_request;
  std::string error;
  Check(boardsim::OpenState(stateDirectory, &error), "state directory opened");
  boardsim::Board& board = boardsim::Current();
  HwacHandle handle = nullptr;
  // The 16 MiB window ends at 4 GiB, so an index into it equals the flash offset: 0xABC000 is
  // physical address 0xFFABC000.
  const uint8_t* window = static_cast<const uint8_t*>(MapPhysToLin(0xFF000000, 0x1000000, &handle));
  Check(window != nullptr, "flash window mapped");
  // The later checks read through this pointer, so the function cannot go on without a mapping.
  if (window == nullptr) return;
  // The two patterns overlap in part: 0xF0 & 0x3C is 0x30, which differs from both and so tells a
  // bitwise AND from an overwrite or an ignored write.
  const std::vector<uint8_t> ones(0x1000, 0xF0), others(0x1000, 0x3C);
  Check(firmware_driver::FlashRequest(board, layout::Enable, 0, 0) == 0 &&
            firmware_driver::FlashRequest(board, layout::Erase, 0xABC000, 0x1000) == 0 &&
            window[0xABC000] == 0xFF,
        "erased, and the window shows it");
  Check(firmware_driver::FlashRequest(board, layout::Write, 0xABC000, 0x1000, ones.data()) == 0 &&
            firmware_driver::FlashRequest(board, layout::Write, 0xABC000, 0x1000, others.data()) == 0 &&
            window[0xABCFFF] == (0xF0 & 0x3C),
        "a write without an erase only clears bits");
  UnmapPhysicalMemory(handle, const_cast<uint8_t*>(window));
  // The board is still open here, so the bytes must have reached the file at the write and not at
  // a later close.
  std::ifstream in(std::filesystem::path(stateDirectory) / "flash.bin", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Check(file.size() == 0x1000000 && static_cast<uint8_t>(file[0xABC123]) == (0xF0 & 0x3C),
        "flash.bin holds the write");
}

}  // namespace

int main() {
  KnownAnswer();
  const char* stateDirectory = getenv("BOARDSIM_STATE");
  Check(stateDirectory != nullptr && *stateDirectory, "a state directory is named");
  // Without a directory the flash part is left out, but the capsule checks still run and the exit
  // status is already a failure.
  if (stateDirectory != nullptr && *stateDirectory) Flash(stateDirectory);
  boardsim::OpenEphemeral(boardsim::BoardOptions());
  boardsim::Board& board = boardsim::Current();
  crypto::SecretKey boardSecret, otherSecret;
  crypto::PublicKey boardKey, otherKey;
  Check(capsule_tool::GenerateKeyPair(&boardSecret, &boardKey) &&
            capsule_tool::GenerateKeyPair(&otherSecret, &otherKey),
        "key pairs made");
  boardsim::secure_flash::SetTrustedKey(board, boardKey);

  std::vector<uint8_t> image(0x1000000);
  // i * 13 alone repeats every 256 bytes; adding i >> 16 makes neighbouring 64 KiB blocks differ.
  // Byte 0 is 0, while byte 0x10000 is 0 + 1 = 1.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + (i >> 16));
  std::vector<uint8_t> capsule = capsule_tool::MakeCapsule(image);
  Check(capsule_tool::Sign(capsule, boardSecret), "capsule signed");
  Check(Verified(board, capsule), "signed by the board's key: verified");
  std::vector<uint8_t> altered = capsule;
  altered[0x123456] ^= 0x80;
  Check(!Verified(board, altered), "altered after signing: refused");
  std::vector<uint8_t> byAnother = capsule;
  Check(capsule_tool::Sign(byAnother, otherSecret) && !Verified(board, byAnother), "signed by another key: refused");
  const boardsim::secure_flash::State state = boardsim::secure_flash::SecureFlash(board);
  // Three entries show that each capsule got as far as verification, and index 2 is the one signed
  // by the other key.
  Check(state.verifications.size() == 3 &&
            state.verifications[2].outcome == boardsim::secure_flash::Outcome::BadSignature,
        "the firmware names the reason");

  printf("wine firmware check: %s\n", failures == 0 ? "ok" : "FAILED");
  return failures == 0 ? 0 : 1;
}
