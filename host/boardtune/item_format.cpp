// Text forms of items for the boardtune tool.
#include "host/boardtune/item_format.h"

#include <cstdio>

#include "host/boardtune/item_host.h"
#include "host/boardtune/numbers.h"

namespace boardtune {

// Gives items and sub-values their text and JSON forms, and resolves typed keys and lists back to
// items and sub-indexes. A raw sub-value table is first cut into records by ParseSubValueTable;
// the summary and JSON builders work on those records and leave the conversion to units to
// item_units. ParseSubValueList splits a typed list without seeing the table, so its values stay
// text until they are checked against a record. No state is kept between calls.
std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

bool HasValue(int32_t status) { return status == ItemStatusOk || status == ItemStatusOkDefault; }

std::string StatusText(int32_t status) {
  char text[48];
  // Small codes print in decimal, -1 among them. The others go through an unsigned cast to hex, so
  // -2 starts with 0xFFFFFFFE.
  if (status >= -1 && status <= 9) {
    std::snprintf(text, sizeof text, "%d %s", status, StatusName(status));
  } else {
    std::snprintf(text, sizeof text, "0x%X %s", static_cast<uint32_t>(status), StatusName(status));
  }
  return text;
}

// A null pointer becomes JSON null, which keeps it apart from an empty string.
std::string JsonString(const char* text) { return JsonLine(text != nullptr ? Json(text) : Json()); }

Json ItemJson(const ItemDescriptor& d, const ItemStatus& status) {
  // Stays null for an item without options. A null entry inside a list is kept as null, so that
  // positions in the array still equal the item's values.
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
  // The value in its unit first; the raw words keep their order after it,
  // ending with value and status as before.
  AddQuantityJson(d, status, &item);
  item["flags"] = d.flags;
  item["defaultValue"] = d.defaultValue;
  item["minimum"] = d.minimum;
  item["step"] = d.step;
  item["count"] = d.count;
  item["options"] = options;
  item["lowLimit"] = d.lowLimit;
  item["highLimit"] = d.highLimit;
  // Null unless the status carries a value, so a failed read cannot be taken for a real 0.
  item["value"] = HasValue(status.status) ? Json(status.value) : Json();
  item["status"] = status.status;
  return item;
}

std::string JsonItem(const ItemDescriptor& d, const ItemStatus& status) { return JsonLine(ItemJson(d, status)); }

bool FindItemByKey(const std::string& key, const std::vector<ItemDescriptor>& items, size_t* index,
                   std::string* error) {
  // Collects each match instead of stopping at the first: a name shared by several items has to be
  // refused with their IDs, not settled by registration order.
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
  // Reached when no name matched, so a name that looks like an ID wins over the ID.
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

// 0x030D0001 qualifies: its top byte is 0x03 and the next one 0x0D.
bool IsSubValueItem(uint32_t id) { return (id >> 24) == 0x03 && KindOf(id) == 0x0D; }

std::vector<SubValue> ParseSubValueTable(const uint32_t* entries, size_t count) {
  std::vector<SubValue> subs;
  // The bound is tested before the entry is read. 64 entries hold nine records (63 words), and the
  // one left over cannot start a tenth. The terminator counts just as the first word of a record;
  // the same value in another field is data.
  for (size_t at = 0; at + 7 <= count && entries[at] != ItemBufferEnd; at += 7) {
    const uint32_t* w = entries + at;
    // Word 4 carries two fields: the top byte is the scale code and the low 24 bits are a signed
    // minimum, so 0x00FFFC18 gives -1000 with code 0.
    subs.push_back(SubValue{w[0], w[1], w[2], w[3], SignedMinimum(w[4]), w[4] >> 24, w[5], w[6]});
  }
  return subs;
}

std::string SubValueText(const SubValue& sub) {
  return SubValueQuantity(sub, sub.value) + " (index " + std::to_string(sub.value) + ")";
}

std::string SubValueSummary(const std::vector<SubValue>& subs) {
  std::string text;
  for (const SubValue& sub : subs) {
    if (!text.empty()) text += " ";
    // Sub-indexes past 2 have no name and show their number instead.
    const std::string name = SubValueName(sub.subIndex);
    text += (name.empty() ? std::to_string(sub.subIndex) : name) + "=" + SubValueQuantity(sub, sub.value);
  }
  return text.empty() ? "-" : text;
}

Json SubValuesJson(const std::vector<SubValue>& subs) {
  Json array = Json::array();
  for (const SubValue& sub : subs) {
    const std::string name = SubValueName(sub.subIndex);
    Json object;
    object["subIndex"] = sub.subIndex;
    object["name"] = name.empty() ? Json() : Json(name);
    object["value"] = sub.value;
    object["flags"] = sub.flags;
    object["defaultValue"] = sub.defaultValue;
    object["minimum"] = sub.minimum;
    object["step"] = sub.step;
    object["count"] = sub.count;
    object["text"] = SubValueQuantity(sub, sub.value);
    // An amount exists for offset and target alone. Target index 0 means no target, and an index
    // at or past the count lies outside the range, so both give null.
    const bool millivolts = sub.subIndex <= 1 && !(sub.subIndex == 1 && sub.value == 0) && sub.value < sub.count;
    object["quantity"] = millivolts ? Json(static_cast<int64_t>(sub.minimum) + static_cast<int64_t>(sub.value) *
                                                                                    (sub.step != 0 ? sub.step : 1))
                                    : Json();
    object["unit"] = sub.subIndex <= 1 ? Json("mV") : Json();
    array.push_back(object);
  }
  return array;
}

// A lone '=' is enough, so a malformed list is still treated as a list and gets its reason from
// ParseSubValueList.
bool LooksLikeSubValueList(const std::string& text) { return text.find('=') != std::string::npos; }

bool ParseSubValueList(const std::string& text, std::vector<SubValueEntry>* entries, std::string* error) {
  // Entries parsed before an error stay in the vector, so the caller may use it only after a true
  // result.
  entries->clear();
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // The loop body runs at least once and again after each comma, so an empty text or a trailing
    // comma yields an empty part, which is refused below.
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // The first '=' separates name and value; later ones stay in the value, so "mode=a=b" carries
    // "a=b".
    const size_t equals = part.find('=');
    if (part.empty() || equals == std::string::npos || equals == 0 || equals + 1 == part.size()) {
      *error = "malformed sub-value list \"" + text + "\": each entry is NAME=VALUE (offset, target, mode)";
      return false;
    }
    const std::string name = part.substr(0, equals);
    uint32_t subIndex = 0;
    if (name == "offset") {
      subIndex = 0;
    } else if (name == "target") {
      subIndex = 1;
    } else if (name == "mode") {
      // The terminator value is refused as a sub-index, because it marks the end of a table.
      subIndex = 2;
    } else if (!ParseNumber(name, &subIndex, Sign::Unsigned) || subIndex == ItemBufferEnd) {
      *error = "unknown sub-value \"" + name + "\" (offset, target, mode or a sub-index)";
      return false;
    }
    // Compares sub-indexes, not spellings, so "offset=1,0=2" is refused as a duplicate.
    for (const SubValueEntry& earlier : *entries) {
      if (earlier.subIndex == subIndex) {
        *error = "sub-value \"" + name + "\" given twice";
        return false;
      }
    }
    entries->push_back(SubValueEntry{subIndex, part.substr(equals + 1)});
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

}  // namespace boardtune
