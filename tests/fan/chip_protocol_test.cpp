// The protocol the chip shares with the firmware: the board counts the
// sequences software runs without the ACPI global lock and the sequences of
// two parties interleaved. With the items several threads and the
// firmware's own turns on the chip run clean; with the lock broken on
// either side the count shows it.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "fan_fixture.h"
#include "items/fan/fan_control.h"
#include "items/fan/sensor_items.h"
#include "items/fan/super_io.h"
#include "seam/seam.h"

namespace {

using namespace fantest;
namespace superio = boardsim::superio;
using ChipProtocolTest = FanTest;

superio::Violations Count() { return superio::ViolationCount(boardsim::Current()); }

TEST_F(ChipProtocolTest, CountsEachKindOfViolation) {
  // Single reads of the window are not sequences.
  HwmReadDirect(0x71);
  HwmReadDirect(0x04);
  EXPECT_EQ(Count().Total(), 0u);
  // A configuration session that only touches software's registers.
  SioWriteConfig(0x07, 0xE1, 0x01);
  EXPECT_EQ(Count().Total(), 0u);

  struct Case {
    const char* what;
    void (*run)();
    uint64_t unlocked, outside;
  } cases[] = {
      {"banked read: two bank-select pairs and the register's", [] { HwmReadRegister(0x0C, 0x2F); }, 3, 0},
      {"fan count pair", [] { HwmReadDirect(0x3C), HwmReadDirect(0x3D); }, 1, 0},
      {"session writing a firmware register", [] { SioWriteConfig(0x0D, 0xE1, 0x00); }, 1, 0},
      {"data port outside configuration mode", [] { SetPortVal(0x2F, 0x00, 1); }, 0, 1},
  };
  for (const Case& c : cases) {
    superio::ClearViolations(Board());
    c.run();
    EXPECT_EQ(Count().unlocked, c.unlocked) << c.what;
    EXPECT_EQ(Count().outside, c.outside) << c.what;
    EXPECT_EQ(Count().interleaved, 0u) << c.what;
    // The same under the lock is clean.
    superio::ClearViolations(Board());
    ASSERT_EQ(AcquireGlobalLock(3000), 1u);
    if (c.outside == 0) c.run();
    ReleaseGlobalLock();
    EXPECT_EQ(Count().Total(), 0u) << c.what << " under the lock";
  }
}

TEST_F(ChipProtocolTest, FirmwareTurnsWaitForSoftwaresLockAndMoveTheBank) {
  superio::StartFirmwareUse(Board(), 2000, 1000, false);
  ASSERT_EQ(AcquireGlobalLock(3000), 1u);
  HwmWriteRegister(0x0C, 0x2F, 40);
  // The firmware's turns fall due while software holds the lock.
  for (int step = 0; step < 10; ++step) Board().AdvanceUs(1000);
  EXPECT_EQ(HwmReadRegister(0x0C, 0x2F), 40);
  ReleaseGlobalLock();
  EXPECT_GT(superio::Chip(Board()).firmwareWaits, 0u);
  EXPECT_EQ(superio::Chip(Board()).firmwareSequences, 0u);
  for (int step = 0; step < 10; ++step) Board().AdvanceUs(1000);
  EXPECT_GT(superio::Chip(Board()).firmwareSequences, 0u);
  // The firmware left bank 0x00 selected; software selects its bank anew.
  EXPECT_EQ(Monitor(0xFF, 0x4E) & 0x0F, 0x00);
  ASSERT_EQ(AcquireGlobalLock(3000), 1u);
  EXPECT_EQ(HwmReadRegister(0x0C, 0x2F), 40);
  ReleaseGlobalLock();
  EXPECT_EQ(Count().Total(), 0u);
  superio::StartFirmwareUse(Board(), 0, 0, false);
  Board().AdvanceUs(10000);
}

// Four threads: two read fan speeds, one feeds software temperatures, one
// switches a fan's sources; the firmware takes its turns all along. Like a
// host's polling, each round comes a moment after the last, so that no
// thread starves the others of the lock.
struct Workload {
  std::atomic<int> failures{0};
  std::atomic<int> implausible{0};

  static void Pause() { std::this_thread::sleep_for(std::chrono::microseconds(200)); }

