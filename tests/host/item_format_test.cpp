// The tool's text forms of items: values in the host's units, ranges with
// the scale code, and the JSON object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/boardtune/command_line.h"
#include "host/boardtune/item_format.h"

namespace {

using namespace boardtune;

// Fills the descriptor by position, so the arguments must keep the struct's field order. The
// default value and both normal limits stay 0, and a test that needs limits sets them on the
// returned copy.
ItemDescriptor Item(uint32_t id, uint32_t flags, uint32_t minimum, uint32_t step, uint32_t count,
                    const char* const* options = nullptr) {
  return ItemDescriptor{id, "Name", flags, 0, minimum, step, count, options, 0, 0};
}

// Value-initialising first leaves the fields not set here at zero. The status defaults to an
// accepted one, so a case names a status when that is what it tests.
ItemStatus Answer(uint32_t value, int32_t status = ItemStatusOk) {
  ItemStatus answer{};
  answer.status = status;
  answer.value = value;
  return answer;
}

// The position in this array is the option's index. The null entries at 2 and 4 are gaps that keep
// "Profile" at 3 and "Memory EPP" at 5; closing them up would renumber the later options.
const char* const ProfileOptions[] = {"Auto", "Manual", nullptr, "Profile", nullptr, "Memory EPP"};

// Sensor rows answer with the reading itself, so 755 tenths prints as 75.5. Most ranged rows
// answer with an index, which the text turns into minimum + index * step and then repeats in
// brackets.
TEST(ItemFormat, ValueInTheItemsUnit) {
  struct Case {
    const char* what;
    // The top byte of the minimum is a scale code and the low 24 bits are a signed number. For
    // 0xFE0186A0 the low part is 100000 hundredths, so index 40 gives 100000 + 40 * 500 = 120000,
    // printed as 1200 mV. For 0x00FFFD85 the low part is 0xFFFD85 - 0x1000000 = -635, so index 127
    // gives -635 + 127 * 5 = 0. Code 0x02 on a frequency multiplies by 100, so (1 + 32) * 100 is
    // 3300 MHz.
    ItemDescriptor item;
    // The answer decides as much as the item does. Both Ok statuses give a value, Unsupported
    // gives "write-only" and Invalid gives "-", even though the last two rows carry a 5 in the
    // value field.
    ItemStatus answer;
    // Compared as a whole string. The degree sign is spelled as its two UTF-8 bytes, and the
    // literal is split before "C" because a hex escape would otherwise take that letter in as
    // another digit.
    const char* expected;
  } cases[] = {
      {"temperature sensor, tenths", Item(0x06030012, 0x20000000, 350, 1, 701), Answer(755), "75.5 \xC2\xB0" "C"},
      {"negative temperature below one degree", Item(0x06030020, 0x20000000, 0, 1, 1), Answer(0xFFFFFFFB),
       "-0.5 \xC2\xB0" "C"},
      {"fan speed sensor", Item(0x06040013, 0x20000000, 200, 1, 7001), Answer(1200), "1200 rpm"},
      {"voltage sensor", Item(0x06020080, 0x20000000, 10800, 1, 2401), Answer(12048), "12048 mV"},
      {"scale 0xFE: hundredths of a mV", Item(0x0302001B, 0, 0xFE0186A0, 500, 161), Answer(40),
       "1200 mV (index 40)"},
      {"signed 24-bit minimum", Item(0x03020027, 0x08000000, 0x00FFFD85, 5, 255), Answer(127), "+0 mV (index 127)"},
      {"signed range below zero", Item(0x03020027, 0x08000000, 0x00FFFD85, 5, 255), Answer(0),
       "-635 mV (index 0)"},
      {"scale 0xFF: thousandths, a reading", Item(0x0B060082, 0, 0xFF000000, 100, 40951), Answer(1250), "125.0 W"},
      {"scale 0xFF on a frequency", Item(0x03010060 + 0x10000 * 0, 0x08000000, 0x02000001, 1, 60), Answer(32),
       "3300 MHz (index 32)"},
      {"the base clock echoes", Item(0x03010011, 0x40000000, 0xFF009C40, 10, 49801), Answer(0), "not reported"},
      {"watts", Item(0x0B060081, 0x08000000, 0, 1, 4096), Answer(253), "253 W (index 253)"},
      {"ratio", Item(0x03060013, 0x40000000, 30, 1, 56), Answer(28), "58x (index 28)"},
      {"ratio with the sensor flag is still an index", Item(0x030600F9, 0x20000000, 8, 1, 76), Answer(50),
       "58x (index 50)"},
      {"step 0 counts its indexes", Item(0x030600F0, 0x40000000, 0, 0, 8), Answer(3), "3"},
      {"the commit marker", Item(0x030600F0, 0x40000000, 0, 0, 8), Answer(0xFF), "0xFF (commit)"},
      {"option name", Item(0x09080000, 0, 0, 0, 6, ProfileOptions), Answer(3), "Profile (3)"},
      {"option not offered", Item(0x09080000, 0, 0, 0, 6, ProfileOptions), Answer(2), "2 (not an option)"},
      {"index past the range", Item(0x0302001B, 0, 0xFE0186A0, 500, 161), Answer(500), "index 500 (outside 0..160)"},
      {"on/off switch", Item(0x00070005, 0x40000000, 0, 1, 2), Answer(1), "1"},
      {"default status still has a value", Item(0x00060001, 0, 0, 0, 0), Answer(0, ItemStatusOkDefault), "0"},
      {"write-only", Item(0x11060007, 0x08000000, 0, 0, 0), Answer(5, ItemStatusUnsupported), "write-only"},
      {"invalid has none", Item(0x00060001, 0, 0, 0, 0), Answer(5, ItemStatusInvalid), "-"},
  };
  // ValueText gets the descriptor and the answer and nothing else, so the rows are independent and
  // can be added or moved freely.
  for (const Case& c : cases) EXPECT_EQ(ValueText(c.item, c.answer), c.expected) << c.what;
}

// The upper end is minimum + (count - 1) * step, because count is a number of indexes and not the
// last value. The DRAM row ends at 1000 + 160 * 5 = 1800 mV.
TEST(ItemFormat, RangeColumn) {
  // Built outside the table because Item() leaves the limits at 0. Its count of 651 ends the range
  // at 350 + 650 = 1000 tenths, or 100.0.
  ItemDescriptor sensor = Item(0x06030012, 0x20000000, 350, 1, 651);
  // The limits use the same tenths as the minimum, so 350 and 1300 print as 35.0 and 130.0. The
  // rows whose limits are both 0 get no "normal" part.
  sensor.lowLimit = 350;
  sensor.highLimit = 1300;
  struct Case {
    const char* what;
    // Step 0 still counts indexes, so the core select row with count 8 reads 0..7 and adds its
    // commit marker. A count of 0 means there is no range to print.
    ItemDescriptor item;
    const char* expected;
  } cases[] = {
      {"no range", Item(0x00060001, 0, 0, 0, 0), "-"},
      {"switch", Item(0x00070005, 0, 0, 1, 2), "0..1"},
      {"scaled voltage", Item(0x0302001B, 0, 0xFE0186A0, 500, 161), "1000..1800 mV step 5 mV"},
      {"signed voltage", Item(0x03020027, 0, 0x00FFFD85, 5, 255), "-635..+635 mV step 5 mV"},
      {"base clock", Item(0x03010011, 0, 0xFF009C40, 10, 49801), "40.00..538.00 MHz step 0.01 MHz"},
      {"graphics", Item(0x03010060, 0, 0x02000001, 1, 60), "100..6000 MHz step 100 MHz"},
      {"package power", Item(0x0B060082, 0, 0xFF000000, 100, 40951), "0.0..4095.0 W step 0.1 W"},
      {"core select", Item(0x030600F0, 0, 0, 0, 8), "0..7, 0xFF commit"},
      {"options with gaps", Item(0x09080000, 0, 0, 0, 6, ProfileOptions), "Auto|Manual|-|Profile|-|Memory EPP"},
      {"sensor with normal range", sensor, "35.0..100.0 \xC2\xB0" "C, normal 35.0..130.0 \xC2\xB0" "C"},
  };
  for (const Case& c : cases) EXPECT_EQ(RangeText(c.item), c.expected) << c.what;
}

// Input in the item's unit becomes the index it advertises; anything else is
// refused with the allowed range in the unit.
TEST(ItemFormat, ValueInTheUnitBecomesTheIndex) {
  // Indexes 0..254 cover -635..+635 mV. "-50mV" becomes (-50 + 635) / 5 = 117. "-52mV" falls
  // between two steps, and "640mV" would be index 255, one past the end; both are refused and not
  // rounded or clamped.
  const ItemDescriptor vrm = Item(0x03020027, 0, 0x00FFFD85, 5, 255);
  // Steps are 500 hundredths of a mV, so "1.25V" is (125000 - 100000) / 500 = 50, while "1.2501V"
  // leaves a remainder and is refused. A bare "30" means 30 mV, which is below the minimum, but it
  // is a valid index when byIndex is set.
  const ItemDescriptor dram = Item(0x0302001B, 0, 0xFE0186A0, 500, 161);
  // Thousandths of a MHz: 100 MHz gives (100000 - 40000) / 10 = 6000. "100.005" would need index
  // 6000.5 and is refused.
  const ItemDescriptor bclk = Item(0x03010011, 0, 0xFF009C40, 10, 49801);
  // The index counts from the minimum of 1, not from 0, so 4.9 GHz is 49 hundreds and index 48.
  const ItemDescriptor graphics = Item(0x03010060, 0, 0x02000001, 1, 60);
  // With minimum 0 and step 1 the index equals the watts. "200V" is refused because the suffix has
  // to fit the item's own unit.
  const ItemDescriptor limit = Item(0x0B060081, 0, 0, 1, 4096);
  // An "x" is accepted before or after the number. 58 becomes 58 - 30 = 28, and 29 lies below the
  // minimum.
  const ItemDescriptor ratio = Item(0x03060013, 0, 30, 1, 56);
  // Accepts 0..7 plus the commit marker 0xFF, which is valid although it lies outside the count.
  const ItemDescriptor select = Item(0x030600F0, 0, 0, 0, 8);
  // An option can be given by name in any letter case or by its index. The gap at index 2 is
  // refused in both modes, as is 9, which is past the last option.
  const ItemDescriptor profile = Item(0x09080000, 0, 0, 0, 6, ProfileOptions);
  // Count 0 means no advertised range, so the number goes through as a raw 32-bit word and "-1"
  // becomes 0xFFFFFFFF.
  const ItemDescriptor plain = Item(0x0B070062, 0, 0, 0, 0);
  struct Case {
    const ItemDescriptor* item;
    const char* text;
    // When set, the text is read as an index and not as a value in the item's unit.
    bool byIndex;
    // Has to be 64 bits wide: one row expects index 0xFFFFFFFF, which in a 32-bit signed field
    // could not be told from the -1 that marks a refusal.
    int64_t index;  // -1: refused
  } cases[] = {
      {&vrm, "-50mV", false, 117},        {&vrm, "0", false, 127},          {&vrm, "+635", false, 254},
      {&vrm, "0.635V", false, 254},       {&vrm, "640mV", false, -1},       {&vrm, "-52mV", false, -1},
      {&vrm, "--5", false, -1},           {&dram, "1.25V", false, 50},      {&dram, "1250", false, 50},
      {&dram, "1.2501V", false, -1},      {&dram, "30", false, -1},         {&dram, "30", true, 30},
      {&dram, "161", true, -1},           {&bclk, "100MHz", false, 6000},   {&bclk, "0.1GHz", false, 6000},
      {&bclk, "100.005", false, -1},      {&graphics, "4.9GHz", false, 48}, {&graphics, "4950MHz", false, -1},
      {&limit, "200W", false, 200},       {&limit, "-1", false, -1},        {&limit, "4096", false, -1},
      {&limit, "200V", false, -1},        {&ratio, "58", false, 28},        {&ratio, "x58", false, 28},
      {&ratio, "58x", false, 28},         {&ratio, "29", false, -1},        {&select, "7", false, 7},
      {&select, "0xFF", false, 0xFF},     {&select, "8", false, -1},        {&profile, "profile", false, 3},
      {&profile, "5", false, 5},          {&profile, "2", false, -1},       {&profile, "9", false, -1},
      {&profile, "2", true, -1},          {&plain, "255", false, 255},      {&plain, "-1", false, 0xFFFFFFFF},
      {&plain, "x", false, -1},
  };
  for (const Case& c : cases) {
    uint32_t index = 0;
    std::string error;
    const bool parsed = ParseValue(*c.item, c.text, c.byIndex, &index, &error);
    // The error text is part of the failure message, so an unexpected refusal shows its reason.
    EXPECT_EQ(parsed, c.index >= 0) << c.text << " on " << Hex32(c.item->id) << ": " << error;
    // Skips the index check for refused rows, where -1 is a marker and not an index to compare
    // with.
    if (parsed && c.index >= 0) {
      EXPECT_EQ(index, static_cast<uint32_t>(c.index)) << c.text;
    }
  }
  // The table above checks whether input is refused. These two calls check that the message tells
  // the user what would be accepted.
  uint32_t index = 0;
  std::string error;
  EXPECT_FALSE(ParseValue(limit, "-1", false, &index, &error));
  // A ranged item lists its range in the unit, its step and the index range, so both ways of
  // entering a value are covered.
  EXPECT_NE(error.find("0 W..4095 W in steps of 1 W (or --index 0..4095)"), std::string::npos) << error;
  EXPECT_FALSE(ParseValue(profile, "9", false, &index, &error));
  // The list leaves out the gaps at 2 and 4 but keeps the true indexes, so "Profile" is still
  // shown as 3.
  EXPECT_NE(error.find("one of Auto (0), Manual (1), Profile (3), Memory EPP (5)"), std::string::npos) << error;
}

TEST(ItemFormat, JsonObjectCarriesEveryFieldAndNullsWhereAbsent) {
  ItemDescriptor item = Item(0x09080000, 0, 0, 0, 6, ProfileOptions);
  // Contains both a double quote and a backslash, the two printable characters that JSON requires
  // to be escaped.
  item.name = "Say \"hi\"\\";
  // The whole object is compared, so renaming, adding or reordering a key fails here. Gaps in the
  // options become null, which keeps each array position equal to its index.
  EXPECT_EQ(JsonItem(item, Answer(3)),
            "{\"id\": \"0x09080000\", \"name\": \"Say \\\"hi\\\"\\\\\", \"form\": \"option\", \"unit\": null, "
            "\"quantity\": null, \"text\": \"Profile (3)\", \"range\": null, \"flags\": 0, \"defaultValue\": 0, "
            "\"minimum\": 0, \"step\": 0, \"count\": 6, \"options\": [\"Auto\", \"Manual\", null, \"Profile\", "
            "null, \"Memory EPP\"], \"lowLimit\": 0, \"highLimit\": 0, \"value\": 3, \"status\": 1}");
  // An item with no options and, from the next line, no name. Both must come out as JSON null and
  // not as an empty string or array.
  ItemDescriptor header = Item(0x000600A0, 0x40000000, 0, 0, 0);
  header.name = nullptr;
  // The answer carries a 7, yet the object must say null: an unsupported read has no value to
  // report.
  std::string json = JsonItem(header, Answer(7, ItemStatusUnsupported));
  EXPECT_NE(json.find("\"name\": null"), std::string::npos) << json;
  EXPECT_NE(json.find("\"options\": null"), std::string::npos) << json;
  EXPECT_NE(json.find("\"value\": null, \"status\": 2}"), std::string::npos) << json;
  // Index 117 stands for -635 + 117 * 5 = -50 mV. The checks below want both forms: "minimum" as
  // the unsigned word 0x00FFFD85, which is 16776581, and "quantity" and "range" as signed numbers
  // in the unit.
  const std::string vrm = JsonItem(Item(0x03020027, 0, 0x00FFFD85, 5, 255), Answer(117));
  EXPECT_NE(vrm.find("\"minimum\": 16776581"), std::string::npos) << "the raw word stays: " << vrm;
  EXPECT_NE(vrm.find("\"unit\": \"mV\", \"quantity\": -50.0"), std::string::npos) << vrm;
  EXPECT_NE(vrm.find("\"range\": {\"minimum\": -635.0, \"maximum\": 635.0, \"step\": 5.0}"), std::string::npos) << vrm;
  EXPECT_EQ(JsonString("tab\tctl\x01"), "\"tab\\tctl\\u0001\"");
}

// Names are tried before IDs and must match exactly, including case. An ID may have any letter
// case; with the 0x prefix it may drop leading zeros, but without it all eight digits are needed,
// so "600A0" is taken for a name.
TEST(ItemFormat, ItemLookupByIdOrName) {
  std::vector<ItemDescriptor> items = {
      Item(0x000600A0, 0x40000000, 0, 0, 0), Item(0x04070010, 0, 0, 1, 2), Item(0x06040013, 0x20000000, 200, 1, 7001),
      Item(0x0B070066, 0, 0, 0, 0), Item(0x0B070067, 0, 0, 0, 0)};
  // The search compares names, so an item without one has to be passed over and stay reachable by
  // its ID.
  items[0].name = nullptr;
  // Two items share this name on purpose. The lookup must refuse and list both IDs, not pick the
  // first, which could lead to changing the wrong item.
  items[1].name = "CPU Fan";
  items[2].name = "CPU Fan";
  items[3].name = "ASPM";
  items[4].name = "0B070066";  // a name that reads as an ID wins as a name
  struct Case {
    const char* key;
    int index;  // -1: refused
    const char* error;
  } cases[] = {
      {"0x000600A0", 0, ""},
      {"0X000600a0", 0, ""},
      {"000600A0", 0, ""},
      {"0x600A0", 0, ""},
      {"ASPM", 3, ""},
      {"0B070066", 4, ""},
      {"0x0B070066", 3, ""},
      {"aspm", -1, "unknown item name \"aspm\""},
      {"CPU Fan", -1, "matches several items: 0x04070010 0x06040013"},
      {"0x12345678", -1, "unknown item ID 0x12345678"},
      {"600A0", -1, "unknown item name"},
      {"0x1234567890", -1, "unknown item name"},
      {"0x", -1, "unknown item name"},
      {"", -1, "unknown item name"},
  };
  for (const Case& c : cases) {
    // 99 is outside the five items, so a lookup that reports success without storing an index
    // fails the comparison.
    size_t index = 99;
    std::string error;
    bool found = FindItemByKey(c.key, items, &index, &error);
    EXPECT_EQ(found, c.index >= 0) << c.key;
    if (c.index >= 0) {
      EXPECT_EQ(index, static_cast<size_t>(c.index)) << c.key;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.key << ": " << error;
    }
  }
}

TEST(ItemFormat, SubValueTableIsReadOnlyInWholeRecordsUpToTheTerminator) {
  // Each record is seven words: the sub-index, the current index, the flags, a fourth word these
  // checks do not look at, then minimum, step and count. A sub-index of 0xFFFFFFFF ends the table.
  const uint32_t table[] = {0, 949, 0x08000000, 0, 0x00FFFC19, 1, 1999,  // offset -50 mV
                            1, 0,   0x08000000, 750, 250, 1, 1671,        // no target
                            2, 1,   0x08000000, 0, 0, 1, 2,               // override
                            0xFFFFFFFF};
  // The length is in words, not bytes: three records of seven plus the terminator make 22.
  std::vector<SubValue> subs = ParseSubValueTable(table, 22);
  ASSERT_EQ(subs.size(), 3u);
  // The low 24 bits 0xFFFC19 are sign-extended to -999. The current index 949 then reads as -999 +
  // 949 = -50 mV.
  EXPECT_EQ(subs[0].minimum, -999);
  EXPECT_EQ(SubValueText(subs[0]), "-50 mV (index 949)");
  EXPECT_EQ(SubValueRangeText(subs[0]), "-999 mV..+999 mV (or --index 0..1998)");
  // Index 0 of the target means "none", so its usable range starts one step above the minimum, at
  // 251 mV, and ends at 250 + 1670 = 1920 mV.
  EXPECT_EQ(SubValueText(subs[1]), "none (index 0)");
  EXPECT_EQ(SubValueRangeText(subs[1]), "251 mV..1920 mV or none (or --index 0..1670)");
  EXPECT_EQ(SubValueText(subs[2]), "override (index 1)");
  EXPECT_EQ(SubValueSummary(subs), "offset=-50 mV target=none mode=override");
  struct Case {
    // Position in subs, which in this table is also the record's sub-index.
    size_t sub;
    const char* text;
    int64_t index;  // -1: refused
  } cases[] = {
      {0, "+50mV", 1049}, {0, "-0.999V", 0}, {0, "1000mV", -1}, {0, "12.5", -1},
      {1, "1.2V", 950},   {1, "none", 0},    {1, "250", -1},    {1, "1921", -1},
      {2, "override", 1}, {2, "0", 0},       {2, "2", -1},
  };
  for (const Case& c : cases) {
    uint32_t index = 0;
    std::string error;
    // "1.2V" on the target becomes 1200 - 250 = 950. "250" is refused although it equals the
    // minimum, because its index 0 is taken by "none". "1000mV" on the offset would be index 1999,
    // one past the last.
    const bool parsed = ParseSubValue(subs[c.sub], c.text, false, &index, &error);
    EXPECT_EQ(parsed, c.index >= 0) << c.text << ": " << error;
    if (parsed && c.index >= 0) {
      EXPECT_EQ(index, static_cast<uint32_t>(c.index)) << c.text;
    }
  }
  // 13 words hold one full record and six words of the next. Reading on would run past the length
  // the caller gave.
  EXPECT_EQ(ParseSubValueTable(table, 13).size(), 1u) << "a partial record is not read";
  // Starts at the terminator itself, so the result is an empty list.
  EXPECT_TRUE(ParseSubValueTable(table + 21, 1).empty());
}

// Splitting does not look at the values: each text is kept as written for ParseSubValue to judge
// later, and the entries stay in the order given.
TEST(ItemFormat, SubValueListIsSplitIntoNamedEntries) {
  std::vector<SubValueEntry> entries;
  std::string error;
  ASSERT_TRUE(ParseSubValueList("mode=override,offset=-50mV,7=3", &entries, &error)) << error;
  ASSERT_EQ(entries.size(), 3u);
  // The names stand for sub-indexes, with "mode" being 2. A plain number such as 7 is taken as it
  // is, without a known name.
  EXPECT_EQ(entries[0].subIndex, 2u);
  EXPECT_EQ(entries[1].text, "-50mV");
  EXPECT_EQ(entries[2].subIndex, 7u);
  // Refused here are empty lists and empty entries, a missing "=", a sub-index given twice,
  // unknown names, a missing name, and 0xFFFFFFFF, which the tables use as their terminator.
  for (const char* bad : {"", ",", "offset", "offset=1,,mode=0", "offset=1,offset=2", "volts=1", "0xFFFFFFFF=1",
                          "=1"}) {
    EXPECT_FALSE(ParseSubValueList(bad, &entries, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

}  // namespace

namespace {

// The script parser works on a script's bytes alone, without a board.
TEST(ScriptParser, TakesBytesAndNamesTheLineOfAnError) {
  struct Case {
    // A std::string built with an explicit length, because one row has a NUL in the middle:
    // "list", a line end, the NUL and a line end make 7 bytes. A plain C string would stop at the
    // NUL.
    std::string text;
    // Steps are not lines. Comments and blank lines add none, while "+" joins two commands on one
    // line, so the first script's two command lines give 3 steps.
    size_t steps;         // when accepted
    const char* error;    // null: accepted
  } cases[] = {
      {"# a comment\n\nlist\nget 'Item flag' --json + log\n", 3, nullptr},
      {"list\r\nsensors --watch 1 --frames 2\r\n", 2, nullptr},
      {"list\nfrobnicate\n", 0, "s line 2: unknown command \"frobnicate\""},
      {std::string("list\n\0\n", 7), 0, "s: holds a NUL byte"},
      {"list\n" + std::string(5000, 'x') + "\n", 0, "s line 2: longer than 4096 characters"},
      {"run other\n", 0, "s line 1: a script cannot run another"},
      {"get \"x\n", 0, "s line 1: unterminated double quote"},
      {"set 'Fast Boot' Auto --csv f\n", 0, "s line 1: --csv belongs to boardtune sensors"},
  };
  for (const Case& c : cases) {
    // Options, steps and error are new for each script, so nothing parsed from one row reaches the
    // next.
    Options options;
    std::vector<Step> steps;
    std::string error;
    // "s" is the script's name, which the parser puts in front of each error. Line numbers start
    // at 1.
    const bool parsed = ParseScript(c.text, "s", &options, &steps, &error);
    EXPECT_EQ(parsed, c.error == nullptr) << c.text.substr(0, 40) << ": " << error;
    if (c.error == nullptr) {
      EXPECT_EQ(steps.size(), c.steps) << c.text;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

}  // namespace
