// The board's rails as its regulator, trim device and pads make them: VID
// and offset modes, load-line droop under load, trim steps, pad-switched
// rails, what the hardware monitor shows of them, and the SMBus faults of
// single registers.
#include <gtest/gtest.h>

#include "seam/seam.h"
#include "sim/board.h"
#include "sim/devices/pch_pads_board.h"
#include "sim/devices/processor_board.h"
#include "sim/devices/smbus_board.h"
#include "sim/devices/super_io_board.h"
#include "sim/devices/voltage_rails_board.h"

namespace {

namespace rails = boardsim::rails;
namespace smbus = boardsim::smbus;

// The tests set regulator, trim and pad registers directly and compare the resulting rail
// voltages; Run goes through the SMBus ports where the outcome of a transaction matters. Writes
// add up within a test, so the order of its steps counts.
class BoardRailsTest : public ::testing::Test {
 protected:
  void SetUp() override { boardsim::OpenEphemeral(boardsim::BoardOptions()); }
  static boardsim::Board& Board() { return boardsim::Current(); }
  static void Regulator(uint8_t index, uint8_t value) { smbus::SetRegulatorRegister(Board(), index, value); }
  // What the processor asks for, in volts. Expectations are written relative to it, which keeps
  // the core's voltage curve out of these tests.
  static double Request() { return boardsim::processor::CoreVoltageMillivolts(Board()) / 1000.0; }

