// ECDSA signatures on the NIST P-256 curve over SHA-256 digests, for the
// board's secure-flash firmware and for the tools and tests that make signed
// capsules: one small interface over a real cryptographic library (OpenSSL's
// libcrypto on Linux, the system's CNG, bcrypt.dll, in the PE builds), and
// the standard PEM key files (SubjectPublicKeyInfo "PUBLIC KEY", PKCS#8
// "PRIVATE KEY", as the openssl command line writes them for P-256).
#ifndef SIM_CRYPTO_SIGNATURE_H
#define SIM_CRYPTO_SIGNATURE_H

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <string>

#include "sim/board.h"

namespace boardsim {
namespace crypto {

constexpr size_t CoordinateBytes = 32;
constexpr size_t PublicKeyBytes = 2 * CoordinateBytes;  // X then Y, big-endian
constexpr size_t ScalarBytes = 32;
constexpr size_t SignatureBytes = 64;                   // r then s, big-endian
constexpr size_t DigestBytes = 32;

struct PublicKey {
  uint8_t bytes[PublicKeyBytes];
};
// The private scalar with its public point: CNG imports a private key only
// as the pair, and the PKCS#8 file carries both.
struct SecretKey {
  uint8_t scalar[ScalarBytes];
  PublicKey key;
};
struct Signature {
  uint8_t bytes[SignatureBytes];
};
struct Digest {
  uint8_t bytes[DigestBytes];
};

// SHA-256 of the pieces one after the other.
struct Piece {
  const uint8_t* data;
  size_t length;
};
BOARDSIM_API bool Sha256(std::initializer_list<Piece> pieces, Digest* digest);

// SHA-256 of bytes that arrive piece by piece (a capsule handed over in
// chunks), so that they need not be kept. Restart begins a digest (the
// library is not touched before, so that a board that never hashes does not
// pay for setting it up); Finish leaves the stream as it was: the same
// bytes can be finished again, or more added.
class BOARDSIM_API Sha256Stream {
 public:
  Sha256Stream() = default;
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void Restart();
  void Add(const uint8_t* data, size_t length);
  // False before the first Restart and when the library failed since the last.
  bool Finish(Digest* digest) const;

 private:
  void* state_ = nullptr;
  bool failed_ = true;
};

// True when `signature` is a valid signature of `digest` by `key` (false for
// a key that is no point of the curve).
BOARDSIM_API bool Verify(const PublicKey& key, const Digest& digest, const Signature& signature);

// A fresh key pair from the library's random generator; false when the
// library could not make one.
BOARDSIM_API bool GenerateSecretKey(SecretKey* secret);

BOARDSIM_API bool Sign(const SecretKey& secret, const Digest& digest, Signature* signature);

// PEM texts of the keys, and their parsers (false with a reason in *error
// for anything but a P-256 key of that kind with an uncompressed point).
BOARDSIM_API std::string PublicKeyPem(const PublicKey& key);
BOARDSIM_API bool ParsePublicKeyPem(const std::string& text, PublicKey* key, std::string* error);
BOARDSIM_API std::string SecretKeyPem(const SecretKey& secret);
BOARDSIM_API bool ParseSecretKeyPem(const std::string& text, SecretKey* secret, std::string* error);

// The DER structures inside the PEM texts (the libcrypto binding reads keys
// through them).
std::string PublicKeyDer(const PublicKey& key);
std::string SecretKeyDer(const SecretKey& secret);

}  // namespace crypto
}  // namespace boardsim

#endif  // SIM_CRYPTO_SIGNATURE_H
