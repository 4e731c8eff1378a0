// The boardtune host tool, run as a program on a board in a temporary state
// directory: list, get, set, --json, log, board var and the errors.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ToolRun {
  int exitCode;
  std::string out, err;
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A tiny JSON reader: enough to check that the output parses and to read
// the fields back.
struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : text_(text) {}
  bool Parse(Json* value) {
    if (!Value(value)) return false;
    Skip();
    return at_ == text_.size();
  }

 private:
  void Skip() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  bool Literal(const char* word) {
    size_t length = strlen(word);
    if (text_.compare(at_, length, word) != 0) return false;
    at_ += length;
    return true;
  }
  bool StringValue(std::string* out) {
    if (text_[at_] != '"') return false;
    for (++at_; at_ < text_.size(); ++at_) {
      char c = text_[at_];
      if (c == '"') {
        ++at_;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c == '\\') {
        if (++at_ >= text_.size()) return false;
        char e = text_[at_];
        if (e == 'u') {
          if (at_ + 4 >= text_.size()) return false;
          out->push_back(static_cast<char>(std::stoi(text_.substr(at_ + 1, 4), nullptr, 16)));
          at_ += 4;
        } else if (e == 'n') {
          out->push_back('\n');
        } else if (std::string("\"\\/bfrt").find(e) != std::string::npos) {
          out->push_back(e);
        } else {
          return false;
        }
      } else {
        out->push_back(c);
      }
    }
    return false;
  }
  bool Value(Json* value) {
    Skip();
    if (at_ >= text_.size()) return false;
    char c = text_[at_];
    if (c == '{') {
      value->kind = Json::Object;
      ++at_;
      Skip();
      if (text_[at_] == '}') return ++at_, true;
      while (true) {
        Skip();
        std::string key;
        if (!StringValue(&key)) return false;
        Skip();
        if (text_[at_++] != ':') return false;
        if (!Value(&value->fields[key])) return false;
        Skip();
        if (text_[at_] == ',') {
          ++at_;
          continue;
        }
        return text_[at_++] == '}';
      }
    }
    if (c == '[') {
      value->kind = Json::Array;
      ++at_;
      Skip();
      if (text_[at_] == ']') return ++at_, true;
      while (true) {
        value->items.emplace_back();
        if (!Value(&value->items.back())) return false;
        Skip();
        if (text_[at_] == ',') {
          ++at_;
          continue;
        }
        return text_[at_++] == ']';
      }
    }
    if (c == '"') {
      value->kind = Json::String;
      return StringValue(&value->text);
    }
    if (Literal("null")) return value->kind = Json::Null, true;
    if (Literal("true") || Literal("false")) return value->kind = Json::Bool, true;
    size_t end = at_;
    while (end < text_.size() && std::string("+-0123456789.eE").find(text_[end]) != std::string::npos) ++end;
    if (end == at_) return false;
    value->kind = Json::Number;
    value->number = std::stod(text_.substr(at_, end - at_));
    at_ = end;
    return true;
  }
  const std::string& text_;
  size_t at_ = 0;
};

class BoardtuneTool : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/boardtune-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    temp_ = pattern;
    state_ = temp_ + "/board";
  }
  void TearDown() override { system(("rm -rf '" + temp_ + "'").c_str()); }

  ToolRun Tool(const std::string& arguments) {
    std::string out = temp_ + "/out", err = temp_ + "/err";
    std::string command = "BOARDSIM_STATE='" + state_ + "' '" BOARDTUNE_PATH "' " + arguments + " >'" + out +
                          "' 2>'" + err + "'";
    int status = system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
  }

  // Every file of the state directory with its contents.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> files;
    std::unique_ptr<FILE, int (*)(FILE*)> list(
        popen(("find '" + state_ + "' -type f 2>/dev/null | sort").c_str(), "r"), pclose);
    char line[4096];
    while (list && fgets(line, sizeof line, list.get())) {
      std::string path(line);
      path.pop_back();
      // The running hardware (its clock moves with every access) is not what a refused command must keep.
      if (path.size() >= 12 && path.compare(path.size() - 12, 12, "/machine.bin") == 0) continue;
      files[path] = ReadFile(path);
    }
    return files;
  }

  std::string temp_, state_;
};

