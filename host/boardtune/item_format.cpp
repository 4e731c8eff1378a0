// Text forms of items for the boardtune tool: the table columns, values in
// the host's units and the JSON object of an item.
#include "host/boardtune/item_format.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "host/boardtune/item_host.h"

namespace boardtune {

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string OptionText(const ItemDescriptor& descriptor, uint32_t index) {
  if (descriptor.options == nullptr || index >= descriptor.count) return std::string();
  const char* option = descriptor.options[index];
  return option != nullptr ? option : std::string();
}

// The range column: option names, or the selectable raw values, and the
// normal range of sensors.
std::string RangeText(const ItemDescriptor& descriptor) {
  std::string text;
  if (descriptor.options != nullptr) {
    for (uint32_t index = 0; index < descriptor.count; ++index) {
      if (index != 0) text += "|";
      const char* option = descriptor.options[index];
      text += option != nullptr ? option : "-";
    }
  } else if (descriptor.count != 0) {
    uint32_t minimum = descriptor.minimum & 0x00FFFFFF;
    uint32_t scale = descriptor.minimum >> 24;
    uint64_t maximum = minimum + static_cast<uint64_t>(descriptor.count - 1) * descriptor.step;
    text = ScaledText(minimum, scale) + ".." + ScaledText(maximum, scale) + UnitOf(descriptor.id);
    if (descriptor.step != 1 && descriptor.count > 1) text += " step " + ScaledText(descriptor.step, scale);
  }
  if (descriptor.lowLimit != 0 || descriptor.highLimit != 0) {
    if (!text.empty()) text += ", ";
    text += "normal " + std::to_string(descriptor.lowLimit) + ".." + std::to_string(descriptor.highLimit);
  }
  return text.empty() ? "-" : text;
}

bool HasValue(int32_t status) { return status == ItemStatusOk || status == ItemStatusOkDefault; }

const char* UnitOf(uint32_t id) {
  switch (KindOf(id)) {
    case 0x02: return " mV";
    case 0x04: return " rpm";
    default: return "";
  }
}

// A raw setting value in the host's units: the scale code (top byte of
// `minimum`, a signed power of ten) applied to the raw value.
std::string ScaledText(uint64_t raw, uint32_t scaleCode) {
  int exponent = static_cast<int8_t>(scaleCode);
  char text[64];
  if (exponent >= 0) {
    uint64_t value = raw;
    for (int power = 0; power < exponent; ++power) value *= 10;
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    return text;
  }
  int decimals = -exponent < 18 ? -exponent : 18;
  uint64_t divisor = 1;
  for (int power = 0; power < decimals; ++power) divisor *= 10;
  std::string fraction = std::to_string(raw % divisor);
  fraction.insert(0, static_cast<size_t>(decimals) - fraction.size(), '0');
  return std::to_string(raw / divisor) + "." + fraction;
}

// The value in the host's units. Sensors (flag 0x20000000) answer the
// measure itself: tenths of a degree Celsius, rpm, mV. Settings answer an
// index: option lists name the option, ranges give minimum + index * step.
std::string ValueText(const ItemDescriptor& descriptor, const ItemStatus& status) {
  if (!HasValue(status.status)) return "-";
  uint32_t value = status.value;
  char text[64];
  bool sensor = (descriptor.flags & 0x20000000) != 0;
  if (sensor && KindOf(descriptor.id) == 0x03) {
    int32_t tenths = static_cast<int32_t>(value);
    std::snprintf(text, sizeof text, "%s%d.%d C", tenths < 0 ? "-" : "", std::abs(tenths / 10),
                  std::abs(tenths % 10));
    return text;
  }
  if (sensor) return std::to_string(value) + UnitOf(descriptor.id);
  std::snprintf(text, sizeof text, "%u", value);
  std::string option = OptionText(descriptor, value);
  if (!option.empty()) return std::string(text) + " (" + option + ")";
  if (descriptor.options == nullptr && descriptor.count > 2 && descriptor.step != 0 && value < descriptor.count) {
    uint64_t raw = (descriptor.minimum & 0x00FFFFFF) + static_cast<uint64_t>(value) * descriptor.step;
    return std::string(text) + " (" + ScaledText(raw, descriptor.minimum >> 24) + UnitOf(descriptor.id) + ")";
  }
  return text;
}

std::string StatusText(int32_t status) {
  char text[48];
  if (status >= -1 && status <= 9) {
    std::snprintf(text, sizeof text, "%d %s", status, StatusName(status));
  } else {
    std::snprintf(text, sizeof text, "0x%X %s", static_cast<uint32_t>(status), StatusName(status));
  }
  return text;
}

std::string JsonString(const char* text) { return JsonLine(text != nullptr ? Json(text) : Json()); }

Json ItemJson(const ItemDescriptor& d, const ItemStatus& status) {
  Json options;
  if (d.options != nullptr) {
    options = Json::array();
    for (uint32_t index = 0; index < d.count; ++index) {
      options.push_back(d.options[index] != nullptr ? Json(d.options[index]) : Json());
    }
  }
  Json item;
  item["id"] = Hex32(d.id);
  item["name"] = d.name != nullptr ? Json(d.name) : Json();
  item["flags"] = d.flags;
  item["defaultValue"] = d.defaultValue;
  item["minimum"] = d.minimum;
  item["step"] = d.step;
  item["count"] = d.count;
  item["options"] = options;
  item["lowLimit"] = d.lowLimit;
  item["highLimit"] = d.highLimit;
  item["value"] = HasValue(status.status) ? Json(status.value) : Json();
  item["status"] = status.status;
  return item;
}

std::string JsonItem(const ItemDescriptor& d, const ItemStatus& status) { return JsonLine(ItemJson(d, status)); }

bool ParseHexId(const std::string& text, uint32_t* id) {
  std::string digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits = digits.substr(2);
  } else if (digits.size() != 8) {
    return false;
  }
  if (digits.empty() || digits.size() > 8) return false;
  for (char c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  *id = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
  return true;
}

bool FindItemByKey(const std::string& key, const std::vector<ItemDescriptor>& items, size_t* index,
                   std::string* error) {
  std::vector<size_t> matches;
  for (size_t at = 0; at < items.size(); ++at) {
    if (items[at].name != nullptr && key == items[at].name) matches.push_back(at);
  }
  if (matches.size() == 1) {
    *index = matches.front();
    return true;
  }
  if (matches.size() > 1) {
    std::string ids;
    for (size_t at : matches) ids += " " + Hex32(items[at].id);
    *error = "the name \"" + key + "\" matches several items:" + ids + "; use an ID";
    return false;
  }
  uint32_t id = 0;
  if (!ParseHexId(key, &id)) {
    *error = "unknown item name \"" + key + "\"";
    return false;
  }
  for (size_t at = 0; at < items.size(); ++at) {
    if (items[at].id == id) {
      *index = at;
      return true;
    }
  }
  *error = "unknown item ID " + Hex32(id);
  return false;
}

}  // namespace boardtune
