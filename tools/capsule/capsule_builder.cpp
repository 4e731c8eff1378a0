// Capsules and key files for the board's secure-flash firmware (see
// capsule_builder.h).
#include "tools/capsule/capsule_builder.h"

#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/firmware/secure_flash.h"
#include "sim/firmware/update_layout.h"

namespace capsule_tool {

namespace crypto = boardsim::crypto;
namespace layout = boardsim::capsule;

namespace {

void Put32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
  memcpy(bytes.data() + offset, &value, 4);
}

}  // namespace

std::vector<uint8_t> MakeCapsule(const std::vector<uint8_t>& image) {
  if (image.size() != layout::FlashImageBytes) return {};
  std::vector<uint8_t> capsule(layout::HeaderBytes, 0);
  memcpy(capsule.data() + layout::Guid, layout::GuidBytes, sizeof layout::GuidBytes);
  Put32(capsule, layout::HeaderSize, layout::HeaderBytes);
  Put32(capsule, layout::ImageSize, layout::Bytes);
  const uint16_t imageOffset = static_cast<uint16_t>(layout::HeaderBytes);
  memcpy(capsule.data() + layout::ImageOffset, &imageOffset, 2);
  capsule.insert(capsule.end(), image.begin(), image.end());
  return capsule;
}

bool Sign(std::vector<uint8_t>& capsule, const crypto::SecretKey& secret) {
  return boardsim::secure_flash::SignCapsule(capsule.data(), capsule.size(), secret);
}

bool SignatureValid(const std::vector<uint8_t>& capsule, const crypto::PublicKey& key) {
  return boardsim::secure_flash::CapsuleSignatureValid(capsule.data(), capsule.size(), key);
}

bool GenerateKeyPair(crypto::SecretKey* secret, crypto::PublicKey* key) {
  if (!crypto::GenerateSecretKey(secret)) return false;
  *key = secret->key;
  return true;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot open";
    return false;
  }
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = path + ": cannot read";
    return false;
  }
  return true;
}

bool WriteFile(const std::string& path, const std::string& contents, bool secret, std::string* error) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      *error = temporary + ": cannot create";
      return false;
    }
#if !defined(_WIN32)
    if (secret) chmod(temporary.c_str(), S_IRUSR | S_IWUSR);
#endif
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    out.close();
    if (out.fail()) {
      *error = temporary + ": cannot write";
      return false;
    }
  }
  std::error_code failure;
  std::filesystem::rename(temporary, path, failure);
  if (failure) {
    *error = path + ": cannot replace: " + failure.message();
    return false;
  }
  return true;
}

bool ReadSecretKey(const std::string& path, crypto::SecretKey* secret, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes, error)) return false;
  if (!crypto::ParseSecretKeyPem(std::string(bytes.begin(), bytes.end()), secret, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

bool ReadPublicKey(const std::string& path, crypto::PublicKey* key, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes, error)) return false;
  if (!crypto::ParsePublicKeyPem(std::string(bytes.begin(), bytes.end()), key, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace capsule_tool