TEST_F(BoardtuneTool, ListShowsEveryRegisteredItemReadably) {
  ToolRun run = Tool("list");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* expected : {"0x000600A0", "(group header)", "0x00060001", "Item flag", "New CPU Installed",
                               "0x110600A0", "0x40000000", "switch", "64", "1 ok"}) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  }
  EXPECT_NE(run.out.find("0..1"), std::string::npos) << "range of New CPU Installed";
}

TEST_F(BoardtuneTool, ListJsonIsOneArrayOfItemObjects) {
  ToolRun run = Tool("list --json");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Json list;
  ASSERT_TRUE(JsonReader(run.out).Parse(&list)) << run.out;
  ASSERT_EQ(list.kind, Json::Array);
  ASSERT_GE(list.items.size(), 14u);
  for (const Json& item : list.items) {
    for (const char* field : {"id", "name", "flags", "defaultValue", "minimum", "step", "count", "options",
                              "lowLimit", "highLimit", "value", "status"}) {
      EXPECT_EQ(item.fields.count(field), 1u) << field;
    }
  }
  const Json& flag = list.items[1];
  EXPECT_EQ(flag.fields.at("id").text, "0x00060001");
  EXPECT_EQ(flag.fields.at("name").text, "Item flag");
  EXPECT_EQ(flag.fields.at("flags").number, 0x40000000);
  EXPECT_EQ(flag.fields.at("value").number, 0x40);
  EXPECT_EQ(flag.fields.at("status").number, 1);
  EXPECT_EQ(flag.fields.at("options").kind, Json::Null);
  EXPECT_EQ(list.items[0].fields.at("name").kind, Json::Null);
}

TEST_F(BoardtuneTool, GetByIdOrNameGivesTheSameItem) {
  for (const char* key : {"0x00060001", "00060001", "'Item flag'"}) {
    ToolRun run = Tool(std::string("get ") + key + " --json");
    ASSERT_EQ(run.exitCode, 0) << key << ": " << run.err;
    Json item;
    ASSERT_TRUE(JsonReader(run.out).Parse(&item)) << run.out;
    EXPECT_EQ(item.fields.at("id").text, "0x00060001") << key;
    EXPECT_EQ(item.fields.at("value").number, 0x40) << key;
  }
  ToolRun plain = Tool("get 'New CPU Installed'");
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_NE(plain.out.find("0x00070005"), std::string::npos) << plain.out;
}

TEST_F(BoardtuneTool, SetOfAReadOnlyItemReportsUnsupported) {
  ToolRun run = Tool("set 0x00060001 5 --store");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("operation 0x1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("2 unsupported"), std::string::npos) << run.out;
  ToolRun both = Tool("set 0x00060001 5 --buffer 1,2,0x3");
  EXPECT_NE(both.out.find("operation 0x3"), std::string::npos) << both.out;
}

TEST_F(BoardtuneTool, ErrorsExitNonZeroAndLeaveTheBoardAlone) {
  ASSERT_EQ(Tool("list").exitCode, 0);  // creates the state directory
  std::map<std::string, std::string> before = Snapshot();
  struct Case {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"get 0x12345678", "unknown item ID 0x12345678"},
      {"set 0x12345678 1 --store", "unknown item ID 0x12345678"},
      {"set 'Fast Boot'", "usage"},
      {"get 'No Such Item'", "unknown item name"},
      {"set 0x00060001 12abc", "not a number"},
      {"set 0x00060001 0x", "not a number"},
      {"set 0x00060001 5 --buffer 1,x", "not a number"},
      {"frobnicate", "unknown command"},
      {"get", "usage"},
      {"board var get Setup not-a-guid 0 1", "not a GUID"},
      {"board var get NoSuchVariable EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 0 1", "no variable"},
      {"board var set Setup EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 2 1 0x100", "does not fit"},
      {"board var set Setup EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 2 2 -32769", "does not fit"},
      {"set 'Global Core SVID Voltage' 5", "is list-valued: VALUE is NAME=INDEX"},
      {"set 'Global Core SVID Voltage' offset=x", "INDEX is not a number"},
      {"set 'Global Core SVID Voltage' offset=1,offset=2", "given twice"},
      {"set 'Global Core SVID Voltage' volts=1", "unknown sub-value \"volts\""},
      {"set 'Global Core SVID Voltage' offset=1,", "malformed sub-value list"},
      {"set 'Global Core SVID Voltage' =1", "malformed sub-value list"},
      {"set 'AVX Offset' mode=1", "takes a single number"},
      {"set 'AVX Offset' 1 +", "+ must join two commands"},
      {"+ list", "+ must join two commands"},
      {"board msr", "usage"},
  };
  for (const Case& c : cases) {
    ToolRun run = Tool(c.arguments);
    EXPECT_NE(run.exitCode, 0) << c.arguments;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
  }
  EXPECT_EQ(Snapshot(), before);
}

