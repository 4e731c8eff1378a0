// Capsules for the board's secure-flash firmware: a 4 KiB header (the UEFI
// capsule header, the image offset and the firmware's signature block)
// followed by the 16 MiB flash image, signed with an ECDSA P-256 key; and the
// key files the capsule tool reads and writes.
#ifndef TOOLS_CAPSULE_CAPSULE_BUILDER_H
#define TOOLS_CAPSULE_CAPSULE_BUILDER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/crypto/signature.h"

namespace capsule_tool {

// The capsule of a 16 MiB flash image, unsigned (its signature block empty).
// An image of another size gives an empty capsule.
std::vector<uint8_t> MakeCapsule(const std::vector<uint8_t>& image);

// Signs (or signs again) the capsule with `secret`.
bool Sign(std::vector<uint8_t>& capsule, const boardsim::crypto::SecretKey& secret);
bool SignatureValid(const std::vector<uint8_t>& capsule, const boardsim::crypto::PublicKey& key);

// A fresh key pair.
bool GenerateKeyPair(boardsim::crypto::SecretKey* secret, boardsim::crypto::PublicKey* key);

// Whole files; false with the reason in *error.
bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);
// Written through a temporary file renamed over `path`; a secret file is
// made readable by its owner only.
bool WriteFile(const std::string& path, const std::string& contents, bool secret, std::string* error);
bool ReadSecretKey(const std::string& path, boardsim::crypto::SecretKey* secret, std::string* error);
bool ReadPublicKey(const std::string& path, boardsim::crypto::PublicKey* key, std::string* error);

}  // namespace capsule_tool

#endif  // TOOLS_CAPSULE_CAPSULE_BUILDER_H
