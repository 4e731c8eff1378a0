// Fuzz target: a capsule through the update library's check and update, on
// a board whose installed flash is mutated too. The 16 MiB capsule is far
// too big for libFuzzer to mutate well, so the input is a small program of
// edits that the target applies to the next release's capsule and to the
// installed image: a control byte (bit 0: keep the capsule unsigned after
// the edits, 1: run pre-check 1 first, 2: update even after a failed
// check, 3: read the image back at the end, 7..4: a board fault), a word
// of flags, a caller, then the edits of the installed image, of the
// capsule header and of the capsule's image, each an anchor (a structure's
// place), an offset from it and the bytes. The target then
// signs the capsule again with the key the board trusts, so that the
// mutations reach past the firmware's verification into the programming
// sequence (identity scan, volume tests, record-store merge, BSA_
// carry-over, the read-back skip of volume headers, the ME version scan).
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "romflash/firmware_access.h"
#include "romflash/flash_access.h"
#include "romflash/interface.h"
#include "romflash/library_state.h"
#include "romflash/update_context.h"
#include "romflash/validation.h"
#include "sim/board.h"
#include "sim/firmware/secure_flash.h"
#include "tools/capsule/capsule_builder.h"

extern "C" {
uint32_t ROMX_update_bios_firmware(void* capsule, void* callback, uint32_t flags);
uint32_t ROMX_check_bios_image(void* capsule, void* callback, uint32_t flags);
uint32_t ROMX_get_bios_image(void* buffer, uint32_t* size);
uint32_t ROMX_platform_specific_update_pre_check(uint32_t type, uint32_t* result);
}

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t FlashBytes = 0x1000000;
constexpr uint32_t HeaderBytes = 0x1000;

