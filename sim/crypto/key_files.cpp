// PEM key files of P-256 keys: base64 of the DER structures, which for a
// P-256 key with an uncompressed point are fixed bytes around the key's
// numbers (RFC 5480, RFC 5915 inside PKCS#8), in the form the openssl
// command line writes.
#include <string.h>

#include <vector>

#include "sim/crypto/signature.h"

namespace boardsim {
namespace crypto {
namespace {

// SubjectPublicKeyInfo { AlgorithmIdentifier { id-ecPublicKey, prime256v1 },
// BIT STRING { 04 X Y } }.
const uint8_t PublicKeyPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48,
                                   0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                   0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
// PrivateKeyInfo { version 0, { id-ecPublicKey, prime256v1 }, OCTET STRING {
// ECPrivateKey { version 1, OCTET STRING d, [1] BIT STRING { 04 X Y } } } }.
const uint8_t SecretKeyPrefix[] = {0x30, 0x81, 0x87, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06,
                                   0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01, 0x06,
                                   0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07,
                                   0x04, 0x6D, 0x30, 0x6B, 0x02, 0x01, 0x01, 0x04, 0x20};
// Stands between the scalar and the public key. SecretKeyDer writes it and ParseSecretKeyPem
// compares against it, so both must agree on its place.
const uint8_t SecretKeyMiddle[] = {0xA1, 0x44, 0x03, 0x42, 0x00, 0x04};

// A character's position is its 6-bit value, which Base64 uses forwards and Unbase64 backwards.
const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into 24 bits and writes them as four 6-bit characters, with '=' where the
// input ran out. The two bytes 4D 61 make the group 4D6100, whose values 19, 22 and 4 give "TWE=".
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

// Collects 6 bits per character and appends a byte as soon as 8 are waiting. For "TWE=", T and W
// give 12 bits, so 4D goes out and 4 bits stay; E makes 10, so 61 goes out and the last 2 bits are
// dropped. The output is appended to, so callers pass an empty vector.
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
    // strchr would also match the terminating zero of Alphabet, so a zero character is ruled out
    // first.
    const char* found = c ? strchr(Alphabet, c) : nullptr;
    // Once '=' has been seen, only whitespace and more '=' may follow.
    if (!found || padding) return false;
    group = (group << 6) | static_cast<uint32_t>(found - Alphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Older bits remain above the wanted byte, and the cast cuts them off.
      bytes->push_back(static_cast<uint8_t>(group >> bits));
    }
  }
  return true;
}

// Lines of 64 characters, as RFC 7468 asks and openssl writes.
std::string Pem(const char* label, const std::string& der) {
  const std::string text = Base64(std::vector<uint8_t>(der.begin(), der.end()));
  std::string pem = std::string("-----BEGIN ") + label + "-----\n";
  // A text of 100 characters becomes lines of 64 and 36; substr shortens the last one by itself.
  for (size_t at = 0; at < text.size(); at += 64) pem += text.substr(at, 64) + "\n";
  return pem + "-----END " + label + "-----\n";
}

bool ParsePem(const std::string& text, const char* label, std::vector<uint8_t>* der, std::string* error) {
  const std::string begin = std::string("-----BEGIN ") + label + "-----";
  const std::string end = std::string("-----END ") + label + "-----";
  const size_t start = text.find(begin);
  // The search for the end starts at the begin marker, so text ahead of the block, even another
  // END line, is passed over.
  const size_t stop = start == std::string::npos ? std::string::npos : text.find(end, start);
  if (stop == std::string::npos) {
    *error = "no \"" + begin + "\" block";
    return false;
  }
  if (!Unbase64(text.substr(start + begin.size(), stop - start - begin.size()), der)) {
    *error = "the " + std::string(label) + " block is not base64";
    return false;
  }
  return true;
}

// The length is given explicitly because DER contains zero bytes, at which a plain C string would
// stop.
std::string Bytes(const uint8_t* bytes, size_t length) {
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace

std::string PublicKeyDer(const PublicKey& key) {
  return Bytes(PublicKeyPrefix, sizeof PublicKeyPrefix) + Bytes(key.bytes, PublicKeyBytes);
}

// The order prefix, scalar, middle, public key is what ParseSecretKeyPem takes apart by offset;
// change the two together.
std::string SecretKeyDer(const SecretKey& secret) {
  return Bytes(SecretKeyPrefix, sizeof SecretKeyPrefix) + Bytes(secret.scalar, ScalarBytes) +
         Bytes(SecretKeyMiddle, sizeof SecretKeyMiddle) + Bytes(secret.key.bytes, PublicKeyBytes);
}

std::string PublicKeyPem(const PublicKey& key) { return Pem("PUBLIC KEY", PublicKeyDer(key)); }

bool ParsePublicKeyPem(const std::string& text, PublicKey* key, std::string* error) {
  std::vector<uint8_t> der;
  if (!ParsePem(text, "PUBLIC KEY", &der, error)) return false;
  // The exact size is tested first, so the comparison and the copy below stay inside the buffer.
  // The caller's key is written only after both tests pass.
  if (der.size() != sizeof PublicKeyPrefix + PublicKeyBytes ||
      memcmp(der.data(), PublicKeyPrefix, sizeof PublicKeyPrefix) != 0) {
    *error = "not a P-256 PUBLIC KEY with an uncompressed point";
    return false;
  }
  memcpy(key->bytes, der.data() + sizeof PublicKeyPrefix, PublicKeyBytes);
  return true;
}

std::string SecretKeyPem(const SecretKey& secret) { return Pem("PRIVATE KEY", SecretKeyDer(secret)); }

bool ParseSecretKeyPem(const std::string& text, SecretKey* secret, std::string* error) {
  std::vector<uint8_t> der;
  if (!ParsePem(text, "PRIVATE KEY", &der, error)) return false;
  // Offset of the fixed bytes that follow the scalar.
  constexpr size_t middle = sizeof SecretKeyPrefix + ScalarBytes;
  // Both fixed parts must match byte for byte, so a PKCS#8 file laid out differently, for instance
  // without the public key, is refused.
  if (der.size() != middle + sizeof SecretKeyMiddle + PublicKeyBytes ||
      memcmp(der.data(), SecretKeyPrefix, sizeof SecretKeyPrefix) != 0 ||
      memcmp(der.data() + middle, SecretKeyMiddle, sizeof SecretKeyMiddle) != 0) {
    *error = "not a P-256 PRIVATE KEY (PKCS#8 with its public key)";
    return false;
  }
  memcpy(secret->scalar, der.data() + sizeof SecretKeyPrefix, ScalarBytes);
  // The public half comes from the file and is not computed from the scalar.
  memcpy(secret->key.bytes, der.data() + middle + sizeof SecretKeyMiddle, PublicKeyBytes);
  return true;
}

}  // namespace crypto
}  // namespace boardsim
