// The firmware's secure-flash interface behind SMIs 0x1E (probe), 0x1D (load
// one chunk of a capsule) and 0x1F (verify the capsule assembled from the
// chunks) on port 0xB2, each with the physical address of its buffer in EBX
// (low half) and ECX (high half). Verification checks the capsule's header
// and its ECDSA P-256 signature (sim/firmware/update_layout.h, namespace
// capsule) against the board's trusted public key: the one a test set with
// SetTrustedKey, else the PEM file trusted-key.pem of the state directory.
// Nothing verifies a capsule the firmware was not given.
//
// Options: secure_flash (present/absent), secure_flash.refused_chunks
// (docs/board-state.md).
#ifndef SIM_FIRMWARE_SECURE_FLASH_H
#define SIM_FIRMWARE_SECURE_FLASH_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/device.h"
#include "sim/crypto/signature.h"

namespace boardsim {
namespace secure_flash {

constexpr const char* TrustedKeyFile = "trusted-key.pem";

// Why a verification ended as it did.
enum class Outcome {
  Verified,
  NoCapsule,        // no chunk was accepted, or fewer bytes than the size asked for
  BadRequest,       // a method other than 2 or 4, or a size that is no capsule's
  BadHeader,        // GUID, header size or image size of the capsule
  NoSignature,      // no signature block in the header, or an unknown scheme
  NoTrustedKey,     // none set and no readable trusted-key.pem
  BadSignature,     // the signature does not match the trusted key
};

struct Verification {
  uint8_t method;
  uint32_t regionMask;
  uint32_t imageSize;
  Outcome outcome;
  std::string detail;  // the reason in words, e.g. the key file's problem
};

struct Load {
  uint32_t imageOffset;
  uint32_t chunkLength;
  bool accepted;
};

struct State {
  uint32_t probes;
  std::vector<Load> loads;
  std::vector<Verification> verifications;
  uint32_t receivedBytes;  // contiguous from the capsule's start
};

BOARDSIM_API State SecureFlash(DeviceContext& board);

// Makes `key` the board's trusted key (over the state directory's file).
BOARDSIM_API void SetTrustedKey(DeviceContext& board, const crypto::PublicKey& key);

// The capsule's signature as this firmware checks it: ECDSA P-256 over the
// SHA-256 of capsule[0, size) with the signature bytes taken as zeros.
// SignCapsule writes the "$SIG" block (scheme and signature) into the
// header; false when size is shorter than a header or signing failed.
BOARDSIM_API bool SignCapsule(uint8_t* capsule, size_t size, const crypto::SecretKey& secret);
BOARDSIM_API bool CapsuleSignatureValid(const uint8_t* capsule, size_t size, const crypto::PublicKey& key);

}  // namespace secure_flash
}  // namespace boardsim

#endif  // SIM_FIRMWARE_SECURE_FLASH_H
