// The boardtune host tool, run as a program on a board in a temporary state
// directory: list, get, set, --json, log, board var and the errors.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Drives the tool through the shell and judges it from outside, by exit status, by the text on its
// two streams and by the files left in its state directory. A fixture gives each test a temporary
// directory and runs the tool there; a small parser turns JSON output into a tree whose fields the
// tests look up. Separate runs share nothing but the board's files, while commands joined by + or
// read from a script share one process. Tests of refusals picture those files first and compare
// afterwards, so the board has to exist before the picture is taken.
struct ToolRun {
  // -1 stands for a run that did not end in a normal exit, so it cannot be mistaken for one of the
  // statuses 0, 1 or 2 the tests expect.
  int exitCode;
  std::string out, err;
};

// Binary mode keeps NUL bytes and line ends as they are, which the flash images need. A file that
// cannot be opened gives an empty string, the same as an empty file, so a test that cares about
// existence has to ask stat instead.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A tiny JSON reader: enough to check that the output parses and to read
// the fields back.
struct Json {
  // Tells which of the members below carries the value; the others keep their defaults. A Bool
  // records its kind but not whether it was true or false, so tests can check that such a field is
  // a boolean and no more.
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  // Looking a field up with [] adds a Null entry with number 0 and empty text when the name is
  // missing, so the comparison after it fails instead of crashing, unless it expects just those
  // defaults. at() throws instead and also works on a const Json.
  std::map<std::string, Json> fields;
};

// A recursive-descent parser over one cursor, at_. Value looks at the first character to choose
// the form and calls itself for members and elements. On success a method leaves the cursor just
// behind what it read; after a failed parse the cursor and the partly filled tree are of no use.
class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : text_(text) {}
  // Succeeds when the text is one value with nothing but white space behind it, so a trailing
  // newline passes and a second object after the first does not. The value is filled without being
  // cleared first, so each parse needs a fresh Json.
  bool Parse(Json* value) {
    if (!Value(value)) return false;
    Skip();
    return at_ == text_.size();
  }

 private:
  void Skip() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // Advances the cursor on a match alone, so that Value can try one word after another from the
  // same place. Near the end of the text compare sees a shorter piece, which is simply unequal.
  bool Literal(const char* word) {
    size_t length = strlen(word);
    if (text_.compare(at_, length, word) != 0) return false;
    at_ += length;
    return true;
  }
  // Expects the cursor on the opening quote and leaves it behind the closing one. Characters are
  // appended to *out, which therefore has to start empty. Reaching the end of the text without a
  // closing quote is a failure.
  bool StringValue(std::string* out) {
    if (text_[at_] != '"') return false;
    for (++at_; at_ < text_.size(); ++at_) {
      char c = text_[at_];
      if (c == '"') {
        ++at_;
        return true;
      }
      // JSON wants control characters escaped, so a raw newline or tab inside a string is refused.
      // The cast matters where char is signed: the bytes of a UTF-8 degree sign, 0xC2 0xB0, would
      // otherwise be negative and be refused as well.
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
  // Each branch sets the kind before it parses the contents. At the end of the text, reading
  // text_[at_] yields the string's terminating NUL, which matches no bracket, comma or colon, so
  // cut-off output ends in a plain false.
  bool Value(Json* value) {
    Skip();
    if (at_ >= text_.size()) return false;
    char c = text_[at_];
    if (c == '{') {
      value->kind = Json::Object;
      ++at_;
      Skip();
      // An empty object has to be caught here, because the loop below demands a key first. For the
      // same reason a comma directly before the closing brace is refused: the loop comes round and
      // finds no quote.
      if (text_[at_] == '}') return ++at_, true;
      while (true) {
        Skip();
        std::string key;
        if (!StringValue(&key)) return false;
        Skip();
        if (text_[at_++] != ':') return false;
        // The member is parsed in place in the map. A key that occurs twice reaches the same entry
        // both times and is not reported.
        if (!Value(&value->fields[key])) return false;
        Skip();
        if (text_[at_] == ',') {
          ++at_;
          continue;
        }
        // Anything other than a comma has to be the closing brace. The cursor moves past it in
        // either case, which does no harm on a mismatch since the whole parse is then given up.
        return text_[at_++] == '}';
      }
    }
    if (c == '[') {
      value->kind = Json::Array;
      ++at_;
      Skip();
      if (text_[at_] == ']') return ++at_, true;
      while (true) {
        // The element is added first and then parsed in place. The reference to it stays good
        // through the recursion, because nested values grow their own vectors and not this one.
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
    // The comma operator sets the kind and then returns true. These words are tried before the
    // number scan, which accepts no letters but e and E.
    if (Literal("null")) return value->kind = Json::Null, true;
    if (Literal("true") || Literal("false")) return value->kind = Json::Bool, true;
    size_t end = at_;
    while (end < text_.size() && std::string("+-0123456789.eE").find(text_[end]) != std::string::npos) ++end;
    // No character that can belong to a number means that this is no JSON value at all; a stray
    // closing bracket after a comma in an array, as in [1,], ends up here.
    if (end == at_) return false;
    value->kind = Json::Number;
    value->number = std::stod(text_.substr(at_, end - at_));
    at_ = end;
    return true;
  }
  // A reference, not a copy, so the text has to outlive the reader. Passing a temporary such as a
  // substr result works when the reader is built and Parse called in one expression, as the tests
  // do.
  const std::string& text_;
  size_t at_ = 0;
};

// Holds one board for one test. temp_ also takes the captured streams, scripts and other scratch
// files, while state_ is the board itself, kept apart so that a picture of the board does not
// include them.
class BoardtuneTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/boardtune-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    temp_ = pattern;
    // The name is set but the directory is not made: the first run that needs a board creates it.
    // Tests rely on this to check that some commands make no board.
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
    // The unique_ptr closes the pipe on return. If popen fails, or the directory does not exist,
    // the map is simply empty, so two pictures of a missing board compare equal; hence the tests
    // that run "list" once before the first picture.
    std::unique_ptr<FILE, int (*)(FILE*)> list(
        popen(("find '" + state_ + "' -type f 2>/dev/null | sort").c_str(), "r"), pclose);
    char line[4096];
    while (list && fgets(line, sizeof line, list.get())) {
      std::string path(line);
      // fgets keeps the newline that ends each path, and the file could not be opened with it.
      path.pop_back();
      // The running hardware (its clock moves with every access) is not what a refused command must keep.
      if (path.size() >= 12 && path.compare(path.size() - 12, 12, "/machine.bin") == 0) continue;
      files[path] = ReadFile(path);
    }
    return files;
  }

  std::string temp_, state_;
};

// The value 64 looked for here is the 0x40 that the JSON test expects for "Item flag". The strings
// are searched in the whole listing and not tied to a row, apart from what the failure message
// prints.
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
  // A lower bound and not an exact count, so that registering more items does not break the test.
  // The two positions used below do matter: the group header comes first and "Item flag" second.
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
  // An item without named options has null here and not an empty array, and likewise a header
  // without a name has a null name. A reader of the output has to handle both.
  EXPECT_EQ(flag.fields.at("options").kind, Json::Null);
  EXPECT_EQ(list.items[0].fields.at("name").kind, Json::Null);
}

TEST_F(BoardtuneTool, GetByIdOrNameGivesTheSameItem) {
  // An ID is accepted with or without 0x, and the inner quotes keep the name with its space one
  // shell argument. All three spellings have to lead to the same ID and value.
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


TEST_F(BoardtuneTool, ErrorsExitNonZeroAndLeaveTheBoardAlone) {
  ASSERT_EQ(Tool("list").exitCode, 0);  // creates the state directory
  std::map<std::string, std::string> before = Snapshot();
  // Several cases sit one step beyond a limit: 0x100 needs nine bits for a one-byte field, -32769
  // is one below the lowest two-byte signed value, and target=1921mV is one above the 1920 mV
  // maximum. The others break the syntax or name something that is not there.
  struct Case {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"get 0x12345678", "unknown item ID 0x12345678"},
      {"set 0x12345678 1 --store", "unknown item ID 0x12345678"},
      {"set 'Fast Boot'", "usage"},
      {"get 'No Such Item'", "unknown item name"},
      {"set 0x0302001B 12abc", "\"12abc\" is not among them"},
      {"set 0x0302001B 0x", "\"0x\" is not among them"},
      {"set 0x00060001 5 --buffer 1,x", "not a number"},
      {"frobnicate", "unknown command"},
      {"get", "usage"},
      {"board var get Setup not-a-guid 0 1", "not a GUID"},
      {"board var get NoSuchVariable EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 0 1", "no variable"},
      {"board var set Setup EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 2 1 0x100", "does not fit"},
      {"board var set Setup EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 2 2 -32769", "does not fit"},
      {"set 'Global Core SVID Voltage' 5", "is list-valued: VALUE is NAME=VALUE"},
      {"set 'Global Core SVID Voltage' offset=x", "sub-value offset takes -999 mV..+999 mV"},
      {"set 'Global Core SVID Voltage' target=1921mV", "251 mV..1920 mV or none"},
      {"set 'Global Core SVID Voltage' offset=1,offset=2", "given twice"},
      {"set 'Global Core SVID Voltage' volts=1", "unknown sub-value \"volts\""},
      {"set 'Global Core SVID Voltage' offset=1,", "malformed sub-value list"},
      {"set 'Global Core SVID Voltage' =1", "malformed sub-value list"},
      {"set 'AVX Offset' mode=1", "takes a single value"},
      {"set 'AVX Offset' 1 +", "+ must join two commands"},
      {"+ list", "+ must join two commands"},
      {"board msr", "usage"},
  };
  for (const Case& c : cases) {
    ToolRun run = Tool(c.arguments);
    EXPECT_NE(run.exitCode, 0) << c.arguments;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
  }
  // Compares names and contents of the files after all cases together, so a failure says that some
  // case wrote to the board but not which one.
  EXPECT_EQ(Snapshot(), before);
}

