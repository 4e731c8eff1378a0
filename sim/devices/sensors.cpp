// What the hardware monitor measures, over board time: the processor's
// temperature follows its load (options "sensors.cpu_load", percent, and
// "sensors.ambient", degrees C) and the cooling of the CPU fan; the package
// runs a little above it and the motherboard follows slowly. Each fan
// controller turns the temperatures its bank selects (or the software
// temperature of bank 0x0C) into a duty through its curve, and the fan's
// speed moves toward maximum rpm x duty within a few seconds; a 3-wire fan
// on a header driving PWM runs flat out, a stopped or absent fan reads 0.
// Voltages sit on their rails with a little noise; the core and DRAM rails
// are what the regulator and trim device make of their registers. Options "fan.cpu",
// "fan.cpu_opt", "fan.chassis1", "fan.chassis2" (pwm, dc, stopped, absent)
// and "fan.NAME.max_rpm" describe the fans.
#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <string>

#include "sim/device.h"
#include "sim/devices/super_io_board.h"
#include "sim/devices/super_io_layout.h"
#include "sim/devices/voltage_rails_board.h"

namespace boardsim {
namespace superio {

namespace {

// Model steps: fine enough for the fans' time constant, coarse for long
// sleeps (at most MaximumSteps per update).
constexpr double StepSeconds = 0.05;
constexpr uint32_t MaximumSteps = 2400;
constexpr double FanSeconds = 0.8;         // time constant of a fan's speed
constexpr double CpuSeconds = 4.0;         // of the processor's temperature
constexpr double MotherboardSeconds = 60;  // of the board's
// Fan curve: the minimum duty up to 30 C, full duty from 80 C.
constexpr double CurveLow = 30, CurveHigh = 80;
constexpr double MinimumDuty = 0.30;
constexpr double LowSpeedMinimumDuty = 0.15;

struct FanOption {
  FanHeader header;
  const char* key;
  const char* kind;  // default
  double maxRpm;     // default
};
constexpr FanOption FanOptions[] = {
    {CpuFan, "fan.cpu", "pwm", 2000},
    {CpuOptFan, "fan.cpu_opt", "absent", 2000},
    {Chassis1Fan, "fan.chassis1", "pwm", 1500},
    {Chassis2Fan, "fan.chassis2", "dc", 1200},
};

uint8_t Config(const ChipState& chip, uint8_t owner, uint8_t index) {
  auto found = chip.config.find(static_cast<uint16_t>(owner << 8 | index));
  return found != chip.config.end() ? found->second : 0;
}

uint8_t Monitor(const ChipState& chip, uint8_t bank, uint8_t index) {
  auto found = chip.monitor.find(static_cast<uint16_t>(bank << 8 | index));
  return found != chip.monitor.end() ? found->second : 0;
}

// The level a chip GPIO output drives (true while the group is disabled or
// the pin an input: the header's pull-up).
bool DrivenHigh(const ChipState& chip, uint8_t pin) {
  const GpioGroupRow& group = GpioGroups[pin / 10];
  const unsigned bit = pin % 10u;
  const bool output = (Config(chip, group.device, group.direction) >> bit & 1) == 0;
  const bool enabled = (Config(chip, group.device, Activate) & group.enable) != 0;
  if (!output || !enabled) return true;
  return (Config(chip, group.device, group.data) >> bit & 1) != 0;
}

// The temperature a source selector names, or false for none.
bool SourceTemperature(const ChipState& chip, uint8_t bank, uint8_t selector, double* temperature) {
  switch (selector) {
    case SourceSoftware:
      *temperature = static_cast<int8_t>(Monitor(chip, SoftwareTemperatureBank, SoftwareTemperatureRegister(bank)));
      return true;
    case SourceCpu: *temperature = chip.cpuTemperature; return true;
    case SourcePackage: *temperature = chip.packageTemperature; return true;
    case SourceMotherboard: *temperature = chip.boardTemperature; return true;
    default: return false;
  }
}

double Curve(double temperature, double minimumDuty) {
  if (temperature <= CurveLow) return minimumDuty;
  if (temperature >= CurveHigh) return 1.0;
  return minimumDuty + (1.0 - minimumDuty) * (temperature - CurveLow) / (CurveHigh - CurveLow);
}

// The duty a bank's controller asks for: the highest of its sources' curves.
double ControllerDuty(const ChipState& chip, uint8_t bank, double minimumDuty) {
  uint8_t selectors[3] = {static_cast<uint8_t>(Monitor(chip, bank, FirstSource) & 0x1F), SourceNone, SourceNone};
  if (Monitor(chip, bank, MultiSource) & 0x01) {
    selectors[1] = Monitor(chip, bank, SecondSource) & 0x1F;
    selectors[2] = Monitor(chip, bank, ThirdSource) & 0x1F;
  }
  double duty = minimumDuty;
  for (uint8_t selector : selectors) {
    double temperature;
    if (SourceTemperature(chip, bank, selector, &temperature)) duty = std::max(duty, Curve(temperature, minimumDuty));
  }
  return duty;
}

void Approach(double* value, double target, double dt, double seconds) {
  *value += (target - *value) * (1.0 - exp(-dt / seconds));
}

void Step(ChipState& chip, double dt) {
  // While bit 0x10 of global register 0x28 is clear the controllers hold.
  if (Config(chip, Global, 0x28) & 0x10) {
    const uint8_t lowSpeed = Config(chip, 0x0D, 0xE1);
    const double cpuDuty = ControllerDuty(chip, CpuFanBank, MinimumDuty);
    chip.fans[CpuFan].duty = cpuDuty;
    chip.fans[CpuOptFan].duty = cpuDuty;
    chip.fans[Chassis1Fan].duty =
        ControllerDuty(chip, Chassis1FanBank, (lowSpeed & 0x01) ? LowSpeedMinimumDuty : MinimumDuty);
    chip.fans[Chassis2Fan].duty =
        ControllerDuty(chip, Chassis2FanBank, (lowSpeed & 0x08) ? LowSpeedMinimumDuty : MinimumDuty);
    // Pins 50 and 26 select PWM (high) or DC drive of the chassis headers;
    // a 3-wire fan does not see a PWM signal and runs at full voltage.
    if (DrivenHigh(chip, 50) && !chip.fans[Chassis1Fan].pwm) chip.fans[Chassis1Fan].duty = 1.0;
    if (DrivenHigh(chip, 26) && !chip.fans[Chassis2Fan].pwm) chip.fans[Chassis2Fan].duty = 1.0;
  }
  for (Fan& fan : chip.fans) {
    const double target = fan.present && !fan.stopped ? fan.maxRpm * fan.duty : 0.0;
    Approach(&fan.rpm, target, dt, FanSeconds);
  }
  const Fan& cpuFan = chip.fans[CpuFan];
  const double cooling = cpuFan.maxRpm > 0 ? cpuFan.rpm / cpuFan.maxRpm : 0;
  const double load = chip.cpuLoad;
  Approach(&chip.cpuTemperature, chip.ambient + 10 + load * 0.5 * (1.4 - 0.8 * cooling), dt, CpuSeconds);
  chip.packageTemperature = chip.cpuTemperature + 3 + load * 0.05;
  Approach(&chip.boardTemperature, chip.ambient + 12 + load * 0.04, dt, MotherboardSeconds);
}

void Advance(ChipState& chip, double seconds) {
  if (seconds <= 0) return;
  const uint32_t steps = std::min<uint32_t>(MaximumSteps, static_cast<uint32_t>(ceil(seconds / StepSeconds)));
  for (uint32_t index = 0; index < steps; ++index) Step(chip, seconds / steps);
}

// Noise of a rail, the same for everyone within each 100 ms of board time.
double Noise(uint64_t nowUs, uint32_t channel) {
  uint64_t x = (nowUs / 100000) * 0x9E3779B97F4A7C15ull + channel * 0xBF58476D1CE4E5B9ull;
  x ^= x >> 31;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 29;
  return static_cast<double>(x % 2001) / 1000.0 - 1.0;  // -1 .. 1
}

// A rail's reading: `volts` with a little noise, through the divider
// (r1, r2; none when both 0) into steps of `stepMillivolts`.
uint8_t VoltageByte(double volts, uint64_t nowUs, uint32_t channel, double r1, double r2, double stepMillivolts) {
  const double noisy = volts * (1.0 + 0.004 * Noise(nowUs, channel));
  const double sensed = r1 + r2 > 0 ? noisy * r2 / (r1 + r2) : noisy;
  return static_cast<uint8_t>(std::min(255.0, std::max(0.0, floor(sensed * 1000.0 / stepMillivolts + 0.5))));
}

uint8_t TemperatureByte(double celsius) {
  return static_cast<uint8_t>(static_cast<int8_t>(std::min(127.0, std::max(-128.0, floor(celsius + 0.5)))));
}

uint16_t RpmCount(const Fan& fan) { return static_cast<uint16_t>(std::min(65535.0, floor(fan.rpm + 0.5))); }

// The regulator's core rail at the modelled load (droop included).
double CoreVolts(DeviceContext& board, const ChipState& chip) { return rails::CoreVolts(board, chip.cpuLoad); }

}  // namespace

void ResetModel(DeviceContext& board, const BoardOptions& options, ChipState& chip) {
  for (const FanOption& option : FanOptions) {
    Fan& fan = chip.fans[option.header];
    const std::string kind = options.Get(option.key, option.kind);
    fan.present = kind != "absent";
    fan.stopped = kind == "stopped";
    fan.pwm = kind != "dc";
    fan.maxRpm = static_cast<double>(
        options.GetNumber(std::string(option.key) + ".max_rpm", static_cast<uint64_t>(option.maxRpm)));
  }
  chip.cpuLoad = std::min(100.0, static_cast<double>(options.GetNumber("sensors.cpu_load", 10)));
  chip.ambient = static_cast<double>(options.GetNumber("sensors.ambient", 25));
  // The board has been running for a while: start from the steady state.
  chip.cpuTemperature = chip.ambient + 10;
  chip.boardTemperature = chip.ambient + 12;
  for (int settle = 0; settle < 10; ++settle) Advance(chip, 60);
  chip.modelTimeUs = board.NowUs();
}

void UpdateModel(DeviceContext& board, ChipState& chip) {
  const uint64_t now = board.NowUs();
  if (now <= chip.modelTimeUs) return;
  Advance(chip, static_cast<double>(now - chip.modelTimeUs) / 1e6);
  chip.modelTimeUs = now;
}

bool WindowByte(DeviceContext& board, ChipState& chip, uint8_t offset, uint8_t* value) {
  auto overridden = chip.windowOverrides.find(offset);
  if (overridden != chip.windowOverrides.end()) {
    *value = overridden->second;
    return true;
  }
  const uint64_t now = board.NowUs();
  switch (offset) {
    case WindowCoreVoltage: *value = VoltageByte(CoreVolts(board, chip), now, 0, 100, 909, 8); return true;
    case Window5Volt: *value = VoltageByte(5.02, now, 1, 12000, 3000, 8); return true;
    case Window3Volt: *value = VoltageByte(3.31, now, 2, 0, 0, 16); return true;
    case Window12Volt: *value = VoltageByte(12.05, now, 3, 11000, 1000, 8); return true;
    case WindowDramVoltage: *value = VoltageByte(rails::DramVolts(board), now, 4, 0, 0, 16); return true;
    case WindowMotherboard: *value = TemperatureByte(chip.boardTemperature); return true;
    case WindowPackage: *value = TemperatureByte(chip.packageTemperature); return true;
    case WindowCpu: *value = TemperatureByte(chip.cpuTemperature); return true;
    default: break;
  }
  struct FanBytes {
    uint8_t offset;
    FanHeader header;
  };
  constexpr FanBytes Fans[] = {{WindowChassis1Fan, Chassis1Fan},
                               {WindowCpuFan, CpuFan},
                               {WindowCpuOptFan, CpuOptFan},
                               {WindowChassis2Fan, Chassis2Fan}};
  for (const FanBytes& fan : Fans) {
    const uint16_t count = RpmCount(chip.fans[fan.header]);
    if (offset == fan.offset) return *value = static_cast<uint8_t>(count >> 8), true;
    if (offset == fan.offset + 1) return *value = static_cast<uint8_t>(count), true;
  }
  return false;
}

void SetCpuLoad(DeviceContext& board, double percent) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  ChipState& chip = Chip(board);
  UpdateModel(board, chip);
  chip.cpuLoad = std::min(100.0, std::max(0.0, percent));
}

Readings CurrentReadings(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  ChipState& chip = Chip(board);
  UpdateModel(board, chip);
  Readings readings{};
  readings.cpu = chip.cpuTemperature;
  readings.package = chip.packageTemperature;
  readings.motherboard = chip.boardTemperature;
  for (size_t index = 0; index < FanHeaderCount; ++index) {
    const Fan& fan = chip.fans[index];
    readings.fanRpm[index] = fan.present && !fan.stopped ? fan.rpm : 0;
  }
  readings.coreVolts = CoreVolts(board, chip);
  readings.volts12 = 12.05;
  readings.volts5 = 5.02;
  readings.volts3 = 3.31;
  readings.dramVolts = rails::DramVolts(board);
  return readings;
}

}  // namespace superio
}  // namespace boardsim
