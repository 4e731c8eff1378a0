// PEM key files of Ed25519 keys: base64 of the DER structures, which for
// Ed25519 are a fixed prefix followed by the 32 key bytes (RFC 8410).
#include <string.h>

#include <vector>

#include "sim/crypto/ed25519.h"

namespace boardsim {
namespace crypto {
namespace {

// SubjectPublicKeyInfo { AlgorithmIdentifier { id-Ed25519 }, BIT STRING }.
const uint8_t PublicKeyPrefix[] = {0x30, 0x2A, 0x30, 0x05, 0x06, 0x03, 0x2B, 0x65,
                                   0x70, 0x03, 0x21, 0x00};
// OneAsymmetricKey { version 0, id-Ed25519, OCTET STRING { OCTET STRING } }.
const uint8_t SecretKeyPrefix[] = {0x30, 0x2E, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                   0x03, 0x2B, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};

const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= bytes[i + 2];
    text += Alphabet[group >> 18];
    text += Alphabet[(group >> 12) & 63];
    text += i + 1 < bytes.size() ? Alphabet[(group >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? Alphabet[group & 63] : '=';
  }
  return text;
}

bool Unbase64(const std::string& text, std::vector<uint8_t>* bytes) {
  uint32_t group = 0;
  int bits = 0;
  bool padding = false;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    const char* found = c ? strchr(Alphabet, c) : nullptr;
    if (!found || padding) return false;
    group = (group << 6) | static_cast<uint32_t>(found - Alphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes->push_back(static_cast<uint8_t>(group >> bits));
    }
  }
  return true;
}

std::string Pem(const char* label, const uint8_t* prefix, size_t prefixLength, const uint8_t* key,
                size_t keyLength) {
  std::vector<uint8_t> der(prefix, prefix + prefixLength);
  der.insert(der.end(), key, key + keyLength);
  return std::string("-----BEGIN ") + label + "-----\n" + Base64(der) + "\n-----END " + label +
         "-----\n";
}

bool ParsePem(const std::string& text, const char* label, const uint8_t* prefix, size_t prefixLength,
              uint8_t* key, size_t keyLength, std::string* error) {
  const std::string begin = std::string("-----BEGIN ") + label + "-----";
  const std::string end = std::string("-----END ") + label + "-----";
  const size_t start = text.find(begin);
  const size_t stop = start == std::string::npos ? std::string::npos : text.find(end, start);
  if (stop == std::string::npos) {
    *error = "no \"" + begin + "\" block";
    return false;
  }
  std::vector<uint8_t> der;
  if (!Unbase64(text.substr(start + begin.size(), stop - start - begin.size()), &der)) {
    *error = "the " + std::string(label) + " block is not base64";
    return false;
  }
  if (der.size() != prefixLength + keyLength || memcmp(der.data(), prefix, prefixLength) != 0) {
    *error = "not an Ed25519 " + std::string(label);
    return false;
  }
  memcpy(key, der.data() + prefixLength, keyLength);
  return true;
}

}  // namespace

std::string PublicKeyPem(const PublicKey& key) {
  return Pem("PUBLIC KEY", PublicKeyPrefix, sizeof PublicKeyPrefix, key.bytes, PublicKeyBytes);
}

bool ParsePublicKeyPem(const std::string& text, PublicKey* key, std::string* error) {
  return ParsePem(text, "PUBLIC KEY", PublicKeyPrefix, sizeof PublicKeyPrefix, key->bytes,
                  PublicKeyBytes, error);
}

std::string SecretKeyPem(const SecretKey& secret) {
  return Pem("PRIVATE KEY", SecretKeyPrefix, sizeof SecretKeyPrefix, secret.bytes, SecretKeyBytes);
}

bool ParseSecretKeyPem(const std::string& text, SecretKey* secret, std::string* error) {
  return ParsePem(text, "PRIVATE KEY", SecretKeyPrefix, sizeof SecretKeyPrefix, secret->bytes,
                  SecretKeyBytes, error);
}

}  // namespace crypto
}  // namespace boardsim
