// Ed25519 signatures for the board's secure-flash firmware and for the
// tools and tests that make signed capsules: one small interface over a
// real cryptographic library (libcrypto on Linux, libgcrypt in the PE
// builds, where no MinGW build of libcrypto exists), and the standard PEM
// key files (SubjectPublicKeyInfo "PUBLIC KEY", PKCS#8 "PRIVATE KEY", as
// the openssl command line writes them).
#ifndef SIM_CRYPTO_ED25519_H
#define SIM_CRYPTO_ED25519_H

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <string>

#include "sim/board.h"

namespace boardsim {
namespace crypto {

constexpr size_t PublicKeyBytes = 32;
constexpr size_t SecretKeyBytes = 32;  // the RFC 8032 seed
constexpr size_t SignatureBytes = 64;
constexpr size_t DigestBytes = 32;
// libgcrypt passes a message inside one S-expression token, whose length is
// 16 bits: larger data is signed through its digest (Sha256). Both
// libraries refuse longer messages alike.
constexpr size_t MaximumMessageBytes = 0xFFFF;

struct PublicKey {
  uint8_t bytes[PublicKeyBytes];
};
struct SecretKey {
  uint8_t bytes[SecretKeyBytes];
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

// True when `signature` is a valid signature of message[0, length) by `key`
// (false for a message longer than MaximumMessageBytes).
BOARDSIM_API bool Verify(const PublicKey& key, const uint8_t* message, size_t length,
                         const Signature& signature);

// A fresh secret key from the library's random generator; false when the
// library could not make one.
BOARDSIM_API bool GenerateSecretKey(SecretKey* secret);

// The public key that belongs to `secret`.
BOARDSIM_API bool DerivePublicKey(const SecretKey& secret, PublicKey* key);

BOARDSIM_API bool Sign(const SecretKey& secret, const uint8_t* message, size_t length,
                       Signature* signature);

// PEM texts of the keys, and their parsers (false with a reason in *error
// for anything but an Ed25519 key of that kind).
BOARDSIM_API std::string PublicKeyPem(const PublicKey& key);
BOARDSIM_API bool ParsePublicKeyPem(const std::string& text, PublicKey* key, std::string* error);
BOARDSIM_API std::string SecretKeyPem(const SecretKey& secret);
BOARDSIM_API bool ParseSecretKeyPem(const std::string& text, SecretKey* secret, std::string* error);

}  // namespace crypto
}  // namespace boardsim

#endif  // SIM_CRYPTO_ED25519_H
