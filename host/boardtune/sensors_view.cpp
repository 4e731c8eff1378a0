// The sensors listing, its JSON and CSV forms and its watch loop.
#include "host/boardtune/sensors_view.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "host/boardtune/item_format.h"
#include "host/boardtune/item_units.h"
#include "seam/item_catalogue.h"
#include "sim/board.h"
#include "tools/common/files.h"
#include "tools/common/terminal.h"

namespace boardtune {

namespace {

// Compared with the top byte of an item ID, which holds its group.
constexpr uint32_t SensorGroup = 0x06;

// Redrawn in place only on a terminal (a console on Windows, not NUL).
bool IsTerminal() { return tools::IsTerminal(stdout); }

// A measure (or limit word) of the sensor in its unit.
double InUnit(const ItemScale& scale, uint32_t raw) {
  int64_t milli = 0;
  QuantityOfValue(scale, raw, &milli);
  return static_cast<double>(milli) / 1000.0;
}

std::string Text(const ItemScale& scale, uint32_t raw) {
  int64_t milli = 0;
  QuantityOfValue(scale, raw, &milli);
  // The plus sign is switched on in a copy, so that temperatures print as signed values while rpm
  // and voltages keep their plain form and the caller's scale is unchanged.
  ItemScale signedScale = scale;
  signedScale.showPlus = scale.unit == Unit::Celsius;
  return QuantityText(signedScale, milli);
}

// The firmware's lower speed limit of a fan is its descriptor's minimum;
// the CPU temperature limit is the CPU sensor's defaultValue.
bool HasLowerLimit(const ItemDescriptor& d) { return ScaleOf(d).unit == Unit::Rpm; }
bool HasTemperatureLimit(const ItemDescriptor& d) { return d.id == ItemIdCpuTemperature; }

// Quotes a field only if it holds a comma, a quote or a line feed, and doubles the quotes inside:
// a"b becomes "a""b".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

// The status is checked before the value is looked at, so a failed read is never reported as low
// or high. Both limits count as normal: a value equal to one of them is "ok".
const char* SensorState(const SensorReading& reading) {
  if (!HasValue(reading.status.status)) return "no reading";
  const ItemDescriptor& d = reading.descriptor;
  const bool signedValue = ScaleOf(d).unit == Unit::Celsius;
  // A Celsius word is signed: 0xFFFFFFFF has to compare as -1, not as 4294967295. Widening to 64
  // bits keeps large unsigned readings of the other units positive.
  const int64_t value = signedValue ? static_cast<int32_t>(reading.status.value) : reading.status.value;
  if (value < static_cast<int64_t>(d.lowLimit)) return "low";
  if (value > static_cast<int64_t>(d.highLimit)) return "high";
  return "ok";
}

std::string SensorsText(const std::vector<SensorReading>& readings) {
  std::string text = "superio-isa-0a00\nAdapter: ISA adapter\n";
  for (const SensorReading& reading : readings) {
    const ItemDescriptor& d = reading.descriptor;
    const ItemScale scale = ScaleOf(d);
    // An item without a name is listed by its hex ID. The temporary behind c_str() lives until the
    // end of this statement, by which time the string has copied it.
    std::string name = std::string(d.name != nullptr ? d.name : Hex32(d.id).c_str()) + ":";
    char line[224];
    const std::string value = HasValue(reading.status.status) ? Text(scale, reading.status.value) : "N/A";
    const bool temperature = scale.unit == Unit::Celsius;
    // Leaves the parenthesis open, because the firmware minimum or the temperature limit may still
    // follow before it is closed below.
    std::snprintf(line, sizeof line, "%-18s %12s  (%s = %s, %s = %s", name.c_str(), value.c_str(),
                  temperature ? "low " : "min", Text(scale, d.lowLimit).c_str(), temperature ? "high" : "max",
                  Text(scale, d.highLimit).c_str());
    text += line;
    if (HasLowerLimit(d)) text += ", firmware min = " + Text(scale, static_cast<uint32_t>(SignedMinimum(d.minimum)));
    if (HasTemperatureLimit(d)) text += ", limit = " + Text(scale, d.defaultValue);
    text += ")";
    // Held as a std::string so that the comparisons below compare the text and not the pointers.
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
    const ItemScale scale = ScaleOf(d);
    Json sensor;
    sensor["id"] = Hex32(d.id);
    // A missing name, like a missing value below, becomes JSON null, so each object keeps the same
    // basic keys.
    sensor["name"] = d.name != nullptr ? Json(d.name) : Json();
    sensor["value"] = HasValue(reading.status.status) ? Json(InUnit(scale, reading.status.value)) : Json();
    sensor["unit"] = UnitJson(scale.unit);
    sensor["low"] = InUnit(scale, d.lowLimit);
    sensor["high"] = InUnit(scale, d.highLimit);
    sensor["status"] = SensorState(reading);
    if (HasLowerLimit(d)) sensor["lowerLimit"] = InUnit(scale, static_cast<uint32_t>(SignedMinimum(d.minimum)));
    if (HasTemperatureLimit(d)) sensor["limit"] = InUnit(scale, d.defaultValue);
    array.push_back(sensor);
  }
  return array;
}

// The columns follow the order of `readings`, which SensorsCsvRow relies on too: header and rows
// must be made from the same sensors in the same order.
std::string SensorsCsvHeader(const std::vector<SensorReading>& readings) {
  std::string text = "boardTimeSeconds";
  for (const SensorReading& reading : readings) {
    const ItemDescriptor& d = reading.descriptor;
    const Unit unit = ScaleOf(d).unit;
    const std::string name = d.name != nullptr ? d.name : Hex32(d.id);
    // The name and its unit are quoted together, since a comma in the name would otherwise split
    // the column. Celsius is written as a plain "C".
    text += "," + CsvField(name + " [" + (unit == Unit::Celsius ? std::string("C") : UnitSymbol(unit)) + "]");
  }
  return text + "\n";
}

std::string SensorsCsvRow(double boardTimeSeconds, const std::vector<SensorReading>& readings) {
  char time[32];
  std::snprintf(time, sizeof time, "%.3f", boardTimeSeconds);
  std::string text = time;
  for (const SensorReading& reading : readings) {
    // The comma comes before the test for a reading, so a sensor without one still takes up its
    // column: "12.000,45.5,,1200".
    text += ",";
    if (!HasValue(reading.status.status)) continue;  // no reading: an empty field
    const ItemScale scale = ScaleOf(reading.descriptor);
    int64_t milli = 0;
    QuantityOfValue(scale, reading.status.value, &milli);
    char value[32];
    // Uses as many decimals as the item's scale gives, without a unit, so the cell stays a number.
    std::snprintf(value, sizeof value, "%.*f", scale.decimals, static_cast<double>(milli) / 1000.0);
    text += value;
  }
  return text + "\n";
}

// Keeps the order of `items` and adds a reading even when no value was obtained; the status tells
// the formatters so. The set of sensors thus depends on the descriptors alone and stays the same
// from frame to frame.
std::vector<SensorReading> ReadSensors(const std::vector<HostItem>& items) {
  std::vector<SensorReading> readings;
  for (const HostItem& item : items) {
    // The flag alone is not enough: other groups' items carry it too (the
    // default turbo ratio of group 0x03).
    if ((item.descriptor.flags & ItemFlagSensor) == 0 || item.descriptor.id >> 24 != SensorGroup) continue;
    SensorReading reading{item.descriptor, ItemStatus{}};
    GetValue(item, &reading.status);
    readings.push_back(reading);
  }
  return readings;
}

int ShowSensors(bool json, double watchSeconds, uint32_t frames, const std::string& csvPath, bool csvAppend) {
  const std::vector<HostItem> items = RegisteredItems();
  const bool watching = watchSeconds > 0;
  const bool inPlace = watching && !json && IsTerminal();
  const uint64_t stepUs = static_cast<uint64_t>(watchSeconds * 1e6);
  boardsim::Board& board = boardsim::Current();
  tools::GrowingFile csv;
  bool headerDue = false;
  if (!csvPath.empty()) {
    std::string existing, error;
    if (!csv.Open(csvPath, csvAppend, &existing, &error)) {
      std::fprintf(stderr, "boardtune: --csv: %s\n", error.c_str());
      return 1;
    }
    const std::string header = SensorsCsvHeader(ReadSensors(items));
    // Rows appended under another header would not be read back right.
    if (!existing.empty() && existing.compare(0, header.size(), header) != 0) {
      std::fprintf(stderr, "boardtune: --csv: %s holds another table (its first line is not this header); "
                   "nothing appended\n", csvPath.c_str());
      return 1;
    }
    headerDue = existing.empty();
  }
  for (uint32_t frame = 0;; ++frame) {
    if (frame != 0) {
      board.AdvanceUs(stepUs);
      if (frames == 0) std::this_thread::sleep_for(std::chrono::microseconds(stepUs));
    }
    const std::vector<SensorReading> readings = ReadSensors(items);
    const double seconds = static_cast<double>(board.NowUs()) / 1e6;
    std::string text;
    if (json) {
      // One shape with and without --watch: a frame is an object with the board time.
      Json object;
      object["boardTimeSeconds"] = static_cast<double>(board.NowUs() / 1000) / 1000.0;
      object["sensors"] = SensorsJson(readings);
      text = JsonLine(object) + "\n";
    } else {
      text = SensorsText(readings);
      if (watching) {
        char header[64];
        std::snprintf(header, sizeof header, "board time %.1f s\n", seconds);
        text = (inPlace ? "\033[H\033[J" : (frame != 0 ? "\n" : "")) + std::string(header) + text;
      }
    }
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    if (csv.IsOpen()) {
      // A row per frame as it is taken, so that an interrupted watch keeps
      // the rows so far.
      std::string row = headerDue ? SensorsCsvHeader(readings) : std::string();
      row += SensorsCsvRow(seconds, readings);
      std::string error;
      if (!csv.Append(row, &error)) {
        std::fprintf(stderr, "boardtune: --csv: %s\n", error.c_str());
        return 1;
      }
      headerDue = false;
    }
    if (!watching || (frames != 0 && frame + 1 >= frames)) return 0;
  }
}

}  // namespace boardtune
