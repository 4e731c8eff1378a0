// The board's SMBus host controller through the stand-in hwac's ports: the
// semaphore and write-1-to-clear status, a byte-data transaction's bus time
// and its effect on the regulator and trim devices, the faults, and what is
// not modelled; the regulator's mode bits and power-on registers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "seam/seam.h"
#include "sim/board.h"
#include "sim/devices/smbus_board.h"

namespace {

namespace smbus = boardsim::smbus;

// The default board's I/O base. The tests use it as a constant, and the first one checks that the
// board agrees.
constexpr uint16_t Base = 0xEFA0;

// In and Out reach single controller registers for tests that watch each step, while Run carries
// out a whole byte-data transaction. Reading the status register is not neutral: it claims the
// semaphore.
class BoardSmbusTest : public ::testing::Test {
 protected:
  void SetUp() override { Build({}); }
  void Build(const std::vector<std::pair<std::string, std::string>>& options) {
    boardsim::BoardOptions board;
    for (const auto& option : options) board.Set(option.first, option.second);
    boardsim::OpenEphemeral(board);
  }
  static boardsim::Board& Board() { return boardsim::Current(); }

  static uint8_t In(uint16_t offset) {
    uint32_t value = 0;
    GetPortVal(Base + offset, &value, 1);
    return static_cast<uint8_t>(value);
  }
  static void Out(uint16_t offset, uint8_t value) { SetPortVal(Base + offset, value, 1); }