struct Fixture {
  Bytes release;    // the next release's image
  Bytes installed;  // the default board's installed image
  Bytes capsule;    // the release's capsule, signed
  boardsim::crypto::SecretKey secret{};
  boardsim::crypto::PublicKey key{};
  std::vector<uint32_t> anchors;  // flash offsets edits are made relative to
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// First offset of `pattern` in `bytes`, or `fallback`.
uint32_t Find(const Bytes& bytes, const char* pattern, uint32_t fallback) {
  const size_t length = strlen(pattern);
  for (size_t at = 0; at + length <= bytes.size(); ++at)
    if (memcmp(bytes.data() + at, pattern, length) == 0) return static_cast<uint32_t>(at);
  return fallback;
}

// Board faults an input may pick: none most of the time, else a flash that
// fails in one of the ways the programming sequence must live through (not
// a power cut: the board ends the process there).
const char* const FaultOptions[][2] = {
    {"", ""},
    {"flash.failing_writes", "416"},
    {"flash.failing_sectors", "0x564000:always"},
    {"flash.failing_sectors", "0x6A0000:3"},
    {"flash.unwritten_prefix", "0x1000"},
    {"flash.failing_erases", "2, 100"},
    {"secure_flash", "absent"},
};

// The flags an input may set (any subset of them, chosen bit by bit).
constexpr uint32_t FlagBits[] = {0x8, 0x10, 0x100, 0x400, 0x800, 0x1000, 0x2000, 0x8000, 0x40};

// Caller IDs: direct programming, firmware programming, and one the check refuses.
constexpr uint32_t Callers[] = {0x0100, 0x0102, 0x0101, 0x0200, 0x2101, 0};

// Applies one edit to `image` (flash offsets): an anchor, an offset from it
// and the bytes, clipped to the image.
void ApplyEdit(fuzz::Input& input, uint8_t* image, uint32_t length) {
  const Fixture& fixture = Shared();
  const uint32_t anchor = fixture.anchors[input.Byte() % fixture.anchors.size()];
  const uint32_t offset = anchor + input.Word16();
  const uint32_t count = input.Byte() % 64 + 1;
  for (uint32_t index = 0; index < count && !input.Empty(); ++index) {
    const uint8_t value = input.Byte();
    if (offset + index < length) image[offset + index] = value;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fixture& fixture = Shared();
  std::string error;
  {
    std::ifstream file(FIRMWARE_UPDATE_IMAGE, std::ios::binary);
    fixture.release.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) error = "cannot be read";
  }
  if (fixture.release.size() != FlashBytes) {
    fprintf(stderr, "fuzz_capsule: %s: %s\n", FIRMWARE_UPDATE_IMAGE, error.c_str());
    abort();
  }
  boardsim::OpenEphemeral({});
  fixture.installed = boardsim::Current().Flash();
  capsule_tool::GenerateKeyPair(&fixture.secret, &fixture.key);
  fixture.capsule = capsule_tool::MakeCapsule(fixture.release);
  capsule_tool::Sign(fixture.capsule, fixture.secret);
  // Edits land near the structures the library reads: each region's start
  // (its volume header), the record store, the BSA_ record, the identity
  // block and the ME manifest; offset 0 reaches anywhere in the first 64 KiB.
  fixture.anchors = {0x000000, 0x500000, 0x530000, 0x560000, 0x564000, 0x570000, 0x580000,
                     0x590000, 0x6A0000, 0x6E0000, 0xCC0000, 0xCD0000, 0xD90000, 0xE10000,
                     0xEF0000, 0xF00000};
  fixture.anchors.push_back(Find(fixture.release, "BSA_", 0x6A0000) & ~0xFFu);
  fixture.anchors.push_back(Find(fixture.installed, "$MN2", 0) & ~0xFFu);
  const uint32_t identity = Find(fixture.installed, "$BOOTEFI$", 0xFF0000);
  fixture.anchors.push_back(identity > 0x100 ? identity - 0x100 : 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& fixture = Shared();
  fuzz::Input input(data, size);
  const uint8_t control = input.Byte();
  const uint16_t flagChoice = input.Word16();
  const uint32_t caller = Callers[input.Byte() % (sizeof Callers / sizeof Callers[0])];
  const auto& fault = FaultOptions[(control >> 4) % (sizeof FaultOptions / sizeof FaultOptions[0])];

  UpdateLibraryReset();
  boardsim::BoardOptions options;
  if (fault[0][0] != '\0') options.Set(fault[0], fault[1]);
  boardsim::OpenEphemeral(options);
  boardsim::Board& board = boardsim::Current();
  board.SetTraceEnabled(false);
  boardsim::secure_flash::SetTrustedKey(board, fixture.key);

  // Edits: a count of edits of the installed image, then of the capsule's
  // image; header edits are edits at anchor 0 of the capsule's first page.
  static Bytes capsule;
  capsule = fixture.capsule;
  const uint32_t installedEdits = input.Byte() % 8;
  for (uint32_t edit = 0; edit < installedEdits && !input.Empty(); ++edit)
    ApplyEdit(input, board.Flash().data(), FlashBytes);
  board.SaveFlash(0, FlashBytes);
  const uint32_t headerEdits = input.Byte() % 4;
  for (uint32_t edit = 0; edit < headerEdits && !input.Empty(); ++edit) {
    const uint32_t offset = input.Word16() % HeaderBytes;
    const uint32_t count = input.Byte() % 16 + 1;
    for (uint32_t index = 0; index < count && !input.Empty(); ++index) {
      const uint8_t value = input.Byte();
      if (offset + index < HeaderBytes) capsule[offset + index] = value;
    }
  }
  while (!input.Empty()) ApplyEdit(input, capsule.data() + HeaderBytes, FlashBytes);
  // Signed again unless the input asks for the capsule as edited.
  if ((control & 1) == 0) capsule_tool::Sign(capsule, fixture.secret);

  uint32_t flags = 0;
  for (size_t bit = 0; bit < sizeof FlagBits / sizeof FlagBits[0]; ++bit)
    if (flagChoice & (1u << bit)) flags |= FlagBits[bit];
  ROMX_caller_id = caller;

  if (control & 2) {
    uint32_t result = 0;
    (void)ROMX_platform_specific_update_pre_check(1, &result);
  }
  const uint32_t checked = ROMX_check_bios_image(capsule.data(), nullptr, flags);
  if (checked == 0 || (control & 4)) (void)ROMX_update_bios_firmware(capsule.data(), nullptr, flags);
  if (control & 8) {
    static Bytes backup(FlashBytes);
    uint32_t backupSize = FlashBytes;
    (void)ROMX_get_bios_image(backup.data(), &backupSize);
  }
  UpdateLibraryReset();
  return 0;
}
