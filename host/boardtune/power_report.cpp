// The host's reading of the package power registers.
#include "host/boardtune/power_report.h"

#include <cmath>
#include <cstdio>

namespace boardtune {
namespace {

constexpr uint32_t RaplPowerUnit = 0x606;
constexpr uint32_t PackagePowerLimit = 0x610;
constexpr uint32_t PackageEnergyStatus = 0x611;
constexpr uint32_t PackagePowerInfo = 0x614;

// Extracts bits high down to low, both included, moved down to bit 0: Bits(0xA0E03, 12, 8) shifts
// to 0xA0E and masks with 0x1F, giving 14. Needs high >= low and a field of at most 32 bits, or
// the cast drops the upper part.
uint32_t Bits(uint64_t value, unsigned high, unsigned low) {
  return static_cast<uint32_t>((value >> low) & ((1ull << (high - low + 1)) - 1));
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

// Sleeps for sampleMs on the board between two energy readings. The unit register is read first
// because every later figure is scaled by it.
PowerReport ReadPowerReport(boardsim::Board& board, uint32_t sampleMs) {
  PowerReport report;
  const uint64_t units = board.MsrRead(RaplPowerUnit);
  report.powerUnit = Bits(units, 3, 0);
  report.energyUnit = Bits(units, 12, 8);
  // Counts per watt, hence the divisions below: a unit field of 3 gives 8, so a raw limit of 520
  // means 65 W.
  const double watt = std::ldexp(1.0, static_cast<int>(report.powerUnit));
  const double joule = std::ldexp(1.0, static_cast<int>(report.energyUnit));

  const uint64_t info = board.MsrRead(PackagePowerInfo);
  report.tdpWatts = Bits(info, 14, 0) / watt;
  report.minimumWatts = Bits(info, 30, 16) / watt;
  report.maximumWatts = Bits(info, 46, 32) / watt;
  // Read once, so both limits, their enable bits and the lock describe the same moment.
  const uint64_t limits = board.MsrRead(PackagePowerLimit);
  report.powerLimit1Watts = Bits(limits, 14, 0) / watt;
  report.powerLimit1Enabled = Bits(limits, 15, 15) != 0;
  report.powerLimit2Watts = Bits(limits, 46, 32) / watt;
  report.powerLimit2Enabled = Bits(limits, 47, 47) != 0;
  report.limitsLocked = Bits(limits, 63, 63) != 0;

  report.sampleMs = sampleMs;
  // The clock is read before the first counter reading and again after the second; power is
  // computed from this measured span, not from the requested sampleMs.
  const uint64_t startUs = board.NowUs();
  const uint32_t first = Bits(board.MsrRead(PackageEnergyStatus), 31, 0);
  board.SleepMs(sampleMs);
  const uint32_t second = Bits(board.MsrRead(PackageEnergyStatus), 31, 0);
  const double seconds = static_cast<double>(board.NowUs() - startUs) / 1e6;
  // Unsigned difference: a counter that wrapped once still counts right.
  const uint32_t used = second - first;
  // With 16384 counts per joule, 1064960 counts in one second are 65 W. If no board time passed,
  // the result is 0 instead of a division by zero.
  report.packageWatts = seconds > 0 ? used / joule / seconds : 0;
  return report;
}

std::string PowerText(const PowerReport& r) {
  std::string text;
  text += "TDP:             " + Format("%.3f W", r.tdpWatts) + "\n";
  text += "PL1:             " + Format("%.3f W", r.powerLimit1Watts) +
          (r.powerLimit1Enabled ? " (enabled)" : " (disabled)") + "\n";
  text += "PL2:             " + Format("%.3f W", r.powerLimit2Watts) +
          (r.powerLimit2Enabled ? " (enabled)" : " (disabled)") + "\n";
  text += std::string("limits locked:   ") + (r.limitsLocked ? "yes" : "no") + "\n";
  // The label gives the requested sample time, not the measured one.
  text += "package power:   " + Format("%.1f W", r.packageWatts) + " over " + std::to_string(r.sampleMs) +
          " ms of board time\n";
  text += "units:           1/2^" + std::to_string(r.powerUnit) + " W, 1/2^" + std::to_string(r.energyUnit) +
          " J\n";
  return text;
}

Json PowerJson(const PowerReport& r) {
  // Milliwatts are as fine as the registers' units go.
  auto watts = [](double value) { return std::round(value * 1000) / 1000; };
  // Watts are rounded to three decimals, so 65.0625 is reported as 65.063; the unit exponents stay
  // as read.
  Json report;
  report["tdpWatts"] = watts(r.tdpWatts);
  report["pl1Watts"] = watts(r.powerLimit1Watts);
  report["pl1Enabled"] = r.powerLimit1Enabled;
  report["pl2Watts"] = watts(r.powerLimit2Watts);
  report["pl2Enabled"] = r.powerLimit2Enabled;
  report["limitsLocked"] = r.limitsLocked;
  report["packageWatts"] = watts(r.packageWatts);
  report["sampleMs"] = r.sampleMs;
  report["powerUnit"] = r.powerUnit;
  report["energyUnit"] = r.energyUnit;
  return report;
}

}  // namespace boardtune
