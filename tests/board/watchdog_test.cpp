// "Watch Dog Timer" and the chip's watchdog behind it: the item's three
// register writes in their order with the bits it must keep, the timer
// counting down on the board clock, the reset it records, the count kept
// between two runs on the machine, and the power-on that consumes
// it together with the setup request and the LED state.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "items/board/watchdog_item.h"
#include "platform_fixture.h"
#include "sim/devices/super_io_board.h"
#include "sim/devices/watchdog_board.h"
#include "sim/firmware/power_on.h"

namespace {

namespace superio = boardsim::superio;
namespace watchdog = boardsim::watchdog;

constexpr uint8_t TimerDevice = 0x08, ModeDevice = 0x0D;

class WatchdogTest : public PlatformTest {
 protected:
  uint8_t Reg(uint8_t device, uint8_t index) { return superio::ConfigRegister(Board(), device, index); }
  void SetReg(uint8_t device, uint8_t index, uint8_t value) {
    superio::SetConfigRegister(Board(), device, index, value);
  }
  int32_t Set(uint32_t value) {
    C_WATCHDOG_ITEM item(ItemDescriptor{0x11060007, "Watch Dog Timer", 0x08000000, 0, 0, 0, 0, nullptr, 0, 0});
    ItemStatus status{};
    status.status = ItemStatusInvalid;
    status.value = value;
    item.SetItem(&status);
    return status.status;
  }

