// The shipped libromflash32.so / libromflash64.so as a flashing tool loads
// it: the exports are found by name, loading touches no hardware, and the
// answers that need no flash access are there.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "sim/board.h"

namespace {

class RomflashLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The board must be open and its trace empty before the library is loaded, so that any access
    // made by the library's initialisers would be seen.
    boardsim::OpenEphemeral(boardsim::BoardOptions());
    boardsim::Current().ClearTrace();
    // RTLD_NOW resolves every function reference at once, so a missing one fails here and not at a
    // later call. RTLD_LOCAL keeps the exports out of the global scope, so they are reached
    // through the handle.
    library_ = dlopen(ROMFLASH_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, when the handle may still be
    // null.
    if (library_ != nullptr) dlclose(library_);
  }
  template <class T>
  T* Symbol(const char* name) {
    // T may be a function type or a data type, and a name that is not exported gives a null
    // pointer, so callers check before they use it.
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
  // Checked a second time because the version call and the data reads must not touch the hardware
  // either.
  EXPECT_TRUE(boardsim::Current().Trace().empty());
}

TEST_F(RomflashLibraryTest, DataItemsHaveTheirInitialValues) {
  struct Text {
    const char* name;
    const char* value;
  } texts[] = {
      {"ROMX_mb", "KESTREL-Z900-QX-R"}, {"ROMX_customer", "ORLO"}, {"ROMX_major_version", "90"},
      {"ROMX_minor_version", "10"}, {"ROMX_date", "05/27/2026"}, {"ROMX_Model_String", "KESTREL Z900-QX R"},
      {"ROMX_message", ""},
  };
  for (const Text& text : texts) {
    const char* item = Symbol<const char>(text.name);
    ASSERT_NE(item, nullptr) << text.name;
    EXPECT_STREQ(item, text.value) << text.name;
  }
  // Each item is read as a 32-bit word in both builds, so none of them may change its width with
  // the pointer size.
  struct Word {
    const char* name;
    uint32_t value;
  } words[] = {
      {"ROMX_flash_size", 0x01000000}, {"ROMX_caller_id", 0xFFFFFFFF}, {"ROMX_systemflag", 6},
      {"ROMX_pmbase", 0x1800}, {"ROMX_A_S5_Pkg", 7}, {"ROMX_logo", 1}, {"ROMX_boot_block_version", 0},
      {"ROMX_hardware_compatible_version", 0}, {"ROMX_block_count", 0},
  };
  for (const Word& word : words) {
    const uint32_t* item = Symbol<const uint32_t>(word.name);
    ASSERT_NE(item, nullptr) << word.name;
    EXPECT_EQ(*item, word.value) << word.name;
  }
  ASSERT_NE(Symbol<const uint8_t>("ROMX_product"), nullptr);
  EXPECT_EQ(*Symbol<const uint8_t>("ROMX_product"), 0);
  // The 32-bit build places the date first.
  const bool dateFirst = Symbol<const char>("ROMX_date") < Symbol<const char>("ROMX_flash_size");
  // Pointer size tells the builds apart: the date must lie below the flash size with 4-byte
  // pointers and above it with 8-byte ones.
  EXPECT_EQ(dateFirst, sizeof(void*) == 4);
}

}  // namespace
