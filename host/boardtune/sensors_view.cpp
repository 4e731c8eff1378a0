// The sensors listing and its watch loop.
#include "host/boardtune/sensors_view.h"

#include <chrono>
#include <cstdio>
#include <thread>

#if defined(_WIN32)
#  include <io.h>
#else
#  include <unistd.h>
#endif

#include "host/boardtune/item_format.h"
#include "sim/board.h"

namespace boardtune {

namespace {

constexpr uint32_t SensorFlag = 0x20000000;
constexpr uint32_t SensorGroup = 0x06;

enum class Unit { Celsius, Rpm, Volt, Other };

Unit UnitOfSensor(uint32_t id) {
  switch (KindOf(id)) {
    case 0x03: return Unit::Celsius;
    case 0x04: return Unit::Rpm;
    case 0x02: return Unit::Volt;
    default: return Unit::Other;
  }
}

// A raw item value (tenths of a degree, rpm, millivolts) in the unit.
double InUnit(uint32_t id, uint32_t raw) {
  switch (UnitOfSensor(id)) {
    case Unit::Celsius: return static_cast<int32_t>(raw) / 10.0;
    case Unit::Volt: return raw / 1000.0;
    default: return raw;
  }
}

const char* UnitName(uint32_t id) {
  switch (UnitOfSensor(id)) {
    case Unit::Celsius: return "\xC2\xB0" "C";
    case Unit::Rpm: return "RPM";
    case Unit::Volt: return "V";
    default: return "";
  }
}

std::string Quantity(uint32_t id, uint32_t raw) {
  char text[32];
  const double value = InUnit(id, raw);
  switch (UnitOfSensor(id)) {
    case Unit::Celsius: std::snprintf(text, sizeof text, "%+.1f%s", value, UnitName(id)); break;
    case Unit::Rpm: std::snprintf(text, sizeof text, "%4u %s", raw, UnitName(id)); break;
    case Unit::Volt: std::snprintf(text, sizeof text, "%+.3f %s", value, UnitName(id)); break;
    default: std::snprintf(text, sizeof text, "%u", raw); break;
  }
  return text;
}

bool IsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stdout)) != 0;
#else
  return isatty(fileno(stdout)) != 0;
#endif
}

}  // namespace

const char* SensorState(const SensorReading& reading) {
  if (!HasValue(reading.status.status)) return "no reading";
  const ItemDescriptor& d = reading.descriptor;
  const bool signedValue = UnitOfSensor(d.id) == Unit::Celsius;
  const int64_t value = signedValue ? static_cast<int32_t>(reading.status.value) : reading.status.value;
  if (value < static_cast<int64_t>(d.lowLimit)) return "low";
  if (value > static_cast<int64_t>(d.highLimit)) return "high";
  return "ok";
}

std::string SensorsText(const std::vector<SensorReading>& readings) {
  std::string text = "superio-isa-0a00\nAdapter: ISA adapter\n";
  for (const SensorReading& reading : readings) {
    const ItemDescriptor& d = reading.descriptor;
    std::string name = std::string(d.name != nullptr ? d.name : Hex32(d.id).c_str()) + ":";
    char line[160];
    const std::string value = HasValue(reading.status.status) ? Quantity(d.id, reading.status.value) : "N/A";
    const bool temperature = UnitOfSensor(d.id) == Unit::Celsius;
    std::snprintf(line, sizeof line, "%-18s %12s  (%s = %s, %s = %s)", name.c_str(), value.c_str(),
                  temperature ? "low " : "min", Quantity(d.id, d.lowLimit).c_str(), temperature ? "high" : "max",
                  Quantity(d.id, d.highLimit).c_str());
    text += line;
    const std::string state = SensorState(reading);
    if (state == "low") text += "  ALARM (LOW)";
    if (state == "high") text += "  ALARM (HIGH)";
    text += "\n";
  }
  return text;
}

Json SensorsJson(const std::vector<SensorReading>& readings) {
  Json array = Json::array();
  for (const SensorReading& reading : readings) {
    const ItemDescriptor& d = reading.descriptor;
    Json sensor;
    sensor["id"] = Hex32(d.id);
    sensor["name"] = d.name != nullptr ? Json(d.name) : Json();
    sensor["value"] = HasValue(reading.status.status) ? Json(InUnit(d.id, reading.status.value)) : Json();
    sensor["unit"] = UnitName(d.id);
    sensor["low"] = InUnit(d.id, d.lowLimit);
    sensor["high"] = InUnit(d.id, d.highLimit);
    sensor["status"] = SensorState(reading);
    array.push_back(sensor);
  }
  return array;
}

std::vector<SensorReading> ReadSensors(const std::vector<HostItem>& items) {
  std::vector<SensorReading> readings;
  for (const HostItem& item : items) {
    // The flag alone is not enough: other groups' items carry it too (the
    // default turbo ratio of group 0x03).
    if ((item.descriptor.flags & SensorFlag) == 0 || item.descriptor.id >> 24 != SensorGroup) continue;
    SensorReading reading{item.descriptor, ItemStatus{}};
    GetValue(item, &reading.status);
    readings.push_back(reading);
  }
  return readings;
}

int ShowSensors(bool json, double watchSeconds, uint32_t frames) {
  const std::vector<HostItem> items = RegisteredItems();
  const bool watching = watchSeconds > 0;
  const bool inPlace = watching && !json && IsTerminal();
  const uint64_t stepUs = static_cast<uint64_t>(watchSeconds * 1e6);
  boardsim::Board& board = boardsim::Current();
  for (uint32_t frame = 0;; ++frame) {
    if (frame != 0) {
      board.AdvanceUs(stepUs);
      if (frames == 0) std::this_thread::sleep_for(std::chrono::microseconds(stepUs));
    }
    const std::vector<SensorReading> readings = ReadSensors(items);
    std::string text = json ? JsonLines(SensorsJson(readings)) : SensorsText(readings);
    if (watching && !json) {
      char header[64];
      std::snprintf(header, sizeof header, "board time %.1f s\n", board.NowUs() / 1e6);
      text = (inPlace ? "\033[H\033[J" : (frame != 0 ? "\n" : "")) + std::string(header) + text;
    }
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    if (!watching || (frames != 0 && frame + 1 >= frames)) return 0;
  }
}

}  // namespace boardtune