  // The configuration registers written, as (device, register) in order,
  // read back from the port trace.
  std::vector<std::pair<int, int>> ConfigWrites() {
    std::vector<std::pair<int, int>> writes;
    int device = -1, index = -1;
    for (const boardsim::Access& access : Board().Trace(boardsim::AccessKind::PortWrite)) {
      if (access.address == 0x2E) {
        index = static_cast<int>(access.value);
      } else if (access.address == 0x2F) {
        if (index == 0x07) {
          device = static_cast<int>(access.value);
        } else {
          writes.emplace_back(device, index);
        }
      }
    }
    return writes;
  }
};

TEST_F(WatchdogTest, SetItemWritesModeThenActivationThenCountKeepingOtherBits) {
  struct Case {
    const char* what;
    uint32_t value;
    uint8_t modeBefore, activateBefore;
    uint8_t modeAfter, activateAfter, count;
  } cases[] = {
      {"disarm from all ones", 0, 0xFF, 0xFF, 0xE7, 0xEF, 0x00},
      {"arm for 0x1E", 0x1E, 0xF7, 0x82, 0xEF, 0x92, 0x1E},
      {"0x100 is 0: only the low byte counts", 0x100, 0x08, 0x10, 0x00, 0x00, 0x00},
      {"0x1FF arms with 0xFF", 0x1FF, 0x00, 0x00, 0x08, 0x10, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    SetReg(ModeDevice, 0xF0, c.modeBefore);
    SetReg(TimerDevice, 0x30, c.activateBefore);
    EXPECT_EQ(Set(c.value), ItemStatusOk);
    EXPECT_EQ(Reg(ModeDevice, 0xF0), c.modeAfter);
    EXPECT_EQ(Reg(TimerDevice, 0x30), c.activateAfter);
    EXPECT_EQ(Reg(TimerDevice, 0xF9), c.count);
    const std::vector<std::pair<int, int>> order = {{ModeDevice, 0xF0}, {TimerDevice, 0x30}, {TimerDevice, 0xF9}};
    EXPECT_EQ(ConfigWrites(), order);
    EXPECT_TRUE(superio::ViolationCount(Board()).outside == 0);
  }
}

TEST_F(WatchdogTest, GetItemIsTheBaseOne) {
  C_WATCHDOG_ITEM item(ItemDescriptor{0x11060007, "Watch Dog Timer", 0x08000000, 0, 0, 0, 0, nullptr, 0, 0});
  ItemStatus status{};
  item.GetItem(&status);
  EXPECT_EQ(status.status, ItemStatusUnsupported);
  EXPECT_TRUE(Board().Trace(boardsim::AccessKind::PortWrite).empty());
}

TEST_F(WatchdogTest, ArmedTimerCountsDownInSecondsAndRecordsAReset) {
  ASSERT_EQ(Set(3), ItemStatusOk);
  EXPECT_TRUE(watchdog::Current(Board()).running);
  Board().AdvanceUs(1000000);
  Board().AdvanceUs(1);  // the tick runs at the next access of the clock
  EXPECT_EQ(Reg(TimerDevice, 0xF9), 2);
  Board().AdvanceUs(2000000);
  Board().AdvanceUs(1);
  EXPECT_EQ(Reg(TimerDevice, 0xF9), 0);
  const watchdog::Status status = watchdog::Current(Board());
  EXPECT_FALSE(status.running);
  EXPECT_TRUE(status.resetRecorded);
  EXPECT_EQ(status.resets, 1u);
}

TEST_F(WatchdogTest, DisarmingStopsTheCountAndRecordsNothing) {
  ASSERT_EQ(Set(2), ItemStatusOk);
  Board().AdvanceUs(1500000);
  ASSERT_EQ(Set(0), ItemStatusOk);
  Board().AdvanceUs(5000000);
  Board().AdvanceUs(1);
  const watchdog::Status status = watchdog::Current(Board());
  EXPECT_FALSE(status.running);
  EXPECT_FALSE(status.resetRecorded);
}

TEST_F(WatchdogTest, RearmingLoadsAFreshCount) {
  ASSERT_EQ(Set(2), ItemStatusOk);
  Board().AdvanceUs(1500000);
  ASSERT_EQ(Set(2), ItemStatusOk);  // kicked before it ran out
  Board().AdvanceUs(1500000);
  Board().AdvanceUs(1);
  EXPECT_EQ(Reg(TimerDevice, 0xF9), 1);
  EXPECT_FALSE(watchdog::Current(Board()).resetRecorded);
}

TEST_F(WatchdogTest, MinuteUnitAndNoResetWithoutTheResetBit) {
  // Set by hand: the item never sets the minutes bit or leaves the reset bit clear when armed.
  SetReg(ModeDevice, 0xF0, 0x10);
  SetReg(TimerDevice, 0x30, 0x10);
  ASSERT_FALSE(watchdog::Current(Board()).running);
  // A count written over the bus starts the timer.
  Board().PortWrite(0x2E, 0x87, 1);
  Board().PortWrite(0x2E, 0x87, 1);
  Board().PortWrite(0x2E, 0x07, 1);
  Board().PortWrite(0x2F, TimerDevice, 1);
  Board().PortWrite(0x2E, 0xF9, 1);
  Board().PortWrite(0x2F, 1, 1);
  Board().PortWrite(0x2E, 0xAA, 1);
  watchdog::Status status = watchdog::Current(Board());
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.unitSeconds, 60u);
  Board().AdvanceUs(59000000);
  EXPECT_TRUE(watchdog::Current(Board()).running);
  Board().AdvanceUs(1000001);
  Board().AdvanceUs(1);
  status = watchdog::Current(Board());
  EXPECT_FALSE(status.running);
  EXPECT_FALSE(status.resetRecorded) << "bit 3 of 0xF0 was clear";
}

// Two runs of a tool on one state directory: the timer keeps counting in
// between, on the real clock while no process lets board time pass.
class WatchdogStateTest : public WatchdogTest {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("watchdog-test-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    Reopen();
  }
  void TearDown() override {
    boardsim::OpenEphemeral({});
    std::filesystem::remove_all(directory_);
  }
  void Reopen() {
    std::string error;
    ASSERT_TRUE(boardsim::OpenState(directory_.string(), &error)) << error;
    Board().SetTraceEnabled(true);
    Board().ClearTrace();
  }
  // As if `seconds` of real time passed before the next run.
  void LetTimePass(int seconds) { watchdog::LetRealTimePass(Board(), static_cast<uint64_t>(seconds) * 1000); }
  std::filesystem::path directory_;
};

TEST_F(WatchdogStateTest, ATimerThatRanOutBetweenRunsHasResetTheBoard) {
  ASSERT_EQ(Set(5), ItemStatusOk);
  LetTimePass(6);
  Reopen();
  const watchdog::Status status = watchdog::Current(Board());
  EXPECT_FALSE(status.running);
  EXPECT_TRUE(status.resetRecorded);

  const boardsim::PowerOnReport report = boardsim::PowerOn(Board());
  EXPECT_TRUE(report.watchdogReset);
  ASSERT_FALSE(report.lines.empty());
  EXPECT_EQ(report.lines[0].rfind("watchdog: the board was reset by the watchdog at ", 0), 0u) << report.lines[0];
  Reopen();
  EXPECT_FALSE(watchdog::Current(Board()).resetRecorded) << "the power-on consumed it";
  EXPECT_EQ(watchdog::Current(Board()).resets, 1u);
}

TEST_F(WatchdogStateTest, ATimerStillRunningCarriesOnWithWhatIsLeft) {
  // Real time between runs counts, so the real time this test takes (long
  // on a loaded machine) comes off the 20 s as well.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Set(30), ItemStatusOk);
  LetTimePass(10);
  Reopen();
  const watchdog::Status status = watchdog::Current(Board());
  const uint64_t realUs = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
  ASSERT_TRUE(status.running);
  EXPECT_GE(status.remainingUs + realUs + 2000, 20000000u);  // the anchor keeps milliseconds
  EXPECT_LE(status.remainingUs, 20000000u);
  EXPECT_EQ(Reg(TimerDevice, 0xF9), 20);
  EXPECT_EQ(Reg(TimerDevice, 0x30) & 0x10, 0x10);
  EXPECT_EQ(Reg(ModeDevice, 0xF0) & 0x08, 0x08);
  Board().AdvanceUs(20000000);
  Board().AdvanceUs(1);
  EXPECT_TRUE(watchdog::Current(Board()).resetRecorded);
}

class PowerOnTest : public PlatformTest {
 protected:
  boardsim::Variable& Indications() {
    return *Board().FindVariable("8BE4DF61-93CA-11D2-AA0D-00E098032B8C", "OsIndications");
  }
  std::vector<uint8_t>& Leds() {
    return Board().FindVariable("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "SetupLedData")->data;
  }
};

TEST_F(PowerOnTest, EntersSetupOnceAndClearsOnlyTheRequestBit) {
  Indications().data[0] = 0x05;
  boardsim::PowerOnReport report = boardsim::PowerOn(Board());
  EXPECT_TRUE(report.enteredSetup);
  EXPECT_EQ(Indications().data[0], 0x04);
  report = boardsim::PowerOn(Board());
  EXPECT_FALSE(report.enteredSetup);
}

TEST_F(PowerOnTest, LightsTheLedsAsTheSwitchBytesSay) {
  struct Case {
    uint8_t wdl, s0, s5;
    bool s0On, s5On;
  } cases[] = {
      {0, 0, 1, true, false},
      {0, 2, 3, true, false},
      {1, 1, 0, false, true},
      {0, 7, 7, false, false},  // a byte beyond the four states is off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.wdl) << " " << int(c.s0) << " " << int(c.s5));
    Leds()[3] = c.wdl;
    Leds()[4] = c.s0;
    Leds()[5] = c.s5;
    const boardsim::PowerOnReport report = boardsim::PowerOn(Board());
    EXPECT_EQ(report.ledS0On, c.s0On);
    EXPECT_EQ(report.ledS5On, c.s5On);
    EXPECT_EQ(report.ledS0Held, c.wdl == 1);
  }
}

TEST_F(PowerOnTest, StopsARunningWatchdog) {
  superio::SetConfigRegister(Board(), ModeDevice, 0xF0, 0x08);
  C_WATCHDOG_ITEM item(ItemDescriptor{0x11060007, "Watch Dog Timer", 0x08000000, 0, 0, 0, 0, nullptr, 0, 0});
  ItemStatus status{};
  status.value = 10;
  item.SetItem(&status);
  const boardsim::PowerOnReport report = boardsim::PowerOn(Board());
  EXPECT_TRUE(report.watchdogWasRunning);
  EXPECT_FALSE(report.watchdogReset);
  EXPECT_FALSE(watchdog::Current(Board()).running);
  EXPECT_EQ(superio::ConfigRegister(Board(), TimerDevice, 0x30) & 0x10, 0);
  Board().AdvanceUs(20000000);
  Board().AdvanceUs(1);
  EXPECT_FALSE(watchdog::Current(Board()).resetRecorded);
}

}  // namespace
