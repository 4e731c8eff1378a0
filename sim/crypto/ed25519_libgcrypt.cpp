// Ed25519 through libgcrypt (the PE builds: Debian ships libgcrypt for
// MinGW, but no libcrypto).
#include <gcrypt.h>
#include <string.h>

#include <mutex>

#include "sim/crypto/ed25519.h"

namespace boardsim {
namespace crypto {
namespace {

// libgcrypt must be told once that the application has set it up.
bool Ready() {
  static std::once_flag once;
  // A failed setup is remembered: call_once does not run the lambda again after it returns, so
  // later calls also get false.
  static bool ready = false;
  std::call_once(once, [] {
    // This call also initializes the library, so it must come before the others; it returns null
    // when the library is older than the header compiled against.
    if (!gcry_check_version(GCRYPT_VERSION)) return;
    // Has to be set before initialization is declared finished.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    ready = true;
  });
  return ready;
}

// Owns one S-expression and releases it on every return path. Build into it once, since a second
// build would overwrite the pointer without releasing the first.
struct Expression {
  gcry_sexp_t value = nullptr;
  ~Expression() { gcry_sexp_release(value); }
};

// The message as EdDSA data: signed whole, hashed with SHA-512 inside.
bool MessageData(const uint8_t* message, size_t length, Expression* data) {
  // The limit also keeps the length within the int that %b takes.
  if (length > MaximumMessageBytes) return false;
  return gcry_sexp_build(&data->value, nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))",
                         static_cast<int>(length), message) == 0;
}

// Copies the byte string of token `name` inside `list`, right-aligned in
// `size` bytes (a value with leading zero bytes may come back shorter).
bool TokenBytes(gcry_sexp_t list, const char* name, uint8_t* out, size_t size) {
  // Finding a token creates a new expression, which must be released below, whether or not its
  // bytes fit.
  gcry_sexp_t token = gcry_sexp_find_token(list, name, 0);
  if (!token) return false;
  size_t length = 0;
  // The pointer leads into the token's own memory, so the copy has to happen before the release.
  const void* bytes = gcry_sexp_nth_data(token, 1, &length);
  bool fits = bytes && length <= size;
  if (fits) {
    // A 31-byte value for a 32-byte field gets one zero byte in front and is copied to out + 1.
    memset(out, 0, size - length);
    memcpy(out + size - length, bytes, length);
  }
  gcry_sexp_release(token);
  return fits;
}

}  // namespace

bool Sha256(std::initializer_list<Piece> pieces, Digest* digest) {
  gcry_md_hd_t hash = nullptr;
  if (!Ready() || gcry_md_open(&hash, GCRY_MD_SHA256, 0) != 0) return false;
  for (const Piece& piece : pieces) gcry_md_write(hash, piece.data, piece.length);
  const unsigned char* result = gcry_md_read(hash, GCRY_MD_SHA256);
  // The result belongs to the hash handle, so it is copied before the handle is closed.
  if (result) memcpy(digest->bytes, result, DigestBytes);
  gcry_md_close(hash);
  return result != nullptr;
}

bool Verify(const PublicKey& key, const uint8_t* message, size_t length, const Signature& signature) {
  if (!Ready()) return false;
  Expression publicKey, data, value;
  if (gcry_sexp_build(&publicKey.value, nullptr, "(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))",
                      static_cast<int>(PublicKeyBytes), key.bytes) != 0)
    return false;
  if (!MessageData(message, length, &data)) return false;
  // The 64 signature bytes are r followed by s, 32 each, the same layout that Sign writes.
  if (gcry_sexp_build(&value.value, nullptr, "(sig-val(eddsa(r %b)(s %b)))", 32, signature.bytes, 32,
                      signature.bytes + 32) != 0)
    return false;
  // Zero means the signature matches; a mismatch and a library error both come back nonzero and
  // give false.
  return gcry_pk_verify(value.value, data.value, publicKey.value) == 0;
}

bool GenerateSecretKey(SecretKey* secret) {
  if (!Ready()) return false;
  // Returns no status, so there is no failure to pass on.
  gcry_randomize(secret->bytes, SecretKeyBytes, GCRY_STRONG_RANDOM);
  return true;
}

bool DerivePublicKey(const SecretKey& secret, PublicKey* key) {
  if (!Ready()) return false;
  Expression secretKey;
  if (gcry_sexp_build(&secretKey.value, nullptr, "(private-key(ecc(curve Ed25519)(flags eddsa)(d %b)))",
                      static_cast<int>(SecretKeyBytes), secret.bytes) != 0)
    return false;
  gcry_ctx_t curve = nullptr;
  // No curve name is passed because the key expression already names it.
  if (gcry_mpi_ec_new(&curve, secretKey.value, nullptr) != 0) return false;
  // The EdDSA encoding of the public point, computed from d.
  gcry_mpi_t point = gcry_mpi_ec_get_mpi("q@eddsa", curve, 1);
  bool done = false;
  if (point) {
    unsigned int bits = 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(gcry_mpi_get_opaque(point, &bits));
    // Rounds bits up to whole bytes: 256 bits give 32, and 264 give 33, the prefixed form handled
    // next.
    size_t length = (bits + 7) / 8;
    // Some versions prefix the compressed point with 0x40.
    if (bytes && length == PublicKeyBytes + 1 && bytes[0] == 0x40) {
      ++bytes;
      --length;
    }
    done = bytes && length == PublicKeyBytes;
    // Copied while the point is still held, since bytes leads into it.
    if (done) memcpy(key->bytes, bytes, PublicKeyBytes);
    gcry_mpi_release(point);
  }
  gcry_ctx_release(curve);
  return done;
}

// Derives the public key first because the EdDSA signature hashes it in, and the key expression
// carries both halves. That call also runs the Ready check for this method. When false is
// returned, part of *signature may already have been written.
bool Sign(const SecretKey& secret, const uint8_t* message, size_t length, Signature* signature) {
  PublicKey key;
  if (!DerivePublicKey(secret, &key)) return false;
  Expression secretKey, data, result;
  if (gcry_sexp_build(&secretKey.value, nullptr,
                      "(private-key(ecc(curve Ed25519)(flags eddsa)(q %b)(d %b)))",
                      static_cast<int>(PublicKeyBytes), key.bytes, static_cast<int>(SecretKeyBytes),
                      secret.bytes) != 0)
    return false;
  if (!MessageData(message, length, &data)) return false;
  if (gcry_pk_sign(&result.value, data.value, secretKey.value) != 0) return false;
  return TokenBytes(result.value, "r", signature->bytes, 32) &&
         TokenBytes(result.value, "s", signature->bytes + 32, 32);
}

}  // namespace crypto
}  // namespace boardsim
