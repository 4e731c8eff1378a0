// /metrics: a snapshot in the Prometheus text format, named in the manner
// of node_exporter's hwmon collector: one series per sensor, labelled with
// the chip, the hwmon-style sensor (temp1, fan1, in0) and the sensor's
// name, in base units (celsius, rpm, volts, watts, ratios), with the
// normal ranges beside them; then the package power and its limits, the
// fans' duty, the watchdog and the board time.
#ifndef HOST_BOARDTUNE_SERVE_METRICS_H
#define HOST_BOARDTUNE_SERVE_METRICS_H

#include <string>

#include "host/boardtune/serve/sampler.h"

namespace boardtune {
namespace serve {

// The chip label of the sensors: the hardware monitor of the Super I/O.
constexpr const char* MetricsChip = "superio-isa-0a00";

std::string MetricsText(const Snapshot& snapshot);

}  // namespace serve
}  // namespace boardtune

#endif  // HOST_BOARDTUNE_SERVE_METRICS_H
