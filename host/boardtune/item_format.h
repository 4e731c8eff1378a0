// Text forms of items for the boardtune tool: the columns of the item table,
// values in the host's units, and the JSON object of an item.
#ifndef HOST_BOARDTUNE_ITEM_FORMAT_H
#define HOST_BOARDTUNE_ITEM_FORMAT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/boardtune/json_text.h"
#include "seam/itemhub.h"

namespace boardtune {

std::string Hex32(uint32_t value);
// True for the statuses that carry a value (1 and 0x21).
bool HasValue(int32_t status);
// " mV" for voltages, " rpm" for fan speeds (from the ID's kind byte).
const char* UnitOf(uint32_t id);
// `raw` with the scale code (a signed power of ten) applied: 120000 with
// 0xFE gives "1200.00".
std::string ScaledText(uint64_t raw, uint32_t scaleCode);
// Option `index` of the item, empty when there is none.
std::string OptionText(const ItemDescriptor& descriptor, uint32_t index);
// Option names, or the range of selectable values and the normal range.
std::string RangeText(const ItemDescriptor& descriptor);
// The value in the host's units: sensors (flag 0x20000000) give their
// reading, settings their index with the option or minimum + index * step.
std::string ValueText(const ItemDescriptor& descriptor, const ItemStatus& status);
std::string StatusText(int32_t status);
std::string JsonString(const char* text);
// One item object with the fields id, name, flags, defaultValue, minimum,
// step, count, options, lowLimit, highLimit, value, status.
Json ItemJson(const ItemDescriptor& descriptor, const ItemStatus& status);
// The same object as one line of text.
std::string JsonItem(const ItemDescriptor& descriptor, const ItemStatus& status);

// An item ID in hex: "0x" and up to eight digits, or exactly eight digits.
bool ParseHexId(const std::string& text, uint32_t* id);
// The item that `key` names: an exact name first, else an ID. False with a
// message for an unknown ID or name and for a name of several items.
bool FindItemByKey(const std::string& key, const std::vector<ItemDescriptor>& items, size_t* index,
                   std::string* error);

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_ITEM_FORMAT_H
