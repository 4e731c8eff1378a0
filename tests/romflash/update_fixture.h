// The fixture of the update tests: the romflash fixture's fresh board, with
// a key pair the board trusts, signed capsules of the next release (or of
// any image), the caller ID a direct-programming tool writes, and readers
// of the board's flash requests, secure-flash requests and port codes.
#ifndef TESTS_ROMFLASH_UPDATE_FIXTURE_H
#define TESTS_ROMFLASH_UPDATE_FIXTURE_H

#include <fstream>
#include <iterator>
#include <vector>

#include "romflash/interface.h"
#include "sim/devices/cmos.h"
#include "sim/devices/debug_ports.h"
#include "sim/devices/spi_flash.h"
#include "sim/firmware/flash_functions.h"
#include "sim/firmware/secure_flash.h"
#include "tests/romflash/romflash_fixture.h"
#include "tools/capsule/capsule_builder.h"

extern "C" {
uint32_t ROMX_update_bios_firmware(void* capsule, void* callback, uint32_t flags);
uint32_t ROMX_check_bios_image(void* capsule, void* callback, uint32_t flags);
uint32_t ROMX_get_bios_image(void* buffer, uint32_t* size);
uint32_t ROMX_platform_specific_update_pre_check(uint32_t type, uint32_t* result);
uint32_t ROMX_check_bios_sw_version();
}

namespace update_test {

constexpr uint32_t Flash = 0x1000000;
constexpr uint32_t Header = 0x1000;
constexpr uint32_t CapsuleBytes = Flash + Header;
constexpr uint32_t DirectCaller = 0x0100;
constexpr uint32_t FirmwareCaller = 0x0101;

using Bytes = std::vector<uint8_t>;

inline const Bytes& NextRelease() {
  static const Bytes image = [] {
    std::ifstream in(FIRMWARE_UPDATE_IMAGE, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return image;
}

struct KeyPair {
  boardsim::crypto::SecretKey secret;
  boardsim::crypto::PublicKey key;
};
inline const KeyPair& BoardKey() {
  static const KeyPair pair = [] {
    KeyPair made{};
    capsule_tool::GenerateKeyPair(&made.secret, &made.key);
    return made;
  }();
  return pair;
}

inline Bytes SignedCapsule(const Bytes& image, const boardsim::crypto::SecretKey& secret) {
  Bytes capsule = capsule_tool::MakeCapsule(image);
  capsule_tool::Sign(capsule, secret);
  return capsule;
}

// The next release's capsule signed by the board's key (made once).
inline Bytes NextCapsule() {
  static const Bytes capsule = SignedCapsule(NextRelease(), BoardKey().secret);
  return capsule;
}

}  // namespace update_test

class UpdateTest : public RomflashTest {
 protected:
  using Bytes = update_test::Bytes;

  void SetUp() override {
    ASSERT_EQ(update_test::NextRelease().size(), update_test::Flash) << FIRMWARE_UPDATE_IMAGE;
    Rebuild({});
  }

  void Rebuild(const Options& options) {
    Build(options);
    boardsim::secure_flash::SetTrustedKey(Board(), update_test::BoardKey().key);
    ROMX_caller_id = update_test::DirectCaller;
    Board().ClearTrace();
  }

  // The installed flash as the board holds it.
  static Bytes Installed() { return Board().Flash(); }

  // Check, then update with the same buffer, flags and callback, as a tool does.
  static uint32_t CheckThenUpdate(Bytes& capsule, uint32_t flags, void* callback = nullptr) {
    const uint32_t checked = ROMX_check_bios_image(capsule.data(), callback, flags);
    if (checked != 0) return checked;
    return ROMX_update_bios_firmware(capsule.data(), callback, flags);
  }

  static void* Recorder() {
    RecordCallbacks();
    return reinterpret_cast<void*>(RunContext().callback);
  }

  static std::vector<boardsim::flash_functions::Request> Requests() {
    return boardsim::flash_functions::Flash(Board()).requests;
  }
  // Requests of one function.
  static std::vector<boardsim::flash_functions::Request> Requests(uint8_t function) {
    std::vector<boardsim::flash_functions::Request> picked;
    for (const auto& request : Requests())
      if (request.function == function) picked.push_back(request);
    return picked;
  }
  static boardsim::secure_flash::State Secure() { return boardsim::secure_flash::SecureFlash(Board()); }
  static std::vector<uint8_t> PostCodes() {
    return boardsim::debug_ports::Values(Board(), boardsim::debug_ports::PostCodePort);
  }
  static std::string Message() { return std::string(ROMX_message, strnlen(ROMX_message, sizeof ROMX_message)); }
};

#endif  // TESTS_ROMFLASH_UPDATE_FIXTURE_H
