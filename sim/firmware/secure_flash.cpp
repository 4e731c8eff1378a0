// The firmware's secure-flash interface (see secure_flash.h), and the
// contents of the block the DSDT names ASFH.
#include "sim/firmware/secure_flash.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "sim/firmware/update_layout.h"

namespace boardsim {
namespace secure_flash {
namespace {

namespace layout = secure_flash_request;
constexpr const char* DeviceName = "secure-flash";
// Bit n stands for method n, so methods 2 and 4 give 0x14. Check accepts the same two numbers;
// change both together.
constexpr uint8_t MethodsSupported = (1u << 2) | (1u << 4);

// The capsule handed over is not kept whole: its header (which the checks
// and the signature need) and the digest of everything accepted so far, so
// that a 16 MiB hand-over costs the firmware no 16 MiB copy.
struct Firmware {
  State state{0, {}, {}, 0};
  bool present = true;
  std::set<uint32_t> refusedChunks;  // chunk numbers: image offset / 0x10000
  // Doubles as the only offset at which the next chunk is accepted. It moves together with digest:
  // both restart at offset 0 and both advance in Accept.
  uint32_t received = 0;             // bytes accepted so far, in order from offset 0
  uint8_t header[capsule::HeaderBytes] = {};
  crypto::Sha256Stream digest;       // of the accepted bytes, the signature taken as zeros
  std::vector<uint8_t> chunk;        // the firmware's copy of one chunk, sized at the first
  bool keySet = false;
  crypto::PublicKey key{};
};

// Copies instead of casting the pointer, since fields in a byte buffer need not be aligned; the
// value is in the host's byte order.
uint32_t Word(const uint8_t* bytes) {
  uint32_t value;
  memcpy(&value, bytes, 4);
  return value;
}

// The one-pass counterpart of the running digest that Accept builds. Both must put zeros in place
// of the same signature bytes, or a capsule signed by SignCapsule would fail in Check.
bool Digest(const uint8_t* bytes, size_t size, crypto::Digest* digest) {
  constexpr uint32_t end = capsule::Signature + capsule::SignatureBytes;
  if (size < capsule::HeaderBytes) return false;
  static const uint8_t zeros[capsule::SignatureBytes] = {};
  return crypto::Sha256({{bytes, capsule::Signature},
                         {zeros, sizeof zeros},
                         {bytes + end, size - end}},
                        digest);
}

// ECX is widened before the shift, which would otherwise lose it: EBX 0x1000 with ECX 1 gives
// 0x100001000.
uint64_t BufferAddress(const SmiContext& context) {
  return uint64_t(context.registers[1]) | uint64_t(context.registers[2]) << 32;  // EBX, ECX
}

void Probe(DeviceContext& board, Firmware& firmware, uint64_t buffer) {
  ++firmware.state.probes;
  uint8_t answer[layout::ProbeAnswerLength] = {};
  answer[layout::ProbeRevision] = 1;
  answer[layout::ProbeMethods] = MethodsSupported;
  answer[layout::ProbeScheme] = capsule::SchemeEcdsaP256Sha256;
  if (!board.Poke(buffer, answer, sizeof answer))
    board.RecordUnmodelled(buffer, layout::Probe, "secure-flash probe buffer at " + Hex(buffer) + " is not in memory");
}

// Takes in `length` bytes that belong at capsule offset `at`.
void Accept(Firmware& firmware, const uint8_t* bytes, uint32_t at, uint32_t length) {
  // Only the part of the chunk that overlaps the header is kept. A chunk may end inside the
  // header, in which case the next one continues the copy at its own offset.
  if (at < capsule::HeaderBytes) {
    const uint32_t part = std::min(length, capsule::HeaderBytes - at);
    memcpy(firmware.header + at, bytes, part);
  }
  // The signature's bytes go into the digest as zeros.
  constexpr uint32_t first = capsule::Signature, end = capsule::Signature + capsule::SignatureBytes;
  static const uint8_t zeros[capsule::SignatureBytes] = {};
  uint32_t done = 0;
  // Cuts the chunk where the signature begins and ends, so one chunk gives up to three pieces:
  // before, within and after it. Each piece is at least one byte long, so the loop ends, and the
  // result does not depend on how the capsule was divided into chunks.
  while (done < length) {
    const uint32_t position = at + done;
    uint32_t piece = length - done;
    if (position < first) {
      piece = std::min(piece, first - position);
      firmware.digest.Add(bytes + done, piece);
    } else if (position < end) {
      piece = std::min(piece, end - position);
      firmware.digest.Add(zeros, piece);
    } else {
      firmware.digest.Add(bytes + done, piece);
    }
    done += piece;
  }
  // LoadChunk has checked that at equals the old count, so this adds length to it.
  firmware.received = at + length;
}

// Handles one load request: reads it from board memory, decides whether the chunk continues the
// hand-over, takes it in through Accept, then logs it and writes a status byte back into the
// request. A refused chunk is logged too and leaves the count unchanged, so the same offset can be
// offered again.
void LoadChunk(DeviceContext& board, Firmware& firmware, uint64_t buffer) {
  uint8_t request[layout::LoadLength];
  if (!board.Peek(buffer, request, sizeof request)) {
    board.RecordUnmodelled(buffer, layout::Load, "secure-flash load request at " + Hex(buffer) + " is not in memory");
    return;
  }
  uint64_t chunk;
  memcpy(&chunk, request + layout::ChunkAddress, 8);
  Load load{Word(request + layout::ImageOffset), Word(request + layout::ChunkLength), false};
  // A hand-over starts again at offset 0; chunks must follow one another.
  if (load.imageOffset == 0) {
    // This happens before the chunk is judged, so even a refused request at offset 0 discards what
    // was handed over earlier.
    firmware.received = 0;
    firmware.digest.Restart();
  }
  // The offset is compared with received before the subtraction. Since received never exceeds
  // capsule::Bytes, the subtraction cannot wrap, and a length near the 32-bit limit cannot slip
  // through as it could with offset + length.
  const bool fits = load.chunkLength != 0 && load.chunkLength <= layout::MaximumChunk &&
                    load.imageOffset == firmware.received &&
                    load.chunkLength <= capsule::Bytes - load.imageOffset;
  // Division maps every offset within one 0x10000 span to the same number: 0x20000 and 0x28000 are
  // both chunk 2.
  if (fits && !firmware.refusedChunks.count(load.imageOffset / layout::MaximumChunk)) {
    firmware.chunk.resize(layout::MaximumChunk);
    // Accept works on this copy, so the stored header and the digest come from the same bytes
    // whatever happens to the caller's buffer. A failed read leaves the chunk refused.
    load.accepted = board.Peek(chunk, firmware.chunk.data(), load.chunkLength);
    if (load.accepted) Accept(firmware, firmware.chunk.data(), load.imageOffset, load.chunkLength);
  }
  firmware.state.receivedBytes = firmware.received;
  firmware.state.loads.push_back(load);
  const uint8_t status = load.accepted ? 0 : 1;
  board.Poke(buffer + layout::LoadStatus, &status, 1);
}

// A key from SetTrustedKey wins over the file. The file is read again at each verification, so a
// replaced file counts from the next one. On failure detail holds the reason and Check returns
// NoTrustedKey.
bool TrustedKey(DeviceContext& board, Firmware& firmware, crypto::PublicKey* key, std::string* detail) {
  if (firmware.keySet) {
    *key = firmware.key;
    return true;
  }
  if (board.StateDirectory().empty()) {
    *detail = "no trusted key set";
    return false;
  }
  const std::filesystem::path path = std::filesystem::path(board.StateDirectory()) / TrustedKeyFile;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *detail = path.string() + ": missing or unreadable";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  if (!crypto::ParsePublicKeyPem(text.str(), key, &error)) {
    *detail = path.string() + ": " + error;
    return false;
  }
  return true;
}

// Returns the first failure found and, for each one, leaves the reason in seen.detail. The tests
// build on one another: sizes come before header fields, and the key and signature come last.
Outcome Check(DeviceContext& board, Firmware& firmware, Verification& seen) {
  if (firmware.received == 0) {
    seen.detail = "no capsule was handed over";
    return Outcome::NoCapsule;
  }
  // The lower bound on the size, together with the equality test that follows, is what guarantees
  // a completely filled header.
  if ((seen.method != 2 && seen.method != 4) || seen.imageSize < capsule::HeaderBytes ||
      seen.imageSize > capsule::Bytes) {
    seen.detail = "method " + std::to_string(seen.method) + ", size " + Hex(seen.imageSize);
    return Outcome::BadRequest;
  }
  // More bytes than the request names fail here as well as fewer.
  if (firmware.received != seen.imageSize) {
    seen.detail = "handed over " + Hex(firmware.received) + " bytes";
    return Outcome::NoCapsule;
  }
  // Every field checked lies in the header, which is whole from here on.
  const uint8_t* bytes = firmware.header;
  if (memcmp(bytes + capsule::Guid, capsule::GuidBytes, 16) != 0 ||
      Word(bytes + capsule::HeaderSize) != capsule::HeaderBytes ||
      Word(bytes + capsule::ImageSize) != seen.imageSize) {
    seen.detail = "capsule GUID, header size or image size";
    return Outcome::BadHeader;
  }
  if (memcmp(bytes + capsule::SignatureMagic, capsule::SignatureMagicText, 4) != 0 ||
      Word(bytes + capsule::SignatureScheme) != capsule::SchemeEcdsaP256Sha256) {
    seen.detail = "no \"$SIG\" block of scheme " + std::to_string(capsule::SchemeEcdsaP256Sha256);
    return Outcome::NoSignature;
  }
  crypto::PublicKey key;
  if (!TrustedKey(board, firmware, &key, &seen.detail)) return Outcome::NoTrustedKey;
  crypto::Digest digest;
  crypto::Signature signature;
  // The header keeps the real signature bytes, although the digest took them as zeros.
  memcpy(signature.bytes, bytes + capsule::Signature, capsule::SignatureBytes);
  if (!firmware.digest.Finish(&digest) || !crypto::Verify(key, digest, signature)) {
    seen.detail = "the signature does not match the trusted key";
    return Outcome::BadSignature;
  }
  return Outcome::Verified;
}

void VerifyCapsule(DeviceContext& board, Firmware& firmware, uint64_t buffer) {
  uint8_t request[layout::VerifyLength];
  if (!board.Peek(buffer, request, sizeof request)) {
    board.RecordUnmodelled(buffer, layout::Verify, "secure-flash verify request at " + Hex(buffer) + " is not in memory");
    return;
  }
  Verification seen{request[layout::Method], Word(request + layout::RegionMask),
                    Word(request + layout::ImageSize), Outcome::Verified, ""};
  // Check receives seen by reference and writes its detail; the outcome is stored afterwards, and
  // the whole record is then logged.
  seen.outcome = Check(board, firmware, seen);
  firmware.state.verifications.push_back(seen);
  // The status is the position in Outcome: NoCapsule gives 1, BadSignature 6. Reordering the enum
  // changes what callers read.
  const uint8_t status = seen.outcome == Outcome::Verified ? 0 : static_cast<uint8_t>(seen.outcome);
  board.Poke(buffer + layout::VerifyStatus, &status, 1);
}

// Stores the low 32 bits only, so the addresses passed in must lie below 4 GiB.
void PutWord(DeviceContext& board, uint64_t address, uint64_t value) {
  board.Poke32(address, static_cast<uint32_t>(value));
}

void Wire(DeviceContext& board, const BoardOptions& options) {
  // The handlers below capture this pointer, so the object must stay in place while they can run.
  // SecureFlash and SetTrustedKey reach the same object by the same name.
  Firmware* firmware = &board.Device<Firmware>(DeviceName);
  firmware->present = options.Get("secure_flash", "present") != "absent";
  for (const std::string& item : BoardOptions::Items(options.Get("secure_flash.refused_chunks", ""))) {
    char* end = nullptr;
    // Base 0 accepts decimal and 0x forms alike, so 16 and 0x10 name the same chunk. At the first
    // item that does not parse fully the loop stops, keeping those already inserted.
    const unsigned long long chunk = strtoull(item.c_str(), &end, 0);
    if (end == item.c_str() || *end) {
      board.RecordUnmodelled(0, 0, "option secure_flash.refused_chunks: expected N, N, ...");
      break;
    }
    firmware->refusedChunks.insert(static_cast<uint32_t>(chunk));
  }

  board.AddSmiPort(UpdateSmiPort);
  DeviceContext* owner = &board;
  // Without the interface the firmware ignores these SMIs: the probe bytes stay 0.
  board.SetSmiHandler(layout::Probe, [owner, firmware](SmiContext& context) {
    if (firmware->present) Probe(*owner, *firmware, BufferAddress(context));
  });
  board.SetSmiHandler(layout::Load, [owner, firmware](SmiContext& context) {
    if (firmware->present) LoadChunk(*owner, *firmware, BufferAddress(context));
  });
  board.SetSmiHandler(layout::Verify, [owner, firmware](SmiContext& context) {
    if (firmware->present) VerifyCapsule(*owner, *firmware, BufferAddress(context));
  });
}

// The block the DSDT names ASFH, in the machine: a marker, then the
// buffers' addresses.
void Reset(DeviceContext& board, const BoardOptions&) {
  // Five marker characters and three zeros; the length 8 leaves out the literal's own terminator.
  board.Poke(asfh::Block, "$ASFH\0\0\0", 8);
  PutWord(board, asfh::Block + asfh::FlashData, asfh::FlashDataBuffer);
  PutWord(board, asfh::Block + asfh::FlashRequest, asfh::FlashRequestBuffer);
  PutWord(board, asfh::Block + asfh::Probe, asfh::ProbeBuffer);
  PutWord(board, asfh::Block + asfh::LoadRequest, asfh::LoadRequestBuffer);
  PutWord(board, asfh::Block + asfh::Chunk, asfh::ChunkBuffer);
  PutWord(board, asfh::Block + asfh::VerifyRequest, asfh::VerifyRequestBuffer);
}

// After the ACPI tables, which reserve the ASFH region.
DeviceRegistration registration{"secure-flash", {"acpi-tables"}, Wire, Reset};

}  // namespace

State SecureFlash(DeviceContext& board) {
  // The state is returned by value, so the caller gets a snapshot that later SMIs do not change.
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  return board.Device<Firmware>(DeviceName).state;
}

bool SignCapsule(uint8_t* bytes, size_t size, const crypto::SecretKey& secret) {
  if (size < capsule::HeaderBytes) return false;
  // Magic and scheme must be in place before the digest is taken, because it covers them; the
  // signature goes in last, since its bytes count as zeros. If signing fails, the first two fields
  // have already been overwritten.
  memcpy(bytes + capsule::SignatureMagic, capsule::SignatureMagicText, 4);
  const uint32_t scheme = capsule::SchemeEcdsaP256Sha256;
  memcpy(bytes + capsule::SignatureScheme, &scheme, 4);
  crypto::Digest digest;
  crypto::Signature signature;
  if (!Digest(bytes, size, &digest) || !crypto::Sign(secret, digest, &signature))
    return false;
  memcpy(bytes + capsule::Signature, signature.bytes, capsule::SignatureBytes);
  return true;
}

// Judges the signature alone: unlike Check, it does not look at the GUID, sizes, magic or scheme.
bool CapsuleSignatureValid(const uint8_t* bytes, size_t size, const crypto::PublicKey& key) {
  crypto::Digest digest;
  if (!Digest(bytes, size, &digest)) return false;
  crypto::Signature signature;
  memcpy(signature.bytes, bytes + capsule::Signature, capsule::SignatureBytes);
  return crypto::Verify(key, digest, signature);
}

void SetTrustedKey(DeviceContext& board, const crypto::PublicKey& key) {
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  Firmware& firmware = board.Device<Firmware>(DeviceName);
  firmware.key = key;
  firmware.keySet = true;
}

}  // namespace secure_flash
}  // namespace boardsim
