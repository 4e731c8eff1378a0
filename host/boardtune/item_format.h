// Text forms of items for the boardtune tool: the columns of the item table
// and the JSON object of an item (the values in their units come from
// item_units), the item lookup, and the sub-value tables of the list-valued
// voltage items.
#ifndef HOST_BOARDTUNE_ITEM_FORMAT_H
#define HOST_BOARDTUNE_ITEM_FORMAT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/boardtune/item_units.h"
#include "host/boardtune/json_text.h"
#include "seam/itemhub.h"

namespace boardtune {

std::string Hex32(uint32_t value);
// True for the statuses that carry a value (1 and 0x21).
bool HasValue(int32_t status);
std::string StatusText(int32_t status);
std::string JsonString(const char* text);
// One item object: id, name, the value in its unit (form, unit, quantity,
// text, range; see AddQuantityJson), then the raw words (flags,
// defaultValue, minimum, step, count, options, lowLimit, highLimit, value,
// status).
Json ItemJson(const ItemDescriptor& descriptor, const ItemStatus& status);
// The same object as one line of text.
std::string JsonItem(const ItemDescriptor& descriptor, const ItemStatus& status);

// The item that `key` names: an exact name first, else an ID. False with a
// message for an unknown ID or name and for a name of several items.
bool FindItemByKey(const std::string& key, const std::vector<ItemDescriptor>& items, size_t* index,
                   std::string* error);

// --- list-valued voltage items ----------------------------------------------
// The core SVID voltages (group 0x03, kind 0x0D) hand out a table of
// sub-records of seven words (sub-index, value, flags, default, minimum,
// step, count) ended by 0xFFFFFFFF, and take (sub-index, value) pairs.

constexpr uint32_t SubValueTableEntries = 64;

bool IsSubValueItem(uint32_t id);
// The sub-records of a table of `entries` 32-bit entries, up to the
// terminator or the last whole record.
std::vector<SubValue> ParseSubValueTable(const uint32_t* entries, size_t count);
// A sub-value in its unit with its index: "-50 mV (index 949)", "none
// (index 0)", "override (index 1)".
std::string SubValueText(const SubValue& sub);
// The table column: "offset=+0 mV target=none mode=adaptive".
std::string SubValueSummary(const std::vector<SubValue>& subs);
// The JSON array of the sub-values: objects with subIndex, name (null past
// mode), value, flags, defaultValue, minimum, step, count, and the value in
// its unit (text, quantity in mV or null, unit).
Json SubValuesJson(const std::vector<SubValue>& subs);
// Whether a VALUE is a sub-value list (NAME=VALUE[,NAME=VALUE...]).
bool LooksLikeSubValueList(const std::string& text);

// One entry of a sub-value list as typed: the sub-index and its value text.
struct SubValueEntry {
  uint32_t subIndex;
  std::string text;
};
// Splits NAME=VALUE[,NAME=VALUE...] (NAME offset, target, mode or a
// sub-index number; each NAME once). The values are checked against the
// item's table later (ParseSubValue). False with a message otherwise.
bool ParseSubValueList(const std::string& text, std::vector<SubValueEntry>* entries, std::string* error);

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_ITEM_FORMAT_H
