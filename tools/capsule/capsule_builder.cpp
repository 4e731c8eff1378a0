// Capsules and key files for the board's secure-flash firmware (see
// capsule_builder.h).
#include "tools/capsule/capsule_builder.h"

#include <string.h>

#include "sim/firmware/secure_flash.h"
#include "sim/firmware/update_layout.h"

namespace capsule_tool {

namespace crypto = boardsim::crypto;
namespace layout = boardsim::capsule;

// A PEM key is a few hundred bytes; 64 KiB leaves room for comments and
// still refuses anything that is plainly not a key.
const tools::FileRule CapsuleFile = {"a capsule", layout::Bytes, layout::Bytes, true};
// Minimum and maximum are equal, so only a file of exactly this size passes, and a refusal names
// that one size instead of a range.
const tools::FileRule ImageFile = {"a flash image", layout::FlashImageBytes, layout::FlashImageBytes, true};
// Unlike the two rules above, this one does not let "-" stand for standard input: a key comes from
// a named file. The minimum of 1 refuses an empty file.
const tools::FileRule KeyFile = {"a PEM key file", 1, 0x10000, false};

namespace {

// The signer's key in the header, after the firmware's signature block.
constexpr uint32_t SignerMagic = 0x150;
constexpr uint32_t SignerKey = 0x154;
constexpr char SignerMagicText[] = "$KEY";
static_assert(SignerMagic >= layout::Signature + layout::SignatureBytes &&
                  SignerKey + crypto::PublicKeyBytes <= layout::HeaderBytes,
              "the signer's key lies in the header, clear of the signature block");

// Copies in the host's byte order and works at an unaligned offset. The caller must keep offset +
// 4 within the vector, as nothing is checked here.
void Put32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
  memcpy(bytes.data() + offset, &value, 4);
}

// The header of an unsigned capsule over the first HeaderBytes of `capsule`.
void WriteHeader(std::vector<uint8_t>& capsule) {
  // Clearing the whole header first leaves the signature block empty, and every field not set
  // below is zero.
  memset(capsule.data(), 0, layout::HeaderBytes);
  memcpy(capsule.data() + layout::Guid, layout::GuidBytes, sizeof layout::GuidBytes);
  Put32(capsule, layout::HeaderSize, layout::HeaderBytes);
  // The size stored is that of the whole capsule, header included: 4096 + 16777216 = 16781312
  // bytes.
  Put32(capsule, layout::ImageSize, layout::Bytes);
  // The field is two bytes wide, so the offset is narrowed first and the bytes after it stay zero.
  const uint16_t imageOffset = static_cast<uint16_t>(layout::HeaderBytes);
  memcpy(capsule.data() + layout::ImageOffset, &imageOffset, 2);
}

bool ReadText(const std::string& path, std::string* text, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!tools::ReadCheckedFile(path, KeyFile, &bytes, error)) return false;
  text->assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace

std::vector<uint8_t> MakeCapsule(const std::vector<uint8_t>& image) {
  if (image.size() != layout::FlashImageBytes) return {};
  std::vector<uint8_t> capsule(layout::Bytes);
  WriteHeader(capsule);
  memcpy(capsule.data() + layout::HeaderBytes, image.data(), image.size());
  return capsule;
}

bool ReadImageAsCapsule(const std::string& path, std::vector<uint8_t>* capsule, std::string* error) {
  // Reserving the full size before the reader extends the vector spares a second allocation and a
  // move of the bytes. The resize makes the gap for the header, which the reader leaves alone.
  capsule->clear();
  capsule->reserve(layout::Bytes);
  capsule->resize(layout::HeaderBytes);
  if (!tools::ReadCheckedFile(path, ImageFile, capsule, error, layout::HeaderBytes)) return false;
  WriteHeader(*capsule);
  return true;
}

bool Sign(std::vector<uint8_t>& capsule, const crypto::SecretKey& secret) {
  if (capsule.size() < layout::HeaderBytes) return false;
  memcpy(capsule.data() + SignerMagic, SignerMagicText, 4);
  memcpy(capsule.data() + SignerKey, secret.key.bytes, crypto::PublicKeyBytes);
  return boardsim::secure_flash::SignCapsule(capsule.data(), capsule.size(), secret);
}

bool SignatureValid(const std::vector<uint8_t>& capsule, const crypto::PublicKey& key) {
  return SignatureValid(capsule.data(), capsule.size(), key);
}

bool SignatureValid(const uint8_t* capsule, size_t size, const crypto::PublicKey& key) {
  return boardsim::secure_flash::CapsuleSignatureValid(capsule, size, key);
}

bool NamedSigner(const uint8_t* capsule, size_t size, crypto::PublicKey* key) {
  if (size < layout::HeaderBytes || memcmp(capsule + SignerMagic, SignerMagicText, 4) != 0) return false;
  memcpy(key->bytes, capsule + SignerKey, crypto::PublicKeyBytes);
  return true;
}

bool ReadHeader(const uint8_t* capsule, size_t size, HeaderFields* header) {
  if (size < layout::ImageOffset + 2) return false;
  header->guid = memcmp(capsule + layout::Guid, layout::GuidBytes, sizeof layout::GuidBytes) == 0;
  memcpy(&header->headerSize, capsule + layout::HeaderSize, 4);
  memcpy(&header->imageSize, capsule + layout::ImageSize, 4);
  memcpy(&header->imageOffset, capsule + layout::ImageOffset, 2);
  return true;
}

const uint8_t* FlashImageOf(const uint8_t* capsule, size_t size) {
  HeaderFields header;
  if (!ReadHeader(capsule, size, &header) || !header.guid || header.headerSize != layout::HeaderBytes ||
      header.imageSize != layout::Bytes || header.imageOffset < layout::HeaderBytes ||
      uint64_t(header.imageOffset) + layout::FlashImageBytes > size)
    return nullptr;
  return capsule + header.imageOffset;
}

std::string KeyFingerprint(const crypto::PublicKey& key) {
  crypto::Digest digest;
  if (!crypto::Sha256({{key.bytes, sizeof key.bytes}}, &digest)) return "(no digest)";
  std::string text;
  for (size_t index = 0; index < 8; ++index) {
    static const char Digits[] = "0123456789abcdef";
    text += Digits[digest.bytes[index] >> 4];
    text += Digits[digest.bytes[index] & 15];
  }
  return text;
}

bool GenerateKeyPair(crypto::SecretKey* secret, crypto::PublicKey* key) {
  // On failure *key keeps its old value; on success it is the public half held in the secret, so
  // the two match.
  if (!crypto::GenerateSecretKey(secret)) return false;
  *key = secret->key;
  return true;
}

std::string TrustedKeyPath(const std::string& state) {
  return state + "/" + boardsim::secure_flash::TrustedKeyFile;
}

bool ReadSecretKey(const std::string& path, crypto::SecretKey* secret, std::string* error) {
  std::string text;
  if (!ReadText(path, &text, error)) return false;
  if (!crypto::ParseSecretKeyPem(text, secret, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

bool ReadPublicKey(const std::string& path, crypto::PublicKey* key, std::string* error) {
  std::string text;
  if (!ReadText(path, &text, error)) return false;
  if (!crypto::ParsePublicKeyPem(text, key, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace capsule_tool
