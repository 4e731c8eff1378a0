// ECDSA P-256 through the system's CNG (bcrypt.dll; the PE builds, where
// Wine backs it with its own cryptographic library). CNG takes keys as
// BCRYPT_ECCKEY_BLOB followed by X, Y (and d for a private key), and
// signatures as r || s, the board's own forms.
#include <windows.h>

#include <bcrypt.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "sim/crypto/signature.h"

namespace boardsim {
namespace crypto {
namespace {

// NTSTATUS is a signed value whose top bit marks warnings and errors, so success and informational
// codes are both zero or above.
bool Succeeded(NTSTATUS status) { return status >= 0; }

// Owns one algorithm provider, and a key or hash made from it, for a call.
struct Provider {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // A constructor cannot return the failure, so it shows as a null algorithm, which callers must
  // test (Import does it for Verify and Sign) before using the provider.
  explicit Provider(LPCWSTR name) {
    if (!Succeeded(BCryptOpenAlgorithmProvider(&algorithm, name, nullptr, 0))) algorithm = nullptr;
  }
  // The hash and the key go before the algorithm they were made from. Handles that were never
  // filled are still null and are skipped, so every early return in the callers cleans up just
  // what it had made.
  ~Provider() {
    if (hash) BCryptDestroyHash(hash);
    if (key) BCryptDestroyKey(key);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
  // A copy would close the same handles a second time.
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
};

// Lays out the header, X and Y, then the scalar if there is one: 8 + 64 = 72 bytes for a public
// key, 8 + 64 + 32 = 104 for a private one. The magic must match that choice, and the blob type
// given to Import too.
std::vector<UCHAR> KeyBlob(ULONG magic, const PublicKey& key, const uint8_t* scalar) {
  BCRYPT_ECCKEY_BLOB header{magic, static_cast<ULONG>(CoordinateBytes)};
  std::vector<UCHAR> blob(sizeof header + PublicKeyBytes + (scalar ? ScalarBytes : 0));
  memcpy(blob.data(), &header, sizeof header);
  memcpy(blob.data() + sizeof header, key.bytes, PublicKeyBytes);
  if (scalar) memcpy(blob.data() + sizeof header + PublicKeyBytes, scalar, ScalarBytes);
  return blob;
}

// The imported key is stored in the provider, whose destructor frees it. The blob is not const
// because CNG declares its input buffers without const.
bool Import(Provider& provider, LPCWSTR type, std::vector<UCHAR>& blob) {
  return provider.algorithm &&
         Succeeded(BCryptImportKeyPair(provider.algorithm, nullptr, type, &provider.key, blob.data(),
                                       static_cast<ULONG>(blob.size()), 0));
}

}  // namespace

bool Sha256(std::initializer_list<Piece> pieces, Digest* digest) {
  Provider provider(BCRYPT_SHA256_ALGORITHM);
  if (!provider.algorithm ||
      !Succeeded(BCryptCreateHash(provider.algorithm, &provider.hash, nullptr, 0, nullptr, 0, 0)))
    return false;
  for (const Piece& piece : pieces) {
    // BCryptHashData takes at most a ULONG of bytes at a time.
    for (size_t done = 0; done < piece.length;) {
      // Capping a part at 1 GiB keeps the cast from losing bits: a length of exactly 4 GiB cast
      // directly would become 0, while here it goes in as four parts.
      const ULONG part = static_cast<ULONG>(std::min<size_t>(piece.length - done, 0x40000000));
      if (!Succeeded(BCryptHashData(provider.hash, const_cast<PUCHAR>(piece.data + done), part, 0)))
        return false;
      done += part;
    }
  }
  return Succeeded(BCryptFinishHash(provider.hash, digest->bytes, DigestBytes, 0));
}

namespace {
// What state_ points to in this build. The algorithm stays open from the first Restart to the
// destructor, and the hash is replaced at each Restart.
struct HashStream {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};
}  // namespace

Sha256Stream::~Sha256Stream() {
  HashStream* stream = static_cast<HashStream*>(state_);
  if (stream == nullptr) return;
  if (stream->hash) BCryptDestroyHash(stream->hash);
  if (stream->algorithm) BCryptCloseAlgorithmProvider(stream->algorithm, 0);
  delete stream;
}

void Sha256Stream::Restart() {
  if (state_ == nullptr) {
    HashStream* stream = new HashStream;
    // Opened only once: if this fails, the null algorithm stays and every later Restart sets
    // failed_ again.
    if (!Succeeded(BCryptOpenAlgorithmProvider(&stream->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      stream->algorithm = nullptr;
    state_ = stream;
  }
  HashStream* stream = static_cast<HashStream*>(state_);
  // Drops the digest in progress, finished or not. The handle is then nulled so that the
  // destructor cannot destroy it twice if creating the next one fails.
  if (stream->hash) BCryptDestroyHash(stream->hash);
  stream->hash = nullptr;
  failed_ = !stream->algorithm ||
            !Succeeded(BCryptCreateHash(stream->algorithm, &stream->hash, nullptr, 0, nullptr, 0, 0));
  if (failed_) stream->hash = nullptr;
}

void Sha256Stream::Add(const uint8_t* data, size_t length) {
  // Null before the first Restart, but failed_ starts out true, so the loop below never touches
  // it.
  HashStream* stream = static_cast<HashStream*>(state_);
  // BCryptHashData takes at most a ULONG of bytes at a time.
  for (size_t done = 0; !failed_ && done < length;) {
    const ULONG part = static_cast<ULONG>(std::min<size_t>(length - done, 0x40000000));
    // A failure sticks: it ends the loop, makes later Adds do nothing and Finish return false,
    // until the next Restart.
    if (!Succeeded(BCryptHashData(stream->hash, const_cast<PUCHAR>(data + done), part, 0))) failed_ = true;
    done += part;
  }
}

bool Sha256Stream::Finish(Digest* digest) const {
  if (failed_) return false;
  // Finished on a duplicate, so that the stream goes on.
  HashStream* stream = static_cast<HashStream*>(state_);
  BCRYPT_HASH_HANDLE copy = nullptr;
  if (!Succeeded(BCryptDuplicateHash(stream->hash, &copy, nullptr, 0, 0))) return false;
  const bool done = Succeeded(BCryptFinishHash(copy, digest->bytes, DigestBytes, 0));
  // Needed whether or not finishing worked, as the duplicate is a handle of its own.
  BCryptDestroyHash(copy);
  return done;
}

bool Verify(const PublicKey& key, const Digest& digest, const Signature& signature) {
  Provider provider(BCRYPT_ECDSA_P256_ALGORITHM);
  std::vector<UCHAR> blob = KeyBlob(BCRYPT_ECDSA_PUBLIC_P256_MAGIC, key, nullptr);
  if (!Import(provider, BCRYPT_ECCPUBLIC_BLOB, blob)) return false;
  // Local copies, because BCryptVerifySignature takes non-const pointers and the arguments are
  // const.
  Digest hashed = digest;
  Signature checked = signature;
  return BCryptVerifySignature(provider.key, nullptr, hashed.bytes, DigestBytes, checked.bytes,
                               SignatureBytes, 0) == 0;
}

bool GenerateSecretKey(SecretKey* secret) {
  Provider provider(BCRYPT_ECDSA_P256_ALGORITHM);
  // A generated key pair cannot be used or exported until it is finalized, so the order of these
  // calls matters.
  if (!provider.algorithm ||
      !Succeeded(BCryptGenerateKeyPair(provider.algorithm, &provider.key, 256, 0)) ||
      !Succeeded(BCryptFinalizeKeyPair(provider.key, 0)))
    return false;
  UCHAR blob[sizeof(BCRYPT_ECCKEY_BLOB) + PublicKeyBytes + ScalarBytes];
  ULONG length = 0;
  if (!Succeeded(BCryptExportKey(provider.key, nullptr, BCRYPT_ECCPRIVATE_BLOB, blob, sizeof blob,
                                 &length, 0)) ||
      length != sizeof blob)
    return false;
  BCRYPT_ECCKEY_BLOB header;
  memcpy(&header, blob, sizeof header);
  // The offsets used below hold only for a P-256 private blob with 32-byte numbers, so both are
  // checked before anything is written to *secret.
  if (header.dwMagic != BCRYPT_ECDSA_PRIVATE_P256_MAGIC || header.cbKey != CoordinateBytes) return false;
  memcpy(secret->key.bytes, blob + sizeof header, PublicKeyBytes);
  memcpy(secret->scalar, blob + sizeof header + PublicKeyBytes, ScalarBytes);
  return true;
}

bool Sign(const SecretKey& secret, const Digest& digest, Signature* signature) {
  Provider provider(BCRYPT_ECDSA_P256_ALGORITHM);
  std::vector<UCHAR> blob = KeyBlob(BCRYPT_ECDSA_PRIVATE_P256_MAGIC, secret.key, secret.scalar);
  if (!Import(provider, BCRYPT_ECCPRIVATE_BLOB, blob)) return false;
  Digest hashed = digest;
  ULONG written = 0;
  return Succeeded(BCryptSignHash(provider.key, nullptr, hashed.bytes, DigestBytes, signature->bytes,
                                  SignatureBytes, &written, 0)) &&
         written == SignatureBytes;
}

}  // namespace crypto
}  // namespace boardsim