  void Run(int rounds) {
    // The two fans as their rows build them.
    C_FAN_SPEED_SENSOR_ITEM cpuFan(ItemDescriptor{0x06040013, "CPU Fan", 0x20000000, 0, 200, 1, 7001, nullptr, 200, 7200},
                                   WindowOffset(0x3C), FanLimitCode(0x07));
    C_FAN_SPEED_SENSOR_ITEM chassisFan(
        ItemDescriptor{0x06040051, "Chassis Fan 1", 0x20000000, 0, 200, 1, 7001, nullptr, 200, 7200},
        WindowOffset(0x3A), FanLimitCodeAndStatus(0x23, 0x0E));
    C_FAN_SW_SOURCE_ITEM softwareSource(ItemDescriptor{0x04060022, "SIO Fan Source", 0x08000000, 0, 0, 0, 0, nullptr, 0, 0});
    C_FAN_MULTI_SOURCE_ITEM multiSource(
        ItemDescriptor{0x040D002B, "VENTRA Multi Source Switch", 0x08000000, 0, 0, 0, 0, nullptr, 0, 0});
    std::vector<std::thread> threads;
    for (C_FAN_SPEED_SENSOR_ITEM* fan : {&cpuFan, &chassisFan}) {
      threads.emplace_back([this, fan, rounds] {
        for (int round = 0; round < rounds; ++round) {
          ItemStatus status{};
          status.status = ItemStatusInvalid;
          fan->GetItem(&status);
          if (status.status != ItemStatusOk) ++failures;
          if (status.value > 10000) ++implausible;
          Pause();
        }
      });
    }
    threads.emplace_back([this, &softwareSource, rounds] {
      for (int round = 0; round < rounds; ++round) {
        uint32_t entries[] = {1, static_cast<uint32_t>(30 + round % 40), 2, static_cast<uint32_t>(70 - round % 40),
                              0xFFFFFFFF};
        ItemStatus status{};
        status.status = ItemStatusInvalid;
        status.buffer = entries;
        status.bufferSize = sizeof entries;
        softwareSource.SetItem(&status);
        if (status.status != ItemStatusOk) ++failures;
        Pause();
      }
    });
    threads.emplace_back([this, &multiSource, rounds] {
      for (int round = 0; round < rounds; ++round) {
        uint32_t entries[] = {0, round % 2 ? 0x06030012u : 0x06030015u, 0x06030020, 0xFFFFFFFF};
        ItemStatus status{};
        status.status = ItemStatusInvalid;
        status.buffer = entries;
        status.bufferSize = sizeof entries;
        multiSource.SetItem(&status);
        if (status.status != ItemStatusOk) ++failures;
        Pause();
      }
    });
    for (std::thread& thread : threads) thread.join();
  }
};

TEST_F(ChipProtocolTest, ThreadsAndTheFirmwareUnderTheLockRunClean) {
  superio::StartFirmwareUse(Board(), 3000, 1500, false);
  Workload workload;
  workload.Run(150);
  // A thread may now and then run out of tries while the others and the
  // firmware hold the lock (its status then stays unanswered and nothing is
  // written); the lock is fair enough that most rounds get through.
  EXPECT_LT(workload.failures, 150 * 4 / 4);
  EXPECT_EQ(workload.implausible, 0);
  EXPECT_EQ(Count().Total(), 0u);
  // The firmware took turns, and found the lock taken by software. (The
  // threads queue for the lock on the library's holder mutex, whose waits
  // let board time pass only as real time does: fewer turns than when each
  // spun on the lock word a millisecond at a time.)
  EXPECT_GT(superio::Chip(Board()).firmwareSequences, 4u);
  EXPECT_GT(superio::Chip(Board()).firmwareWaits, 0u);
  // The last software temperatures and sources stand.
  EXPECT_GE(Monitor(0x0C, 0x2F), 30);
  EXPECT_LE(Monitor(0x0C, 0x2F), 69);
  EXPECT_EQ(Monitor(0x02, 0x1D) & 0x1F, 0x01);
  superio::StartFirmwareUse(Board(), 0, 0, false);
  Board().AdvanceUs(10000);
}

TEST_F(ChipProtocolTest, FirmwareIgnoringTheLockIsCaught) {
  superio::StartFirmwareUse(Board(), 300, 200, true);
  Workload workload;
  workload.Run(60);
  EXPECT_GT(Count().interleaved, 0u);
  superio::StartFirmwareUse(Board(), 0, 0, false);
  Board().AdvanceUs(10000);
  // Interleaved sessions address registers nobody models.
  Board().ClearUnmodelled();
}

TEST_F(ChipProtocolTest, SoftwareSkippingTheLockIsCaught) {
  // The items' sequences with the lock taken out: what an item that forgot
  // it would do, beside threads that do the same.
  superio::StartFirmwareUse(Board(), 500, 300, false);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 3; ++thread) {
    threads.emplace_back([thread] {
      for (int round = 0; round < 200; ++round) {
        HwmWriteRegister(0x0C, 0x2F, static_cast<uint8_t>(round));
        const uint32_t count = static_cast<uint32_t>(HwmReadDirect(0x3C)) << 8 | HwmReadDirect(0x3D);
        (void)count;
        HwmReadRegister(static_cast<uint8_t>(thread + 1), 0x00);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_GT(Count().unlocked, 0u);
  EXPECT_GT(Count().interleaved, 0u);
  superio::StartFirmwareUse(Board(), 0, 0, false);
  Board().AdvanceUs(10000);
  Board().ClearUnmodelled();
}

}  // namespace