// The library keeps bucket selections and pending ratios only while loaded:
// select, set, select the commit marker and set again, all in one run.
TEST_F(BoardtuneTool, TurboBucketIsReadChangedAndCommittedInOneRun) {
  ToolRun run = Tool(
      "board msr 0x1AD"
      " + set 'Physical performance core select' 3 + get 'Performance Core Ratio' --json"
      " + set 'Performance Core Ratio' 30 --apply"
      " + set 'Physical performance core select' 0xFF + set 'Performance Core Ratio' 0 --apply"
      " + board msr 0x1AD + board mailbox 0"
      " + set 'Physical performance core select' 3 + get 'Performance Core Ratio'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const size_t before = run.out.find("MSR 0x1AD = 0x3737373737373A3A");
  const size_t read = run.out.find("\"value\": 25");  // ratio 55 on base 30
  const size_t after = run.out.find("MSR 0x1AD = 0x373737373C373A3A");  // byte 3 only
  const size_t mailbox = run.out.find("domain 0: max ratio 60");
  const size_t back = run.out.find("value:    30 (60)");
  for (size_t at : {before, read, after, mailbox, back}) ASSERT_NE(at, std::string::npos) << run.out;
  EXPECT_LT(before, read);
  EXPECT_LT(read, after);
  EXPECT_LT(mailbox, back);
}

TEST_F(BoardtuneTool, VoltageItemsShowTheirSubValuesAndTakeANamedList) {
  ToolRun list = Tool("list");
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("Global Core SVID Voltage"), std::string::npos);
  EXPECT_NE(list.out.find("offset=999 target=0 mode=0"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("offset=0 target=0 mode=0"), std::string::npos) << "the system agent has no bias";

  ToolRun json = Tool("get 'CPU System Agent Voltage' --json");
  Json item;
  ASSERT_TRUE(JsonReader(json.out).Parse(&item)) << json.out;
  const Json& subs = item.fields["subValues"];
  ASSERT_EQ(subs.items.size(), 3u) << json.out;
  EXPECT_EQ(subs.items[1].fields.at("name").text, "target");
  EXPECT_EQ(subs.items[1].fields.at("minimum").number, 700);
  EXPECT_EQ(subs.items[1].fields.at("count").number, 901);

  ToolRun set = Tool("set 'Global Core SVID Voltage' offset=1049,mode=1,target=1 + board mailbox 0"
                     " + get 'Global Core SVID Voltage'");
  ASSERT_EQ(set.exitCode, 0) << set.err;
  for (const char* expected : {"set 0x030D0012 to offset=1049,mode=1,target=1 (operation 0x3): status 1 ok",
                               "domain 0: max ratio 0, target 251 mV (override), offset 50 mV",
                               "offset: 1049 (+50 mV)", "target: 1 (251 mV)", "mode:   1 (override)"}) {
    EXPECT_NE(set.out.find(expected), std::string::npos) << expected << "\n" << set.out;
  }
  // Sub-values not named keep their setting.
  ToolRun partial = Tool("set 'Cache SVID Voltage' offset=949 + board mailbox 2");
  EXPECT_NE(partial.out.find("domain 2: max ratio 0, target 0 mV (adaptive), offset -50 mV"), std::string::npos)
      << partial.out;
}

TEST_F(BoardtuneTool, NameOfSeveralItemsIsRefused) {
  ToolRun list = Tool("list --json");
  Json items;
  ASSERT_TRUE(JsonReader(list.out).Parse(&items));
  std::map<std::string, int> names;
  for (const Json& item : items.items) {
    if (item.fields.at("name").kind == Json::String) ++names[item.fields.at("name").text];
  }
  std::string shared;
  for (const auto& entry : names) {
    if (entry.second > 1) shared = entry.first;
  }
  // The complete item set has such names ("CPU Fan" is a setting and a sensor).
  ASSERT_FALSE(shared.empty()) << "no two registered items share a name";
  ToolRun run = Tool("get '" + shared + "'");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("matches several items"), std::string::npos) << run.err;
}

