// Items in their quantities: the one place that reads a descriptor's
// `minimum` (a signed 24-bit value and a scale code), `step`, `count` and
// options together with the item's ID, and turns an item's value into text
// in its unit (mV, MHz, W, degrees Celsius, rpm, a ratio, an option) and a
// value typed by a user back into the index the item takes. The reading of
// the scale codes is written down in docs/units.md.
#ifndef HOST_BOARDTUNE_ITEM_UNITS_H
#define HOST_BOARDTUNE_ITEM_UNITS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/boardtune/json_text.h"
#include "seam/itemhub.h"

namespace boardtune {

enum class Unit { None, Millivolt, Megahertz, Watt, Celsius, Rpm, Ratio };

// "mV", "MHz", "W", "°C" (UTF-8), "rpm", "x"; "" for None.
const char* UnitSymbol(Unit unit);
// The name JSON carries: the symbol, "C" for degrees Celsius, null for None.
Json UnitJson(Unit unit);

enum class ValueForm {
  Index,    // the value is an index: quantity = minimum + index * step
  Option,   // the value indexes `options`
  Reading,  // the value is a measure (read-only)
  Echo,     // the item answers whatever value it was given ("BCLK Frequency")
};

// How one item's value maps to its quantity. Quantities are kept exactly,
// in thousandths of the unit.
struct ItemScale {
  Unit unit = Unit::None;
  ValueForm form = ValueForm::Index;
  bool valueIsMeasure = false;  // Reading: the value is the measure in the item's units (sensors)
  int64_t measureMilli = 1000;  // thousandths of the unit per unit of a measure (100 for 0.1 C)
  bool hasRange = false;        // false: the item advertises no range (count 0)
  int64_t minimumMilli = 0;     // the quantity of index 0
  int64_t stepMilli = 0;        // between two indexes
  uint32_t count = 0;           // indexes 0..count-1 (the real count, also for step 0)
  int decimals = 0;             // shown after the point
  bool showPlus = false;        // a signed range: "+0 mV"
  uint32_t marker = 0;          // an index outside the range the item also takes (0: none)
  const char* markerName = nullptr;
  bool readOnly = false;        // a reading, or an item whose SetItem changes nothing
  bool writeOnly = false;       // its GetItem is the base one (status 2)
};

ItemScale ScaleOf(const ItemDescriptor& descriptor);

// The low 24 bits of `minimum` as a signed number.
int32_t SignedMinimum(uint32_t minimum);

// `milli` thousandths in the unit with the scale's decimals: "-635 mV",
// "+0 mV", "100.00 MHz", "125.0 W", "40.0 °C", "58x".
std::string QuantityText(const ItemScale& scale, int64_t milli);

// The quantity of index (or measure) `value`; false when it lies outside
// the advertised range of an index.
bool QuantityOfValue(const ItemScale& scale, uint32_t value, int64_t* milli);

// The value column: "+0 mV (index 127)", "Disabled (0)", "40.0 °C",
// "write-only", "-" without a value.
std::string ValueText(const ItemDescriptor& descriptor, const ItemStatus& status);
// The range column: "-635..+635 mV step 5 mV", option names, sensors'
// normal range; "-" when the item advertises nothing.
std::string RangeText(const ItemDescriptor& descriptor);
// The allowed input, for refusals: "-635..+635 mV in steps of 5 mV (or
// --index 0..254)", "one of Disabled (0), Auto (1)".
std::string AllowedText(const ItemDescriptor& descriptor);

// The JSON fields beyond the raw words: unit, quantity (the value in the
// unit, or null), text (as ValueValue), range (minimum, maximum, step in
// the unit, or null), form ("index", "option", "reading", "echo").
void AddQuantityJson(const ItemDescriptor& descriptor, const ItemStatus& status, Json* item);

// Reads a value for `set`: in the item's unit ("1.25V", "-50mV", "4.9GHz",
// "200W", "58", "58x", an option's name or number), or with `byIndex` the
// index itself. False with a line naming the allowed range otherwise.
bool ParseValue(const ItemDescriptor& descriptor, const std::string& text, bool byIndex, uint32_t* index,
                std::string* error);

// --- list-valued voltage items ----------------------------------------------
// The sub-records of the core SVID voltages (offset, target, mode), each in
// millivolts with its own range; the target's index 0 stands for no target.
struct SubValue {
  uint32_t subIndex;
  uint32_t value;  // the index the item takes
  uint32_t flags, defaultValue;
  int32_t minimum;  // low 24 bits of the minimum word, sign-extended
  uint32_t scaleCode, step, count;
};

// "offset", "target", "mode" for sub-indices 0, 1, 2; else empty.
std::string SubValueName(uint32_t subIndex);
// "+50 mV", "none", "1200 mV", "adaptive", "override".
std::string SubValueQuantity(const SubValue& sub, uint32_t index);
std::string SubValueRangeText(const SubValue& sub);
// A sub-value typed by the user (offset=-50mV, target=1.2V|none,
// mode=adaptive|override, or the index with `byIndex`), checked against its
// range. False with the allowed range otherwise.
bool ParseSubValue(const SubValue& sub, const std::string& text, bool byIndex, uint32_t* index,
                   std::string* error);

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_ITEM_UNITS_H
