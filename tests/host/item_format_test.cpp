// The tool's text forms of items: values in the host's units, ranges with
// the scale code, and the JSON object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/boardtune/item_format.h"

namespace {

using namespace boardtune;

ItemDescriptor Item(uint32_t id, uint32_t flags, uint32_t minimum, uint32_t step, uint32_t count,
                    const char* const* options = nullptr) {
  return ItemDescriptor{id, "Name", flags, 0, minimum, step, count, options, 0, 0};
}

ItemStatus Answer(uint32_t value, int32_t status = ItemStatusOk) {
  ItemStatus answer{};
  answer.status = status;
  answer.value = value;
  return answer;
}

const char* const ProfileOptions[] = {"Auto", "Manual", nullptr, "Profile", nullptr, "Memory EPP"};

TEST(ItemFormat, ValueInTheHostsUnits) {
  struct Case {
    const char* what;
    ItemDescriptor item;
    ItemStatus answer;
    const char* expected;
  } cases[] = {
      {"temperature sensor, tenths", Item(0x06030012, 0x20000000, 350, 1, 701), Answer(755), "75.5 C"},
      {"negative temperature below one degree", Item(0x06030020, 0x20000000, 0, 1, 1), Answer(0xFFFFFFFB),
       "-0.5 C"},
      {"fan speed sensor", Item(0x06040013, 0x20000000, 200, 1, 7001), Answer(1200), "1200 rpm"},
      {"voltage sensor", Item(0x06020080, 0x20000000, 10800, 1, 2401), Answer(12048), "12048 mV"},
      {"voltage setting: index with scaled raw", Item(0x0302001B, 0, 0xFE0186A0, 500, 161), Answer(40),
       "40 (1200.00 mV)"},
      {"tenths scale", Item(0x0B060082, 0, 0xFF000000, 100, 40951), Answer(3), "3 (30.0)"},
      {"positive scale", Item(0x03010060, 0x08000000, 0x02000001, 1, 60), Answer(2), "2 (300)"},
      {"option name", Item(0x09080000, 0, 0, 0, 6, ProfileOptions), Answer(3), "3 (Profile)"},
      {"option not offered", Item(0x09080000, 0, 0, 0, 6, ProfileOptions), Answer(2), "2"},
      {"index past the range is shown raw", Item(0x0302001B, 0, 0xFE0186A0, 500, 161), Answer(500), "500"},
      {"on/off switch", Item(0x00070005, 0x40000000, 0, 1, 2), Answer(1), "1"},
      {"default status still has a value", Item(0x00060001, 0, 0, 0, 0), Answer(0, ItemStatusOkDefault), "0"},
      {"unsupported has none", Item(0x11060007, 0x08000000, 0, 0, 0), Answer(5, ItemStatusUnsupported), "-"},
      {"invalid has none", Item(0x00060001, 0, 0, 0, 0), Answer(5, ItemStatusInvalid), "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(ValueText(c.item, c.answer), c.expected) << c.what;
}

TEST(ItemFormat, RangeColumn) {
  ItemDescriptor sensor = Item(0x06030012, 0x20000000, 350, 1, 701);
  sensor.lowLimit = 350;
  sensor.highLimit = 1050;
  struct Case {
    const char* what;
    ItemDescriptor item;
    const char* expected;
  } cases[] = {
      {"no range", Item(0x00060001, 0, 0, 0, 0), "-"},
      {"switch", Item(0x00070005, 0, 0, 1, 2), "0..1"},
      {"scaled voltage", Item(0x0302001B, 0, 0xFE0186A0, 500, 161), "1000.00..1800.00 mV step 5.00"},
      {"options with gaps", Item(0x09080000, 0, 0, 0, 6, ProfileOptions), "Auto|Manual|-|Profile|-|Memory EPP"},
      {"sensor with normal range", sensor, "350..1050, normal 350..1050"},
  };
  for (const Case& c : cases) EXPECT_EQ(RangeText(c.item), c.expected) << c.what;
}

TEST(ItemFormat, JsonObjectCarriesEveryFieldAndNullsWhereAbsent) {
  ItemDescriptor item = Item(0x09080000, 0, 0, 0, 6, ProfileOptions);
  item.name = "Say \"hi\"\\";
  EXPECT_EQ(JsonItem(item, Answer(3)),
            "{\"id\": \"0x09080000\", \"name\": \"Say \\\"hi\\\"\\\\\", \"flags\": 0, \"defaultValue\": 0, "
            "\"minimum\": 0, \"step\": 0, \"count\": 6, \"options\": [\"Auto\", \"Manual\", null, \"Profile\", "
            "null, \"Memory EPP\"], \"lowLimit\": 0, \"highLimit\": 0, \"value\": 3, \"status\": 1}");
  ItemDescriptor header = Item(0x000600A0, 0x40000000, 0, 0, 0);
  header.name = nullptr;
  std::string json = JsonItem(header, Answer(7, ItemStatusUnsupported));
  EXPECT_NE(json.find("\"name\": null"), std::string::npos) << json;
  EXPECT_NE(json.find("\"options\": null"), std::string::npos) << json;
  EXPECT_NE(json.find("\"value\": null, \"status\": 2}"), std::string::npos) << json;
  EXPECT_EQ(JsonString("tab\tctl\x01"), "\"tab\\tctl\\u0001\"");
}

TEST(ItemFormat, ItemLookupByIdOrName) {
  std::vector<ItemDescriptor> items = {
      Item(0x000600A0, 0x40000000, 0, 0, 0), Item(0x04070010, 0, 0, 1, 2), Item(0x06040013, 0x20000000, 200, 1, 7001),
      Item(0x0B070066, 0, 0, 0, 0), Item(0x0B070067, 0, 0, 0, 0)};
  items[0].name = nullptr;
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
  const uint32_t table[] = {0, 949, 0x08000000, 0, 0x00FFFC19, 1, 1999,  // offset -50 mV
                            1, 0,   0x08000000, 750, 250, 1, 1671,        // no target
                            2, 1,   0x08000000, 0, 0, 1, 2,               // override
                            0xFFFFFFFF};
  std::vector<SubValue> subs = ParseSubValueTable(table, 22);
  ASSERT_EQ(subs.size(), 3u);
  EXPECT_EQ(subs[0].minimum, -999);
  EXPECT_EQ(SubValueText(subs[0]), "949 (-50 mV)");
  EXPECT_EQ(SubValueRangeText(subs[0]), "-999..999 mV");
  EXPECT_EQ(SubValueText(subs[1]), "0 (none)");
  EXPECT_EQ(SubValueText(subs[2]), "1 (override)");
  EXPECT_EQ(SubValueSummary(subs), "offset=949 target=0 mode=1");
  EXPECT_EQ(ParseSubValueTable(table, 13).size(), 1u) << "a partial record is not read";
  EXPECT_TRUE(ParseSubValueTable(table + 21, 1).empty());
}

TEST(ItemFormat, SubValueListBecomesTerminatedPairs) {
  std::vector<uint32_t> pairs;
  std::string error;
  ASSERT_TRUE(ParseSubValueList("mode=1,offset=0x419,7=3", &pairs, &error)) << error;
  EXPECT_EQ(pairs, (std::vector<uint32_t>{2, 1, 0, 0x419, 7, 3, 0xFFFFFFFF}));
  for (const char* bad : {"", ",", "offset", "offset=1,,mode=0", "offset=-1", "offset=4294967296",
                          "0xFFFFFFFF=1", "mode=1 "}) {
    EXPECT_FALSE(ParseSubValueList(bad, &pairs, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

}  // namespace
