// The shipped libromflash32.so / libromflash64.so as a flashing tool loads
// it: the exports are found by name, loading touches no hardware, and the
// answers that need no flash access are there.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdint.h>

#include "sim/board.h"

namespace {

class RomflashLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    boardsim::OpenEphemeral(boardsim::BoardOptions());
    boardsim::Current().ClearTrace();
    library_ = dlopen(ROMFLASH_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (library_ != nullptr) dlclose(library_);
  }
  template <class T>
  T* Symbol(const char* name) {
    return reinterpret_cast<T*>(dlsym(library_, name));
  }
  void* library_ = nullptr;
};

TEST_F(RomflashLibraryTest, LoadsWithoutTouchingTheBoardAndExportsItsInterface) {
  EXPECT_TRUE(boardsim::Current().Trace().empty());
  for (const char* name : {"ROMX_check_bios_image", "ROMX_check_bios_sw_version", "ROMX_get_bios_image",
                           "ROMX_platform_specific_update_pre_check", "ROMX_update_bios_firmware",
                           "ROMX_caller_id", "ROMX_block_count", "ROMX_message"})
    EXPECT_NE(dlsym(library_, name), nullptr) << name;
  auto version = Symbol<uint32_t()>("ROMX_check_bios_sw_version");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), 4u);
  EXPECT_EQ(*Symbol<uint32_t>("ROMX_caller_id"), 0xFFFFFFFFu);
  EXPECT_EQ(*Symbol<uint32_t>("ROMX_flash_size"), 0x01000000u);
  EXPECT_TRUE(boardsim::Current().Trace().empty());
}

}  // namespace
