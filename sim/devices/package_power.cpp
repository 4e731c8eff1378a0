// The package power registers of the processor: the units (MSR 0x606), the
// two running-average power limits with their lock bit (0x610), the energy
// counter (0x611) and the power figures of the part (0x614).
//
// The package draws what its load asks at the cores' effective ratio, held
// to the lower of the enabled limits. The energy counter integrates that
// power over board time, in the energy unit of MSR 0x606, and wraps at 2^32.
// The power is taken up to date whenever something it depends on changes
// through this device (a limit written, the load set) and whenever the
// counter is read; a ratio changed elsewhere counts from the last update on.
#include <algorithm>
#include <cmath>
#include <string>

#include "sim/device.h"
#include "sim/devices/package_power_board.h"
#include "sim/devices/package_power_layout.h"
#include "sim/devices/processor_board.h"

namespace boardsim {
namespace package_power {
namespace {

constexpr const char* DeviceName = "package-power";

// The package with nothing running, and what each ratio step of the cores
// adds at full load: about 250 W at the part's top turbo ratio.
constexpr double IdleWatts = 10.0;
constexpr double WattsPerRatio = 4.2;
// The package cannot be held below this, whatever the limits say.
constexpr double FloorWatts = 4.0;

constexpr uint64_t FieldMaximum = 0x7FFF;  // the 15-bit power fields

struct PackageState {
  MachineU64 limits = 0;     // MSR 0x610
  uint32_t loadPercent = 100;
  MachineU64 lastUs = 0;     // board time the counter is up to date with
  MachineU64 counter = 0;    // whole energy units; bits 31:0 are the register
  MachineF64 fraction = 0.0; // the part of a unit not yet counted
};

PackageState& State(DeviceContext& board) { return board.Hardware<PackageState>(DeviceName); }

double Scale(uint32_t exponent) { return std::ldexp(1.0, static_cast<int>(exponent)); }

uint32_t PowerUnit(DeviceContext& board) {
  return static_cast<uint32_t>(PowerUnitPower.Get(board.GetMsr(MsrRaplPowerUnit)));
}

// Watts in power units, held to the 15-bit field.
uint64_t Units(uint32_t watts, uint32_t powerUnit) {
  return std::min<uint64_t>(static_cast<uint64_t>(watts) << powerUnit, FieldMaximum);
}

// Counts the energy used since the last update at the power that held.
void CatchUp(DeviceContext& board) {
  PackageState& state = State(board);
  const uint64_t now = board.NowUs();
  if (now <= state.lastUs) return;
  const uint32_t energyUnit =
      static_cast<uint32_t>(PowerUnitEnergy.Get(board.GetMsr(MsrRaplPowerUnit)));
  const double seconds = static_cast<double>(now - state.lastUs) / 1e6;
  const double units = PackageWatts(board) * seconds * Scale(energyUnit) + state.fraction;
  const double whole = std::floor(units);
  state.counter += static_cast<uint64_t>(whole);
  state.fraction = units - whole;
  state.lastUs = now;
}

void ReadOnly(DeviceContext& board, uint32_t index) {
  DeviceContext* owner = &board;
  board.AddMsr(index, nullptr, [owner](uint32_t msr, uint64_t value) {
    owner->RecordUnmodelled(msr, value, "MSR " + Hex(msr) + " is read-only");
  });
}

void Wire(DeviceContext& board, const BoardOptions&) {
  DeviceContext* owner = &board;
  State(board);
  ReadOnly(board, MsrRaplPowerUnit);
  ReadOnly(board, MsrPkgPowerInfo);
  board.AddMsr(
      MsrPkgPowerLimit, [owner](uint32_t) { return State(*owner).limits; },
      [owner](uint32_t, uint64_t value) {
        PackageState& package = State(*owner);
        // A locked register keeps its value until reset; the part drops the
        // write.
        if (PowerLimitLock.Get(package.limits)) return;
        CatchUp(*owner);
        package.limits = value;
      });
  board.AddMsr(
      MsrPkgEnergyStatus,
      [owner](uint32_t) {
        CatchUp(*owner);
        return EnergyCounter.Get(State(*owner).counter);
      },
      [owner](uint32_t msr, uint64_t value) {
        owner->RecordUnmodelled(msr, value, "MSR " + Hex(msr) + " is read-only");
      });
}

void Reset(DeviceContext& board, const BoardOptions& options) {
  const Profile part = ReadProfile(options);
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  PackageState& state = State(board);

  uint64_t units = PowerUnitPower.Set(0, part.powerUnit);
  units = PowerUnitEnergy.Set(units, part.energyUnit);
  units = PowerUnitTime.Set(units, part.timeUnit);
  board.ResetMsr(MsrRaplPowerUnit, units);

  uint64_t info = PowerInfoThermalDesignPower.Set(0, Units(part.tdpWatts, part.powerUnit));
  info = PowerInfoMinimumPower.Set(info, Units(part.minimumWatts, part.powerUnit));
  info = PowerInfoMaximumPower.Set(info, Units(part.maximumWatts, part.powerUnit));
  info = PowerInfoMaximumWindow.Set(info, 0x12);
  board.ResetMsr(MsrPkgPowerInfo, info);

  // As the firmware leaves it: PL1 at the TDP over a long window, PL2 over a
  // short one, both enabled and clamped.
  uint64_t limits = PowerLimit1.Set(0, Units(part.tdpWatts, part.powerUnit));
  limits = PowerLimit1Enable.Set(limits, 1);
  limits = PowerLimit1Clamp.Set(limits, 1);
  limits = PowerLimit1Window.Set(limits, 0x6E);
  limits = PowerLimit2.Set(limits, Units(part.powerLimit2Watts, part.powerUnit));
  limits = PowerLimit2Enable.Set(limits, 1);
  limits = PowerLimit2Clamp.Set(limits, 1);
  limits = PowerLimit2Window.Set(limits, 0x21);
  limits = PowerLimitLock.Set(limits, part.limitLocked ? 1 : 0);
  state.limits = limits;
  board.ResetMsr(MsrPkgPowerLimit, 0);
  board.ResetMsr(MsrPkgEnergyStatus, 0);
  state.loadPercent = std::min<uint32_t>(part.loadPercent, 100);
  state.lastUs = board.NowUs();
}

// After the processor's ratio MSRs, whose effective ratio sets the demand.
DeviceRegistration registration{"package-power", {"processor-msrs"}, Wire, Reset};

}  // namespace

Profile ReadProfile(const BoardOptions& options) {
  Profile part;
  if (options.GetBool("cpu.locked", false)) {
    // The 65 W part of the same family.
    part.tdpWatts = 65;
    part.minimumWatts = 25;
    part.maximumWatts = 202;
    part.powerLimit2Watts = 202;
  }
  part.powerUnit = static_cast<uint32_t>(options.GetNumber("power.unit", part.powerUnit) & 0xF);
  part.energyUnit = static_cast<uint32_t>(options.GetNumber("power.energy_unit", part.energyUnit) & 0x1F);
  part.tdpWatts = static_cast<uint32_t>(options.GetNumber("power.tdp", part.tdpWatts));
  part.minimumWatts = static_cast<uint32_t>(options.GetNumber("power.minimum", part.minimumWatts));
  part.maximumWatts = static_cast<uint32_t>(options.GetNumber("power.maximum", part.maximumWatts));
  part.powerLimit2Watts = static_cast<uint32_t>(options.GetNumber("power.pl2", part.powerLimit2Watts));
  part.limitLocked = options.GetBool("power.limit_locked", false);
  part.loadPercent = static_cast<uint32_t>(options.GetNumber("power.load", part.loadPercent));
  return part;
}

double DemandWatts(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  const double load = State(board).loadPercent / 100.0;
  return IdleWatts + load * WattsPerRatio * processor::EffectiveCoreRatio(board);
}

double LimitWatts(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  const uint64_t limits = State(board).limits;
  const double unit = Scale(PowerUnit(board));
  double watts = 1e9;
  if (PowerLimit1Enable.Get(limits)) watts = std::min(watts, PowerLimit1.Get(limits) / unit);
  if (PowerLimit2Enable.Get(limits)) watts = std::min(watts, PowerLimit2.Get(limits) / unit);
  return std::max(watts, FloorWatts);
}

double PackageWatts(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return std::min(DemandWatts(board), LimitWatts(board));
}

void SetLoad(DeviceContext& board, uint32_t percent) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  CatchUp(board);
  State(board).loadPercent = std::min<uint32_t>(percent, 100);
}

void SetEnergyCounter(DeviceContext& board, uint32_t value) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  CatchUp(board);
  PackageState& state = State(board);
  state.counter = value;
  state.fraction = 0.0;
}

}  // namespace package_power
}  // namespace boardsim
