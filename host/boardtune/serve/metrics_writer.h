// A writer of the Prometheus text exposition format (version 0.0.4): one
// family after the other, each with its HELP and TYPE lines and then its
// samples, label values and help texts escaped as the format says. Names
// that the format does not allow are refused when a family or sample is
// added, so what it writes always parses (`promtool check metrics`).
#ifndef HOST_BOARDTUNE_SERVE_METRICS_WRITER_H
#define HOST_BOARDTUNE_SERVE_METRICS_WRITER_H

#include <string>
#include <utility>
#include <vector>

namespace boardtune {
namespace serve {

// The Content-Type of the text format.
constexpr const char* MetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

enum class MetricType { Gauge, Counter };

using Labels = std::vector<std::pair<std::string, std::string>>;

class MetricsWriter {
 public:
  // Starts a family; its samples follow. A family's name is used once.
  // False (nothing written) for a name the format does not allow or one
  // already used.
  bool Family(const std::string& name, const std::string& help, MetricType type);
  // A sample of the current family. NaN and infinities are written as the
  // format spells them. False for a label name it does not allow, a label
  // named twice, or no family started.
  bool Sample(const Labels& labels, double value);
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  std::string family_;
  std::vector<std::string> used_;
};

bool IsMetricName(const std::string& name);
bool IsLabelName(const std::string& name);
// A label value as the format writes it between quotes: \\, \" and \n escaped.
std::string EscapeLabelValue(const std::string& value);
// A sample value: shortest exact decimal, "NaN", "+Inf", "-Inf".
std::string MetricValue(double value);

}  // namespace serve
}  // namespace boardtune

#endif  // HOST_BOARDTUNE_SERVE_METRICS_WRITER_H
