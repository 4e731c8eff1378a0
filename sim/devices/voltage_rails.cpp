// The rails of voltage_rails_board.h, computed from the registers of the
// regulator and trim devices and from the chipset pads at each reading.
#include "sim/devices/voltage_rails_board.h"

#include <algorithm>

#include "sim/devices/pch_pads_board.h"
#include "sim/devices/processor_board.h"
#include "sim/devices/smbus_board.h"
#include "sim/devices/smbus_layout.h"

namespace boardsim {
namespace rails {
namespace {

// Each reading is worked out afresh from the current register values, and nothing is kept between
// calls. The core and graphics rails share one path, from request or VID code through offset to
// load-line droop; the trimmed rails share another, and the pad rails depend on one pad word.
constexpr double VidStepVolts = 0.005;
constexpr uint8_t VidCodeOf600 = 71;
constexpr double GraphicsRequestVolts = 1.10;
// Load-line resistance at the power-on code 0x88, in ohms.
constexpr double LoadLineOhmsAt88 = 0.0011;
// Load current: idle plus a share per percent of load, in amperes.
constexpr double CoreIdleAmps = 5, CoreAmpsPerPercent = 0.95;
constexpr double GraphicsIdleAmps = 2, GraphicsAmpsPerPercent = 0.3;

// Holds register indexes, not values, so one routine serves both rails.
struct RegulatorRail {
  uint8_t mode1, mode2, vid, offset, loadLine;
};
constexpr RegulatorRail CoreRail = {smbus::RegulatorCoreMode1, smbus::RegulatorCoreMode2, smbus::RegulatorCoreVid,
                                    smbus::RegulatorCoreOffset0, smbus::RegulatorCoreLoadLine0};
constexpr RegulatorRail GraphicsRail = {smbus::RegulatorGraphicsMode1, smbus::RegulatorGraphicsMode2,
                                        smbus::RegulatorGraphicsVid, smbus::RegulatorGraphicsOffset0,
                                        smbus::RegulatorGraphicsLoadLine};

// The offset applies in either mode, and droop comes off last. With a 1.200 V request, no offset
// and load-line code 0x88, 100 A drops 0.110 V and leaves 1.090 V.
double RegulatorVolts(DeviceContext& board, const RegulatorRail& rail, double requestVolts, double amps) {
  const uint8_t mode1 = smbus::RegulatorRegister(board, rail.mode1);
  const uint8_t mode2 = smbus::RegulatorRegister(board, rail.mode2);
  double volts = requestVolts;
  if (mode1 & smbus::ModeSelectVid) {
    // The difference is signed, so codes below 71 go under 0.600 V: code 0 gives 0.245 V, code 191
    // gives 1.200 V.
    volts = 0.600 + (static_cast<int>(smbus::RegulatorRegister(board, rail.vid)) - VidCodeOf600) * VidStepVolts;
  }
  if (mode2 & smbus::ModeOffsetAddsToVid) {
    // The cast makes the byte signed: 0xFE is -2 steps, or -10 mV.
    volts += static_cast<int8_t>(smbus::RegulatorRegister(board, rail.offset)) * VidStepVolts;
  }
  const double ohms = smbus::RegulatorRegister(board, rail.loadLine) / 136.0 * LoadLineOhmsAt88;
  return std::max(0.0, volts - amps * ohms);
}

// Bit 7 is the sign: 0x85 at 5 mV a step takes 1.20 V to 1.175 V, and 0x80 equals 0x00.
double TrimmedVolts(DeviceContext& board, uint8_t index, double nominal, double step) {
  const uint8_t steps = smbus::TrimRegister(board, index);
  const double magnitude = (steps & 0x7F) * step;
  return (steps & 0x80) ? nominal - magnitude : nominal + magnitude;
}

// The argument order makes a NaN load count as 0.
double Load(double percent) { return std::min(100.0, std::max(0.0, percent)); }

}  // namespace

// The lock is held across all the register reads, which take it again, so it must stay re-entrant.
double CoreVolts(DeviceContext& board, double loadPercent) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  const double request = processor::CoreVoltageMillivolts(board) / 1000.0;
  return RegulatorVolts(board, CoreRail, request, CoreIdleAmps + CoreAmpsPerPercent * Load(loadPercent));
}

double GraphicsVolts(DeviceContext& board, double loadPercent) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return RegulatorVolts(board, GraphicsRail, GraphicsRequestVolts,
                        GraphicsIdleAmps + GraphicsAmpsPerPercent * Load(loadPercent));
}

double DramVolts(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return TrimmedVolts(board, smbus::TrimDram, 1.20, 0.005);
}

double CpuInputVolts(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return TrimmedVolts(board, smbus::TrimCpuInput, 1.80, 0.010);
}

double PllTerminationVolts(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return TrimmedVolts(board, smbus::TrimPllTermination, 1.05, 0.010);
}

double PadRailVolts(DeviceContext& board, PadRail rail) {
  struct Row {
    uint32_t group, pad;
    double nominal;
  };
  // Row order must follow the values of PadRail, which index it unchecked.
  constexpr Row Rows[] = {{0, 0x14, 1.80}, {0, 0x13, 0.82}, {0, 0x15, 1.05}, {17, 0x15, 1.80}};
  const Row& row = Rows[rail];
  const uint16_t word = pads::PadWord(board, row.group, row.pad);
  // Output buffer on, input buffer off, output state high.
  const bool boosted = (word & 0x0300) == 0x0200 && (word & 0x0001) != 0;
  // A pad word of 0x0201 raises the rail; 0x0200 (driving low) and 0x0301 leave it nominal.
  return boosted ? row.nominal + 0.100 : row.nominal;
}

}  // namespace rails
}  // namespace boardsim