  // A byte-data transaction by hand; the status it ended with.
  static uint8_t Run(uint8_t address, bool read, uint8_t command) {
    const uint16_t base = smbus::IoBase(Board());
    SetPortVal(base + 3, command, 1);
    // The 7-bit address sits above the direction bit: reading device 0x20 sends 0x41.
    SetPortVal(base + 4, static_cast<uint8_t>(address << 1 | (read ? 1 : 0)), 1);
    SetPortVal(base + 5, 0x5A, 1);
    // 0x40 starts the transaction and 0x08 selects byte data, so the command, address and data
    // must already be in place.
    SetPortVal(base + 2, 0x48, 1);
    uint32_t status = 0;
    // 0x9E picks the bits that end a transaction; host busy (0x01) and the semaphore (0x40) must
    // not stop the loop.
    for (int poll = 0; poll < 2000 && (status & 0x9E) == 0; ++poll) GetPortVal(base, &status, 1);
    // Writing ones clears status bits. Bit 6 is left out because writing it would release the
    // semaphore.
    SetPortVal(base, 0xBF, 1);
    return static_cast<uint8_t>(status);
  }
};

TEST_F(BoardRailsTest, CoreRailFollowsTheModeTheCodesAndTheLoadLine) {
  // Power-on: offset mode with no offset, load-line code 0x88 (1.1 mOhm).
  EXPECT_NEAR(rails::CoreVolts(Board(), 0), Request() - 5 * 0.0011, 1e-9);
  // Load 0 still draws 5 A, a droop of 5.5 mV; at load 100 the droop is 110 mV.
  EXPECT_NEAR(rails::CoreVolts(Board(), 100), Request() - 100 * 0.0011, 1e-9);
  // Offset steps are 5 mV, so 10 gives +50 mV and 0xF6, which is -10, gives -50 mV.
  Regulator(0x07, 10);
  EXPECT_NEAR(rails::CoreVolts(Board(), 0), Request() + 0.050 - 5 * 0.0011, 1e-9);
  Regulator(0x07, 0xF6);
  EXPECT_NEAR(rails::CoreVolts(Board(), 0), Request() - 0.050 - 5 * 0.0011, 1e-9) << "two's complement";
  // Bit 5 of 0x1E enables the offset; register 0x07 keeps its code but no longer counts.
  Regulator(0x1E, 0x00);
  EXPECT_NEAR(rails::CoreVolts(Board(), 0), Request() - 5 * 0.0011, 1e-9) << "offset off";

  // VID mode: code 71 is 600 mV; the offset adds while enabled.
  Regulator(0x1D, 0x10);
  // VID steps are also 5 mV: code 171 is 600 + 100 * 5 = 1100 mV.
  Regulator(0x14, 71 + 100);
  Regulator(0x0D, 0x00);
  EXPECT_NEAR(rails::CoreVolts(Board(), 0), 1.100, 1e-9);
  EXPECT_NEAR(rails::CoreVolts(Board(), 100), 1.100, 1e-9) << "code 0: no droop";
  Regulator(0x1E, 0x20);
  Regulator(0x07, 16);
  EXPECT_NEAR(rails::CoreVolts(Board(), 0), 1.180, 1e-9);
  Regulator(0x0D, 0xEE);
  EXPECT_LT(rails::CoreVolts(Board(), 100), rails::CoreVolts(Board(), 0) - 0.15) << "the strongest droop";

  // The graphics rail: its own registers, a fixed request of 1.10 V.
  EXPECT_NEAR(rails::GraphicsVolts(Board(), 0), 1.10 - 2 * 0.0011, 1e-9);
  Regulator(0x39, 0x10);
  Regulator(0x32, 71 + 20);
  Regulator(0x2E, 0x00);
  EXPECT_NEAR(rails::GraphicsVolts(Board(), 50), 0.700, 1e-9);
}

TEST_F(BoardRailsTest, TrimStepsAndPadsMoveTheirRails) {
  EXPECT_DOUBLE_EQ(rails::DramVolts(Board()), 1.20);
  // Trim codes are sign and magnitude, not two's complement: bit 7 means down and the low bits
  // count steps. On the DRAM rail a step is 5 mV, so 0x8A is ten steps down, 1.15 V. Registers 1
  // and 2 step by 10 mV.
  smbus::SetTrimRegister(Board(), 3, 0x8A);
  EXPECT_NEAR(rails::DramVolts(Board()), 1.15, 1e-9);
  smbus::SetTrimRegister(Board(), 3, 0x05);
  EXPECT_NEAR(rails::DramVolts(Board()), 1.225, 1e-9);
  smbus::SetTrimRegister(Board(), 1, 0x03);
  EXPECT_NEAR(rails::CpuInputVolts(Board()), 1.83, 1e-9);
  smbus::SetTrimRegister(Board(), 2, 0x82);
  EXPECT_NEAR(rails::PllTerminationVolts(Board()), 1.03, 1e-9);

  const struct {
    rails::PadRail rail;
    uint32_t group, pad;
    double nominal;
  } pads[] = {{rails::CpuSmall18, 0, 0x14, 1.80},
              {rails::PchCore, 0, 0x13, 0.82},
              {rails::Pch105, 0, 0x15, 1.05},
              {rails::Pch18, 17, 0x15, 1.80}};
  for (const auto& p : pads) {
    SCOPED_TRACE(p.nominal);
    EXPECT_DOUBLE_EQ(rails::PadRailVolts(Board(), p.rail), p.nominal);
    // Bit 0 of the pad word is the driven level. High raises the rail by 100 mV; low gives the
    // same voltage as the untouched pad.
    boardsim::pads::SetPadWord(Board(), p.group, p.pad, 0x0201);
    EXPECT_NEAR(rails::PadRailVolts(Board(), p.rail), p.nominal + 0.1, 1e-9);
    boardsim::pads::SetPadWord(Board(), p.group, p.pad, 0x0200);
    EXPECT_DOUBLE_EQ(rails::PadRailVolts(Board(), p.rail), p.nominal) << "driven low";
  }
}

TEST_F(BoardRailsTest, HardwareMonitorShowsTheCoreAndDramRails) {
  boardsim::superio::SetCpuLoad(Board(), 100);
  const double before = boardsim::superio::CurrentReadings(Board()).coreVolts;
  EXPECT_NEAR(before, rails::CoreVolts(Board(), 100), 1e-9);
  Regulator(0x0D, 0x00);
  // At load 100 the default load line costs 100 * 1.1 mOhm = 110 mV, which code 0 gives back.
  EXPECT_NEAR(boardsim::superio::CurrentReadings(Board()).coreVolts - before, 0.110, 1e-9) << "no more droop";
  smbus::SetTrimRegister(Board(), 3, 0x14);
  EXPECT_NEAR(boardsim::superio::CurrentReadings(Board()).dramVolts, 1.30, 1e-9);
}

TEST_F(BoardRailsTest, SingleRegistersCanRefuseReadsOrWrites) {
  // The fault name gives device address, direction and register, the numbers in hex. The checks
  // after it show that the other direction and neighbouring registers still work.
  Board().SetFault("smbus.20.read.1d", 1);
  Board().SetFault("smbus.10.write.03", 1);
  EXPECT_EQ(Run(0x20, true, 0x1D) & 0x1E, 0x04) << "device error";
  EXPECT_EQ(Run(0x20, true, 0x1E) & 0x1E, 0x02);
  EXPECT_EQ(Run(0x20, false, 0x1D) & 0x1E, 0x02) << "the write is taken";
  EXPECT_EQ(smbus::RegulatorRegister(Board(), 0x1D), 0x5A);
  EXPECT_EQ(Run(0x10, false, 0x03) & 0x1E, 0x04);
  EXPECT_EQ(smbus::TrimRegister(Board(), 3), 0) << "refused";
  EXPECT_EQ(Run(0x10, true, 0x03) & 0x1E, 0x02);
  EXPECT_EQ(Run(0x10, false, 0x02) & 0x1E, 0x02);
  EXPECT_EQ(smbus::TrimRegister(Board(), 2), 0x5A);
}

}  // namespace
