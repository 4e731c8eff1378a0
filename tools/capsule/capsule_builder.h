// Capsules for the board's secure-flash firmware: a 4 KiB header (the UEFI
// capsule header, the image offset and the firmware's signature block)
// followed by the 16 MiB flash image, signed with an ECDSA P-256 key; and the
// key files romflash reads and writes.
#ifndef TOOLS_CAPSULE_CAPSULE_BUILDER_H
#define TOOLS_CAPSULE_CAPSULE_BUILDER_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "sim/crypto/signature.h"
#include "tools/common/files.h"

namespace capsule_tool {

// What the tools read: a whole capsule, a 16 MiB flash image, a PEM key.
extern const tools::FileRule CapsuleFile;
extern const tools::FileRule ImageFile;
extern const tools::FileRule KeyFile;

// The capsule of a 16 MiB flash image, unsigned (its signature block empty).
// An image of another size gives an empty capsule.
std::vector<uint8_t> MakeCapsule(const std::vector<uint8_t>& image);

// Reads the flash image at `path` straight into the image part of *capsule
// and writes the header in front of it: one read, no copy of the image.
// Unsigned. False with the path and the reason in *error.
bool ReadImageAsCapsule(const std::string& path, std::vector<uint8_t>* capsule, std::string* error);

// Signs (or signs again) the capsule with `secret`. The header names the
// signer's public key too ("$KEY" and the 64 bytes of the point, inside the
// signed bytes), so that a refusal can say which key signed a capsule.
bool Sign(std::vector<uint8_t>& capsule, const boardsim::crypto::SecretKey& secret);
bool SignatureValid(const std::vector<uint8_t>& capsule, const boardsim::crypto::PublicKey& key);
bool SignatureValid(const uint8_t* capsule, size_t size, const boardsim::crypto::PublicKey& key);

// The public key the capsule's header names as its signer; false when it
// names none (a capsule signed elsewhere). Only a valid signature by that
// key makes the name true.
bool NamedSigner(const uint8_t* capsule, size_t size, boardsim::crypto::PublicKey* key);

// The fields of a capsule's header that say where its image is.
struct HeaderFields {
  bool guid = false;         // the capsule GUID
  uint32_t headerSize = 0;
  uint32_t imageSize = 0;    // header included
  uint16_t imageOffset = 0;
};
// False when `size` is shorter than the fields.
bool ReadHeader(const uint8_t* capsule, size_t size, HeaderFields* header);
// The 16 MiB flash image of a capsule whose header the board's update
// library takes (GUID, header size, image size, the whole image inside the
// capsule after the header), or null.
const uint8_t* FlashImageOf(const uint8_t* capsule, size_t size);

// A short name of a key for people: the first 8 bytes of the SHA-256 of
// its point, in hex ("3f9a0c21d4e7b856").
std::string KeyFingerprint(const boardsim::crypto::PublicKey& key);

// A fresh key pair.
bool GenerateKeyPair(boardsim::crypto::SecretKey* secret, boardsim::crypto::PublicKey* key);

// The key file a board in state directory `state` trusts.
std::string TrustedKeyPath(const std::string& state);

// Key files, checked as tools::ReadCheckedFile checks them; false with the
// path and the reason in *error.
bool ReadSecretKey(const std::string& path, boardsim::crypto::SecretKey* secret, std::string* error);
bool ReadPublicKey(const std::string& path, boardsim::crypto::PublicKey* key, std::string* error);

}  // namespace capsule_tool

#endif  // TOOLS_CAPSULE_CAPSULE_BUILDER_H
