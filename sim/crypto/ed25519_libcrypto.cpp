// Ed25519 through OpenSSL's libcrypto (the Linux builds).
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "sim/crypto/ed25519.h"

namespace boardsim {
namespace crypto {
namespace {

// Owns one key and one digest context for the length of a call.
struct Context {
  // Stays null in calls that need no key, such as Sha256.
  EVP_PKEY* key = nullptr;
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
  ~Context() {
    // Both free functions accept null, so a call may return early at any point, even when a
    // context or key could not be made.
    EVP_MD_CTX_free(digest);
    EVP_PKEY_free(key);
  }
};

}  // namespace

bool Sha256(std::initializer_list<Piece> pieces, Digest* digest) {
  Context context;
  if (!context.digest || EVP_DigestInit_ex(context.digest, EVP_sha256(), nullptr) != 1) return false;
  for (const Piece& piece : pieces) {
    // Feeding pieces in turn hashes their concatenation: "ab" then "c" gives the digest of "abc".
    if (EVP_DigestUpdate(context.digest, piece.data, piece.length) != 1) return false;
  }
  unsigned int written = 0;
  return EVP_DigestFinal_ex(context.digest, digest->bytes, &written) == 1 && written == DigestBytes;
}

bool Verify(const PublicKey& key, const uint8_t* message, size_t length, const Signature& signature) {
  if (length > MaximumMessageBytes) return false;
  Context context;
  context.key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.bytes, PublicKeyBytes);
  if (!context.key || !context.digest) return false;
  // The digest type must be null, since Ed25519 does its own hashing inside and works on the whole
  // message in one call.
  if (EVP_DigestVerifyInit(context.digest, nullptr, nullptr, nullptr, context.key) != 1) return false;
  // The result can be 0 for a mismatch or negative for an error, so only a comparison with 1 means
  // valid.
  return EVP_DigestVerify(context.digest, signature.bytes, SignatureBytes, message, length) == 1;
}

bool GenerateSecretKey(SecretKey* secret) {
  // Any 32 random bytes serve as an Ed25519 seed, so nothing has to be checked or retried.
  return RAND_bytes(secret->bytes, static_cast<int>(SecretKeyBytes)) == 1;
}

bool DerivePublicKey(const SecretKey& secret, PublicKey* key) {
  Context context;
  context.key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret.bytes, SecretKeyBytes);
  // Goes in as the room in key->bytes and comes back as the number of bytes written.
  size_t length = PublicKeyBytes;
  return context.key && EVP_PKEY_get_raw_public_key(context.key, key->bytes, &length) == 1 &&
         length == PublicKeyBytes;
}

bool Sign(const SecretKey& secret, const uint8_t* message, size_t length, Signature* signature) {
  if (length > MaximumMessageBytes) return false;
  Context context;
  // The seed is enough here, as libcrypto works out the public half itself.
  context.key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret.bytes, SecretKeyBytes);
  if (!context.key || !context.digest) return false;
  if (EVP_DigestSignInit(context.digest, nullptr, nullptr, nullptr, context.key) != 1) return false;
  // As in DerivePublicKey, this is the buffer size going in and the signature length coming out.
  size_t written = SignatureBytes;
  return EVP_DigestSign(context.digest, signature->bytes, &written, message, length) == 1 &&
         written == SignatureBytes;
}

}  // namespace crypto
}  // namespace boardsim
