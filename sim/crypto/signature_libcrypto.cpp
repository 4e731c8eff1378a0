// ECDSA P-256 through OpenSSL's libcrypto (the Linux builds). Keys enter
// through their DER structures; signatures cross as r || s and are
// converted to and from the DER ECDSA-Sig-Value that libcrypto speaks.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

#include "sim/crypto/signature.h"

#ifndef BOARDSIM_CRYPTO_LIBRARY
// The name given to dlopen; a build can define another one beforehand.
#  define BOARDSIM_CRYPTO_LIBRARY "libcrypto.so.3"
#endif

// Every libcrypto function the board calls, resolved by name when it is opened.
#define BOARDSIM_CRYPTO_FUNCTIONS(F) \
  F(BN_bin2bn) F(BN_bn2binpad) F(BN_free) F(ECDSA_SIG_free) F(ECDSA_SIG_get0) F(ECDSA_SIG_new) \
  F(ECDSA_SIG_set0) F(EVP_DigestFinal_ex) F(EVP_DigestInit_ex) F(EVP_DigestUpdate) F(EVP_MD_CTX_copy_ex) \
  F(EVP_MD_CTX_free) F(EVP_MD_CTX_new) F(EVP_PKEY_CTX_free) F(EVP_PKEY_CTX_new) F(EVP_PKEY_CTX_set_signature_md) \
  F(EVP_PKEY_free) F(EVP_PKEY_get_bn_param) F(EVP_PKEY_get_octet_string_param) F(EVP_PKEY_sign) \
  F(EVP_PKEY_sign_init) F(EVP_PKEY_verify) F(EVP_PKEY_verify_init) F(EVP_sha256) F(d2i_AutoPrivateKey) \
  F(d2i_ECDSA_SIG) F(d2i_PUBKEY) F(i2d_ECDSA_SIG) F(EVP_PKEY_Q_keygen)

