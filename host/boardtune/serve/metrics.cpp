// The metrics of a snapshot.
#include "host/boardtune/serve/metrics.h"

#include <functional>

#include "host/boardtune/item_format.h"
#include "host/boardtune/item_units.h"
#include "host/boardtune/serve/metrics_writer.h"

namespace boardtune {
namespace serve {

namespace {

// Renders one snapshot as metrics text in a single pass. MetricsText first turns the sensors with
// a known unit into SensorMetric entries, then SensorFamily walks that list once per metric name,
// picking the entries of one unit and asking a callback for each value. Fan duty, package power,
// watchdog and board time are written directly afterwards. The order of calls matters, since a
// sample belongs to the family opened last. Entries point into the snapshot, which must therefore
// outlive the list.
struct SensorMetric {
  const SensorReading* reading;
  Unit unit;
  std::string sensor;  // temp1, fan1, in0
};

// A descriptor word of a sensor in its unit, and in base units: volts for
// millivolts.
double InBase(const SensorMetric& metric, uint32_t raw) {
  // QuantityOfValue yields thousandths of the sensor's unit. For a millivolt sensor at 1.2 V that
  // is 1200000, which becomes 1200 after the first division and 1.2 after the second.
  int64_t milli = 0;
  QuantityOfValue(ScaleOf(metric.reading->descriptor), raw, &milli);
  const double value = static_cast<double>(milli) / 1000.0;
  return metric.unit == Unit::Millivolt ? value / 1000.0 : value;
}

Labels SensorLabels(const SensorMetric& metric) {
  const ItemDescriptor& d = metric.reading->descriptor;
  // A sensor without a name is labelled with its id in hex, so the label set has the same keys for
  // each sensor.
  return {{"chip", MetricsChip}, {"sensor", metric.sensor}, {"name", d.name != nullptr ? d.name : Hex32(d.id)}};
}

// One family over the sensors of `unit`; `value` gives a sensor's sample
// or false to leave it out.
void SensorFamily(MetricsWriter& out, const std::vector<SensorMetric>& sensors, Unit unit, const std::string& name,
                  const std::string& help, const std::function<bool(const SensorMetric&, double*)>& value) {
  // The family header waits for the first accepted sample, so a family in which no sensor has a
  // value leaves no HELP or TYPE lines behind.
  bool any = false;
  for (const SensorMetric& metric : sensors) {
    double sample = 0;
    // The unit is tested first, so a callback never sees a sensor of another unit.
    if (metric.unit != unit || !value(metric, &sample)) continue;
    if (!any) out.Family(name, help, MetricType::Gauge);
    any = true;
    out.Sample(SensorLabels(metric), sample);
  }
}

}  // namespace

std::string MetricsText(const Snapshot& snapshot) {
  std::vector<SensorMetric> sensors;
  // The numbers follow the order of snapshot.sensors and advance even for a sensor that has no
  // value right now, so a missing reading does not rename the sensors after it.
  int temperatures = 0, fans = 0, voltages = 0;
  for (const SensorReading& reading : snapshot.sensors) {
    const Unit unit = ScaleOf(reading.descriptor).unit;
    std::string sensor;
    if (unit == Unit::Celsius) {
      sensor = "temp" + std::to_string(++temperatures);
    } else if (unit == Unit::Rpm) {
      sensor = "fan" + std::to_string(++fans);
    } else if (unit == Unit::Millivolt) {
      // Voltages count from in0, whereas temperatures and fans start at 1, as hwmon names them;
      // hence the postfix increment here and the prefix one above.
      sensor = "in" + std::to_string(voltages++);
    } else {
      // Sensors in other units get no series at all.
      continue;
    }
    sensors.push_back({&reading, unit, sensor});
  }
  auto reading = [](const SensorMetric& metric, double* value) {
    // A sensor without a value is left out instead of being reported as 0, which would look like a
    // real reading.
    if (!HasValue(metric.reading->status.status)) return false;
    *value = InBase(metric, metric.reading->status.value);
    return true;
  };
  // Limits come from the descriptor, so they are written even while the sensor has no reading. The
  // assignment happens first and the comma expression then returns true.
  auto low = [](const SensorMetric& metric, double* value) {
    return *value = InBase(metric, metric.reading->descriptor.lowLimit), true;
  };
  auto high = [](const SensorMetric& metric, double* value) {
    return *value = InBase(metric, metric.reading->descriptor.highLimit), true;
  };

  MetricsWriter out;
  SensorFamily(out, sensors, Unit::Celsius, "boardtune_hwmon_temp_celsius", "Hardware monitor temperature.",
               reading);
  SensorFamily(out, sensors, Unit::Celsius, "boardtune_hwmon_temp_min_celsius",
               "Lower end of the temperature's normal range.", low);
  SensorFamily(out, sensors, Unit::Celsius, "boardtune_hwmon_temp_max_celsius",
               "Upper end of the temperature's normal range.", high);
  SensorFamily(out, sensors, Unit::Celsius, "boardtune_hwmon_temp_crit_celsius",
               "Temperature limit the firmware sets (the CPU's).", [](const SensorMetric& metric, double* value) {
                 // Just the descriptor with this id contributes to the family, and its limit is
                 // taken from defaultValue, not from highLimit.
                 if (metric.reading->descriptor.id != 0x06030012) return false;
                 return *value = InBase(metric, metric.reading->descriptor.defaultValue), true;
               });
  SensorFamily(out, sensors, Unit::Rpm, "boardtune_hwmon_fan_rpm", "Hardware monitor fan speed.", reading);
  SensorFamily(out, sensors, Unit::Rpm, "boardtune_hwmon_fan_min_rpm",
               "The firmware's lower speed limit of the fan.", [](const SensorMetric& metric, double* value) {
                 // This limit is read from the descriptor's minimum, unlike the temperature and
                 // voltage minimums, which use lowLimit.
                 return *value = InBase(metric, static_cast<uint32_t>(SignedMinimum(metric.reading->descriptor.minimum))),
                        true;
               });
  SensorFamily(out, sensors, Unit::Rpm, "boardtune_hwmon_fan_max_rpm", "Upper end of the fan speed's normal range.",
               high);
  // Duty lives in snapshot.fans, apart from the speed sensors, so SensorFamily cannot serve it;
  // this flag does the same job of opening the family once, at the first match.
  bool dutyFamily = false;
  for (const FanSample& fan : snapshot.fans) {
    for (const SensorMetric& metric : sensors) {
      const char* name = metric.reading->descriptor.name;
      // Fans are paired with speed sensors by name, so that duty carries the same labels as the
      // speed. A fan that matches no named sensor gives no sample.
      if (metric.unit != Unit::Rpm || name == nullptr || fan.name != name) continue;
      if (!dutyFamily) {
        out.Family("boardtune_hwmon_fan_duty_ratio", "Duty the fan's controller asks for (0 to 1).",
                   MetricType::Gauge);
      }
      dutyFamily = true;
      out.Sample(SensorLabels(metric), fan.duty);
    }
  }
  SensorFamily(out, sensors, Unit::Millivolt, "boardtune_hwmon_in_volts", "Hardware monitor voltage.", reading);
  SensorFamily(out, sensors, Unit::Millivolt, "boardtune_hwmon_in_min_volts",
               "Lower end of the voltage's normal range.", low);
  SensorFamily(out, sensors, Unit::Millivolt, "boardtune_hwmon_in_max_volts",
               "Upper end of the voltage's normal range.", high);

  const PowerSample& power = snapshot.power;
  // Without a measurement the whole family is absent; the limits below are written regardless.
  if (power.measured) {
    out.Family("boardtune_package_power_watts", "Processor package power over the last sample interval.",
               MetricType::Gauge);
    out.Sample({}, power.packageWatts);
  }
  out.Family("boardtune_package_power_limit_watts", "Package power limits (PL1 long, PL2 short duration).",
             MetricType::Gauge);
  // Both limits share one family and differ in the limit label, which keeps the two series
  // distinct.
  out.Sample({{"limit", "PL1"}}, power.pl1Watts);
  out.Sample({{"limit", "PL2"}}, power.pl2Watts);
  out.Family("boardtune_package_power_limit_enabled", "Whether the package power limit is enabled (1) or not (0).",
             MetricType::Gauge);
  out.Sample({{"limit", "PL1"}}, power.pl1Enabled ? 1 : 0);
  out.Sample({{"limit", "PL2"}}, power.pl2Enabled ? 1 : 0);
  out.Family("boardtune_package_tdp_watts", "Thermal design power of the package.", MetricType::Gauge);
  out.Sample({}, power.tdpWatts);

  out.Family("boardtune_watchdog_running", "Whether the Super I/O watchdog counts down (1) or not (0).",
             MetricType::Gauge);
  out.Sample({}, snapshot.watchdog.running ? 1 : 0);
  out.Family("boardtune_watchdog_remaining_seconds", "Time the watchdog has left (0 when stopped).",
             MetricType::Gauge);
  // remainingUs is used only while the watchdog runs: 2500000 gives 2.5, and a stopped watchdog
  // gives 0 whatever the field holds.
  out.Sample({}, snapshot.watchdog.running ? static_cast<double>(snapshot.watchdog.remainingUs) / 1e6 : 0.0);
  out.Family("boardtune_watchdog_resets_total", "Board resets by the watchdog so far.", MetricType::Counter);
  out.Sample({}, static_cast<double>(snapshot.watchdog.resets));
  out.Family("boardtune_board_time_seconds", "Board time of the sample.", MetricType::Gauge);
  out.Sample({}, static_cast<double>(snapshot.boardTimeUs) / 1e6);
  return out.Text();
}

}  // namespace serve
}  // namespace boardtune
