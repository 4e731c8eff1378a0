// ECDSA P-256 through OpenSSL's libcrypto (the Linux builds). Keys enter
// through their DER structures; signatures cross as r || s and are
// converted to and from the DER ECDSA-Sig-Value that libcrypto speaks.
#include <string.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

#include "sim/crypto/signature.h"

namespace boardsim {
namespace crypto {
namespace {

struct FreeKey {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct FreeContext {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct FreeDigest {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct FreeSignature {
  void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};
struct FreeNumber {
  void operator()(BIGNUM* number) const { BN_free(number); }
};
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using Context = std::unique_ptr<EVP_PKEY_CTX, FreeContext>;

Key PublicKeyObject(const PublicKey& key) {
  const std::string der = PublicKeyDer(key);
  const unsigned char* at = reinterpret_cast<const unsigned char*>(der.data());
  return Key(d2i_PUBKEY(nullptr, &at, static_cast<long>(der.size())));
}

Key SecretKeyObject(const SecretKey& secret) {
  const std::string der = SecretKeyDer(secret);
  const unsigned char* at = reinterpret_cast<const unsigned char*>(der.data());
  return Key(d2i_AutoPrivateKey(nullptr, &at, static_cast<long>(der.size())));
}

// A context for signing or verifying a SHA-256 digest with `key`.
Context DigestContext(EVP_PKEY* key, bool signing) {
  Context context(key ? EVP_PKEY_CTX_new(key, nullptr) : nullptr);
  if (!context) return context;
  if ((signing ? EVP_PKEY_sign_init(context.get()) : EVP_PKEY_verify_init(context.get())) != 1 ||
      EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) != 1)
    context.reset();
  return context;
}

}  // namespace

bool Sha256(std::initializer_list<Piece> pieces, Digest* digest) {
  std::unique_ptr<EVP_MD_CTX, FreeDigest> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return false;
  for (const Piece& piece : pieces) {
    if (EVP_DigestUpdate(context.get(), piece.data, piece.length) != 1) return false;
  }
  unsigned int written = 0;
  return EVP_DigestFinal_ex(context.get(), digest->bytes, &written) == 1 && written == DigestBytes;
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_)); }

void Sha256Stream::Restart() {
  if (state_ == nullptr) state_ = EVP_MD_CTX_new();
  failed_ = state_ == nullptr || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(state_), EVP_sha256(), nullptr) != 1;
}

void Sha256Stream::Add(const uint8_t* data, size_t length) {
  if (!failed_ && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state_), data, length) != 1) failed_ = true;
}

bool Sha256Stream::Finish(Digest* digest) const {
  if (failed_) return false;
  // Finished on a copy, so that the stream goes on.
  std::unique_ptr<EVP_MD_CTX, FreeDigest> copy(EVP_MD_CTX_new());
  unsigned int written = 0;
  return copy && EVP_MD_CTX_copy_ex(copy.get(), static_cast<const EVP_MD_CTX*>(state_)) == 1 &&
         EVP_DigestFinal_ex(copy.get(), digest->bytes, &written) == 1 && written == DigestBytes;
}

bool Verify(const PublicKey& key, const Digest& digest, const Signature& signature) {
  Key object = PublicKeyObject(key);
  Context context = DigestContext(object.get(), false);
  std::unique_ptr<ECDSA_SIG, FreeSignature> value(ECDSA_SIG_new());
  if (!context || !value) return false;
  BIGNUM* r = BN_bin2bn(signature.bytes, 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.bytes + 32, 32, nullptr);
  if (!r || !s || ECDSA_SIG_set0(value.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  const int length = i2d_ECDSA_SIG(value.get(), nullptr);
  if (length <= 0) return false;
  std::vector<unsigned char> der(static_cast<size_t>(length));
  unsigned char* at = der.data();
  if (i2d_ECDSA_SIG(value.get(), &at) != length) return false;
  return EVP_PKEY_verify(context.get(), der.data(), der.size(), digest.bytes, DigestBytes) == 1;
}

bool GenerateSecretKey(SecretKey* secret) {
  Key key(EVP_EC_gen("P-256"));
  if (!key) return false;
  BIGNUM* scalar = nullptr;
  if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &scalar) != 1) return false;
  std::unique_ptr<BIGNUM, FreeNumber> owned(scalar);
  uint8_t point[1 + PublicKeyBytes];
  size_t length = 0;
  if (BN_bn2binpad(scalar, secret->scalar, ScalarBytes) != static_cast<int>(ScalarBytes) ||
      EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point,
                                      &length) != 1 ||
      length != sizeof point || point[0] != 0x04)
    return false;
  memcpy(secret->key.bytes, point + 1, PublicKeyBytes);
  return true;
}

bool Sign(const SecretKey& secret, const Digest& digest, Signature* signature) {
  Key object = SecretKeyObject(secret);
  Context context = DigestContext(object.get(), true);
  size_t length = 0;
  if (!context || EVP_PKEY_sign(context.get(), nullptr, &length, digest.bytes, DigestBytes) != 1)
    return false;
  std::vector<unsigned char> der(length);
  if (EVP_PKEY_sign(context.get(), der.data(), &length, digest.bytes, DigestBytes) != 1) return false;
  const unsigned char* at = der.data();
  std::unique_ptr<ECDSA_SIG, FreeSignature> value(d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(length)));
  if (!value) return false;
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(value.get(), &r, &s);
  return BN_bn2binpad(r, signature->bytes, 32) == 32 && BN_bn2binpad(s, signature->bytes + 32, 32) == 32;
}

}  // namespace crypto
}  // namespace boardsim
