// The text exposition format.
#include "host/boardtune/serve/metrics_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace boardtune {
namespace serve {

namespace {

// Builds exposition text by appending: Family checks a name, writes its HELP and TYPE lines and
// makes it current, and Sample then adds lines under it. Names are validated and refused, while
// help texts and label values are escaped, so free text cannot break the line structure. A refused
// call returns false and leaves the text unchanged.
bool NameCharacter(char c, bool first, bool colon) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') return true;
  if (colon && c == ':') return true;
  return !first && c >= '0' && c <= '9';
}

bool ValidName(const std::string& name, bool colon) {
  if (name.empty()) return false;
  for (size_t at = 0; at < name.size(); ++at) {
    if (!NameCharacter(name[at], at == 0, colon)) return false;
  }
  return true;
}

// Quotes stay as they are, because help text is not quoted; label values are, so EscapeLabelValue
// escapes them too.
std::string EscapeHelp(const std::string& help) {
  std::string text;
  for (char c : help) {
    if (c == '\\') {
      text += "\\\\";
    } else if (c == '\n') {
      text += "\\n";
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

bool IsMetricName(const std::string& name) { return ValidName(name, true); }

// Names starting with __ are reserved for Prometheus itself.
bool IsLabelName(const std::string& name) { return ValidName(name, false) && name.compare(0, 2, "__") != 0; }

std::string EscapeLabelValue(const std::string& value) {
  std::string text;
  for (char c : value) {
    if (c == '\\') {
      text += "\\\\";
    } else if (c == '"') {
      text += "\\\"";
    } else if (c == '\n') {
      text += "\\n";
    } else {
      text += c;
    }
  }
  return text;
}

std::string MetricValue(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char text[32];
  // Whole numbers print without an exponent, 1500000 rather than 1.5e+06. The bound keeps them to
  // 15 digits, which fits the buffer.
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  // The shortest form that reads back as the same double.
  for (int digits = 1; digits <= 17; ++digits) {
    // 0.25 fails with one digit and stops at two; 17 digits are enough for any finite double.
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

bool MetricsWriter::Family(const std::string& name, const std::string& help, MetricType type) {
  // A name may be opened once per writer, which keeps all samples of a family together.
  if (!IsMetricName(name) || std::find(used_.begin(), used_.end(), name) != used_.end()) return false;
  used_.push_back(name);
  family_ = name;
  text_ += "# HELP " + name + " " + EscapeHelp(help) + "\n";
  text_ += "# TYPE " + name + (type == MetricType::Counter ? " counter\n" : " gauge\n");
  return true;
}

bool MetricsWriter::Sample(const Labels& labels, double value) {
  if (family_.empty()) return false;
  // The line is built aside and appended only at the end, so a bad or repeated label name leaves
  // no partial line.
  std::string line = family_;
  if (!labels.empty()) {
    line += "{";
    for (size_t at = 0; at < labels.size(); ++at) {
      if (!IsLabelName(labels[at].first)) return false;
      for (size_t before = 0; before < at; ++before) {
        if (labels[before].first == labels[at].first) return false;
      }
      line += (at != 0 ? "," : "") + labels[at].first + "=\"" + EscapeLabelValue(labels[at].second) + "\"";
    }
    line += "}";
  }
  text_ += line + " " + MetricValue(value) + "\n";
  return true;
}

}  // namespace serve
}  // namespace boardtune