namespace boardsim {
namespace crypto {
namespace {

// libcrypto is loaded at the first digest, signature or key, not with the
// board: most processes on the board (every boardtune command, romflash
// info) never need it, and loading and relocating it costs each of them
// more than opening the machine.
struct Functions {
// Each member takes its type from the OpenSSL header's declaration, so calls through the table are
// type-checked like direct ones. A function not in the list above has no member here, and a call
// to it through Lib() does not compile.
#define BOARDSIM_CRYPTO_FUNCTION(name) decltype(&::name) name;
  BOARDSIM_CRYPTO_FUNCTIONS(BOARDSIM_CRYPTO_FUNCTION)
#undef BOARDSIM_CRYPTO_FUNCTION
};

// Null when the library or one of its functions is missing.
const Functions* Load() {
  // RTLD_NOW makes unresolved symbols fail here rather than in a later call, and RTLD_LOCAL keeps
  // the library's symbols from resolving references in libraries loaded afterwards. The handle is
  // kept open because the table points into the library.
  void* library = dlopen(BOARDSIM_CRYPTO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    fprintf(stderr, "boardsim: %s\n", dlerror());
    return nullptr;
  }
  static Functions functions;
  bool complete = true;
#define BOARDSIM_CRYPTO_FUNCTION(name)                                             \
  functions.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
  complete = complete && functions.name != nullptr;
  BOARDSIM_CRYPTO_FUNCTIONS(BOARDSIM_CRYPTO_FUNCTION)
#undef BOARDSIM_CRYPTO_FUNCTION
  if (!complete) fprintf(stderr, "boardsim: %s lacks functions the board uses\n", BOARDSIM_CRYPTO_LIBRARY);
  return complete ? &functions : nullptr;
}

const Functions* Library() {
  // Initialized once, even with several threads arriving together. A failed load is remembered as
  // null, so it is neither tried nor reported again.
  static const Functions* functions = Load();
  return functions;
}

// Only reached once Available() said yes (the objects freed came from it).
const Functions& Lib() { return *Library(); }
bool Available() { return Library() != nullptr; }

// unique_ptr calls its deleter only for a non-null pointer, so Lib() is not reached through an
// empty one when the library is missing. The same goes for the deleters below.
struct FreeKey {
  void operator()(EVP_PKEY* key) const { Lib().EVP_PKEY_free(key); }
};
struct FreeContext {
  void operator()(EVP_PKEY_CTX* context) const { Lib().EVP_PKEY_CTX_free(context); }
};
struct FreeDigest {
  void operator()(EVP_MD_CTX* context) const { Lib().EVP_MD_CTX_free(context); }
};
struct FreeSignature {
  void operator()(ECDSA_SIG* signature) const { Lib().ECDSA_SIG_free(signature); }
};
struct FreeNumber {
  void operator()(BIGNUM* number) const { Lib().BN_free(number); }
};
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using Context = std::unique_ptr<EVP_PKEY_CTX, FreeContext>;

Key PublicKeyObject(const PublicKey& key) {
  const std::string der = PublicKeyDer(key);
  // The d2i functions move this pointer past what they read, so they get a copy of the address,
  // while `der` keeps the bytes alive during the call.
  const unsigned char* at = reinterpret_cast<const unsigned char*>(der.data());
  return Key(Lib().d2i_PUBKEY(nullptr, &at, static_cast<long>(der.size())));
}

Key SecretKeyObject(const SecretKey& secret) {
  const std::string der = SecretKeyDer(secret);
  const unsigned char* at = reinterpret_cast<const unsigned char*>(der.data());
  return Key(Lib().d2i_AutoPrivateKey(nullptr, &at, static_cast<long>(der.size())));
}

// A context for signing or verifying a SHA-256 digest with `key`.
Context DigestContext(EVP_PKEY* key, bool signing) {
  // A null key, from a failed parse, gives an empty context, so callers need to test only the
  // context and not the key object.
  Context context(key ? Lib().EVP_PKEY_CTX_new(key, nullptr) : nullptr);
  if (!context) return context;
  // The context must be set up for signing or verifying before it accepts a digest type. If either
  // step fails the context is emptied.
  if ((signing ? Lib().EVP_PKEY_sign_init(context.get()) : Lib().EVP_PKEY_verify_init(context.get())) != 1 ||
      Lib().EVP_PKEY_CTX_set_signature_md(context.get(), Lib().EVP_sha256()) != 1)
    context.reset();
  return context;
}

}  // namespace

bool Sha256(std::initializer_list<Piece> pieces, Digest* digest) {
  if (!Available()) return false;
  std::unique_ptr<EVP_MD_CTX, FreeDigest> context(Lib().EVP_MD_CTX_new());
  if (!context || Lib().EVP_DigestInit_ex(context.get(), Lib().EVP_sha256(), nullptr) != 1) return false;
  for (const Piece& piece : pieces) {
    if (Lib().EVP_DigestUpdate(context.get(), piece.data, piece.length) != 1) return false;
  }
  unsigned int written = 0;
  return Lib().EVP_DigestFinal_ex(context.get(), digest->bytes, &written) == 1 && written == DigestBytes;
}

Sha256Stream::~Sha256Stream() {
  // A non-null state_ means that Restart found the library, so Lib() is valid here.
  if (state_ != nullptr) Lib().EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state_));
}

void Sha256Stream::Restart() {
  // The context is made once and reused; EVP_DigestInit_ex starts it afresh each time. If making
  // it failed, the next Restart tries again.
  if (state_ == nullptr && Available()) state_ = Lib().EVP_MD_CTX_new();
  failed_ = state_ == nullptr || Lib().EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(state_), Lib().EVP_sha256(), nullptr) != 1;
}

void Sha256Stream::Add(const uint8_t* data, size_t length) {
  // The failure sticks until the next Restart. Before the first one failed_ is already true, so
  // the null state_ is never passed on.
  if (!failed_ && Lib().EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state_), data, length) != 1) failed_ = true;
}

bool Sha256Stream::Finish(Digest* digest) const {
  if (failed_) return false;
  // Finished on a copy, so that the stream goes on.
  std::unique_ptr<EVP_MD_CTX, FreeDigest> copy(Lib().EVP_MD_CTX_new());
  unsigned int written = 0;
  return copy && Lib().EVP_MD_CTX_copy_ex(copy.get(), static_cast<const EVP_MD_CTX*>(state_)) == 1 &&
         Lib().EVP_DigestFinal_ex(copy.get(), digest->bytes, &written) == 1 && written == DigestBytes;
}

