// The chipset's GPIO pads: pad codes to addresses through the group table,
// the buffer and level bits each operation changes, the mode codes, and a
// pad that cannot be addressed or mapped.
#include <string>
#include <vector>

#include "platform/gpio.h"
#include "platform_fixture.h"
#include "sim/devices/pch_pads_board.h"

namespace {

namespace pads = boardsim::pads;
using GpioTest = PlatformTest;

TEST_F(GpioTest, PadCodesMapThroughTheGroupTable) {
  struct Case {
    GpioPad pad;
    uint32_t address;
    const char* line;
  } cases[] = {
      {0x08000014, 0xE06E0840, "PchGpioPadToMmioAddress, GpioPad = 0x8000014, Pid = 0x6E, Offset = 0x840.\r\n"},
      {0x08110015, 0xE0690850, "PchGpioPadToMmioAddress, GpioPad = 0x8110015, Pid = 0x69, Offset = 0x850.\r\n"},
      {0x080B000D, 0xE06B0960, "PchGpioPadToMmioAddress, GpioPad = 0x80B000D, Pid = 0x6B, Offset = 0x960.\r\n"},
      {0x08070011, 0xE06D0A10, "PchGpioPadToMmioAddress, GpioPad = 0x8070011, Pid = 0x6D, Offset = 0xA10.\r\n"},
      {0x00130000, 0xE0690920, "PchGpioPadToMmioAddress, GpioPad = 0x130000, Pid = 0x69, Offset = 0x920.\r\n"},
      // The offset is kept to 16 bits.
      {0x000C00FF, 0xE06B1A00, "PchGpioPadToMmioAddress, GpioPad = 0xC00FF, Pid = 0x6B, Offset = 0x1A00.\r\n"},
  };
  for (const Case& c : cases) {
    Board().ClearDebug();
    EXPECT_EQ(PchGpioPadToMmioAddress(c.pad), c.address) << std::hex << c.pad;
    EXPECT_EQ(Board().DebugStrings(), std::vector<std::string>{c.line});
  }
  // A group above 19 has no row: no address and no access.
  Board().ClearDebug();
  EXPECT_EQ(PchGpioPadToMmioAddress(0x08140001), 0u);
  GpioSetOutput(0x08140001, 1);
  GpioSetInputMode(0x08140001);
  EXPECT_EQ(GpioGetInput(0x08140001), 0);
  EXPECT_TRUE(Board().Trace(boardsim::AccessKind::Map).empty());
}

TEST_F(GpioTest, OutputAndInputModesChangeOnlyTheirBits) {
  // Pad 0x08000014: group 0, pad 20.
  pads::SetPadWord(Board(), 0, 20, 0x0100);
  GpioSetOutput(0x08000014, 1);
  EXPECT_EQ(pads::PadWord(Board(), 0, 20), 0x0201);
  EXPECT_EQ(GpioGetPadMode(0x08000014), 0x11);
  GpioSetInputMode(0x08000014);
  EXPECT_EQ(pads::PadWord(Board(), 0, 20), 0x0101);
  GpioSetOutput(0x08000014, 0);
  EXPECT_EQ(pads::PadWord(Board(), 0, 20), 0x0200);
  // Any non-zero level drives high; bits beyond the four are kept.
  pads::SetPadWord(Board(), 0, 20, 0xFC3C);
  GpioSetOutput(0x08000014, 0x80);
  EXPECT_EQ(pads::PadWord(Board(), 0, 20), 0xFE3D);
  // Each operation addresses the pad anew for every access.
  Board().ClearDebug();
  Board().ClearTrace();
  GpioSetOutput(0x08000014, 1);
  EXPECT_EQ(Board().DebugStrings().size(), 4u);
  EXPECT_EQ(Board().Trace(boardsim::AccessKind::Map).size(), 4u);
}

TEST_F(GpioTest, PadModeCodesFollowTheBufferBits) {
  struct Case {
    uint16_t word;
    uint8_t mode;
  } cases[] = {{0x0201, 0x11}, {0x0200, 0x10}, {0x0100, 0x01}, {0x0300, 0x03}, {0x0000, 0x00}, {0x0001, 0x00}, {0x0101, 0x01}};
  for (const Case& c : cases) {
    pads::SetPadWord(Board(), 17, 21, c.word);
    EXPECT_EQ(GpioGetPadMode(0x08110015), c.mode) << std::hex << c.word;
  }
}

TEST_F(GpioTest, InputStateIsTheLevelTheBoardDrives) {
  pads::SetPadWord(Board(), 11, 13, 0x0100);
  pads::SetPadInput(Board(), 11, 13, true);
  EXPECT_EQ(GpioGetInput(0x080B000D), 1);
  pads::SetPadInput(Board(), 11, 13, false);
  EXPECT_EQ(GpioGetInput(0x080B000D), 0);
}

TEST_F(GpioTest, PadThatCannotBeMappedIsNeitherReadNorWritten) {
  pads::SetPadWord(Board(), 0, 20, 0x0100);
  pads::SetPadInput(Board(), 0, 20, true);
  Board().RefuseMappings(0xE06E0840, 16);
  GpioSetOutput(0x08000014, 1);
  GpioSetInputMode(0x08000014);
  EXPECT_EQ(GpioGetInput(0x08000014), 0);
  EXPECT_EQ(GpioReadInput(0x08000014), GpioInput::Unreadable);
  EXPECT_EQ(GpioGetPadMode(0x08000014), 0x03);
  Board().ClearFaults();
  EXPECT_EQ(pads::PadWord(Board(), 0, 20), 0x0102) << "a write went through";
}

}  // namespace
