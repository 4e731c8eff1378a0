// The Super I/O and hardware-monitor access layer and OemLib's GPIO pins:
// the exact port sequences, the bank select that keeps the chip's upper
// nibble, the pin numbers refused, and bits kept across read-modify-writes.
#include "fan_fixture.h"
#include "items/fan/super_io.h"
#include "items/fan/super_io_gpio.h"

namespace {

using namespace fantest;
using SuperIoTest = FanTest;

std::vector<Step> Join(std::vector<Step> first, const std::vector<Step>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST_F(SuperIoTest, ConfigurationTransactionsUseTheKeysAndTheDeviceSelect) {
  SetConfig(0x0D, 0xF0, 0x5A);
  EXPECT_EQ(SioReadConfig(0x0D, 0xF0), 0x5A);
  EXPECT_EQ(Steps(), Join(Enter(0x0D), {Out(0x2E, 0xF0), In(0x2F, 0x5A), Out(0x2E, 0xAA)}));
  EXPECT_FALSE(boardsim::superio::InConfigMode(Board()));

  Board().ClearTrace();
  SioWriteConfig(0x0D, 0xF0, 0x03);
  EXPECT_EQ(Steps(), Join(Enter(0x0D), {Out(0x2E, 0xF0), Out(0x2F, 0x03), Out(0x2E, 0xAA)}));
  EXPECT_EQ(Config(0x0D, 0xF0), 0x03);

  // Set and clear bits inside one transaction: no second index write.
  Board().ClearTrace();
  SioSetConfigBits(0x0D, 0xF0, 0x08);
  EXPECT_EQ(Steps(), Join(Enter(0x0D), {Out(0x2E, 0xF0), In(0x2F, 0x03), Out(0x2F, 0x0B), Out(0x2E, 0xAA)}));
  Board().ClearTrace();
  SioClearConfigBits(0x0D, 0xF0, 0x01);
  EXPECT_EQ(Steps(), Join(Enter(0x0D), {Out(0x2E, 0xF0), In(0x2F, 0x0B), Out(0x2F, 0x0A), Out(0x2E, 0xAA)}));

  // Activation and a single bit are two transactions each.
  SetConfig(0x07, 0x30, 0x01);
  Board().ClearTrace();
  SioActivateDevice(0x07, 0x08);
  EXPECT_EQ(Steps(), Join(Join(Enter(0x07), {Out(0x2E, 0x30), In(0x2F, 0x01), Out(0x2E, 0xAA)}),
                          Join(Enter(0x07), {Out(0x2E, 0x30), Out(0x2F, 0x09), Out(0x2E, 0xAA)})));
  EXPECT_EQ(boardsim::superio::ViolationCount(Board()).Total(), 0u);
}

TEST_F(SuperIoTest, WriteConfigBitReplacesOnlyItsBitAndTakesAnyNonZeroValueAsOne) {
  struct Case {
    uint8_t before, bit, value, after;
  } cases[] = {
      {0xF0, 1, 1, 0xF2},
      {0xF2, 1, 0, 0xF0},
      {0x0F, 7, 1, 0x8F},
      {0x00, 2, 2, 0x04},  // 2 << 2 would set bit 3 instead
      {0xFF, 0, 0, 0xFE},
  };
  for (const Case& c : cases) {
    SetConfig(0x0D, 0xF0, c.before);
    SioWriteConfigBit(0x0D, 0xF0, c.bit, c.value);
    EXPECT_EQ(Config(0x0D, 0xF0), c.after) << int(c.before) << " bit " << int(c.bit) << " value " << int(c.value);
  }
}

TEST_F(SuperIoTest, BankSelectKeepsTheChipsUpperNibble) {
  struct Case {
    uint8_t before, bank, written;
  } cases[] = {
      {0x85, 0x0C, 0x8C},
      {0x0F, 0x0C, 0x0C},
      {0x80, 0x1C, 0x8C},  // a bank above 15 keeps only its low nibble
      {0xF3, 0x00, 0xF0},
  };
  for (const Case& c : cases) {
    SetMonitor(0xFF, 0x4E, c.before);
    Board().ClearTrace();
    HwmSelectBank(c.bank);
    EXPECT_EQ(Steps(0x295, 0x296),
              (std::vector<Step>{Out(0x295, 0x4E), In(0x296, c.before), Out(0x295, 0x4E), Out(0x296, c.written)}))
        << "0x4E was " << int(c.before) << ", bank " << int(c.bank);
  }
}

TEST_F(SuperIoTest, BankedRegistersAreReachedAfterTheirBankAndTheWindowByOneRead) {
  SetMonitor(0xFF, 0x4E, 0x80);
  SetMonitor(0x0C, 0x31, 0x2A);
  Board().ClearTrace();
  EXPECT_EQ(HwmReadRegister(0x0C, 0x31), 0x2A);
  HwmWriteRegister(0x08, 0x1E, 0x41);
  EXPECT_EQ(Steps(0x295, 0x296),
            (std::vector<Step>{Out(0x295, 0x4E), In(0x296, 0x80), Out(0x295, 0x4E), Out(0x296, 0x8C),
                               Out(0x295, 0x31), In(0x296, 0x2A),
                               Out(0x295, 0x4E), In(0x296, 0x8C), Out(0x295, 0x4E), Out(0x296, 0x88),
                               Out(0x295, 0x1E), Out(0x296, 0x41)}));
  EXPECT_EQ(Monitor(0x08, 0x1E), 0x41);
  EXPECT_EQ(Monitor(0x0C, 0x31), 0x2A) << "the write went to the wrong bank";

  boardsim::superio::OverrideWindow(Board(), 0x52, 0x37);
  Board().ClearTrace();
  EXPECT_EQ(HwmReadDirect(0x52), 0x37);
  EXPECT_EQ(Steps(0x0A00, 0x0A7F), (std::vector<Step>{In(0x0A52, 0x37)}));
  EXPECT_TRUE(Steps(0x295, 0x296).empty());
}

TEST_F(SuperIoTest, GpioOutputActivatesTheGroupThenSetsDirectionThenLevel) {
  // Pin 97: group 9 (device 0x07, enable 0x08, registers 0xE8/0xE9), bit 7.
  SetConfig(0x07, 0x30, 0x01);
  SetConfig(0x07, 0xE8, 0xA4);
  SetConfig(0x07, 0xE9, 0x15);
  // Pins 92 and 95 are inputs (pulled up), pin 97 an input held low, the
  // others outputs.
  boardsim::superio::SetPinInput(Board(), 97, false);
  ASSERT_EQ(Config(0x07, 0xE9), 0x35);
  OemLib::ConfigSioGpio(97, 0, 1);
  EXPECT_EQ(Config(0x07, 0x30), 0x09);
  EXPECT_EQ(Config(0x07, 0xE8), 0x24);
  EXPECT_EQ(Config(0x07, 0xE9), 0xB5) << "other levels changed";
  EXPECT_TRUE(boardsim::superio::PinLevel(Board(), 97));
  EXPECT_EQ(Lines(), std::vector<std::string>{"OemLib::ConfigSioGpio, Pin = 97, InOut = 0, Level = 1.\n"});

  // Six transactions: 0x30 read and write, 0xE8 read and write, 0xE9 read and write.
  std::vector<uint8_t> indexes;
  const std::vector<Step> steps = Steps();
  for (size_t at = 0; at + 1 < steps.size(); ++at) {
    if (steps[at] == Out(0x2E, 0x07) && steps[at + 1].port == 0x2F) {
      EXPECT_EQ(steps[at + 1].value, 0x07);
      indexes.push_back(steps[at + 2].value);
    }
  }
  EXPECT_EQ(indexes, (std::vector<uint8_t>{0x30, 0x30, 0xE8, 0xE8, 0xE9, 0xE9}));
}

TEST_F(SuperIoTest, GpioInputSetsOnlyTheDirectionBit) {
  // Pin 50: group 5 (device 0x09, enable 0x08, registers 0xF4/0xF5), bit 0.
  SetConfig(0x09, 0x30, 0x01);
  SetConfig(0x09, 0xF4, 0x00);
  SetConfig(0x09, 0xF5, 0x00);
  ASSERT_EQ(AcquireGlobalLock(3000), 1u);  // device 0x09 is shared with the firmware
  OemLib::ConfigSioGpio(50, 1, 0);
  ReleaseGlobalLock();
  EXPECT_EQ(Config(0x09, 0x30), 0x09);
  EXPECT_EQ(Config(0x09, 0xF4), 0x01);
  EXPECT_EQ(Latch(0x09, 0xF5), 0x00);
  for (const Step& step : Steps()) {
    EXPECT_FALSE(step.write && step.port == 0x2E && step.value == 0xF5) << "the data register was addressed";
  }
  boardsim::superio::SetPinInput(Board(), 50, true);
  Board().ClearDebug();
  EXPECT_TRUE(OemLib::ReadSioGpioLevel(50));
  EXPECT_EQ(Lines(), std::vector<std::string>{"OemLib::ReadSioGpioLevel, Pin = 50.\n"});
  EXPECT_EQ(boardsim::superio::ViolationCount(Board()).Total(), 0u);
}

TEST_F(SuperIoTest, PinsOutsideTheGroupsAreRefusedWithoutTouchingTheChip) {
  for (uint8_t pin : {8, 9, 18, 98, 100, 255}) {
    Board().ClearDebug();
    Board().ClearTrace();
    OemLib::ConfigSioGpio(pin, 0, 1);
    EXPECT_FALSE(OemLib::ReadSioGpioLevel(pin));
    const std::string number = std::to_string(pin);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "OemLib::ConfigSioGpio, Pin = " + number + ", InOut = 0, Level = 1.\n",
                           "Pin Number over 7 or Pin Group over 9.\n",
                           "OemLib::ReadSioGpioLevel, Pin = " + number + ".\n",
                           "Pin Number over 7 or Pin Group over 9.\n"}));
    EXPECT_EQ(ChipAccesses(), 0u) << "pin " << number;
  }
}

TEST_F(SuperIoTest, ReadingALevelNeitherActivatesNorTurnsThePin) {
  // Pin 26: group 2 (device 0x09, registers 0xE0/0xE1), bit 6, an output.
  SetConfig(0x09, 0x30, 0x00);
  SetConfig(0x09, 0xE0, 0x00);
  SetConfig(0x09, 0xE1, 0x40);
  EXPECT_TRUE(OemLib::ReadSioGpioLevel(26));
  EXPECT_FALSE(OemLib::ReadSioGpioLevel(27));
  EXPECT_EQ(Config(0x09, 0x30), 0x00);
  EXPECT_EQ(Config(0x09, 0xE0), 0x00);
  for (const Step& step : Steps()) EXPECT_FALSE(step.write && step.port == 0x2F && step.value != 0x09) << step;
}

}  // namespace