bool Verify(const PublicKey& key, const Digest& digest, const Signature& signature) {
  if (!Available()) return false;
  Key object = PublicKeyObject(key);
  Context context = DigestContext(object.get(), false);
  std::unique_ptr<ECDSA_SIG, FreeSignature> value(Lib().ECDSA_SIG_new());
  if (!context || !value) return false;
  BIGNUM* r = Lib().BN_bin2bn(signature.bytes, 32, nullptr);
  BIGNUM* s = Lib().BN_bin2bn(signature.bytes + 32, 32, nullptr);
  // On success the signature object owns r and s, and they must not be freed here. On failure they
  // are still ours, and BN_free accepts the one that may be null.
  if (!r || !s || Lib().ECDSA_SIG_set0(value.get(), r, s) != 1) {
    Lib().BN_free(r);
    Lib().BN_free(s);
    return false;
  }
  // The first call, without a buffer, only measures. The length varies because a DER INTEGER drops
  // leading zeros and gains a zero byte when its top bit is set: two full 32-byte numbers with
  // that bit set take 2 + 35 + 35 = 72 bytes.
  const int length = Lib().i2d_ECDSA_SIG(value.get(), nullptr);
  if (length <= 0) return false;
  std::vector<unsigned char> der(static_cast<size_t>(length));
  // i2d_ECDSA_SIG advances this pointer as it writes, so der.data() is used again for the
  // verification.
  unsigned char* at = der.data();
  if (Lib().i2d_ECDSA_SIG(value.get(), &at) != length) return false;
  // Only 1 means valid: 0 is a mismatch and negative values are errors, which would count as true
  // in a plain boolean test.
  return Lib().EVP_PKEY_verify(context.get(), der.data(), der.size(), digest.bytes, DigestBytes) == 1;
}

bool GenerateSecretKey(SecretKey* secret) {
  if (!Available()) return false;
  Key key(Lib().EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) return false;
  // Must start out null, so that the library allocates the number; it is then ours to free, which
  // `owned` does on every return.
  BIGNUM* scalar = nullptr;
  if (Lib().EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &scalar) != 1) return false;
  std::unique_ptr<BIGNUM, FreeNumber> owned(scalar);
  // An uncompressed point is the byte 0x04, then X and Y: 1 + 64 = 65 bytes. The checks below
  // refuse any other form.
  uint8_t point[1 + PublicKeyBytes];
  size_t length = 0;
  // Padding on the left keeps the scalar at 32 bytes even when its leading bytes are zero. It is
  // written before the point is checked, so *secret may be partly filled when this returns false.
  if (Lib().BN_bn2binpad(scalar, secret->scalar, ScalarBytes) != static_cast<int>(ScalarBytes) ||
      Lib().EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point,
                                      &length) != 1 ||
      length != sizeof point || point[0] != 0x04)
    return false;
  memcpy(secret->key.bytes, point + 1, PublicKeyBytes);
  return true;
}

bool Sign(const SecretKey& secret, const Digest& digest, Signature* signature) {
  if (!Available()) return false;
  Key object = SecretKeyObject(secret);
  Context context = DigestContext(object.get(), true);
  size_t length = 0;
  // Without an output buffer this call signs nothing and only gives the largest size a signature
  // can have.
  if (!context || Lib().EVP_PKEY_sign(context.get(), nullptr, &length, digest.bytes, DigestBytes) != 1)
    return false;
  std::vector<unsigned char> der(length);
  // Sets `length` to the bytes really written, which can be fewer than the buffer holds, so the
  // parse below uses `length` and not der.size().
  if (Lib().EVP_PKEY_sign(context.get(), der.data(), &length, digest.bytes, DigestBytes) != 1) return false;
  const unsigned char* at = der.data();
  std::unique_ptr<ECDSA_SIG, FreeSignature> value(Lib().d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(length)));
  if (!value) return false;
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  // r and s are only lent: they belong to `value` and must not be freed.
  Lib().ECDSA_SIG_get0(value.get(), &r, &s);
  // Each half has a fixed width, so a number of 31 significant bytes gets one leading zero;
  // without it s would not start at byte 32.
  return Lib().BN_bn2binpad(r, signature->bytes, 32) == 32 && Lib().BN_bn2binpad(s, signature->bytes + 32, 32) == 32;
}

}  // namespace crypto
}  // namespace boardsim