TEST_F(BoardtuneTool, UnreadableBoardDirectoryIsAnError) {
  std::string notADirectory = temp_ + "/plain-file";
  std::ofstream(notADirectory) << "x";
  ToolRun run = Tool("--board '" + notADirectory + "' list");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("cannot read the board directory"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(BoardtuneTool, LogShowsTheRunsDebugLinesFromAttach) {
  ToolRun run = Tool("log");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.rfind("to initialize item 000600A0\nregister item 000600A0\n", 0), 0u) << run.out;
  ToolRun live = Tool("--debug get 0x00060001");
  EXPECT_NE(live.err.find("register item 00060001"), std::string::npos) << live.err;
}

TEST_F(BoardtuneTool, BoardVariableFieldRoundTripsThroughTheStateDirectory) {
  const std::string guid = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";
  ToolRun set = Tool("board var set TestVar " + guid + " 2 2 0x1234");
  ASSERT_EQ(set.exitCode, 0) << set.err;
  ToolRun get = Tool("board var get TestVar " + guid + " 2 2");
  ASSERT_EQ(get.exitCode, 0) << get.err;
  EXPECT_EQ(get.out, "0x1234\n");
  ToolRun low = Tool("board var get TestVar " + guid + " 2 1");
  EXPECT_EQ(low.out, "0x34\n");
  ASSERT_EQ(Tool("board var set TestVar " + guid + " 3 1 -1").exitCode, 0);  // sign-extended: fits
  EXPECT_EQ(Tool("board var get TestVar " + guid + " 2 2").out, "0xFF34\n");
  ToolRun outside = Tool("board var get TestVar " + guid + " 3 2");
  EXPECT_NE(outside.exitCode, 0);
  ToolRun list = Tool("board var list");
  EXPECT_NE(list.out.find(guid + "  TestVar"), std::string::npos) << list.out;
}

TEST_F(BoardtuneTool, PowerShowsTheLimitsAndTheMeasuredPowerThatFollowsThem) {
  struct Expected {
    const char* arguments;
    double pl1, pl2, packageWatts;
    bool locked;
  };
  auto check = [&](const Expected& e) {
    SCOPED_TRACE(e.arguments);
    ToolRun run = Tool(e.arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Json report;
    ASSERT_TRUE(JsonReader(run.out).Parse(&report)) << run.out;
    ASSERT_EQ(report.kind, Json::Object);
    EXPECT_EQ(report.fields["tdpWatts"].number, 125);
    EXPECT_EQ(report.fields["pl1Watts"].number, e.pl1);
    EXPECT_EQ(report.fields["pl2Watts"].number, e.pl2);
    EXPECT_EQ(report.fields["pl1Enabled"].kind, Json::Bool);
    EXPECT_EQ(report.fields["limitsLocked"].kind, Json::Bool);
    EXPECT_NEAR(report.fields["packageWatts"].number, e.packageWatts, 0.5);
    EXPECT_EQ(report.fields["sampleMs"].number, 1000);
    EXPECT_EQ(report.fields["powerUnit"].number, 3);
  };
  check({"power --json", 125, 253, 125, false});
  check({"power --json --limit 65", 65, 65, 65, false});

  ToolRun text = Tool("power --limit 100");
  ASSERT_EQ(text.exitCode, 0) << text.err;
  for (const char* expected : {"set PPT Limit[W] to 100 W", "TDP:             125.000 W",
                               "PL1:             100.000 W (enabled)", "PL2:             100.000 W (enabled)",
                               "limits locked:   no", "package power:   100.0 W over 1000 ms of board time"}) {
    EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
  }

  // A part whose limit register is locked keeps the firmware's limits.
  std::ofstream(state_ + "/board.conf", std::ios::app) << "power.limit_locked = true\n";
  ToolRun waiting = Tool("board");
  EXPECT_NE(waiting.out.find("power.limit_locked: running (default), board.conf true"), std::string::npos)
      << waiting.out;
  ASSERT_EQ(Tool("board power-cycle").exitCode, 0);  // a hardware option takes effect at a power cycle
  ToolRun locked = Tool("power --limit 65");
  ASSERT_EQ(locked.exitCode, 0) << locked.err;
  EXPECT_NE(locked.out.find("limits locked:   yes"), std::string::npos) << locked.out;
  EXPECT_NE(locked.out.find("package power:   125.0 W"), std::string::npos) << locked.out;

  EXPECT_NE(Tool("power --limit").exitCode, 0);
  EXPECT_NE(Tool("list --limit 65").exitCode, 0);
}

TEST_F(BoardtuneTool, HelpDocumentsTheCommandsAndJsonForm) {
  ToolRun run = Tool("--help");
  EXPECT_EQ(run.exitCode, 0);
  for (const char* expected : {"list", "get ID|NAME", "set ID|NAME VALUE", "--store", "--apply", "--buffer",
                               "log", "board var", "board msr", "board mailbox", "board boot", "board watchdog",
                               "--json", "JSON array", "NAME=INDEX", "lone +", "power", "--limit", "sensors",
                               "--watch", "--frames", "run FILE|-", "SIO Fan Source"}) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected;
  }
}

// Each step a separate run, as a user would: the board keeps the watchdog
// counting in its state directory between runs, and the power-on consumes
// the reset and the setup request.
TEST_F(BoardtuneTool, WatchdogAndSetupRequestAcrossRunsAndABoot) {
  ToolRun arm = Tool("set 'Watch Dog Timer' 30");
  ASSERT_EQ(arm.exitCode, 0) << arm.out << arm.err;
  ToolRun running = Tool("board watchdog");
  ASSERT_EQ(running.exitCode, 0) << running.err;
  const std::string prefix = "watchdog: running, ";
  ASSERT_EQ(running.out.compare(0, prefix.size(), prefix), 0) << running.out;
  const int left = std::stoi(running.out.substr(prefix.size()));
  EXPECT_GT(left, 0) << running.out;
  EXPECT_LE(left, 30) << running.out;
  EXPECT_NE(running.out.find(" s left (unit 1 s), resets the board"), std::string::npos) << running.out;
  // Half a minute of wall time between two runs, without waiting for it:
  // the record says it was saved that much earlier.
  const std::string record = state_ + "/watchdog.txt";
  std::string contents = ReadFile(record);
  const size_t saved = contents.find("saved_wall_ms = ");
  ASSERT_NE(saved, std::string::npos) << contents;
  const size_t number = saved + strlen("saved_wall_ms = ");
  const size_t end = contents.find('\n', number);
  const long long wall = std::stoll(contents.substr(number, end - number));
  contents.replace(number, end - number, std::to_string(wall - 31000));
  std::ofstream(record, std::ios::trunc) << contents;
  ToolRun later = Tool("board watchdog");
  EXPECT_NE(later.out.find("watchdog: stopped"), std::string::npos) << later.out;
  EXPECT_NE(later.out.find("reset by the watchdog: recorded"), std::string::npos) << later.out;

  const std::string global = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C";
  ASSERT_EQ(Tool("set 'Enter Bios Setting' 1").exitCode, 0);
  ToolRun requested = Tool("board var get OsIndications " + global + " 0 1");
  ASSERT_EQ(requested.exitCode, 0) << requested.err;
  EXPECT_EQ(std::stoul(requested.out, nullptr, 16) & 1, 1u) << requested.out;

  ToolRun boot = Tool("board boot");
  ASSERT_EQ(boot.exitCode, 0) << boot.err;
  EXPECT_NE(boot.out.find("watchdog: the board was reset by the watchdog at "), std::string::npos) << boot.out;
  EXPECT_NE(boot.out.find("setup: requested by OsIndications bit 0x01"), std::string::npos) << boot.out;
  EXPECT_NE(boot.out.find("lighting: RGB LED S0 "), std::string::npos) << boot.out;
  EXPECT_EQ(std::stoul(Tool("board var get OsIndications " + global + " 0 1").out, nullptr, 16) & 1, 0u);

  ToolRun again = Tool("board boot");
  EXPECT_NE(again.out.find("watchdog: no reset by the watchdog"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("setup: not requested"), std::string::npos) << again.out;
}

TEST_F(BoardtuneTool, SensorsShowEveryReadingInItsUnitWithItsRange) {
  ToolRun run = Tool("sensors");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  struct Expected {
    const char* name;
    const char* unit;
  } sensors[] = {
      {"CPU:", "\xC2\xB0" "C"}, {"CPU Package:", "\xC2\xB0" "C"}, {"Motherboard:", "\xC2\xB0" "C"},
      {"CPU Fan:", "RPM"}, {"CPU OPT Fan:", "RPM"}, {"Chassis Fan 1:", "RPM"}, {"Chassis Fan 2:", "RPM"},
      {"CPU Core Voltage:", " V"}, {"+12V:", " V"}, {"+5V:", " V"}, {"+3.3V:", " V"}, {"DRAM Voltage:", " V"},
  };
  std::istringstream lines(run.out);
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  EXPECT_EQ(line, "Adapter: ISA adapter");
  for (const Expected& sensor : sensors) {
    ASSERT_TRUE(std::getline(lines, line)) << sensor.name;
    EXPECT_EQ(line.compare(0, strlen(sensor.name), sensor.name), 0) << line;
    EXPECT_NE(line.find(sensor.unit), std::string::npos) << line;
    EXPECT_NE(line.find(sensor.unit[0] == '\xC2' ? "(low  = " : "(min = "), std::string::npos) << line;
  }
  EXPECT_FALSE(std::getline(lines, line)) << line;
  // One decimal for temperatures, three for voltages.
  EXPECT_NE(run.out.find(".0\xC2\xB0" "C"), std::string::npos);
  EXPECT_NE(run.out.find("+12.0"), std::string::npos);
}

TEST_F(BoardtuneTool, SensorsJsonGivesOneObjectPerSensor) {
  ToolRun run = Tool("sensors --json");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Json array;
  ASSERT_TRUE(JsonReader(run.out).Parse(&array)) << run.out;
  ASSERT_EQ(array.kind, Json::Array);
  ASSERT_EQ(array.items.size(), 12u);
  for (const Json& sensor : array.items) {
    for (const char* field : {"id", "name", "value", "unit", "low", "high", "status"}) {
      EXPECT_EQ(sensor.fields.count(field), 1u) << field;
    }
  }
  const Json& cpu = array.items[0];
  EXPECT_EQ(cpu.fields.at("id").text, "0x06030012");
  EXPECT_EQ(cpu.fields.at("low").number, 35.0);
  EXPECT_EQ(cpu.fields.at("high").number, 130.0);
  EXPECT_GT(cpu.fields.at("value").number, 30.0);
  EXPECT_LT(cpu.fields.at("value").number, 90.0);
  EXPECT_EQ(cpu.fields.at("status").text, "ok");
  const Json& twelve = array.items[8];
  EXPECT_EQ(twelve.fields.at("name").text, "+12V");
  EXPECT_EQ(twelve.fields.at("unit").text, "V");
  EXPECT_NEAR(twelve.fields.at("value").number, 12.0, 0.3);
}

// The chip's state lives in the process: a script runs the write and the
// watch on one board.
TEST_F(BoardtuneTool, SoftwareTemperatureSpeedsAFanUpWithinSeconds) {
  std::ofstream(temp_ + "/script") << "set \"SIO Fan Source\" --buffer 1,90\n"
                                      "sensors --watch 1 --frames 4\n";
  ToolRun run = Tool("run '" + temp_ + "/script'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<int> rpm;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 14, "Chassis Fan 1:") == 0) rpm.push_back(std::stoi(line.substr(14)));
  }
  ASSERT_EQ(rpm.size(), 4u) << run.out;
  EXPECT_LT(rpm.front(), 800) << "the fan started fast";
  EXPECT_GT(rpm.back(), 1300) << "the fan did not follow 90 C";
  EXPECT_GT(rpm[1], rpm.front());
}

TEST_F(BoardtuneTool, MalformedFanBuffersAreRefusedBeforeTheItem) {
  struct Case {
    const char* arguments;
    const char* reason;
  } cases[] = {
      {"set 'SIO Fan Source' --buffer 1", "FAN,TEMPERATURE pairs"},
      {"set 'SIO Fan Source' --buffer 3,40", "fan 3 does not exist"},
      {"set 'SIO Fan Source' --buffer 1,200", "outside -128..127"},
      {"set 'VENTRA Multi Source Switch' --buffer 1,0x1234", "not a temperature item"},
      {"set 'SYS Fan Low Speed Control Switch' --buffer 0,2", "SWITCH,MODE"},
  };
  for (const Case& c : cases) {
    ToolRun run = Tool(c.arguments);
    EXPECT_EQ(run.exitCode, 1) << c.arguments;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.arguments << ": " << run.err;
    EXPECT_EQ(run.out.find("status"), std::string::npos) << "the item was called: " << run.out;
  }
  ToolRun good = Tool("set 'SYS Fan Low Speed Control Switch' --buffer 0,1");
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_NE(good.out.find("status 1"), std::string::npos) << good.out;
}


// A script is a run's list of commands read from a file: the commands of
// the line before it and after it share its one load, and the whole run is
// checked before any of it reaches the board.
TEST_F(BoardtuneTool, ScriptLinesJoinTheRunAroundThem) {
  std::ofstream(temp_ + "/bucket") << "# select bucket 3, set it, commit\n"
                                      "set 'Physical performance core select' 3\n"
                                      "\n"
                                      "set 'Performance Core Ratio' 30 --apply\n"
                                      "set 'Physical performance core select' 0xFF + set 'Performance Core Ratio' 0 --apply\n";
  ToolRun run = Tool("board msr 0x1AD + run '" + temp_ + "/bucket' + board msr 0x1AD"
                     " + set 'Physical performance core select' 3 + get 'Performance Core Ratio'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const size_t before = run.out.find("MSR 0x1AD = 0x3737373737373A3A");
  const size_t after = run.out.find("MSR 0x1AD = 0x373737373C373A3A");
  const size_t back = run.out.find("value:    30 (60)");
  for (size_t at : {before, after, back}) ASSERT_NE(at, std::string::npos) << run.out;
  EXPECT_LT(before, after);
  EXPECT_LT(after, back);

  // Standard input works as a script too, and the run stops at the first
  // command that fails.
  std::ofstream(temp_ + "/stops") << "set 0x00060001 5\nlist\n";
  ToolRun stopped = Tool("run - <'" + temp_ + "/stops'");
  EXPECT_EQ(stopped.exitCode, 1);
  EXPECT_NE(stopped.out.find("2 unsupported"), std::string::npos) << stopped.out;
  EXPECT_EQ(stopped.out.find(" items\n"), std::string::npos) << "list ran after the failure";
}

TEST_F(BoardtuneTool, RunIsCheckedWholeBeforeItsFirstCommand) {
  ASSERT_EQ(Tool("list").exitCode, 0);  // creates the state directory
  std::map<std::string, std::string> before = Snapshot();
  const std::string write = "board var set TestVar EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 0 1 5";
  struct Case {
    const char* script;  // after the variable write
    const char* arguments;  // after the run
    const char* message;
  } cases[] = {
      {"get 'No Such Item'\n", "", "unknown item name"},
      {"list\n", "+ get 0x12345678", "unknown item ID 0x12345678"},
      {"set 'AVX Offset' mode=1\n", "", "takes a single number"},
      {"set 'SIO Fan Source' --buffer 3,40\n", "", "fan 3 does not exist"},
      {"list\nfrobnicate\n", "", "script line 3: unknown command \"frobnicate\""},
      {"get \"Item flag\n", "", "script line 2: unterminated double quote"},
      {"run other\n", "", "script line 2: a script cannot run another"},
      {"--board /tmp list\n", "", "script line 2: --board and --debug belong on the run command"},
      {"list +\n", "", "script line 2: + must join two commands"},
      {"list\n", "+ board msr", "usage: boardtune board msr INDEX"},
      {"list\n", "+ list --watch 1", "--watch belongs to boardtune sensors"},
      {"list\n", "+ power --limit x", "--limit is not a number"},
  };
  for (const Case& c : cases) {
    std::ofstream(temp_ + "/script", std::ios::trunc) << write << "\n" << c.script;
    ToolRun run = Tool("run '" + temp_ + "/script' " + c.arguments);
    EXPECT_EQ(run.exitCode, 1) << c.script;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.script << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.script;
  }
  EXPECT_EQ(Snapshot(), before);
  ToolRun missing = Tool("list + run '" + temp_ + "/no-such-script'");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("cannot read the script"), std::string::npos) << missing.err;
}

}  // namespace
