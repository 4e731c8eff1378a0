// `boardtune sensors`: the board's temperature, fan-speed and voltage sensor
// items in their units (degrees Celsius with one decimal, rpm, mV; the same
// forms as list and get) with their normal ranges, the firmware's lower fan
// limits and the CPU temperature limit the descriptors carry, laid out like
// the usual sensors listing of a hardware monitor, as JSON or as CSV rows;
// optionally redrawn as board time passes.
#ifndef HOST_BOARDTUNE_SENSORS_VIEW_H
#define HOST_BOARDTUNE_SENSORS_VIEW_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/boardtune/item_host.h"
#include "host/boardtune/json_text.h"
#include "seam/itemhub.h"

namespace boardtune {

struct SensorReading {
  ItemDescriptor descriptor;
  ItemStatus status;
};

// "ok", "low", "high" (outside lowLimit..highLimit) or "no reading".
const char* SensorState(const SensorReading& reading);

// The listing: a chip line, the adapter line, then one line per sensor.
std::string SensorsText(const std::vector<SensorReading>& readings);

// One array of objects: id, name, value (in the unit, null without a
// reading), unit, low, high, status, and lowerLimit (fans) or limit (the
// CPU temperature) where the firmware sets one.
Json SensorsJson(const std::vector<SensorReading>& readings);

// The CSV header ("boardTimeSeconds" and one column per sensor with its
// unit) and one row of a frame.
std::string SensorsCsvHeader(const std::vector<SensorReading>& readings);
std::string SensorsCsvRow(double boardTimeSeconds, const std::vector<SensorReading>& readings);

// Reads every registered sensor item (flag ItemFlagSensor in the sensor
// group) once.
std::vector<SensorReading> ReadSensors(const std::vector<HostItem>& items);

// The command: one listing, or with `watchSeconds` > 0 a frame every
// `watchSeconds` of board time (the board's clock is advanced by that much
// between frames), waiting as long in real time unless `frames` (> 0)
// bounds the run. On a terminal each frame replaces the last; with `json`
// every frame is one object {boardTimeSeconds, sensors}. With `csvPath`
// every frame is also a row of that file as it is taken: a new file, or
// with `csvAppend` an existing one with the same header (a missing one is
// made). Returns the exit status.
int ShowSensors(bool json, double watchSeconds, uint32_t frames, const std::string& csvPath, bool csvAppend);

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_SENSORS_VIEW_H
