// Values of items in their units, both ways.
#include "host/boardtune/item_units.h"

#include <cctype>
#include <cstdio>

#include "host/boardtune/numbers.h"
#include "seam/item_catalogue.h"

namespace boardtune {

namespace {

// Converts item values between the raw number an item holds and a quantity in its unit, as text
// and as JSON. ScaleOf turns a descriptor into an ItemScale in 64-bit thousandths of the unit, and
// the printing, range, JSON and parsing functions start from it, so the ranges shown match the
// values accepted. Printing goes from index to quantity to text; ParseValue goes back and takes
// just those quantities that fall exactly on a step. Sub-values follow the same path through
// SubScale, with special meanings for the mode and for target index 0.
uint8_t GroupOf(uint32_t id) { return static_cast<uint8_t>(id >> 24); }
uint8_t KindByte(uint32_t id) { return static_cast<uint8_t>(id >> 16); }

// Thousandths of the item's unit per raw unit, by scale code (the top byte
// of `minimum`). The codes are not a uniform power of ten: 0xFF is used by
// items whose raw unit is a thousandth (kHz of "BCLK Frequency", mW of
// "PPT Value[W]"), 0xFE by voltages in hundredths of a millivolt, 0x02 by
// the graphics ratio in hundreds of MHz.
int64_t MilliPerRaw(uint32_t scaleCode) {
  switch (scaleCode) {
    case 0x02: return 100000;
    case 0xFE: return 10;
    case 0xFF: return 1;
    // Codes not listed, 0 among them, count whole units: raw 5 is 5000 thousandths.
    default: return 1000;
  }
}

// Finds the fewest decimals that show both numbers exactly. For 10000 and 250 the divisors 1000
// and 100 leave a remainder and 10 does not, so the answer is 2. Minimum and step are enough as
// input, because each quantity of a range is the minimum plus whole steps.
int DecimalsFor(int64_t a, int64_t b) {
  int64_t divisor = 1000;
  for (int decimals = 0; decimals < 3; ++decimals, divisor /= 10) {
    if (a % divisor == 0 && b % divisor == 0) return decimals;
  }
  return 3;
}

bool IsRatioItem(uint32_t id) {
  return id == ItemIdDefaultPerformanceRatio || id == ItemIdPerformanceCoreRatio ||
         id == ItemIdEfficientCoreRatio || id == ItemIdCacheRatio;
}

std::string Lower(std::string text) {
  // tolower is undefined for negative arguments, which a plain char can be for the bytes of '°',
  // hence the detour through unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

bool HasValueStatus(int32_t status) { return status == ItemStatusOk || status == ItemStatusOkDefault; }

// The largest index of the range (count >= 1).
int64_t MaximumMilli(const ItemScale& scale) {
  // Callers test hasRange first, since a count of 0 has no last index. Widened before the
  // multiplication to keep the product in 64 bits: minimum 600 mV, step 5 mV and count 181 give
  // 600000 + 180 * 5000, that is 1500 mV.
  return scale.minimumMilli + static_cast<int64_t>(scale.count - 1) * scale.stepMilli;
}

// Splits "1.25V" into number and suffix; the suffix is letters, '°' or
// blanks at the end.
void SplitSuffix(const std::string& text, std::string* number, std::string* suffix) {
  size_t end = text.size();
  while (end > 0) {
    const unsigned char c = static_cast<unsigned char>(text[end - 1]);
    // The degree sign is two UTF-8 bytes, both at or above 0x80, so they count as part of the
    // suffix.
    if (std::isalpha(c) || c == ' ' || c >= 0x80) {
      --end;
    } else {
      break;
    }
  }
  *number = text.substr(0, end);
  *suffix = Lower(text.substr(end));
  while (!suffix->empty() && suffix->front() == ' ') suffix->erase(0, 1);
}

// Thousandths of the unit per thousandth typed with `suffix`; 0 for a
// suffix the unit does not take.
int64_t SuffixFactor(Unit unit, const std::string& suffix) {
  // A bare number is taken in the item's own unit. For items without a unit this is the one
  // accepted form.
  if (suffix.empty()) return 1;
  switch (unit) {
    case Unit::Millivolt:
      if (suffix == "mv") return 1;
      if (suffix == "v") return 1000;
      return 0;
    case Unit::Megahertz:
      if (suffix == "mhz") return 1;
      if (suffix == "ghz") return 1000;
      return 0;
    case Unit::Watt: return suffix == "w" ? 1 : 0;
    case Unit::Celsius: return suffix == "c" || suffix == "\xC2\xB0" "c" ? 1 : 0;
    case Unit::Rpm: return suffix == "rpm" ? 1 : 0;
    case Unit::Ratio: return suffix == "x" ? 1 : 0;
    case Unit::None: return 0;
  }
  return 0;
}

// A quantity typed for `unit` in thousandths of the unit.
bool ParseQuantity(Unit unit, const std::string& text, int64_t* milli) {
  std::string number, suffix;
  std::string body = text;
  // A ratio may also be written x58.
  if (unit == Unit::Ratio && !body.empty() && (body[0] == 'x' || body[0] == 'X')) body = body.substr(1);
  SplitSuffix(body, &number, &suffix);
  // The factor brings the typed number into the item's unit: "1.25V" is 1250 thousandths of a
  // volt, and times 1000 that is 1250000 thousandths of a millivolt. An unknown suffix is refused
  // before the number is parsed.
  const int64_t factor = SuffixFactor(unit, suffix);
  if (factor == 0 || !ParseMilli(number, milli)) return false;
  *milli *= factor;
  return true;
}

std::string NotAllowed(const ItemDescriptor& d, const std::string& text) {
  // The temporary made by Hex lives until the end of the full expression, by which time
  // std::string has copied its characters.
  return "\"" + std::string(d.name != nullptr ? d.name : Hex(d.id).c_str()) + "\" takes " + AllowedText(d) +
         "; \"" + text + "\" is not among them";
}

}  // namespace

const char* UnitSymbol(Unit unit) {
  switch (unit) {
    case Unit::Millivolt: return "mV";
    case Unit::Megahertz: return "MHz";
    case Unit::Watt: return "W";
    // The literal is split because C is a hexadecimal digit and would otherwise be read as part of
    // the \xB0 escape.
    case Unit::Celsius: return "\xC2\xB0" "C";
    case Unit::Rpm: return "rpm";
    case Unit::Ratio: return "x";
    case Unit::None: break;
  }
  return "";
}

Json UnitJson(Unit unit) {
  if (unit == Unit::None) return Json();
  // JSON gets a plain ASCII C in place of the degree sign used in texts.
  if (unit == Unit::Celsius) return Json("C");
  return Json(UnitSymbol(unit));
}

// Drops the scale code in the top byte and extends the sign from bit 23: 0xFFFFFFCE keeps
// 0xFFFFCE, which becomes -50, while 0x00000258 stays 600.
int32_t SignedMinimum(uint32_t minimum) {
  int32_t value = static_cast<int32_t>(minimum & 0x00FFFFFF);
  if ((value & 0x00800000) != 0) value -= 0x01000000;
  return value;
}

// The order of the steps matters. Option items and sensors return early with a scale of their own;
// the remaining items get a unit, then their special forms and markers. The decimals come last, as
// they depend on the final minimum and step.
ItemScale ScaleOf(const ItemDescriptor& d) {
  ItemScale scale;
  const uint32_t id = d.id;
  const int64_t perRaw = MilliPerRaw(d.minimum >> 24);
  scale.count = d.count;
  scale.hasRange = d.count != 0;
  // A minimum of 0xFE00EA60 has code 0xFE and raw value 60000, which gives 600000 thousandths, or
  // 600 mV.
  scale.minimumMilli = SignedMinimum(d.minimum) * perRaw;
  // Step 0 is a build-time value of items that count their indexes.
  scale.stepMilli = d.step != 0 ? static_cast<int64_t>(d.step) * perRaw : 1000;
  // Used by ValueText to show "write-only" instead of a dash when reading one of these is
  // unsupported.
  scale.writeOnly = id == ItemIdEnterBiosSetting || id == ItemIdWatchdogTimer || id == ItemIdSioFanSource ||
                    id == ItemIdMultiSourceSwitch;
  // The value of an option item is the position in its list, so minimum 0 and step 1 replace
  // whatever the descriptor's words would give.
  if (d.options != nullptr) {
    scale.form = ValueForm::Option;
    scale.minimumMilli = 0;
    scale.stepMilli = 1000;
    return scale;
  }
  // Both the group and the flag are needed; a flagged item of another group is handled as an index
  // below.
  const bool sensor = GroupOf(id) == 0x06 && (d.flags & ItemFlagSensor) != 0;
  if (sensor) {
    scale.form = ValueForm::Reading;
    scale.valueIsMeasure = true;
    scale.readOnly = true;
    // Temperatures are read in tenths of a degree: 455 is 45500 thousandths, shown as 45.5. The
    // other kinds keep the default factor.
    switch (KindByte(id)) {
      case 0x03: scale.unit = Unit::Celsius; scale.measureMilli = 100; break;
      case 0x04: scale.unit = Unit::Rpm; break;
      case 0x02: scale.unit = Unit::Millivolt; break;
      default: break;
    }
    // Recomputed with the factor of the reading, which replaces the one from the scale code, so
    // that range and value share one scale.
    scale.minimumMilli = SignedMinimum(d.minimum) * scale.measureMilli;
    scale.stepMilli = static_cast<int64_t>(d.step != 0 ? d.step : 1) * scale.measureMilli;
    scale.decimals = scale.unit == Unit::Celsius ? 1 : 0;
    return scale;
  }
  // The tests by ID come before those by group and kind, so a watt or ratio item is not given MHz
  // or mV because of its kind byte.
  if (id == ItemIdPptLimit || id == ItemIdPptValue) {
    scale.unit = Unit::Watt;
  } else if (IsRatioItem(id)) {
    scale.unit = Unit::Ratio;
  } else if (GroupOf(id) == 0x03 && KindByte(id) == 0x01) {
    scale.unit = Unit::Megahertz;
  } else if (GroupOf(id) == 0x03 && KindByte(id) == 0x02) {
    scale.unit = Unit::Millivolt;
  }
  // A reading, but not a sensor: its value is still converted through minimum and step, like an
  // index.
  if (id == ItemIdPptValue) {
    scale.form = ValueForm::Reading;
    scale.readOnly = true;
  }
  if (id == ItemIdDefaultPerformanceRatio) scale.readOnly = true;
  // The value read back is not shown for this form, yet typed values are still parsed against the
  // range.
  if (id == ItemIdBclkFrequency) scale.form = ValueForm::Echo;
  // A marker is a value with a meaning of its own that need not lie in the index range. Printing
  // and parsing test it before the range; 0 stands for no marker.
  if (id == ItemIdPerformanceCoreSelect || id == ItemIdEfficientCoreSelect) {
    scale.marker = CoreSelectCommit;
    scale.markerName = "commit";
  }
  if (id == ItemIdCustomizedRatioSetting) {
    scale.marker = 0xFF;
    scale.markerName = "leave unchanged";
  }
  scale.decimals = DecimalsFor(scale.minimumMilli, scale.stepMilli);
  // Where a range reaches below zero, positive quantities get an explicit plus.
  scale.showPlus = scale.minimumMilli < 0;
  return scale;
}

std::string QuantityText(const ItemScale& scale, int64_t milli) {
  const bool negative = milli < 0;
  // The sign is split off first because the division would lose it: -500 / 1000 is 0, yet the text
  // must be "-0.5".
  const uint64_t magnitude = static_cast<uint64_t>(negative ? -milli : milli);
  std::string text = negative ? "-" : (scale.showPlus ? "+" : "");
  text += std::to_string(magnitude / 1000);
  if (scale.decimals > 0) {
    char fraction[8];
    // Padded to three digits and then cut, so 1050 with two decimals reads "1.05". The cut drops
    // digits without rounding, so decimals must suit the quantities printed.
    std::snprintf(fraction, sizeof fraction, "%03u", static_cast<unsigned>(magnitude % 1000));
    text += "." + std::string(fraction, static_cast<size_t>(scale.decimals));
  }
  if (scale.unit == Unit::Ratio) return text + "x";
  if (scale.unit != Unit::None) text += std::string(" ") + UnitSymbol(scale.unit);
  return text;
}

bool QuantityOfValue(const ItemScale& scale, uint32_t value, int64_t* milli) {
  if (scale.valueIsMeasure) {
    // Temperatures alone are signed: 0xFFFFFFCE is -50 tenths, or -5.0 degrees. Other readings
    // keep the full unsigned range.
    const int64_t measure = scale.unit == Unit::Celsius ? static_cast<int32_t>(value) : static_cast<int64_t>(value);
    *milli = measure * scale.measureMilli;
    return true;
  }
  // On false the output is untouched, so callers set it to 0 beforehand.
  if (!scale.hasRange || value >= scale.count) return false;
  *milli = scale.minimumMilli + static_cast<int64_t>(value) * scale.stepMilli;
  return true;
}

std::string ValueText(const ItemDescriptor& d, const ItemStatus& status) {
  const ItemScale scale = ScaleOf(d);
  if (!HasValueStatus(status.status)) {
    if (status.status == ItemStatusUnsupported && scale.writeOnly) return "write-only";
    if (d.id == ItemIdGpuTemperature && status.status == ItemStatusFailed) return "nothing stored yet";
    return "-";
  }
  const uint32_t value = status.value;
  switch (scale.form) {
    case ValueForm::Echo: return "not reported";
    case ValueForm::Option: {
      // A value past the list, or one whose entry is null, prints as a bare number with a note,
      // and the array is not read out of bounds.
      const char* option = value < d.count ? d.options[value] : nullptr;
      if (option == nullptr) return std::to_string(value) + " (not an option)";
      return std::string(option) + " (" + std::to_string(value) + ")";
    }
    case ValueForm::Reading:
    case ValueForm::Index: break;
  }
  // Tested before the range, because a marker beyond the count would otherwise be reported as an
  // index outside it.
  if (scale.marker != 0 && value == scale.marker) return Hex(value) + " (" + scale.markerName + ")";
  int64_t milli = 0;
  if (!QuantityOfValue(scale, value, &milli)) {
    // The conversion fails for two reasons: an item without a range shows its raw number, one with
    // a range shows which indexes it has.
    if (!scale.hasRange) return std::to_string(value);
    return "index " + std::to_string(value) + " (outside 0.." + std::to_string(scale.count - 1) + ")";
  }
  const std::string quantity = QuantityText(scale, milli);
  // Plain numbers that are their own index need no second form.
  if (scale.form == ValueForm::Reading || (scale.unit == Unit::None && milli == static_cast<int64_t>(value) * 1000)) {
    return quantity;
  }
  return quantity + " (index " + std::to_string(value) + ")";
}

std::string RangeText(const ItemDescriptor& d) {
  const ItemScale scale = ScaleOf(d);
  std::string text;
  if (scale.form == ValueForm::Option) {
    for (uint32_t index = 0; index < d.count; ++index) {
      if (index != 0) text += "|";
      text += d.options[index] != nullptr ? d.options[index] : "-";
    }
    return text.empty() ? "-" : text;
  }
  if (scale.hasRange) {
    // The lower end drops its unit so that the range reads "600..1500 mV". Ratios keep the x on
    // both ends.
    ItemScale bare = scale;
    bare.unit = scale.unit == Unit::Ratio ? Unit::Ratio : Unit::None;
    text = QuantityText(bare, scale.minimumMilli) + ".." + QuantityText(scale, MaximumMilli(scale));
    // -1 equals no step, so items with a physical unit show their step even when it is 1; plain
    // numbers and ratios show it when it differs from 1.
    const int64_t unitStep = scale.unit == Unit::None || scale.unit == Unit::Ratio ? 1000 : -1;
    if (scale.count > 1 && !scale.valueIsMeasure && scale.stepMilli != unitStep) {
      ItemScale step = scale;
      step.showPlus = false;
      text += " step " + QuantityText(step, scale.stepMilli);
    }
    if (scale.marker != 0) text += ", " + Hex(scale.marker) + " " + scale.markerName;
  }
  // Two zero limits mean that the item has no normal range.
  if (d.lowLimit != 0 || d.highLimit != 0) {
    int64_t low = 0, high = 0;
    // The results can be ignored: the converted limits are printed for measures alone, where the
    // conversion cannot fail. Other items show their raw limits.
    QuantityOfValue(scale, d.lowLimit, &low);
    QuantityOfValue(scale, d.highLimit, &high);
    if (!text.empty()) text += ", ";
    ItemScale bare = scale;
    bare.unit = Unit::None;
    text += "normal " + (scale.valueIsMeasure ? QuantityText(bare, low) + ".." + QuantityText(scale, high)
                                               : std::to_string(d.lowLimit) + ".." + std::to_string(d.highLimit));
  }
  return text.empty() ? "-" : text;
}

std::string AllowedText(const ItemDescriptor& d) {
  const ItemScale scale = ScaleOf(d);
  if (scale.form == ValueForm::Option) {
    std::string text = "one of ";
    bool first = true;
    for (uint32_t index = 0; index < d.count; ++index) {
      // A null option is left out, since ParseValue would refuse its index. RangeText shows it as
      // a dash instead.
      if (d.options[index] == nullptr) continue;
      text += (first ? "" : ", ") + std::string(d.options[index]) + " (" + std::to_string(index) + ")";
      first = false;
    }
    return text;
  }
  if (!scale.hasRange) return "any 32-bit value (it advertises no range)";
  std::string text = QuantityText(scale, scale.minimumMilli) + ".." + QuantityText(scale, MaximumMilli(scale));
  if (scale.count > 1) {
    ItemScale step = scale;
    step.showPlus = false;
    text += " in steps of " + QuantityText(step, scale.stepMilli);
  }
  if (scale.marker != 0) text += " or " + Hex(scale.marker) + " (" + scale.markerName + ")";
  return text + " (or --index 0.." + std::to_string(scale.count - 1) + ")";
}

void AddQuantityJson(const ItemDescriptor& d, const ItemStatus& status, Json* item) {
  const ItemScale scale = ScaleOf(d);
  // Indexed by the numeric value of the form, so the order here must match the ValueForm
  // enumerators.
  static const char* const Forms[] = {"index", "option", "reading", "echo"};
  (*item)["form"] = Forms[static_cast<int>(scale.form)];
  (*item)["unit"] = UnitJson(scale.unit);
  int64_t milli = 0;
  // The conversion stands last in the chain, so it runs just when the status carries a value and
  // the form has a quantity; otherwise the JSON quantity is null.
  const bool quantity = HasValueStatus(status.status) && scale.form != ValueForm::Echo &&
                        scale.form != ValueForm::Option && QuantityOfValue(scale, status.value, &milli);
  (*item)["quantity"] = quantity ? Json(static_cast<double>(milli) / 1000.0) : Json();
  (*item)["text"] = ValueText(d, status);
  if (scale.hasRange && scale.form != ValueForm::Option) {
    Json range;
    range["minimum"] = static_cast<double>(scale.minimumMilli) / 1000.0;
    range["maximum"] = static_cast<double>(MaximumMilli(scale)) / 1000.0;
    range["step"] = static_cast<double>(scale.stepMilli) / 1000.0;
    (*item)["range"] = range;
  } else {
    (*item)["range"] = Json();
  }
}

bool ParseValue(const ItemDescriptor& d, const std::string& text, bool byIndex, uint32_t* index,
                std::string* error) {
  // The checks run from the most special form to the general one: readings, --index, options,
  // items without a range, the marker, then quantities. *index is written on success alone.
  const ItemScale scale = ScaleOf(d);
  if (scale.form == ValueForm::Reading) {
    *error = "\"" + std::string(d.name != nullptr ? d.name : Hex(d.id).c_str()) + "\" is a reading and takes no value";
    return false;
  }
  uint32_t number = 0;
  if (byIndex) {
    // The comma expression stores the message and then returns false; the later returns in this
    // style work the same way, with true after storing an index.
    if (!ParseNumber(text, &number, Sign::Unsigned)) return *error = NotAllowed(d, text), false;
    // Without a range any index passes, and the marker passes even beyond the count.
    const bool inRange = !scale.hasRange || number < scale.count || (scale.marker != 0 && number == scale.marker);
    const bool offered = scale.form != ValueForm::Option || (number < d.count && d.options[number] != nullptr);
    if (!inRange || !offered) return *error = NotAllowed(d, "--index " + text), false;
    *index = number;
    return true;
  }
  if (scale.form == ValueForm::Option) {
    // Names are compared before numbers and without regard to case, so an option called "2" wins
    // over index 2.
    for (uint32_t at = 0; at < d.count; ++at) {
      if (d.options[at] != nullptr && Lower(text) == Lower(d.options[at])) return *index = at, true;
    }
    if (ParseNumber(text, &number, Sign::Unsigned) && number < d.count && d.options[number] != nullptr) {
      return *index = number, true;
    }
    return *error = NotAllowed(d, text), false;
  }
  if (!scale.hasRange) {
    if (!ParseNumber(text, &number)) return *error = "VALUE is not a number: \"" + text + "\"", false;
    return *index = number, true;
  }
  // A marker and plain numbers may be written in hex.
  if (scale.marker != 0 && ParseNumber(text, &number, Sign::Unsigned) && number == scale.marker) {
    return *index = number, true;
  }
  int64_t milli = 0;
  bool parsed = ParseQuantity(scale.unit, text, &milli);
  // The suffix scan splits 0x1F into "0x1" and "f", which an item without a unit refuses, so hex
  // numbers are taken here as whole units.
  if (!parsed && scale.unit == Unit::None && ParseNumber(text, &number, Sign::Unsigned)) {
    milli = static_cast<int64_t>(number) * 1000;
    parsed = true;
  }
  if (!parsed) return *error = NotAllowed(d, text), false;
  // With minimum 600 mV and step 5 mV, "1.25V" leaves 650000, and divided by 5000 that is index
  // 130. "1252mV" leaves a remainder and is refused, not rounded. The divisor cannot be 0, because
  // ScaleOf replaces a zero step.
  const int64_t offset = milli - scale.minimumMilli;
  if (offset < 0 || offset % scale.stepMilli != 0 || offset / scale.stepMilli >= scale.count) {
    return *error = NotAllowed(d, text), false;
  }
  *index = static_cast<uint32_t>(offset / scale.stepMilli);
  return true;
}

// --- list-valued voltage items ----------------------------------------------

std::string SubValueName(uint32_t subIndex) {
  switch (subIndex) {
    case 0: return "offset";
    case 1: return "target";
    case 2: return "mode";
    default: return std::string();
  }
}

namespace {

// Treats the record as millivolts, so callers deal with the mode before they come here.
ItemScale SubScale(const SubValue& sub) {
  ItemScale scale;
  scale.unit = Unit::Millivolt;
  scale.hasRange = sub.count != 0;
  scale.count = sub.count;
  const int64_t perRaw = MilliPerRaw(sub.scaleCode);
  scale.minimumMilli = static_cast<int64_t>(sub.minimum) * perRaw;
  // A step of 0 counts as one raw unit, which also keeps ParseSubValue from dividing by 0.
  scale.stepMilli = static_cast<int64_t>(sub.step != 0 ? sub.step : 1) * perRaw;
  scale.decimals = DecimalsFor(scale.minimumMilli, scale.stepMilli);
  // The offset shows its sign even when its range starts at or above zero, as in "+0 mV".
  scale.showPlus = sub.subIndex == 0;
  return scale;
}

std::string SubAllowed(const SubValue& sub) {
  if (sub.subIndex == 2) return "adaptive (0) or override (1)";
  const ItemScale scale = SubScale(sub);
  if (!scale.hasRange) return "nothing (no range)";
  // The target's index 0 asks for no target: its range starts one step up.
  const int64_t low = sub.subIndex == 1 ? scale.minimumMilli + scale.stepMilli : scale.minimumMilli;
  std::string text = QuantityText(scale, low) + ".." + QuantityText(scale, MaximumMilli(scale));
  if (sub.subIndex == 1) text += " or none";
  return text + " (or --index 0.." + std::to_string(sub.count - 1) + ")";
}

}  // namespace

std::string SubValueQuantity(const SubValue& sub, uint32_t index) {
  // Mode and "none" are settled before any scale is built, as neither is an amount.
  if (sub.subIndex == 2) return index == 0 ? "adaptive" : index == 1 ? "override" : "mode " + std::to_string(index);
  if (sub.subIndex == 1 && index == 0) return "none";
  const ItemScale scale = SubScale(sub);
  if (scale.hasRange && index >= scale.count) return "outside the range";
  // With minimum -999, step 1 and scale code 0, index 949 gives -999000 + 949000, which prints as
  // "-50 mV".
  return QuantityText(scale, scale.minimumMilli + static_cast<int64_t>(index) * scale.stepMilli);
}

std::string SubValueRangeText(const SubValue& sub) {
  // Tested for the mode too, so a mode record with count 0 shows a dash instead of its two words.
  if (sub.count == 0) return "-";
  return SubAllowed(sub);
}

bool ParseSubValue(const SubValue& sub, const std::string& text, bool byIndex, uint32_t* index,
                   std::string* error) {
  const std::string name = SubValueName(sub.subIndex).empty() ? std::to_string(sub.subIndex) : SubValueName(sub.subIndex);
  auto refuse = [&]() {
    *error = "sub-value " + name + " takes " + SubAllowed(sub) + "; \"" + text + "\" is not among them";
    return false;
  };
  uint32_t number = 0;
  // Sub-values past the mode have no known unit, so their text is read as an index even without
  // --index. A count of 0 sets no upper bound here.
  if (byIndex || sub.subIndex > 2) {
    if (!ParseNumber(text, &number, Sign::Unsigned) || (sub.count != 0 && number >= sub.count)) return refuse();
    return *index = number, true;
  }
  // The words and their numbers are equivalent, and other numbers are refused, in contrast to
  // --index, which checks against the count.
  if (sub.subIndex == 2) {
    const std::string word = Lower(text);
    if (word == "adaptive" || word == "0") return *index = 0, true;
    if (word == "override" || word == "1") return *index = 1, true;
    return refuse();
  }
  if (sub.subIndex == 1 && Lower(text) == "none") return *index = 0, true;
  const ItemScale scale = SubScale(sub);
  int64_t milli = 0;
  if (!scale.hasRange || !ParseQuantity(Unit::Millivolt, text, &milli)) return refuse();
  const int64_t offset = milli - scale.minimumMilli;
  // The same exact-step rule as in ParseValue: the amount must lie in the range and on a step, or
  // it is refused.
  if (offset < 0 || offset % scale.stepMilli != 0 || offset / scale.stepMilli >= scale.count) return refuse();
  *index = static_cast<uint32_t>(offset / scale.stepMilli);
  // Index 0 of the target is "none", not its minimum.
  if (sub.subIndex == 1 && *index == 0) return refuse();
  return true;
}

}  // namespace boardtune