// The library keeps bucket selections and pending ratios only while loaded:
// select, set, select the commit marker and set again, all in one run.
TEST_F(BoardtuneTool, TurboBucketIsReadChangedAndCommittedInOneRun) {
  ToolRun run = Tool(
      "board msr 0x1AD"
      " + set 'Physical performance core select' 3 + get 'Performance Core Ratio' --json"
      " + set 'Performance Core Ratio' 60 --apply"
      " + set 'Physical performance core select' 0xFF + set 'Performance Core Ratio' --index 0 --apply"
      " + board msr 0x1AD + board mailbox 0"
      " + set 'Physical performance core select' 3 + get 'Performance Core Ratio'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The register holds one ratio per byte, lowest byte first: 0x3A is 58 and 0x37 is 55. Bucket 3
  // is the fourth byte from the right, so setting it to 60, which is 0x3C, changes 37373737 in the
  // high half not at all and 37373A3A in the low half to 3C373A3A.
  const size_t before = run.out.find("MSR 0x1AD = 0x3737373737373A3A");
  const size_t read = run.out.find("\"value\": 25");  // ratio 55 on base 30, index 25
  const size_t after = run.out.find("MSR 0x1AD = 0x373737373C373A3A");  // byte 3 only
  const size_t mailbox = run.out.find("domain 0: max ratio 60");
  const size_t back = run.out.find("value:    60x (index 30)");
  // Finding all five comes before comparing their order, because npos is the largest position and
  // would let some of the comparisons below pass for text that is not there.
  for (size_t at : {before, read, after, mailbox, back}) ASSERT_NE(at, std::string::npos) << run.out;
  EXPECT_LT(before, read);
  EXPECT_LT(read, after);
  EXPECT_LT(mailbox, back);
}

TEST_F(BoardtuneTool, VoltageItemsShowTheirSubValuesAndTakeANamedList) {
  ToolRun list = Tool("list");
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("Global Core SVID Voltage"), std::string::npos);
  EXPECT_NE(list.out.find("offset=+0 mV target=none mode=adaptive"), std::string::npos) << list.out;

  ToolRun json = Tool("get 'CPU System Agent Voltage' --json");
  Json item;
  ASSERT_TRUE(JsonReader(json.out).Parse(&item)) << json.out;
  // The sub-values come in the order offset, target, mode, as in the listing above, so index 1 is
  // the target.
  const Json& subs = item.fields["subValues"];
  ASSERT_EQ(subs.items.size(), 3u) << json.out;
  EXPECT_EQ(subs.items[1].fields.at("name").text, "target");
  EXPECT_EQ(subs.items[1].fields.at("minimum").number, 700);
  EXPECT_EQ(subs.items[1].fields.at("count").number, 901);

  // The names are given in another order than the one the tool lists them in, and the mode comes
  // before the target, to show that a named list does not depend on order.
  ToolRun set = Tool("set 'Global Core SVID Voltage' offset=+50mV,mode=override,target=251mV + board mailbox 0"
                     " + get 'Global Core SVID Voltage'");
  ASSERT_EQ(set.exitCode, 0) << set.err;
  // The offset index counts from -999 mV, so +50 mV is 50 + 999 = 1049. For the target, index 0 is
  // none and index 1 is the lowest voltage, 251 mV.
  for (const char* expected : {"set 0x030D0012 to offset=+50mV,mode=override,target=251mV (operation 0x3 store+apply): status 1 ok",
                               "domain 0: max ratio 0, target 251 mV (override), offset 50 mV",
                               "offset: +50 mV (index 1049)", "target: 251 mV (index 1)", "mode:   override (index 1)"}) {
    EXPECT_NE(set.out.find(expected), std::string::npos) << expected << "\n" << set.out;
  }
  // Sub-values not named keep their setting.
  ToolRun partial = Tool("set 'Cache SVID Voltage' --index offset=949 + board mailbox 2");
  // Index 949 is 949 - 999 = -50 mV. The target of 0 mV and the adaptive mode are the state before
  // the call.
  EXPECT_NE(partial.out.find("domain 2: max ratio 0, target 0 mV (adaptive), offset -50 mV"), std::string::npos)
      << partial.out;
}

TEST_F(BoardtuneTool, NameOfSeveralItemsIsRefused) {
  ToolRun list = Tool("list --json");
  Json items;
  ASSERT_TRUE(JsonReader(list.out).Parse(&items));
  std::map<std::string, int> names;
  // Headers have a null name and are left out, or their empty texts would count as one shared
  // name.
  for (const Json& item : items.items) {
    if (item.fields.at("name").kind == Json::String) ++names[item.fields.at("name").text];
  }
  std::string shared;
  for (const auto& entry : names) {
    // With several shared names the last in alphabetical order is used; any of them serves the
    // test.
    if (entry.second > 1) shared = entry.first;
  }
  // The complete item set has such names ("CPU Fan" is a setting and a sensor).
  ASSERT_FALSE(shared.empty()) << "no two registered items share a name";
  ToolRun run = Tool("get '" + shared + "'");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("matches several items"), std::string::npos) << run.err;
}

TEST_F(BoardtuneTool, UnreadableBoardDirectoryIsAnError) {
  // An ordinary file stands where the board directory should be. This fails for root as well,
  // which a directory without read permission would not.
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
  // rfind with position 0 can match at the very start alone, so this asks that the output begins
  // with these two lines, in this order.
  EXPECT_EQ(run.out.rfind("to initialize item 000600A0\nregister item 000600A0\n", 0), 0u) << run.out;
  // The same lines go to stderr when --debug accompanies another command, which keeps them out of
  // that command's own output.
  ToolRun live = Tool("--debug get 0x00060001");
  EXPECT_NE(live.err.find("register item 00060001"), std::string::npos) << live.err;
}

TEST_F(BoardtuneTool, BoardVariableFieldRoundTripsThroughTheStateDirectory) {
  const std::string guid = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";
  // The numbers after the GUID are the byte offset, the size and the value. 0x1234 is stored low
  // byte first: byte 2 becomes 0x34 and byte 3 becomes 0x12, which is why the one-byte read below
  // gives 0x34.
  ToolRun set = Tool("board var set TestVar " + guid + " 2 2 0x1234");
  ASSERT_EQ(set.exitCode, 0) << set.err;
  ToolRun get = Tool("board var get TestVar " + guid + " 2 2");
  ASSERT_EQ(get.exitCode, 0) << get.err;
  EXPECT_EQ(get.out, "0x1234\n");
  ToolRun low = Tool("board var get TestVar " + guid + " 2 1");
  EXPECT_EQ(low.out, "0x34\n");
  ASSERT_EQ(Tool("board var set TestVar " + guid + " 3 1 -1").exitCode, 0);  // sign-extended: fits
  // Writing -1 as one byte put 0xFF in byte 3 and left byte 2 alone, so the two bytes now read
  // 0xFF34.
  EXPECT_EQ(Tool("board var get TestVar " + guid + " 2 2").out, "0xFF34\n");
  // The variable ends at byte 3, so two bytes from offset 3 reach one past its end. The read fails
  // instead of returning the one byte that exists.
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
  // An ASSERT that fails in this lambda leaves the lambda and not the test, so the next check
  // still runs; the trace names the arguments it was called with.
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
    // The measured power gets a tolerance of half a watt, while the limits are compared exactly.
    // In both calls below it settles at PL1, not at the higher PL2 of the default board.
    EXPECT_NEAR(report.fields["packageWatts"].number, e.packageWatts, 0.5);
    EXPECT_EQ(report.fields["sampleMs"].number, 1000);
    EXPECT_EQ(report.fields["powerUnit"].number, 3);
  };
  check({"power --json", 125, 253, 125, false});
  // One limit sets both values: 65 W replaces the 125 W of PL1 and the 253 W of PL2.
  check({"power --json --limit 65", 65, 65, 65, false});

  ToolRun text = Tool("power --limit 100");
  ASSERT_EQ(text.exitCode, 0) << text.err;
  for (const char* expected : {"set PPT Limit[W] to 100 W", "TDP:             125.000 W",
                               "PL1:             100.000 W (enabled)", "PL2:             100.000 W (enabled)",
                               "limits locked:   no", "package power:   100.0 W over 1000 ms of board time"}) {
    EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
  }

  // A part whose limit register is locked keeps the firmware's limits, and
  // the tool says so instead of echoing the limit it sent.
  std::ofstream(state_ + "/board.conf", std::ios::app) << "power.limit_locked = true\n";
  // The option was added to board.conf while the board had already been powered on, so the tool
  // shows both the value in effect and the one still waiting.
  ToolRun waiting = Tool("board");
  EXPECT_NE(waiting.out.find("power.limit_locked: running (default), board.conf true"), std::string::npos)
      << waiting.out;
  ASSERT_EQ(Tool("board power-cycle").exitCode, 0);  // a hardware option takes effect at a power cycle
  ToolRun locked = Tool("power --limit 65");
  // Status 1 and not 2, because the limit was a valid one and was sent; that it had not taken was
  // found by reading it back.
  EXPECT_EQ(locked.exitCode, 1) << locked.err;
  EXPECT_NE(locked.err.find("not 65 W: the limit did not take"), std::string::npos) << locked.err;
  EXPECT_NE(locked.err.find("MSR_PKG_POWER_LIMIT (0x610) is locked"), std::string::npos) << locked.err;
  ToolRun shown = Tool("power");
  EXPECT_NE(shown.out.find("limits locked:   yes"), std::string::npos) << shown.out;
  // The run before the power cycle had set 100 W and the last one asked for 65 W. Reading 125 W
  // shows that the power cycle brought the firmware's limits back and that the refused limit
  // changed nothing.
  EXPECT_NE(shown.out.find("package power:   125.0 W"), std::string::npos) << shown.out;

  // The option needs a value, and in the next line it is given to a command that it does not
  // belong to.
  EXPECT_NE(Tool("power --limit").exitCode, 0);
  EXPECT_NE(Tool("list --limit 65").exitCode, 0);
}

