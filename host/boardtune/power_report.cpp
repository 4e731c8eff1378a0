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

uint32_t Bits(uint64_t value, unsigned high, unsigned low) {
  return static_cast<uint32_t>((value >> low) & ((1ull << (high - low + 1)) - 1));
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

PowerReport ReadPowerReport(boardsim::Board& board, uint32_t sampleMs) {
  PowerReport report;
  const uint64_t units = board.MsrRead(RaplPowerUnit);
  report.powerUnit = Bits(units, 3, 0);
  report.energyUnit = Bits(units, 12, 8);
  const double watt = std::ldexp(1.0, static_cast<int>(report.powerUnit));
  const double joule = std::ldexp(1.0, static_cast<int>(report.energyUnit));

  report.tdpWatts = Bits(board.MsrRead(PackagePowerInfo), 14, 0) / watt;
  const uint64_t limits = board.MsrRead(PackagePowerLimit);
  report.powerLimit1Watts = Bits(limits, 14, 0) / watt;
  report.powerLimit1Enabled = Bits(limits, 15, 15) != 0;
  report.powerLimit2Watts = Bits(limits, 46, 32) / watt;
  report.powerLimit2Enabled = Bits(limits, 47, 47) != 0;
  report.limitsLocked = Bits(limits, 63, 63) != 0;

  report.sampleMs = sampleMs;
  const uint64_t startUs = board.NowUs();
  const uint32_t first = Bits(board.MsrRead(PackageEnergyStatus), 31, 0);
  board.SleepMs(sampleMs);
  const uint32_t second = Bits(board.MsrRead(PackageEnergyStatus), 31, 0);
  const double seconds = static_cast<double>(board.NowUs() - startUs) / 1e6;
  // Unsigned difference: a counter that wrapped once still counts right.
  const uint32_t used = second - first;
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
  text += "package power:   " + Format("%.1f W", r.packageWatts) + " over " + std::to_string(r.sampleMs) +
          " ms of board time\n";
  text += "units:           1/2^" + std::to_string(r.powerUnit) + " W, 1/2^" + std::to_string(r.energyUnit) +
          " J\n";
  return text;
}

std::string PowerJson(const PowerReport& r) {
  auto number = [](double value) { return Format("%.3f", value); };
  auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
  return "{\"tdpWatts\": " + number(r.tdpWatts) + ", \"pl1Watts\": " + number(r.powerLimit1Watts) +
         ", \"pl1Enabled\": " + flag(r.powerLimit1Enabled) + ", \"pl2Watts\": " + number(r.powerLimit2Watts) +
         ", \"pl2Enabled\": " + flag(r.powerLimit2Enabled) + ", \"limitsLocked\": " + flag(r.limitsLocked) +
         ", \"packageWatts\": " + number(r.packageWatts) + ", \"sampleMs\": " + std::to_string(r.sampleMs) +
         ", \"powerUnit\": " + std::to_string(r.powerUnit) + ", \"energyUnit\": " + std::to_string(r.energyUnit) +
         "}";
}

}  // namespace boardtune
