// The JSON bodies of the server.
#include "host/boardtune/serve/api.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "host/boardtune/item_format.h"
#include "host/boardtune/item_units.h"

namespace boardtune {
namespace serve {

namespace {

struct GroupName {
  uint8_t group;
  const char* name;
};
constexpr GroupName GroupNames[] = {
    {0x00, "General"}, {0x03, "CPU ratios and voltages"}, {0x04, "Fan control"}, {0x06, "Sensors"},
    {0x09, "Overclocking profile"}, {0x0B, "Power"}, {0x0E, "Load-line"}, {0x10, "Boot"},
    {0x11, "Watchdog"}, {0x13, "Lighting"},
};

Json GroupOf(uint32_t id) {
  const uint8_t group = static_cast<uint8_t>(id >> 24);
  char number[8];
  std::snprintf(number, sizeof number, "0x%02X", group);
  Json json;
  json["id"] = number;
  json["name"] = "Group " + std::string(number);
  for (const GroupName& known : GroupNames) {
    if (known.group == group) json["name"] = known.name;
  }
  return json;
}

double Seconds(uint64_t microseconds) { return static_cast<double>(microseconds) / 1e6; }

// The shortest decimal that reads back as `value` (finite only).
void AppendNumber(std::string* text, double value) {
  char digits[32];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
  text->append(digits, written.ptr);
}

// A reading to three decimals, as the shortest form would print the value
// rounded to them, but written from integer thousandths: an hour of
// history holds some 100,000 readings, and the shortest form of a double
// costs several times more.
void AppendThousandths(std::string* text, double value) {
  if (!std::isfinite(value) || std::fabs(value) >= 1e15) {
    AppendNumber(text, std::round(value * 1000) / 1000);
    return;
  }
  long long thousandths = std::llround(value * 1000);
  if (thousandths < 0) {
    text->push_back('-');
    thousandths = -thousandths;
  }
  char digits[24];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, thousandths / 1000);
  text->append(digits, written.ptr);
  const int fraction = static_cast<int>(thousandths % 1000);
  if (fraction == 0) return;
  char decimals[4] = {'.', static_cast<char>('0' + fraction / 100), static_cast<char>('0' + fraction / 10 % 10),
                      static_cast<char>('0' + fraction % 10)};
  size_t length = sizeof decimals;
  while (decimals[length - 1] == '0') --length;
  text->append(decimals, length);
}

// Watts to the milliwatt, as `boardtune power --json` gives them.
double Watts(double value) { return std::round(value * 1000) / 1000; }

Json PowerObject(const PowerSample& power) {
  Json json;
  json["packageWatts"] = power.measured ? Json(Watts(power.packageWatts)) : Json();
  json["pl1Watts"] = Watts(power.pl1Watts);
  json["pl1Enabled"] = power.pl1Enabled;
  json["pl2Watts"] = Watts(power.pl2Watts);
  json["pl2Enabled"] = power.pl2Enabled;
  json["tdpWatts"] = Watts(power.tdpWatts);
  json["limitsLocked"] = power.locked;
  return json;
}

Json WatchdogObject(const boardsim::watchdog::Status& status) {
  Json json;
  json["running"] = status.running;
  json["remainingSeconds"] = status.running ? Json((status.remainingUs + 999999) / 1000000) : Json();
  json["unitSeconds"] = status.unitSeconds;
  json["resetsBoard"] = status.resetsBoard;
  json["resetRecorded"] = status.resetRecorded;
  json["resets"] = status.resets;
  return json;
}

}  // namespace

Json ItemObject(const ItemSample& sample) {
  const ItemDescriptor& d = sample.item.descriptor;
  const ItemScale scale = ScaleOf(d);
  Json json = ItemJson(d, sample.status);
  const bool list = IsSubValueItem(d.id);
  json["group"] = GroupOf(d.id);
  json["kind"] = KindName(d.id);
  json["rangeText"] = list ? "offset, target, mode (mV)" : RangeText(d);
  const bool settable = d.name != nullptr && !scale.readOnly && scale.form != ValueForm::Reading;
  json["settable"] = settable;
  json["allowed"] = settable && !list ? Json(AllowedText(d)) : Json();
  json["writeOnly"] = scale.writeOnly;
  json["statusText"] = StatusText(sample.status.status);
  if (list) {
    json["text"] = HasValue(sample.status.status) ? SubValueSummary(sample.subValues) : "-";
    json["subValues"] = SubValuesJson(sample.subValues);
  }
  return json;
}

void BuildBodies(Snapshot* snapshot, bool allowSet) {
  const double time = Seconds(snapshot->boardTimeUs);
  Json items = Json::array();
  snapshot->itemBodies.clear();
  for (const ItemSample& sample : snapshot->items) {
    Json item = ItemObject(sample);
    Json one;
    one["boardTimeSeconds"] = time;
    one["item"] = item;
    snapshot->itemBodies.push_back(JsonLine(one));
    items.push_back(std::move(item));
  }
  Json all;
  all["boardTimeSeconds"] = time;
  all["sequence"] = snapshot->sequence;
  all["allowSet"] = allowSet;
  all["items"] = std::move(items);
  snapshot->itemsBody = JsonLine(all);

  Json sensors = SensorsJson(snapshot->sensors);
  Json fans = Json::array();
  for (const FanSample& fan : snapshot->fans) {
    Json entry;
    entry["name"] = fan.name;
    entry["rpm"] = Json();
    for (Json& sensor : sensors) {
      if (sensor["name"] == fan.name && sensor["unit"] == "rpm") {
        sensor["duty"] = std::round(fan.duty * 1000) / 1000;
        entry["rpm"] = sensor["value"];
      }
    }
    entry["duty"] = std::round(fan.duty * 1000) / 1000;
    fans.push_back(entry);
  }
  Json body;
  body["boardTimeSeconds"] = time;
  body["sensors"] = std::move(sensors);
  body["power"] = PowerObject(snapshot->power);
  body["fans"] = std::move(fans);
  body["watchdog"] = WatchdogObject(snapshot->watchdog);
  snapshot->sensorsBody = JsonLine(body);

  Json board;
  board["boardTimeSeconds"] = time;
  board["stateDirectory"] = snapshot->stateDirectory;
  Json options = Json::object();
  for (const auto& option : snapshot->options) options[option.first] = option.second;
  board["options"] = std::move(options);
  board["waitingForPowerCycle"] = snapshot->optionDifferences;
  board["watchdog"] = WatchdogObject(snapshot->watchdog);
  snapshot->boardBody = JsonLine(board);
}

std::string HistoryBody(const History::Slice& slice, const std::vector<SeriesInfo>& series,
                        const SamplerSettings& settings) {
  Json described = Json::array();
  for (const SeriesInfo& one : series) {
    Json entry;
    entry["key"] = one.key;
    entry["name"] = one.name;
    entry["unit"] = one.unit;
    entry["kind"] = one.kind;
    described.push_back(entry);
  }
  // An hour of samples is some 90000 numbers: written here directly, in the
  // layout JsonLine gives (keys in order), at a fraction of its cost.
  std::string text = "{\"boardTimeSeconds\": [";
  text.reserve(slice.timesUs.size() * (12 + 8 * slice.series.size()) + 4096);
  for (size_t at = 0; at < slice.timesUs.size(); ++at) {
    if (at != 0) text += ", ";
    AppendNumber(&text, Seconds(slice.timesUs[at]));
  }
  text += "], \"capacity\": " + std::to_string(settings.historyCapacity) + ", \"intervalSeconds\": ";
  AppendNumber(&text, Seconds(settings.intervalUs));
  text += std::string(", \"more\": ") + (slice.more ? "true" : "false") + ", \"series\": " + JsonLine(described) +
          ", \"values\": [";
  for (size_t s = 0; s < slice.series.size(); ++s) {
    text += s != 0 ? ", [" : "[";
    const std::vector<float>& column = slice.series[s];
    for (size_t at = 0; at < column.size(); ++at) {
      if (at != 0) text += ", ";
      // Three decimals are finer than any sensor reads.
      if (std::isnan(column[at])) {
        text += "null";
      } else {
        AppendThousandths(&text, static_cast<double>(column[at]));
      }
    }
    text += "]";
  }
  return text + "]}";
}

std::string StatusBody(const Snapshot& latest, const SamplerSettings& settings, size_t samples) {
  Json body;
  body["boardTimeSeconds"] = Seconds(latest.boardTimeUs);
  body["sequence"] = latest.sequence;
  body["intervalSeconds"] = Seconds(settings.intervalUs);
  body["historyCapacity"] = settings.historyCapacity;
  body["historySamples"] = samples;
  body["allowSet"] = settings.allowSet;
  return JsonLine(body);
}

std::string EditBody(const EditResult& result, int* httpStatus) {
  Json body;
  body["ok"] = result.outcome == EditOutcome::Done;
  switch (result.outcome) {
    case EditOutcome::Done: *httpStatus = 200; break;
    case EditOutcome::Unknown: *httpStatus = 404; break;
    case EditOutcome::Refused: *httpStatus = 422; break;
    case EditOutcome::Failed: *httpStatus = 502; break;
  }
  if (result.outcome == EditOutcome::Done) {
    body["message"] = result.message;
  } else {
    body["error"] = result.message;
  }
  if (result.outcome == EditOutcome::Refused) body["allowed"] = result.allowed;
  if (result.outcome == EditOutcome::Done || result.outcome == EditOutcome::Failed) {
    body["sentValue"] = result.sent.value;
    body["operation"] = result.sent.operation;
    body["status"] = result.answer.status;
  }
  // The item as it answers now: its range and options stay with the page.
  if (result.outcome != EditOutcome::Unknown) {
    body["item"] = result.readBack ? ItemObject(ItemSample{result.item, result.after, {}}) : Json();
  }
  return JsonLine(body);
}

std::string ErrorBody(const std::string& reason) {
  Json body;
  body["error"] = reason;
  return JsonLine(body);
}

bool ParseSince(const std::string& text, uint64_t* microseconds) {
  uint64_t whole = 0, fraction = 0;
  size_t at = 0, digits = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
    whole = whole * 10 + static_cast<uint64_t>(text[at] - '0');
  }
  if (digits == 0 || digits > 12) return false;
  if (at < text.size()) {
    if (text[at] != '.' || at + 1 == text.size() || text.size() - at - 1 > 9) return false;
    // Board time counts whole microseconds: finer digits are dropped.
    uint64_t scale = 100000;
    for (++at; at < text.size(); ++at) {
      if (text[at] < '0' || text[at] > '9') return false;
      fraction += static_cast<uint64_t>(text[at] - '0') * scale;
      scale /= 10;
    }
  }
  *microseconds = whole * 1000000 + fraction;
  return true;
}

}  // namespace serve
}  // namespace boardtune