TEST_F(BoardtuneTool, HelpDocumentsTheCommandsAndJsonForm) {
  ToolRun run = Tool("--help");
  EXPECT_EQ(run.exitCode, 0);
  // Exact pieces of the help text, so rewording the help can break this test without any change in
  // behaviour.
  for (const char* expected : {"list", "get ID|NAME", "set ID|NAME VALUE", "--store", "--apply", "--buffer",
                               "log", "board var", "board msr", "board mailbox", "board boot", "board watchdog",
                               "--json", "JSON array", "NAME=VALUE", "lone +", "--index", "--csv", "EXTERNAL PROGRAMMER", "power", "--limit", "sensors",
                               "--watch", "--frames", "run FILE|-", "SIO Fan Source"}) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected;
  }
}

// Each step a separate run, as a user would: the machine keeps the watchdog
// counting between runs, and the power-on consumes the reset and the setup
// request.
TEST_F(BoardtuneTool, WatchdogAndSetupRequestAcrossRunsAndABoot) {
  ToolRun arm = Tool("set 'Watch Dog Timer' 30");
  ASSERT_EQ(arm.exitCode, 0) << arm.out << arm.err;
  ToolRun running = Tool("board watchdog");
  ASSERT_EQ(running.exitCode, 0) << running.err;
  const std::string prefix = "watchdog: running, ";
  ASSERT_EQ(running.out.compare(0, prefix.size(), prefix), 0) << running.out;
  const int left = std::stoi(running.out.substr(prefix.size()));
  // A range and not 30 exactly, because the watchdog counts on between the two runs.
  EXPECT_GT(left, 0) << running.out;
  EXPECT_LE(left, 30) << running.out;
  EXPECT_NE(running.out.find(" s left (unit 1 s), resets the board"), std::string::npos) << running.out;
  // Half a minute of real time between two runs, without waiting for it:
  // the watchdog's slot in machine.bin says it last looked that much
  // earlier (the layout docs/board-state.md gives outside tools).
  {
    // The stream lives in a block of its own, so that it is closed, and the changed bytes written
    // out, before the next run opens the same file.
    std::fstream machine(state_ + "/machine.bin", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(machine.good());
    uint64_t offset = 0;
    for (int slot = 0; slot < 256 && offset == 0; ++slot) {
      char entry[64];
      // The table of slots begins at byte 8192 with 64 bytes for each entry: the name at the start
      // and the 8-byte file offset of the slot's data at 48. The third entry, for example, is at
      // 8192 + 2 * 64 = 8320. An offset still 0 after the loop means that no entry had the name.
      machine.seekg(8192 + slot * 64);
      machine.read(entry, sizeof entry);
      if (strncmp(entry, "watchdog", 44) == 0) memcpy(&offset, entry + 48, 8);
    }
    ASSERT_NE(offset, 0u) << "no watchdog slot";
    int64_t anchor = 0;
    machine.seekg(static_cast<std::streamoff>(offset + 16));
    machine.read(reinterpret_cast<char*>(&anchor), 8);
    // The time is in milliseconds and sits 16 bytes into the slot. Moving it back by 31000 makes
    // the last look 31 s old, just more than the 30 s the watchdog was set to, so the next run
    // finds it expired.
    anchor -= 31000;
    // The position has to be set again although it is the same place: reading moved it on by 8
    // bytes, and a file stream needs a seek between reading and writing.
    machine.seekp(static_cast<std::streamoff>(offset + 16));
    machine.write(reinterpret_cast<const char*>(&anchor), 8);
    ASSERT_TRUE(machine.good());
  }
  ToolRun later = Tool("board watchdog");
  EXPECT_NE(later.out.find("watchdog: stopped"), std::string::npos) << later.out;
  EXPECT_NE(later.out.find("reset by the watchdog: recorded"), std::string::npos) << later.out;

  const std::string global = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C";
  ASSERT_EQ(Tool("set 'Enter Bios Setting' 1").exitCode, 0);
  ToolRun requested = Tool("board var get OsIndications " + global + " 0 1");
  ASSERT_EQ(requested.exitCode, 0) << requested.err;
  // Bit 0 is the request for the setup screen. Only this bit is tested, so other bits in the byte
  // do not matter.
  EXPECT_EQ(std::stoul(requested.out, nullptr, 16) & 1, 1u) << requested.out;

  ToolRun boot = Tool("board boot");
  ASSERT_EQ(boot.exitCode, 0) << boot.err;
  EXPECT_NE(boot.out.find("watchdog: the board was reset by the watchdog at "), std::string::npos) << boot.out;
  EXPECT_NE(boot.out.find("setup: requested by OsIndications bit 0x01"), std::string::npos) << boot.out;
  EXPECT_NE(boot.out.find("lighting: RGB LED S0 "), std::string::npos) << boot.out;
  // The boot has cleared the request bit in the stored variable, not just reported it.
  EXPECT_EQ(std::stoul(Tool("board var get OsIndications " + global + " 0 1").out, nullptr, 16) & 1, 0u);

  // A second boot with nothing done in between: if the first had left the reset record or the
  // request in place, it would show up again here.
  ToolRun again = Tool("board boot");
  EXPECT_NE(again.out.find("watchdog: no reset by the watchdog"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("setup: not requested"), std::string::npos) << again.out;
}

TEST_F(BoardtuneTool, SensorsShowEveryReadingInItsUnitWithItsRange) {
  ToolRun run = Tool("sensors");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The sensors in the order they are printed. The colon belongs to the name, or "CPU" would also
  // match the line of "CPU Package". The degree sign and the C are separate literals because C is
  // a hex digit and would be taken into the escape \xB0.
  struct Expected {
    const char* name;
    const char* unit;
  } sensors[] = {
      {"CPU:", "\xC2\xB0" "C"}, {"CPU Package:", "\xC2\xB0" "C"}, {"Motherboard:", "\xC2\xB0" "C"},
      {"CPU Fan:", "rpm"}, {"CPU OPT Fan:", "rpm"}, {"Chassis Fan 1:", "rpm"}, {"Chassis Fan 2:", "rpm"},
      {"CPU Core Voltage:", " mV"}, {"+12V:", " mV"}, {"+5V:", " mV"}, {"+3.3V:", " mV"}, {"DRAM Voltage:", " mV"},
  };
  std::istringstream lines(run.out);
  std::string line;
  std::getline(lines, line);
  // The second line read replaces the first: the heading is skipped unchecked and the adapter line
  // is what gets compared.
  std::getline(lines, line);
  EXPECT_EQ(line, "Adapter: ISA adapter");
  for (const Expected& sensor : sensors) {
    ASSERT_TRUE(std::getline(lines, line)) << sensor.name;
    EXPECT_EQ(line.compare(0, strlen(sensor.name), sensor.name), 0) << line;
    EXPECT_NE(line.find(sensor.unit), std::string::npos) << line;
    // Temperatures are recognised by the first byte of the degree sign and print their range as
    // low and high; fans and voltages use min and max.
    EXPECT_NE(line.find(sensor.unit[0] == '\xC2' ? "(low  = " : "(min = "), std::string::npos) << line;
  }
  // No line may follow the twelve sensors, so a sensor added to the tool has to be added to the
  // table above too.
  EXPECT_FALSE(std::getline(lines, line)) << line;
  // One decimal for temperatures, whole millivolts; the firmware's limits.
  EXPECT_NE(run.out.find(".0 \xC2\xB0" "C"), std::string::npos) << run.out;
  // 10800 and 13200 mV are 10 percent below and above 12 V.
  EXPECT_NE(run.out.find(" mV  (min = 10800 mV, max = 13200 mV)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("limit = +100.0 \xC2\xB0" "C"), std::string::npos) << "the CPU temperature limit\n" << run.out;
  EXPECT_NE(run.out.find("firmware min = 300 rpm"), std::string::npos) << "the CPU fan's lower limit\n" << run.out;
}

TEST_F(BoardtuneTool, SensorsJsonGivesOneObjectPerSensor) {
  ToolRun run = Tool("sensors --json");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // One frame, in the shape --watch prints each frame in.
  Json frame;
  ASSERT_TRUE(JsonReader(run.out).Parse(&frame)) << run.out;
  ASSERT_EQ(frame.kind, Json::Object);
  EXPECT_EQ(frame.fields["boardTimeSeconds"].kind, Json::Number);
  const Json& array = frame.fields["sensors"];
  ASSERT_EQ(array.kind, Json::Array);
  // The same twelve sensors in the same order as in the text form; the fixed positions 0, 3 and 8
  // used below for CPU, CPU Fan and +12V depend on that order.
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
  // A wide range, since the reading comes from a running model and not from a constant.
  EXPECT_GT(cpu.fields.at("value").number, 30.0);
  EXPECT_LT(cpu.fields.at("value").number, 90.0);
  EXPECT_EQ(cpu.fields.at("status").text, "ok");
  const Json& twelve = array.items[8];
  EXPECT_EQ(twelve.fields.at("name").text, "+12V");
  EXPECT_EQ(twelve.fields.at("unit").text, "mV");
  EXPECT_NEAR(twelve.fields.at("value").number, 12000, 300);
  EXPECT_EQ(cpu.fields.at("limit").number, 100.0);
  EXPECT_EQ(array.items[3].fields.at("lowerLimit").number, 300);
}

// The chip's state lives in the process: a script runs the write and the
// watch on one board.
TEST_F(BoardtuneTool, SoftwareTemperatureSpeedsAFanUpWithinSeconds) {
  // The buffer is a pair of fan and temperature: fan 1 is told 90 degrees. Both lines are in one
  // script because a second run would start again without that setting. The file is closed at the
  // end of this statement, before the tool reads it.
  std::ofstream(temp_ + "/script") << "set \"SIO Fan Source\" --buffer 1,90\n"
                                      "sensors --watch 1 --frames 4\n";
  ToolRun run = Tool("run '" + temp_ + "/script'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<int> rpm;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    // The name with its colon is 14 characters long; stoi skips the blanks after it and stops at
    // the unit.
    if (line.compare(0, 14, "Chassis Fan 1:") == 0) rpm.push_back(std::stoi(line.substr(14)));
  }
  ASSERT_EQ(rpm.size(), 4u) << run.out;
  // The first frame has to be slow and the last fast, so that the change is seen to happen during
  // the watch. The second frame being above the first shows that the fan is already moving after
  // one second.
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
    EXPECT_EQ(run.exitCode, 2) << c.arguments;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.arguments << ": " << run.err;
    // The item's answer is printed with the word status, so its absence shows that the buffer was
    // turned down before the call.
    EXPECT_EQ(run.out.find("status"), std::string::npos) << "the item was called: " << run.out;
  }
  // The counterpart to the last case above: the same switch with mode 1 in place of 2 is accepted,
  // so that refusal was about the value.
  ToolRun good = Tool("set 'SYS Fan Low Speed Control Switch' --buffer 0,1");
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_NE(good.out.find("status 1"), std::string::npos) << good.out;
}


// A script is a run's list of commands read from a file: the commands of
// the line before it and after it share its one load, and the whole run is
// checked before any of it reaches the board.
TEST_F(BoardtuneTool, ScriptLinesJoinTheRunAroundThem) {
  // The file has a comment, a blank line and a line with two commands joined by +, and 60x as
  // another way to write the ratio 60. None of them may disturb the bucket selection, which has to
  // last from one line to the next.
  std::ofstream(temp_ + "/bucket") << "# select bucket 3, set it, commit\n"
                                      "set 'Physical performance core select' 3\n"
                                      "\n"
                                      "set 'Performance Core Ratio' 60x --apply\n"
                                      "set 'Physical performance core select' 0xFF + set 'Performance Core Ratio' --index 0 --apply\n";
  ToolRun run = Tool("board msr 0x1AD + run '" + temp_ + "/bucket' + board msr 0x1AD"
                     " + set 'Physical performance core select' 3 + get 'Performance Core Ratio'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Same registers as in the test that gives these commands as arguments: byte 3 goes from 0x37 to
  // 0x3C, 55 to 60.
  const size_t before = run.out.find("MSR 0x1AD = 0x3737373737373A3A");
  const size_t after = run.out.find("MSR 0x1AD = 0x373737373C373A3A");
  const size_t back = run.out.find("value:    60x (index 30)");
  for (size_t at : {before, after, back}) ASSERT_NE(at, std::string::npos) << run.out;
  EXPECT_LT(before, after);
  EXPECT_LT(after, back);

  // Standard input works as a script too, and the run stops at the first
  // command that fails.
  std::ofstream(temp_ + "/stops") << "get 'Watch Dog Timer'\nlist\n";
  ToolRun stopped = Tool("run - <'" + temp_ + "/stops'");
  EXPECT_EQ(stopped.exitCode, 1);
  EXPECT_NE(stopped.err.find("the item is write-only"), std::string::npos) << stopped.err;
  // The listing ends with a count of items, which is what this looks for. It has to be missing
  // because the failed get on the first line stops the script.
  EXPECT_EQ(stopped.out.find(" items\n"), std::string::npos) << "list ran after the failure";
}

TEST_F(BoardtuneTool, RunIsCheckedWholeBeforeItsFirstCommand) {
  ASSERT_EQ(Tool("list").exitCode, 0);  // creates the state directory
  std::map<std::string, std::string> before = Snapshot();
  // A valid write put in front of every bad command. If the tool ran commands as it read them,
  // this one would change the variables, and the comparison at the end would show it.
  const std::string write = "board var set TestVar EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 0 1 5";
  struct Case {
    const char* script;  // after the variable write
    const char* arguments;  // after the run
    const char* message;
  } cases[] = {
      {"get 'No Such Item'\n", "", "unknown item name"},
      {"list\n", "+ get 0x12345678", "unknown item ID 0x12345678"},
      {"set 'AVX Offset' mode=1\n", "", "takes a single value"},
      {"set 0x0302001B 2V\n", "", "script line 2: \"DRAM Voltage\" takes 1000 mV..1800 mV"},
      {"set 'SIO Fan Source' --buffer 3,40\n", "", "fan 3 does not exist"},
      {"list\nfrobnicate\n", "", "script line 3: unknown command \"frobnicate\""},
      {"get \"Item flag\n", "", "script line 2: unterminated double quote"},
      {"run other\n", "", "script line 2: a script cannot run another"},
      {"--board /tmp list\n", "", "script line 2: --board, --create, --debug, -q and -v belong on the run command"},
      {"list +\n", "", "script line 2: + must join two commands"},
      {"list\n", "+ board msr", "usage: boardtune board msr INDEX"},
      {"list\n", "+ list --watch 1", "--watch belongs to boardtune sensors"},
      {"list\n", "+ power --limit x", "--limit: \"PPT Limit[W]\" takes 0 W..4095 W"},
  };
  for (const Case& c : cases) {
    std::ofstream(temp_ + "/script", std::ios::trunc) << write << "\n" << c.script;
    ToolRun run = Tool("run '" + temp_ + "/script' " + c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.script;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.script << ": " << run.err;
    // Not even the commands before the bad one may print anything, since a partly finished run
    // would look like a successful one to whoever reads stdout.
    EXPECT_EQ(run.out, "") << c.script;
  }
  EXPECT_EQ(Snapshot(), before);
  ToolRun missing = Tool("list + run '" + temp_ + "/no-such-script'");
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("cannot read the script"), std::string::npos) << missing.err;
}

// Every value in its unit, the same in the table, get, --json and power.
TEST_F(BoardtuneTool, ListShowsEveryValueInItsUnit) {
  ToolRun list = Tool("list");
  ASSERT_EQ(list.exitCode, 0) << list.err;
  // The index counts steps from the minimum: -635 + 127 * 5 = 0 mV, 100 + 32 * 100 = 3300 MHz,
  // 1000 + 40 * 5 = 1200 mV, and 58x is index 50 because the range starts at 8x.
  struct Row {
    const char* name;
    const char* range;
    const char* value;
  } rows[] = {
      {"Actual VRM Core Voltage", "-635..+635 mV step 5 mV", "+0 mV (index 127)"},
      {"CPU Graphics Voltage", "-635..+635 mV step 5 mV", "+0 mV (index 127)"},
      {"BCLK Frequency", "40.00..538.00 MHz step 0.01 MHz", "not reported"},
      {"CPU Graphics Frequency", "100..6000 MHz step 100 MHz", "3300 MHz (index 32)"},
      {"Physical performance core select", "0..7, 0xFF commit", "0"},
      {"Physical efficient core select", "0..15, 0xFF commit", "0"},
      {"Customized ratio setting", "0..3, 0xFF leave unchanged", "2"},
      {"Default Performance Core Ratio", "8x..83x", "58x (index 50)"},
      {"DRAM Voltage", "1000..1800 mV step 5 mV", "1200 mV (index 40)"},
      {"PCH Core Voltage", "820..920 mV step 100 mV", "820 mV (index 0)"},
      {"PPT Limit[W]", "0..4095 W step 1 W", "253 W (index 253)"},
      {"Enter Bios Setting", "0..1", "write-only"},
  };
  for (const Row& row : rows) {
    // The first place where the name is followed by a blank, cut off at the end of that line, so
    // that the range and the value have to stand in the item's own row.
    const size_t at = list.out.find(std::string(row.name) + " ");
    ASSERT_NE(at, std::string::npos) << row.name;
    const std::string line = list.out.substr(at, list.out.find('\n', at) - at);
    EXPECT_NE(line.find(row.range), std::string::npos) << line;
    EXPECT_NE(line.find(row.value), std::string::npos) << line;
  }
  // The measured power of the item and of the power command agree.
  ToolRun both = Tool("get 'PPT Value[W]' --json + power --json");
  ASSERT_EQ(both.exitCode, 0) << both.err;
  // The run prints two objects, one on each line. The reader accepts a single value, so the text
  // is split at the first newline and each part parsed on its own.
  const size_t split = both.out.find('\n');
  Json item, power;
  ASSERT_TRUE(JsonReader(both.out.substr(0, split)).Parse(&item)) << both.out;
  ASSERT_TRUE(JsonReader(both.out.substr(split + 1)).Parse(&power)) << both.out;
  EXPECT_EQ(item.fields["unit"].text, "W");
  EXPECT_EQ(item.fields["form"].text, "reading");
  // Two separate measurements, therefore a tolerance and not equality.
  EXPECT_NEAR(item.fields["quantity"].number, power.fields["packageWatts"].number, 0.1) << both.out;
  ToolRun vrm = Tool("get 'Actual VRM Core Voltage' --json");
  Json voltage;
  ASSERT_TRUE(JsonReader(vrm.out).Parse(&voltage)) << vrm.out;
  // The raw field keeps the stored bit pattern: 0x1000000 - 0xFFFD85 = 635, so as a 24-bit signed
  // number it is -635, which is what the range field gives in readable form.
  EXPECT_EQ(voltage.fields["minimum"].number, 0xFFFD85) << "the raw word";
  EXPECT_EQ(voltage.fields["range"].fields["minimum"].number, -635);
  EXPECT_EQ(voltage.fields["range"].fields["maximum"].number, 635);
  EXPECT_EQ(voltage.fields["quantity"].number, 0);
  EXPECT_EQ(voltage.fields["unit"].text, "mV");
}

// A refused value exits 2 with the allowed range in the unit, and nothing
// of the board changed: the power limits and the variables byte for byte.
TEST_F(BoardtuneTool, RefusedValuesLeaveTheBoardAsItWas) {
  // The register has to be compared through the tool's output, because the picture of the files
  // leaves out machine.bin, where the running hardware is kept.
  const std::string limits = "board msr 0x610 + board var list";
  ToolRun first = Tool(limits);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::map<std::string, std::string> before = Snapshot();
  // Values just outside or between the steps: 1800 mV is index (1800 - 1000) / 5 = 160, so 161 is
  // too high; 4.95 GHz is 4950 MHz and no multiple of 100; and 2 lies between the named options 1
  // and 3. The message has to state the allowed range in the item's unit.
  struct Case {
    const char* arguments;
    const char* allowed;
  } cases[] = {
      {"set 'PPT Limit[W]' -1", "takes 0 W..4095 W in steps of 1 W"},
      {"power --limit -5", "takes 0 W..4095 W in steps of 1 W"},
      {"set 'Fast Boot' 7", "takes one of Disabled (0), Auto (1)"},
      {"set 'Vanta Overclocking' 9", "takes one of Auto (0), Manual (1), Profile (3), Memory EPP (5)"},
      {"set 'Vanta Overclocking' 2", "takes one of Auto (0)"},
      {"set 0x0302001B --index 161", "takes 1000 mV..1800 mV in steps of 5 mV (or --index 0..160)"},
      {"set 'Actual VRM Core Voltage' 1V", "takes -635 mV..+635 mV in steps of 5 mV"},
      {"set 'CPU Graphics Frequency' 4.95GHz", "takes 100 MHz..6000 MHz in steps of 100 MHz"},
      {"set 'Global Core SVID Voltage' --index target=1671", "sub-value target takes 251 mV..1920 mV or none"},
      {"set 'Physical performance core select' 8", "takes 0..7 in steps of 1 or 0xFF (commit)"},
      {"set 'CPU' 40", "is a reading and takes no value"},
      {"set 'SIO Fan Source' --buffer 3,40", "fan 3 does not exist"},
  };
  for (const Case& c : cases) {
    // The register read added to each case is valid and would print a line, so empty output shows
    // that the refusal came before the whole run and not just before the bad command.
    ToolRun run = Tool(std::string(c.arguments) + " + board msr 0x610");
    EXPECT_EQ(run.exitCode, 2) << c.arguments;
    EXPECT_NE(run.err.find(c.allowed), std::string::npos) << c.arguments << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.arguments;
  }
  EXPECT_EQ(Tool(limits).out, first.out);
  EXPECT_EQ(Snapshot(), before);

  // After the refusals, one accepted value shows that the item does work. Here the index equals
  // the watts, since the range starts at 0 in steps of 1.
  ToolRun set = Tool("set 'PPT Limit[W]' 200W + power");
  ASSERT_EQ(set.exitCode, 0) << set.err;
  EXPECT_NE(set.out.find("set 0x0B060081 to 200 W (index 200) (sent value 200, operation 0x3 store+apply)"),
            std::string::npos)
      << set.out;
  EXPECT_NE(set.out.find("PL1:             200.000 W"), std::string::npos) << set.out;
  EXPECT_NE(set.out.find("PL2:             200.000 W"), std::string::npos) << set.out;
}

// A failure of the item exits 1 and says why, without --debug.
TEST_F(BoardtuneTool, FailedItemsExitOneWithTheCause) {
  // These commands are well formed and pass the check before the run; it is the item or the
  // hardware behind it that fails, which makes the status 1 and not 2.
  struct Case {
    const char* arguments;
    const char* cause;
  } cases[] = {
      // The mailbox refuses a graphics ratio above the part's highest.
      {"set 'CPU Graphics Frequency' 6000MHz", "the mailbox answered completion code 0x"},
      {"get 'Watch Dog Timer'", "the item is write-only"},
      {"get 'GPU Temperature'", "the item answered status 0 failed"},
  };
  for (const Case& c : cases) {
    ToolRun run = Tool(c.arguments);
    EXPECT_EQ(run.exitCode, 1) << c.arguments << "\n" << run.out;
    EXPECT_NE(run.err.find(c.cause), std::string::npos) << c.arguments << ": " << run.err;
  }
  // A script's failure names its line.
  std::ofstream(temp_ + "/script") << "list\nget 'Watch Dog Timer'\nlist\n";
  ToolRun script = Tool("run '" + temp_ + "/script'");
  EXPECT_EQ(script.exitCode, 1);
  // The line number is that of the failing get. The list before it has run by then.
  EXPECT_NE(script.err.find("the run stopped at " + temp_ + "/script line 2"), std::string::npos) << script.err;
  // The fan reading cannot be had while the firmware keeps the global lock.
  std::ofstream(state_ + "/board.conf", std::ios::app) << "global_lock.firmware_holds = forever\n";
  // No power cycle is needed for this option, unlike for the locked power limit: the next run
  // already meets the held lock, and it gives up after a fixed number of attempts instead of
  // waiting forever.
  ToolRun locked = Tool("get 'Chassis Fan 1'");
  EXPECT_EQ(locked.exitCode, 1) << locked.out;
  EXPECT_NE(locked.err.find("the ACPI global lock was not had after 3000 attempts"), std::string::npos) << locked.err;
}

TEST_F(BoardtuneTool, EachCommandHasItsOwnHelp) {
  ToolRun set = Tool("set --help");
  EXPECT_EQ(set.exitCode, 0);
  EXPECT_EQ(set.out.rfind("usage: boardtune set ID|NAME VALUE", 0), 0u) << set.out;
  EXPECT_NE(set.out.find("--index"), std::string::npos) << set.out;
  EXPECT_EQ(set.out.find("--limit"), std::string::npos) << "another command's option\n" << set.out;
  // --help wins over the options next to it, so usage is printed and no sensor is read.
  ToolRun sensors = Tool("sensors --json --help");
  EXPECT_EQ(sensors.out.rfind("usage: boardtune sensors", 0), 0u) << sensors.out;
  EXPECT_EQ(Tool("--help").out.rfind("usage: boardtune [--board DIR [--create]]", 0), 0u);
  // An option of another command is refused by the table.
  ToolRun wrong = Tool("get 'Item flag' --csv x");
  // The item and the file name are fine; it is the option that does not belong to get, and the
  // message says where it does belong.
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_NE(wrong.err.find("--csv belongs to boardtune sensors"), std::string::npos) << wrong.err;
}

// Files are checked before a byte is read: each refusal exits 2 at once
// with one line naming the file and the reason.
TEST_F(BoardtuneTool, FilesThatAreNotScriptsAreRefusedAtOnce) {
  std::ofstream(temp_ + "/big", std::ios::binary).write("", 0);
  // Growing the empty file makes it 4 MiB long without writing any data. That is above the 1048576
  // bytes a script may have and below the 16777216 bytes of a flash image, so one file serves both
  // refusals.
  truncate((temp_ + "/big").c_str(), 4ll << 20);
  // The device files never come to an end, so a tool that read before checking would not return.
  // Standard input cannot be judged by a name; there the limit on the number of bytes has to stop
  // the reading.
  struct Case {
    std::string arguments;
    const char* reason;
  } cases[] = {
      {"run /dev/zero", "/dev/zero: is not a regular file"},
      {"run /tmp", "/tmp: is a directory, not a file"},
      {"run ''", "an empty file name"},
      {"run '" + temp_ + "/none'", "No such file or directory"},
      {"run '" + temp_ + "/big'", "more than the 1048576 allowed"},
      {"run - </dev/zero", "standard input: more than 1048576 bytes"},
      {"--board '' list", "an empty directory name"},
      {"sensors --csv ''", "--csv: an empty file name"},
      {"sensors --csv /tmp", "--csv: /tmp: a directory, not a file"},
      {"board flash write /dev/zero", "/dev/zero: is not a regular file"},
      {"board flash write '" + temp_ + "/big'", "4194304 bytes, expected 16777216"},
      {"board flash write '" + temp_ + "/big' --region NOPE", "unknown region \"NOPE\""},
      {"board msr 0x9999", "the board does not model MSR 0x9999"},
      {"board mailbox 3", "the board has no mailbox domain 3"},
  };
  for (const Case& c : cases) {
    // A steady clock, so that a change of the system time during the run cannot falsify the
    // duration.
    const auto start = std::chrono::steady_clock::now();
    ToolRun run = Tool(c.arguments);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.exitCode, 2) << c.arguments;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.arguments << ": " << run.err;
    EXPECT_LT(seconds, 5.0) << c.arguments;  // bounded, not a benchmark: the old /dev/zero ran out of memory
  }
}

TEST_F(BoardtuneTool, SensorsOverTimeAsCsvAndJsonFrames) {
  const std::string csv = temp_ + "/sensors.csv";
  ToolRun run = Tool("sensors --watch 2 --frames 3 --csv '" + csv + "' --json");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::istringstream frames(run.out);
  std::vector<double> times;
  for (std::string line; std::getline(frames, line);) {
    Json frame;
    // With --watch each frame is a complete object on a line of its own, so a reader can handle
    // the stream line by line.
    ASSERT_TRUE(JsonReader(line).Parse(&frame)) << line;
    times.push_back(frame.fields["boardTimeSeconds"].number);
    EXPECT_EQ(frame.fields["sensors"].items.size(), 12u);
  }
  ASSERT_EQ(times.size(), 3u) << run.out;
  // The times are the board's own clock, which is why two seconds between frames can be checked to
  // a hundredth.
  EXPECT_NEAR(times[1] - times[0], 2.0, 0.01);
  std::istringstream rows(ReadFile(csv));
  std::string header, row;
  std::getline(rows, header);
  EXPECT_EQ(header.rfind("boardTimeSeconds,CPU [C],CPU Package [C],Motherboard [C],CPU Fan [rpm]", 0), 0u) << header;
  EXPECT_NE(header.find("+12V [mV]"), std::string::npos) << header;
  int count = 0;
  while (std::getline(rows, row)) {
    ++count;
    // Twelve commas separate thirteen columns: the board time and the twelve sensors.
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), 12) << row;
  }
  EXPECT_EQ(count, 3);
}

// The external programmer: what a clip on the flash chip does, with none of
// the firmware's checks; everything but ME by default.
TEST_F(BoardtuneTool, ExternalProgrammerWritesTheFlashRegionByRegion) {
  const std::string saved = temp_ + "/saved.bin", image = temp_ + "/image.bin";
  ToolRun read = Tool("board flash read '" + saved + "'");
  ASSERT_EQ(read.exitCode, 0) << read.err;
  EXPECT_NE(read.out.find("EXTERNAL PROGRAMMER"), std::string::npos) << read.out;
  std::string bytes = ReadFile(saved);
  // 16 MiB, the whole chip including the ME region below 0x500000.
  ASSERT_EQ(bytes.size(), 16u << 20);
  // A backup holds no ME (it reads as 0xFF) and here a changed FV_BB.
  std::string edited = bytes;
  std::fill(edited.begin(), edited.begin() + 0x500000, '\xFF');
  // XOR with a nonzero value changes the byte whatever it was, so the comparisons below cannot
  // pass by chance. One byte is altered in FV_BB and one in FV_US_MAIN, to tell a write of one
  // region from a write of all.
  edited[0xF00010] = static_cast<char>(edited[0xF00010] ^ 0x5A);
  edited[0x6A0010] = static_cast<char>(edited[0x6A0010] ^ 0x5A);
  std::ofstream(image, std::ios::binary) << edited;

  ToolRun one = Tool("board flash write '" + image + "' --region FV_BB");
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_NE(one.out.find("EXTERNAL PROGRAMMER: no firmware, no locks, no secure-flash check"), std::string::npos);
  EXPECT_NE(one.out.find("FV_BB                        0xF00000..0xFFFFFF erased and programmed"),
            std::string::npos)
      << one.out;
  std::string now = ReadFile(state_ + "/flash.bin");
  EXPECT_EQ(now[0xF00010], edited[0xF00010]);
  // The image differs here too, yet the flash has to keep the old byte because only FV_BB was
  // named.
  EXPECT_EQ(now[0x6A0010], bytes[0x6A0010]) << "FV_US_MAIN was not named";

  ASSERT_EQ(Tool("board flash write '" + image + "'").exitCode, 0);
  // From 0x500000 to the end the flash equals the edited image. Below that it still has its old
  // contents, although the image holds 0xFF there; writing those would have wiped the ME region.
  now = ReadFile(state_ + "/flash.bin");
  EXPECT_EQ(now.compare(0x500000, std::string::npos, edited, 0x500000, std::string::npos), 0) << "all but ME";
  EXPECT_EQ(now.compare(0, 0x500000, bytes, 0, 0x500000), 0) << "ME is never written by default";
}

// A set that would change nothing, or would not last, is refused before the
// first command of the run: exit 2, the reason, and the board as it was.
TEST_F(BoardtuneTool, SetsThatWouldNotTakeAreRefusedBeforeAnythingRuns) {
  ASSERT_EQ(Tool("list").exitCode, 0);  // creates the state directory
  // Read separately from the picture of the files, which does not cover the registers of the
  // running machine.
  const std::string ratios = Tool("board msr 0x1AD").out;
  const std::map<std::string, std::string> before = Snapshot();
  struct Case {
    const char* arguments;
    const char* reason;
  } cases[] = {
      // Waits in the library for a commit this run does not make.
      {"set 'Performance Core Ratio' 60",
       "pending: commit with `set 'Physical performance core select' 0xFF + set 'Performance Core Ratio' --index 0 "
       "--apply` in the same run"},
      {"set 'Default Performance Core Ratio' 60", "cannot be set: the default ratios are the firmware's record"},
      {"set 'BCLK Frequency' 100MHz", "\"BCLK Frequency\" cannot be set"},
      {"set 'GLIMT WDL' 0", "\"GLIMT WDL\" cannot be set"},
      {"set 'PPT Value[W]' 5", "is a reading and takes no value"},
      // The default board's GLIMT WDL is 1: the library leaves S0 alone.
      {"set 'RGB LED S0 Switch' 0", "cannot be set while \"GLIMT WDL\" is 1"},
      {"set 'Enter Bios Setting' 0", "takes 1: any value it is given asks the firmware for its setup screen"},
      // Only the low byte would count: 256 stops the watchdog, -1 arms it for 255 s.
      {"set 'Watch Dog Timer' 256", "takes 0 (stop) or 1..255 seconds"},
      {"set 'Watch Dog Timer' -1", "takes 0 (stop) or 1..255 seconds"},
      {"set 'Package C State Limit' 300", "takes one byte: 0..255"},
      {"set 'Native ASPM' -5", "takes one byte: 0..255"},
      {"set 'Fast Boot' Auto --apply", "--apply alone changes nothing"},
      {"set 'SYS Fan Low Speed Control Switch' 1", "takes its data in --buffer SWITCH,MODE"},
      // Board commands are checked with the rest of the run.
      {"set 'PPT Limit[W]' 223 + board mailbox 3", "the board has no mailbox domain 3"},
      {"set 'PPT Limit[W]' 200 + board msr 0x9999", "the board does not model MSR 0x9999"},
      {"board var set TestVar EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 0 1 5 + board var get Nope "
       "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 0 1",
       "no variable \"Nope\""},
  };
  // One loop for two kinds of refusal: sets that would have no lasting effect, and good commands
  // followed by a bad one. Both have to end with status 2 and without output.
  for (const Case& c : cases) {
    ToolRun run = Tool(c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.arguments;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.arguments << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.arguments << ": something ran";
  }
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Tool("board msr 0x1AD").out, ratios);
  // The cases with 256 and -1 seconds must not have armed the watchdog, and the file comparison
  // would not see it if they had.
  EXPECT_NE(Tool("board watchdog").out.find("watchdog: stopped"), std::string::npos);

  // With power saving on, the library puts its own limit back at every
  // load: refused, with the way out.
  ASSERT_EQ(Tool("set 'PPT Ctrl' 1").exitCode, 0);
  ToolRun undone = Tool("set 'PPT Limit[W]' 200");
  EXPECT_EQ(undone.exitCode, 2);
  EXPECT_NE(undone.err.find("PPT Ctrl is 1: the power-saving limit replaces this at the next load"),
            std::string::npos)
      << undone.err;
  // The message gives a command line that can be used as it stands; the run below tries exactly
  // that one.
  EXPECT_NE(undone.err.find("set 'PPT Ctrl' 0 + set 'PPT Limit[W]' 200"), std::string::npos) << undone.err;
  // The order matters: the power-saving control is switched off first, and the check of the second
  // command has to take the first into account, since on the board itself the control is still 1
  // at that moment.
  ToolRun wayOut = Tool("set 'PPT Ctrl' 0 + set 'PPT Limit[W]' 200");
  EXPECT_EQ(wayOut.exitCode, 0) << wayOut.err;
  EXPECT_NE(wayOut.out.find("now 200 W (PL1 and PL2)"), std::string::npos) << wayOut.out;
  // A new run loads the library again, which is the moment when the power-saving limit would have
  // replaced the 200 W.
  EXPECT_NE(Tool("power").out.find("PL1:             200.000 W"), std::string::npos) << "kept by the next load";
}

// After the call the tool reads back where the value landed and says it.
TEST_F(BoardtuneTool, SetsSayWhatIsTrueAfterTheCall) {
  const char* setupGuid = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";
  ToolRun fast = Tool("set 'Fast Boot' Auto");
  ASSERT_EQ(fast.exitCode, 0) << fast.err;
  EXPECT_NE(fast.out.find("now Auto (1)"), std::string::npos) << fast.out;
  EXPECT_NE(fast.out.find("kept in the firmware setting Setup byte 0x002 (0x1)"), std::string::npos) << fast.out;
  // Reads the byte named in the message through a separate command, so the message is checked
  // against the stored variable and not taken at its word.
  EXPECT_EQ(Tool(std::string("board var get Setup ") + setupGuid + " 2 1").out, "0x1\n");

  ToolRun armed = Tool("set 'Watch Dog Timer' 5");
  EXPECT_NE(armed.out.find("now running, 5 s left"), std::string::npos) << armed.out;
  EXPECT_NE(Tool("set 'Watch Dog Timer' 0").out.find("now stopped"), std::string::npos);

  // A ratio is pending until its commit, then the MSR holds it.
  ToolRun bucket = Tool(
      "set 'Physical performance core select' 3 + set 'Performance Core Ratio' 60"
      " + set 'Physical performance core select' 0xFF + set 'Performance Core Ratio' --index 0");
  ASSERT_EQ(bucket.exitCode, 0) << bucket.err;
  const size_t pending = bucket.out.find("pending: bucket 3 of \"Performance Core Ratio\" becomes 60x");
  const size_t committed = bucket.out.find("committed: MSR_TURBO_RATIO_LIMIT (0x1AD) = 0x373737373C373A3A");
  ASSERT_NE(pending, std::string::npos) << bucket.out;
  ASSERT_NE(committed, std::string::npos) << bucket.out;
  // Selecting the bucket and setting 60 only prepares the change; the register is written by the
  // last set, after 0xFF has been selected, so the two messages have to appear in this order.
  EXPECT_LT(pending, committed);

  Json result;
  ToolRun json = Tool("set 'Native ASPM' 1 --json");
  ASSERT_TRUE(JsonReader(json.out).Parse(&result)) << json.out;
  // The JSON form carries the same result in fields: the verdict, the value read back as text, and
  // a null error when the call succeeded.
  EXPECT_EQ(result.fields["verdict"].text, "done");
  EXPECT_EQ(result.fields["now"].text, "1");
  EXPECT_EQ(result.fields["error"].kind, Json::Null);
  EXPECT_EQ(result.fields["notes"].items.size(), 1u);

  // -q leaves the confirmation out, -v says each command on stderr.
  ToolRun quiet = Tool("-q set 'Native ASPM' 0");
  EXPECT_EQ(quiet.exitCode, 0);
  // Nothing at all on stdout, so that a script can rely on the exit status alone.
  EXPECT_EQ(quiet.out, "");
  // The commands are echoed to stderr, each quoted so that it can be given to the tool again.
  ToolRun verbose = Tool("-v set 'Native ASPM' 1 + get 'Native ASPM'");
  EXPECT_NE(verbose.err.find("boardtune: set 'Native ASPM' 1\n"), std::string::npos) << verbose.err;
  EXPECT_NE(verbose.err.find("boardtune: get 'Native ASPM'\n"), std::string::npos) << verbose.err;
  EXPECT_NE(Tool("-q -v list").err.find("exclude each other"), std::string::npos);
}

// Exit 2 means nothing ran; once a command has run, a later failure is 1.
TEST_F(BoardtuneTool, AFailureAfterTheRunStartedExitsOne) {
  const std::string write = "board var set TestVar EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 0 1 5";
  // Reading a write-only item is not caught by the check before the run, so the write in front of
  // it has already happened when the get fails.
  ToolRun run = Tool(write + " + get 'Watch Dog Timer'");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(Tool("board var get TestVar EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 0 1").out, "0x5\n") << "it ran";
}

// --board DIR names an existing board; --create makes one there.
TEST_F(BoardtuneTool, ABoardIsMadeOnlyWhereTheUserAsked) {
  // Neither the directory nor its parent exists, so checking the parent afterwards also catches a
  // tool that made part of the path before giving up.
  const std::string board = temp_ + "/typo/path";
  ToolRun typo = Tool("--board '" + board + "' list");
  EXPECT_EQ(typo.exitCode, 2);
  EXPECT_NE(typo.err.find(board + ": no such board directory (--create makes a new board there)"), std::string::npos)
      << typo.err;
  struct stat info;
  EXPECT_NE(stat((temp_ + "/typo").c_str(), &info), 0) << "nothing was made";
  EXPECT_EQ(Tool("--board '" + board + "' --create list").exitCode, 0);
  EXPECT_EQ(stat((board + "/flash.bin").c_str(), &info), 0);
  // Once the board exists the directory alone is enough; --create was needed for the first run
  // only.
  EXPECT_EQ(Tool("--board '" + board + "' list").exitCode, 0);
  EXPECT_NE(Tool("--create list").err.find("--create goes with --board DIR"), std::string::npos);
}

// The fault table of docs/board-state.md is the one the devices' declarations
// make (scripts/fault-table.sh writes it), and listing it needs no board.
TEST_F(BoardtuneTool, TheDocumentedFaultsAreTheDeclaredOnes) {
  ToolRun run = Tool("board faults");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string docs = ReadFile(BOARD_STATE_DOC);
  const size_t section = docs.find("#### Faults as options");
  ASSERT_NE(section, std::string::npos);
  const size_t start = docs.find("| Key |", section);
  ASSERT_NE(start, std::string::npos);
  // The end moves on by a line for as long as the next line starts with a vertical bar, so the
  // table runs up to the first line that is not part of it.
  size_t end = start;
  while (end < docs.size() && docs[end] == '|') end = docs.find('\n', end) + 1;
  // An exact comparison with the tool's output, header and spacing included; the message names the
  // script to run when the declarations have changed.
  EXPECT_EQ(docs.substr(start, end - start), run.out) << "run scripts/fault-table.sh";
  struct stat info;
  // This was the first run in this test and the state directory is still missing, so the command
  // did its work without opening a board.
  EXPECT_NE(stat(state_.c_str(), &info), 0) << "no board was made";
  EXPECT_EQ(Tool("board faults extra").exitCode, 2);
}

// With --json a failure is one object on stderr, the same in both tools.
TEST_F(BoardtuneTool, JsonErrorsHaveTheSameFieldsInBothTools) {
  const std::string err = temp_ + "/romflash.err";
  const std::string command = "BOARDSIM_STATE='" + state_ + "' '" ROMFLASH_PATH "' verify '" + temp_ +
                              "/none.cap' --json >/dev/null 2>'" + err + "'";
  const int status = system(command.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
  // Covers a bad argument, an unknown command with --json in front, a failure while running and
  // the other tool. The status in the object has to be the one the process exits with, 2 or 1.
  struct Source {
    const char* tool;
    std::string text;
    int exitStatus;
  } sources[] = {
      {"boardtune", Tool("get 0x12345678 --json").err, 2},
      {"boardtune", Tool("--json frobnicate").err, 2},
      {"boardtune", Tool("get 'Watch Dog Timer' --json").err, 1},
      {"romflash", ReadFile(err), 2},
  };
  for (const Source& source : sources) {
    Json error;
    // The whole of stderr has to be this one object, since the reader accepts nothing but white
    // space behind it.
    ASSERT_TRUE(JsonReader(source.text).Parse(&error)) << source.text;
    EXPECT_EQ(error.fields["tool"].text, source.tool) << source.text;
    EXPECT_EQ(error.fields["error"].kind, Json::String) << source.text;
    EXPECT_EQ(error.fields["exitStatus"].number, source.exitStatus) << source.text;
    EXPECT_EQ(error.fields["causes"].kind, Json::Array) << source.text;
  }
}

// The tools' outputs: a regular file (or a new name) is written whole; what
// a link leads to is written and the link kept; anything else is refused
// and left as it was. Inputs that cannot be read are failures.
TEST_F(BoardtuneTool, OutputsAreNeverReplacedAndInputsNeverReadShort) {
  ASSERT_EQ(Tool("list").exitCode, 0);
  const std::string fifo = temp_ + "/fifo", node = temp_ + "/node", folder = temp_ + "/folder";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // Only root can make a device node. On Linux device 1,3 is the null device, so writing to it
  // would do no harm; the point is whether the node is still there afterwards. Without root
  // /dev/null itself takes its place in the table.
  const bool root = geteuid() == 0 && mknod(node.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
  std::ofstream(temp_ + "/old.csv") << "old\n";
  struct Case {
    std::string output;
    std::string reason;
  } cases[] = {
      {fifo, "a pipe, not a regular file; nothing written"},
      {"/dev/full", "a device, not a regular file; nothing written"},
      {folder, "a directory, not a file; nothing written"},
      {temp_ + "/none/file", "the folder " + temp_ + "/none does not exist"},
      {root ? node : std::string("/dev/null"), "a device, not a regular file; nothing written"},
  };
  for (const Case& c : cases) {
    // Both commands that write a file go through every kind of target, so they have to give the
    // same reasons.
    for (const std::string& command : {"board flash read '" + c.output + "'", "sensors --csv '" + c.output + "'"}) {
      ToolRun run = Tool(command);
      EXPECT_EQ(run.exitCode, 2) << command;
      EXPECT_NE(run.err.find(c.reason), std::string::npos) << command << ": " << run.err;
    }
  }
  struct stat info;
  ASSERT_EQ(stat(fifo.c_str(), &info), 0);
  // If the tool wrote a temporary file and renamed it over the target, the pipe would have turned
  // into a regular file. The same holds for the devices below, and root has the permission that
  // would let it happen.
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(stat("/dev/full", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  if (root) {
    EXPECT_TRUE(stat(node.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) << "the device node is kept";
  }

  // A link is followed, and said so.
  std::ofstream(temp_ + "/target") << "old";
  // The link is relative, so the message asked for below shows that the tool resolved it against
  // the link's own folder.
  ASSERT_EQ(symlink("target", (temp_ + "/link").c_str()), 0);
  ToolRun linked = Tool("board flash read '" + temp_ + "/link'");
  EXPECT_EQ(linked.exitCode, 0) << linked.err;
  EXPECT_NE(linked.out.find("(a symbolic link: written to " + temp_ + "/target)"), std::string::npos) << linked.out;
  // lstat looks at the link itself where stat would follow it, so this notices a link that was
  // replaced by a regular file.
  ASSERT_EQ(lstat((temp_ + "/link").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadFile(temp_ + "/target").size(), 16u << 20);

  // An existing CSV is kept unless --append adds to it.
  ToolRun existing = Tool("sensors --csv '" + temp_ + "/old.csv'");
  EXPECT_EQ(existing.exitCode, 2);
  EXPECT_NE(existing.err.find("exists; not overwritten (--append adds rows to it)"), std::string::npos)
      << existing.err;
  EXPECT_EQ(ReadFile(temp_ + "/old.csv"), "old\n");
  ToolRun other = Tool("sensors --csv '" + temp_ + "/old.csv' --append");
  // The file's only line is not the header of this table, so rows are not added to it. This is
  // found once the run has begun, hence 1, while the plain overwrite above is refused with 2.
  EXPECT_EQ(other.exitCode, 1) << "another table";
  EXPECT_EQ(ReadFile(temp_ + "/old.csv"), "old\n");
  ASSERT_EQ(Tool("sensors --csv '" + temp_ + "/new.csv'").exitCode, 0);
  ASSERT_EQ(Tool("sensors --csv '" + temp_ + "/new.csv' --append").exitCode, 0);
  const std::string rows = ReadFile(temp_ + "/new.csv");
  // The first run writes the header and one row, and the appending run adds one row without
  // repeating the header.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 3) << "one header, two rows\n" << rows;

  // A read error is a failure, never an empty script or image.
  for (const char* command : {"run /proc/self/mem", "board flash write /proc/self/mem"}) {
    ToolRun run = Tool(command);
    // /proc/self/mem passes for a regular file, but reading it from address 0 fails, so it gets
    // past the check of the file type and tests the read itself.
    EXPECT_EQ(run.exitCode, 2) << command;
    EXPECT_NE(run.err.find("/proc/self/mem: cannot be read"), std::string::npos) << command << ": " << run.err;
  }
}

// On a full file system every write fails with the cause and leaves the
// old files whole; a machine file without pages is refused at open.
TEST_F(BoardtuneTool, AFullFileSystemIsAFailureThatLosesNothing) {
  const std::string disk = temp_ + "/disk";
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  // Mounting needs root and may be forbidden in a container, so the test is skipped there instead
  // of failing.
  if (geteuid() != 0 || system(("mount -t tmpfs -o size=40m tmpfs '" + disk + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  // Unmounts when the test body is left, also by a failed ASSERT. This has to come before
  // TearDown, which could not remove a directory that is still a mount point.
  struct Unmount {
    std::string path;
    ~Unmount() { system(("umount '" + path + "'").c_str()); }
  } unmount{disk};
  // Moves the board onto the small disk. The files that catch the tool's output stay in temp_
  // outside it, so the error messages can still be written when the disk is full.
  state_ = disk + "/board";
  ASSERT_EQ(Tool("list").exitCode, 0);
  std::ofstream(disk + "/old.bin") << "old";
  const std::string variables = ReadFile(state_ + "/variables.txt");
  // dd writes until no space is left and then fails, which is the intention; its status is
  // therefore not looked at. The board and old.bin had to be made before this.
  system(("dd if=/dev/zero of='" + disk + "/fill' bs=1M 2>/dev/null").c_str());

  ToolRun read = Tool("board flash read '" + disk + "/old.bin'");
  EXPECT_EQ(read.exitCode, 1);
  EXPECT_NE(read.err.find("No space left on device; the old file is left as it was"), std::string::npos) << read.err;
  // The old file is smaller than the new image, so a tool that truncated it first would have lost
  // it here.
  EXPECT_EQ(ReadFile(disk + "/old.bin"), "old");
  ToolRun csv = Tool("sensors --csv '" + disk + "/new.csv'");
  EXPECT_EQ(csv.exitCode, 1);
  EXPECT_NE(csv.err.find("No space left on device"), std::string::npos) << csv.err;
  struct stat info;
  EXPECT_NE(stat((disk + "/new.csv").c_str(), &info), 0) << "no empty CSV left behind";
  for (const char* command : {"board var set TestVar EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 0 1 5",
                              "set 'Fast Boot' Auto"}) {
    ToolRun run = Tool(command);
    EXPECT_EQ(run.exitCode, 1) << command;
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << command << ": " << run.err;
    // The variables are compared with the copy taken while there was still space, so a file cut
    // short by the failed write would be noticed.
    EXPECT_EQ(ReadFile(state_ + "/variables.txt"), variables) << command;
  }
  EXPECT_NE(Tool("get 'Fast Boot'").out.find("value:    Disabled (0)"), std::string::npos) << "the old value";
  // A temporary left behind would go on using space on a disk that has none.
  EXPECT_NE(stat((state_ + "/variables.txt.tmp").c_str(), &info), 0) << "no temporary left behind";

  // A fresh machine file whose pages the disk cannot hold: refused at open,
  // not a SIGBUS at its first write.
  ASSERT_EQ(unlink((state_ + "/machine.bin").c_str()), 0);
  system(("dd if=/dev/zero of='" + disk + "/fill2' bs=64k 2>/dev/null").c_str());  // the space it gave back
  // The machine file was removed and its space filled up again, so this run has to create the file
  // and cannot. Nothing has run yet, so the status is 2.
  ToolRun open = Tool("list");
  EXPECT_EQ(open.exitCode, 2);
  EXPECT_NE(open.err.find("cannot allocate the machine file's 4 MiB: No space left on device"), std::string::npos)
      << open.err;
}

// A saved profile loads back after a power cycle: diff then shows nothing.
TEST_F(BoardtuneTool, AProfileSavedLoadsBackAfterAPowerCycle) {
  const std::string profile = temp_ + "/board.profile";
  // One setting of each sort: a stored firmware setting, a power limit, a turbo bucket with its
  // select and commit steps, and one sub-value of a voltage. They have to survive the saving and
  // loading together.
  ASSERT_EQ(Tool("set 'Fast Boot' Auto + set 'PPT Limit[W]' 200 + set 'Physical performance core select' 3"
                 " + set 'Performance Core Ratio' 60 + set 'Physical performance core select' 0xFF"
                 " + set 'Performance Core Ratio' --index 0 + set 'Global Core SVID Voltage' offset=+50mV")
                .exitCode,
            0);
  ToolRun save = Tool("profile save '" + profile + "'");
  ASSERT_EQ(save.exitCode, 0) << save.err;
  const std::string text = ReadFile(profile);
  for (const char* expected : {"# boardtune profile", "set \"Fast Boot\" Auto\n", "set \"PPT Ctrl\" 0\n",
                               "set \"PPT Limit[W]\" 200W\n", "set \"Physical performance core select\" 3\n"
                               "set \"Performance Core Ratio\" 60x\n",
                               "set 0x0302001B 1200mV  # DRAM Voltage\n", "# not saved: set \"RGB LED S0 Switch\""}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  // The control has to come first in the file, because a limit set while the control is 1 is
  // refused.
  EXPECT_LT(text.find("\"PPT Ctrl\""), text.find("\"PPT Limit[W]\""));

  ASSERT_EQ(Tool("board power-cycle").exitCode, 0);
  // Makes the board differ from the profile on purpose, so that the first diff has something to
  // show and the load something to undo. 1.3 V is index (1300 - 1000) / 5 = 60.
  ASSERT_EQ(Tool("set 'Fast Boot' Disabled + set 0x0302001B 1.3V").exitCode, 0);
  ToolRun before = Tool("profile diff '" + profile + "'");
  EXPECT_NE(before.out.find("Fast Boot: board Disabled (0), profile Auto (1)"), std::string::npos) << before.out;
  EXPECT_NE(before.out.find("DRAM Voltage: board 1300 mV (index 60), profile 1200 mV (index 40)"),
            std::string::npos)
      << before.out;
  // Nobody set this ratio back: the power cycle lost the committed 60, and bucket 3 is at its 55
  // again.
  EXPECT_NE(before.out.find("Performance Core Ratio: board bucket 3 55x"), std::string::npos) << before.out;
  ToolRun load = Tool("profile load '" + profile + "'");
  ASSERT_EQ(load.exitCode, 0) << load.err;
  ToolRun after = Tool("profile diff '" + profile + "' --json");
  Json differences;
  ASSERT_TRUE(JsonReader(after.out).Parse(&differences)) << after.out;
  EXPECT_EQ(differences.fields["differences"].items.size(), 0u) << after.out;
  // Checks the commit in the register itself, apart from what diff reports: byte 3 is 0x3C, or 60,
  // once more.
  EXPECT_NE(Tool("board msr 0x1AD").out.find("0x373737373C373A3A"), std::string::npos);

  // A profile is checked whole: one bad line and nothing is applied.
  std::ofstream(profile, std::ios::app) << "set 'Fast Boot' Sometimes\n";
  // The profile wants Auto, so Disabled is the value that shows whether anything was applied. The
  // bad line is the last one, behind many good ones that a tool working line by line would already
  // have carried out.
  ASSERT_EQ(Tool("set 'Fast Boot' Disabled").exitCode, 0);
  ToolRun bad = Tool("profile load '" + profile + "'");
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("board.profile line"), std::string::npos) << bad.err;
  EXPECT_NE(Tool("get 'Fast Boot'").out.find("Disabled (0)"), std::string::npos) << "nothing of it applied";
  std::ofstream(temp_ + "/list.profile") << "list\n";
  // list is a valid command in a script for run, but a profile is refused for it, although it
  // would change nothing.
  EXPECT_NE(Tool("profile load '" + temp_ + "/list.profile'").err.find("a profile holds set commands only"),
            std::string::npos);
}

}  // namespace