  // A byte-data transaction by hand; the status it ended with.
  static uint8_t Run(uint8_t address, bool read, uint8_t command, uint8_t data = 0) {
    // The three parameter registers are filled first, because the 0x48 written to the control
    // register starts the transaction at once.
    Out(0x03, command);
    Out(0x04, static_cast<uint8_t>(address << 1 | (read ? 1 : 0)));
    Out(0x05, data);
    Out(0x02, 0x48);
    uint8_t status = 0;
    for (int poll = 0; poll < 2000; ++poll) {
      status = In(0x00);
      if (status & 0x9E) break;
    }
    // 0xBF clears the status bits but leaves out bit 6, so the semaphore stays claimed.
    Out(0x00, 0xBF);
    return status;
  }
};

TEST_F(BoardSmbusTest, SemaphoreIsClaimedByAReadAndReleasedByWritingOne) {
  EXPECT_EQ(smbus::IoBase(Board()), Base);
  EXPECT_EQ(In(0x00) & 0x40, 0) << "the claiming read shows it free";
  EXPECT_EQ(In(0x00) & 0x40, 0x40);
  Out(0x00, 0x40);
  // HostStatusNow looks at the status without a port read; In would claim the semaphore again and
  // hide the release on the next look.
  EXPECT_EQ(smbus::HostStatusNow(Board()) & 0x40, 0);
  Board().SetFault("smbus.semaphore_stuck", 1);
  EXPECT_EQ(In(0x00) & 0x40, 0x40) << "another owner holds it";
  Out(0x00, 0x40);
  EXPECT_EQ(In(0x00) & 0x40, 0x40);
}

TEST_F(BoardSmbusTest, TransactionTakesItsBusTimeAndReachesTheDevice) {
  smbus::SetRegulatorRegister(Board(), 0x14, 0x9C);
  Out(0x03, 0x14);
  Out(0x04, 0x41);
  // The protocol is written without the start bit, so nothing runs yet and the time can be taken
  // just before the start.
  Out(0x02, 0x08);
  EXPECT_EQ(In(0x02), 0x08);
  const uint64_t start = Board().NowUs();
  Out(0x02, 0x48);
  EXPECT_EQ(In(0x02), 0x08) << "start reads 0";
  EXPECT_EQ(In(0x00) & 0x03, 0x01) << "host busy";
  while ((In(0x00) & 0x02) == 0) ASSERT_LT(Board().NowUs() - start, 1000u);
  // At 100 kHz a bit takes 10 us, so 400 us is 40 bit times. The loop above has no delay of its
  // own and relies on the port reads to move the board's clock.
  EXPECT_GE(Board().NowUs() - start, 400u) << "a byte read at 100 kHz";
  EXPECT_EQ(In(0x05), 0x9C);
  Out(0x00, 0x02);
  EXPECT_EQ(In(0x00) & 0x02, 0) << "cleared by writing 1";

  // 0x42 is the done bit (0x02) together with the semaphore (0x40) that the status reads have
  // claimed.
  EXPECT_EQ(Run(0x10, false, 0x03, 0x85), 0x42);
  EXPECT_EQ(smbus::TrimRegister(Board(), 0x03), 0x85);
  const auto transactions = smbus::Transactions(Board());
  // The read done by hand above is the first entry, so the write by Run is the second.
  ASSERT_EQ(transactions.size(), 2u);
  EXPECT_EQ(transactions[1].address, 0x10);
  EXPECT_FALSE(transactions[1].read);
  EXPECT_EQ(transactions[1].data, 0x85);
}

TEST_F(BoardSmbusTest, EndingsOfATransaction) {
  struct Case {
    const char* name;
    const char* fault;
    uint8_t address, command;
    uint8_t ending;  // the status bits it ends with
  } cases[] = {
      {"regulator", nullptr, 0x20, 0x7F, 0x02},
      {"no device at the address", nullptr, 0x2C, 0x00, 0x04},
      {"trim register beyond 16", nullptr, 0x10, 0x10, 0x04},
      {"device error", "smbus.device_error", 0x20, 0x00, 0x04},
      {"bus error", "smbus.bus_error", 0x20, 0x00, 0x08},
      {"failed", "smbus.failed", 0x20, 0x00, 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new board per case keeps one case's fault from reaching the next.
    Build({});
    if (c.fault != nullptr) Board().SetFault(c.fault, 1);
    EXPECT_EQ(Run(c.address, true, c.command) & 0x1E, c.ending);
  }
  Build({});
  Board().SetFault("smbus.final_status", 0x06);
  // The fault sets the ending bits as given: 0x06 is done and device error at once.
  EXPECT_EQ(Run(0x20, true, 0) & 0x1E, 0x06);

  Build({});
  Board().SetFault("smbus.no_completion", 1);
  // Nothing in 0x9E is ever set, so Run uses up its polls and returns with only host busy left
  // under this mask.
  EXPECT_EQ(Run(0x20, true, 0) & 0x9F, 0x01) << "still busy after 2000 polls";
  Out(0x02, 0x02);  // kill
  // Kill ends the transaction: busy is clear and the failed bit (0x10) is set.
  EXPECT_EQ(In(0x00) & 0x11, 0x10);
}

TEST_F(BoardSmbusTest, WhatTheControllerDoesNotModelIsReported) {
  Out(0x02, 0x40 | 0x14);  // block protocol
  EXPECT_EQ(In(0x00) & 0x10, 0x10);
  uint32_t word = 0;
  GetPortVal(Base, &word, 2);
  // The order of these three accesses fixes the order of the entries checked below.
  In(0x08);
  const auto unmodelled = Board().Unmodelled();
  ASSERT_EQ(unmodelled.size(), 3u);
  EXPECT_NE(unmodelled[0].text.find("protocol"), std::string::npos);
  EXPECT_NE(unmodelled[1].text.find("size 2"), std::string::npos);
  EXPECT_NE(unmodelled[2].text.find("register 0x8"), std::string::npos);
  Board().ClearUnmodelled();
}

TEST_F(BoardSmbusTest, RegulatorPowersOnInOffsetModeAndReportsTheModeItSelects) {
  EXPECT_EQ(smbus::RegulatorRegister(Board(), 0x1D), 0x00);
  EXPECT_EQ(smbus::RegulatorRegister(Board(), 0x1E), 0x20);
  // 600 mV + (191 - 71) * 5 mV = 1200 mV.
  EXPECT_EQ(smbus::RegulatorRegister(Board(), 0x14), 191) << "1.20 V";
  EXPECT_EQ(smbus::RegulatorRegister(Board(), 0x0D), 0x88);
  EXPECT_EQ(smbus::RegulatorRegister(Board(), 0x2E), 0x88);
  EXPECT_EQ(smbus::RegulatorRegister(Board(), 0x0B), 0x33);
  EXPECT_EQ(Run(0x20, false, 0x39, 0x10), 0x42);
  EXPECT_EQ(Run(0x20, true, 0x39) & 0x02, 0x02);
  EXPECT_EQ(In(0x05), 0x50) << "bit 6 follows bit 4";
  EXPECT_EQ(Run(0x20, false, 0x39, 0x40), 0x42);
  // Bit 6 only reports the mode, so it is dropped when written; after 0x10 it read back as 0x50
  // because bit 4 was set.
  EXPECT_EQ(smbus::RegulatorRegister(Board(), 0x39), 0x00) << "bit 6 alone selects nothing";
}

TEST_F(BoardSmbusTest, NoControllerWithoutABaseAndTheDelayPortAnswers) {
  uint32_t value = 0;
  GetPortVal(0xED, &value, 1);
  EXPECT_EQ(value, 0xFFu);
  // None of these is a usable I/O base: all ones, zero, and an address whose bit 0, the I/O space
  // flag of a PCI base address register, is clear.
  for (const char* bar : {"0xFFFF", "0", "0xEFA0"}) {
    SCOPED_TRACE(bar);
    Build({{"pci.smbus_base", bar}});
    EXPECT_EQ(smbus::IoBase(Board()), 0);
    GetPortVal(Base, &value, 1);
    EXPECT_EQ(Board().Unmodelled().size(), 1u);
    Board().ClearUnmodelled();
  }
  Build({{"pci.smbus_base", "0x0401"}});
  // The flag in bit 0 is not part of the address.
  EXPECT_EQ(smbus::IoBase(Board()), 0x0400);
}

}  // namespace
