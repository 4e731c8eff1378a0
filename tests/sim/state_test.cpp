// The persistent state directory: created from the default board, reopened
// with changes kept, bad files reported by name with nothing overwritten;
// options and the GUID helpers.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/sim/board_fixture.h"

namespace {

namespace fs = std::filesystem;

// Upper case matters here: the Guid test compares this text exactly with what GuidToText returns.
const char* TestGuid = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";

// Binary mode keeps each byte as stored. A file that cannot be opened gives an empty string, so a
// missing file fails a comparison with expected text.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the whole file. The stream closes when it goes out of scope, so the text is on disk
// before the next OpenState reads it.
void WriteFile(const fs::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

class StateTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    // mkdtemp overwrites the six X characters in place, so the name has to be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/boardsim-state-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    dir_ = root_ / "state";  // absent: created on open
  }
  void TearDown() override {
    // An ephemeral board becomes current before the files go, so the current board has no state
    // directory when root_ is deleted.
    boardsim::OpenEphemeral(boardsim::BoardOptions());
    fs::remove_all(root_);
  }
  // A directory made and changed by one open, ready for the next.
  void MakeChangedState() {
    std::string error;
    ASSERT_TRUE(boardsim::OpenState(dir_.string(), &error)) << error;
    boardsim::Variable variable;
    variable.attributes = 3;
    // The data holds a zero byte and 0xFF, and the name below holds a space and a percent sign.
    // Fields in variables.txt are split by spaces, so such a name survives only if saving encodes
    // it and loading decodes it.
    variable.data = {0x01, 0x00, 0xFF, 0x7E};
    board().SetVariable(TestGuid, "Test Name%", variable);
    board().SaveVariables();
    // Writing through Flash() changes the image in memory; the SaveFlash calls below carry the
    // named ranges to flash.bin.
    board().Flash()[0x123456] = 0x42;
    board().Flash()[0xFFFFFF] = 0x24;
    board().SaveFlash(0x123456, 1);
    // Offset 0xFFFFFF is the last byte of the 16 MiB image, so just one of the 100 bytes asked for
    // exists.
    board().SaveFlash(0xFFFFFF, 100);  // clipped to the image
  }
  fs::path root_, dir_;
};

TEST_F(StateTest, AbsentDirectoryIsCreatedFromTheDefaultBoard) {
  std::string error;
  ASSERT_TRUE(boardsim::OpenState(dir_.string(), &error)) << error;
  EXPECT_EQ(board().StateDirectory(), dir_.string());
  EXPECT_EQ(fs::file_size(dir_ / "flash.bin"), boardsim::Board::FlashSize);
  EXPECT_TRUE(fs::exists(dir_ / "variables.txt"));
  EXPECT_TRUE(fs::exists(dir_ / "board.conf"));
  EXPECT_EQ(ReadFile(dir_ / "format"), "boardsim-state 2\n");
}

TEST_F(StateTest, EmptyExistingDirectoryCountsAsAbsent) {
  std::string error;
  // root_ exists already, made by mkdtemp, but holds nothing. A directory that holds other files
  // and lacks "format" is refused instead, as the FormatMissing case shows.
  ASSERT_TRUE(boardsim::OpenState(root_.string(), &error)) << error;
  EXPECT_TRUE(fs::exists(root_ / "format"));
  EXPECT_TRUE(fs::exists(root_ / "flash.bin"));
}

TEST_F(StateTest, ChangesSurviveReopening) {
  MakeChangedState();
  // Switching to a fresh board first means the values checked below can come only from disk, not
  // from the board that was changed in memory.
  boardsim::OpenEphemeral(boardsim::BoardOptions());
  EXPECT_EQ(board().FindVariable(TestGuid, "Test Name%"), nullptr);
  std::string error;
  ASSERT_TRUE(boardsim::OpenState(dir_.string(), &error)) << error;
  boardsim::Variable* variable = board().FindVariable(TestGuid, "Test Name%");
  ASSERT_NE(variable, nullptr);
  EXPECT_EQ(variable->attributes, 3u);
  EXPECT_EQ(variable->data, (std::vector<uint8_t>{0x01, 0x00, 0xFF, 0x7E}));
  EXPECT_EQ(board().Flash()[0x123456], 0x42);
  EXPECT_EQ(board().Flash()[0xFFFFFF], 0x24);
  // The neighbour of the changed byte still has its default value, so saving one byte did not
  // spill over to the one before it.
  EXPECT_EQ(board().Flash()[0x123455], 0xFF);
  EXPECT_FALSE(fs::exists(dir_ / "variables.txt.tmp"));
}

// The variable store is not volatile: a power cycle inside one process keeps
// what the process set, saved or not, on a state directory and an ephemeral
// board alike.
TEST_F(StateTest, PowerCycleKeepsTheVariableStore) {
  boardsim::Variable variable;
  variable.attributes = 7;
  variable.data = {0x5A, 0xA5};
  for (bool ephemeral : {false, true}) {
    SCOPED_TRACE(ephemeral ? "ephemeral board" : "state directory");
    std::string error;
    if (ephemeral) {
      boardsim::OpenEphemeral(boardsim::BoardOptions());
    } else {
      ASSERT_TRUE(boardsim::OpenState(dir_.string(), &error)) << error;
    }
    board().SetVariable(TestGuid, "Kept Across Power%", variable);
    board().PowerCycle();
    boardsim::Variable* kept = board().FindVariable(TestGuid, "Kept Across Power%");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->attributes, 7u);
    EXPECT_EQ(kept->data, variable.data);
  }
}

TEST_F(StateTest, OptionsComeFromBoardConf) {
  MakeChangedState();
  // One text covers a comment line, leading spaces, spaces around the equals sign, a trailing
  // comment, a blank line and a value with a space inside, which must come back as "va lue".
  WriteFile(dir_ / "board.conf", "# test\n  clock.tick_base = 0x1234   # comment\n\nsome.key=va lue\n");
  std::string error;
  ASSERT_TRUE(boardsim::OpenState(dir_.string(), &error)) << error;
  EXPECT_EQ(board().Options().Get("some.key", ""), "va lue");
  // A hardware option waits for the power cycle; the running machine keeps its clock.
  EXPECT_EQ(board().HardwareOptionDifferences(),
            std::vector<std::string>{"clock.tick_base: running (default), board.conf 0x1234"});
  board().PowerCycle();
  // The subtraction is unsigned, so a count below the base wraps to a huge number and fails too.
  // Counts from 0x1234 to 0x123D pass.
  EXPECT_LT(board().TickCount() - 0x1234u, 10u);
  EXPECT_TRUE(board().HardwareOptionDifferences().empty());
}

TEST_F(StateTest, HandEditedVariablesLoad) {
  MakeChangedState();
  // The file is replaced whole, with forms a person might type: a lower-case GUID, attributes as 7
  // or 0x3, and mixed-case hex, where 0A0b gives the bytes 0x0A and 0x0B. A lone dash stands for
  // no data.
  WriteFile(dir_ / "variables.txt",
            "# edited\n"
            "ec87d643-eba4-4bb5-a1e5-3f3e36b20da9 Edited 7 0A0b\n"
            "\n"
            "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 Empty 0x3 -\n");
  std::string error;
  ASSERT_TRUE(boardsim::OpenState(dir_.string(), &error)) << error;
  boardsim::Variable* edited = board().FindVariable(TestGuid, "Edited");
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(edited->data, (std::vector<uint8_t>{0x0A, 0x0B}));
  // A variable with no data is still a variable: the lookup must find it, and its data must be
  // empty.
  ASSERT_NE(board().FindVariable(TestGuid, "Empty"), nullptr);
  EXPECT_TRUE(board().FindVariable(TestGuid, "Empty")->data.empty());
}

TEST_F(StateTest, MissingFlashImageIsMadeFromTheDefaultBoard) {
  MakeChangedState();
  // The removed image held 0x42 at 0x123456, so a restored copy of it would differ from the
  // default image compared below.
  fs::remove(dir_ / "flash.bin");
  boardsim::OpenEphemeral(boardsim::BoardOptions());
  // One source: a new board's flash is the installed firmware, and the
  // window shows it.
  const std::vector<uint8_t> fresh = board().Flash();
  ASSERT_NE(std::count(fresh.begin(), fresh.end(), 0xFF), static_cast<long>(fresh.size()))
      << "the installed firmware, not an erased part";
  std::string error;
  ASSERT_TRUE(boardsim::OpenState(dir_.string(), &error)) << error;
  EXPECT_EQ(fs::file_size(dir_ / "flash.bin"), boardsim::Board::FlashSize);
  EXPECT_EQ(board().Flash(), fresh) << "the default image, not the removed one";
  EXPECT_EQ(ReadFile(dir_ / "flash.bin"), std::string(fresh.begin(), fresh.end()));
  std::vector<uint8_t> shown(boardsim::Board::FlashSize);
  // The window starts at 0xFF000000 and is 16 MiB long, so it ends exactly at 4 GiB and must show
  // the same bytes as Flash().
  ASSERT_TRUE(board().Peek(0xFF000000, shown.data(), shown.size()));
  EXPECT_EQ(shown, fresh) << "the flash window";
  // Only the flash image may be missing and made anew; a missing variables.txt is an error, as the
  // VariablesMissing case shows.
  EXPECT_NE(board().FindVariable(TestGuid, "Test Name%"), nullptr) << "the other files are kept";
}

// One way to spoil a good state directory: a single file is replaced or removed. Since empty
// contents mean removal, a row cannot describe a file that exists but is empty.
struct BadState {
  const char* what;
  const char* file;
  std::string contents;  // empty: the file is removed
  const char* message;   // part of the error besides the file name
};

// Test names show the case, not the bytes of the row.
void PrintTo(const BadState& row, std::ostream* out) { *out << row.what << " (" << row.file << ")"; }

class BadStateTest : public StateTest, public ::testing::WithParamInterface<BadState> {};

TEST_P(BadStateTest, IsReportedByNameAndNothingChanges) {
  // Start from a directory that opens, so the row's one bad file is the sole reason for the
  // failure.
  MakeChangedState();
  const BadState& bad = GetParam();
  if (bad.contents.empty())
    fs::remove(dir_ / bad.file);
  else
    WriteFile(dir_ / bad.file, bad.contents);
  // Taken after the damage and before the failing open. Keyed by file name, the map shows a file
  // added, removed or altered, whatever order the directory is listed in.
  std::map<std::string, std::string> before;
  for (const auto& entry : fs::directory_iterator(dir_))
    before[entry.path().filename().string()] = ReadFile(entry.path());

  boardsim::OpenEphemeral(boardsim::BoardOptions());
  // The fault lives on the current board, so finding it after the failed open shows that the board
  // was neither replaced nor reset.
  board().SetFault("marker", 1);
  std::string error;
  EXPECT_FALSE(boardsim::OpenState(dir_.string(), &error));
  EXPECT_NE(error.find(bad.file), std::string::npos) << error;
  EXPECT_NE(error.find(bad.message), std::string::npos) << error;
  EXPECT_EQ(board().Fault("marker"), 1u);  // the current board is unchanged
  EXPECT_EQ(board().StateDirectory(), "");

  std::map<std::string, std::string> after;
  for (const auto& entry : fs::directory_iterator(dir_))
    after[entry.path().filename().string()] = ReadFile(entry.path());
  // EXPECT_EQ would print both maps on failure, flash images included.
  EXPECT_TRUE(before == after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadStateTest,
    ::testing::Values(
        BadState{"FlashTruncated", "flash.bin", std::string(1000, 'x'), "truncated"},
        BadState{"FlashTooLong", "flash.bin", std::string((16 << 20) + 1, 'x'), "too long"},
        BadState{"VariablesMissing", "variables.txt", "", "missing"},
        BadState{"VariablesOddHex", "variables.txt",
                 "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 Setup 7 ABC\n", "line 1"},
        BadState{"VariablesBadGuid", "variables.txt", "# x\nNOT-A-GUID Setup 7 00\n", "line 2"},
        BadState{"VariablesMissingField", "variables.txt",
                 "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 Setup 7\n", "line 1"},
        BadState{"VariablesTwice", "variables.txt",
                 "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 A 7 00\n"
                 "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 A 7 01\n",
                 "twice"},
        BadState{"ConfNoEquals", "board.conf", "key value\n", "line 1"},
        BadState{"FormatMissing", "format", "", "missing"},
        BadState{"FormatUnknown", "format", "boardsim-state 99\n", "unknown format"}),
    [](const ::testing::TestParamInfo<BadState>& info) { return std::string(info.param.what); });

TEST_F(StateTest, EphemeralBoardsNeverTouchDisk) {
  boardsim::OpenEphemeral(boardsim::BoardOptions());
  board().SetVariable(TestGuid, "X", boardsim::Variable());
  // With no state directory both saves have nowhere to write. SetUp leaves dir_ uncreated, so its
  // existence afterwards would mean a save had made it.
  board().SaveVariables();
  board().SaveFlash(0, 16);
  EXPECT_FALSE(fs::exists(dir_));
}

// The KiB of the process's mapping around `address` that are resident
// (/proc/self/smaps); -1 when not found.
long ResidentKiB(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long long from = 0, to = 0;
    if (sscanf(line.c_str(), "%llx-%llx ", &from, &to) == 2 && line.find(':') > line.find(' ')) {
      inside = from <= at && at < to;
    } else if (inside && line.compare(0, 4, "Rss:") == 0) {
      return strtol(line.c_str() + 4, nullptr, 10);
    }
  }
  return -1;
}

void SEAM_CDECL NoCallback(const HwacCallbackRecord*) {}

// While a tool has flash.bin's window mapped, the image's pages leave the
// process every so many SMIs or tool callbacks, and when it unmaps the
// window; the file keeps what they hold.
TEST_F(StateTest, FlashPagesLeaveTheProcessWhileTheWindowIsMapped) {
  constexpr uint64_t Window = 0xFF000000, Size = boardsim::Board::FlashSize;
  constexpr uint8_t Command = 0xEE;  // a command no firmware of the board serves
  std::string error;
  ASSERT_TRUE(boardsim::OpenState(dir_.string(), &error)) << error;
  board().SetSmiHandler(Command, [](boardsim::SmiContext&) {});
  board().Flash()[0x345678] = 0x5A;
  board().SaveFlash(0x345678, 1);
  struct Case {
    const char* steps;
    void (*step)();
  } cases[] = {
      {"SMIs", [] { board().RaiseSmi(0xB2, Command, nullptr); }},
      {"tool callbacks", [] { SEG32_CALLBACK(reinterpret_cast<uintptr_t>(&NoCallback), HwacCallbackRecord()); }},
      {"an unmap", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    HwacHandle handle = nullptr;
    const uint8_t* view = static_cast<const uint8_t*>(MapPhysToLin(Window, Size, &handle));
    ASSERT_NE(view, nullptr);
    unsigned sum = 0;
    for (uint64_t at = 0; at < Size; at += 4096) sum += view[at];
    EXPECT_NE(sum, 0u);
    EXPECT_GT(ResidentKiB(view), 12 * 1024);
    if (c.step) {
      for (int i = 0; i < 64; ++i) c.step();
      EXPECT_LT(ResidentKiB(view), 1024);
      EXPECT_EQ(view[0x345678], 0x5A);
    }
    ASSERT_EQ(UnmapPhysicalMemory(handle, const_cast<uint8_t*>(view)), 1u);
    EXPECT_LT(ResidentKiB(view), 1024);
    EXPECT_EQ(board().Flash()[0x345678], 0x5A);
  }
}

// Runs StateChild.OpenCurrent in a fresh process (Current() opens once per
// process) with the environment changed as given (null: unset); returns its
// exit status.
int RunChild(const std::vector<std::pair<const char*, std::string>>& set,
             const std::vector<const char*>& unset) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // These changes happen after the fork and leave the parent's environment alone. Unsetting
    // comes second, so a name in both lists ends up unset.
    for (const auto& entry : set) setenv(entry.first, entry.second.c_str(), 1);
    for (const char* name : unset) unsetenv(name);
    // Without this mark the child test skips itself, and the process would exit 0 as if it had
    // passed.
    setenv("BOARDSIM_TEST_CHILD", "1", 1);
    // Running the same binary again gives the child fresh statics, so Current() opens anew. execl
    // returns only on failure; the 99 below then differs from both statuses the tests expect, and
    // _exit skips the exit handlers inherited from the parent.
    execl("/proc/self/exe", "sim_tests", "--gtest_filter=StateChild.OpenCurrent", nullptr);
    _exit(99);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal has no exit status and gives -1, the same as a failed fork.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Current() on bad state prints the error and exits 2.
TEST_F(StateTest, CurrentExitsWithStatus2OnBadState) {
  MakeChangedState();
  fs::remove(dir_ / "variables.txt");
  // Status 2 is distinct from the 1 that gtest gives for a failed test, so a mere failed check in
  // the child does not pass here.
  EXPECT_EQ(RunChild({{"BOARDSIM_STATE", dir_.string()}}, {}), 2);
}

// A host we did not write picks the board only through the environment:
// BOARDSIM_STATE, else $XDG_STATE_HOME/boardsim, else ~/.local/state/boardsim.
TEST_F(StateTest, CurrentOpensTheDirectoryTheEnvironmentNames) {
  MakeChangedState();
  boardsim::OpenEphemeral(boardsim::BoardOptions());
  const fs::path xdg = root_ / "xdg", home = root_ / "home";
  // Each row sets the variable that should win. The untouched path is where the next choice would
  // have put its files; the last row has no next choice and names a path nobody makes.
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::string>> set;
    std::vector<const char*> unset;
    fs::path expected, untouched;
  } cases[] = {
      {"BOARDSIM_STATE", {{"BOARDSIM_STATE", dir_.string()}, {"XDG_STATE_HOME", xdg.string()}}, {}, dir_, xdg},
      {"XDG_STATE_HOME", {{"XDG_STATE_HOME", xdg.string()}, {"HOME", home.string()}}, {"BOARDSIM_STATE"},
       xdg / "boardsim", home},
      {"HOME", {{"HOME", home.string()}}, {"BOARDSIM_STATE", "XDG_STATE_HOME"},
       home / ".local" / "state" / "boardsim", root_ / "none"},
  };
  // Row order matters: the first row needs xdg absent before the second creates it, and the second
  // needs home absent before the third creates it.
  for (const Case& c : cases) {
    std::vector<std::pair<const char*, std::string>> set = c.set;
    set.emplace_back("BOARDSIM_TEST_EXPECT_DIR", c.expected.string());
    EXPECT_EQ(RunChild(set, c.unset), 0) << c.what;
    EXPECT_EQ(ReadFile(c.expected / "format"), "boardsim-state 2\n") << c.what;
    EXPECT_FALSE(fs::exists(c.untouched)) << c.what;
  }
}

// Run only as the child of the tests above: opens the board as any host
// would, and checks where it came from.
TEST(StateChild, OpenCurrent) {
  // In an ordinary run of the suite this would open whatever board the user's own environment
  // names, so it goes on only when RunChild set the mark.
  if (!getenv("BOARDSIM_TEST_CHILD")) GTEST_SKIP() << "child of the Current() state tests";
  boardsim::Board& board = boardsim::Current();
  if (const char* expected = getenv("BOARDSIM_TEST_EXPECT_DIR")) {
    EXPECT_EQ(board.StateDirectory(), expected);
    EXPECT_TRUE(fs::exists(fs::path(expected) / "variables.txt"));
  }
  // Only the BOARDSIM_STATE row points at the directory MakeChangedState filled; the other rows
  // open new directories, which lack this variable.
  if (getenv("BOARDSIM_STATE") && board.FindVariable(TestGuid, "Test Name%") == nullptr)
    ADD_FAILURE() << "the variable saved in BOARDSIM_STATE is not on the board";
}

TEST(Options, TypedGetters) {
  boardsim::BoardOptions options;
  options.Set("n", "0x10");
  options.Set("bad", "12z");
  options.Set("on", "Yes");
  options.Set("off", "0");
  EXPECT_EQ(options.GetNumber("n", 0), 16u);
  // The whole text must be a number: "12z" is not read as 12 but gives the fallback, as a missing
  // key does.
  EXPECT_EQ(options.GetNumber("bad", 5), 5u);
  EXPECT_EQ(options.GetNumber("none", 7), 7u);
  // Each fallback here is the opposite of the expected answer, so the result must come from the
  // stored text.
  EXPECT_TRUE(options.GetBool("on", false));
  EXPECT_FALSE(options.GetBool("off", true));
  EXPECT_TRUE(options.GetBool("n", true));  // not a boolean: fallback
  EXPECT_EQ(options.Get("none", "x"), "x");
}

// The list values of the fault options: items trimmed, empty ones skipped.
TEST(Options, ListItems) {
  using Items = std::vector<std::string>;
  EXPECT_EQ(boardsim::BoardOptions::Items(""), Items{});
  EXPECT_EQ(boardsim::BoardOptions::Items(" , ,"), Items{});
  EXPECT_EQ(boardsim::BoardOptions::Items("1"), Items{"1"});
  // Spaces and the tab around items go, the trailing comma adds no item, and the colon is left for
  // the caller to interpret.
  EXPECT_EQ(boardsim::BoardOptions::Items(" 0x20 ,3,\t4:always ,"), (Items{"0x20", "3", "4:always"}));
  EXPECT_EQ(boardsim::BoardOptions::Items("a b, c"), (Items{"a b", "c"}));
}

TEST(Guid, TextRoundTripsInTheInMemoryLayout) {
  uint8_t bytes[16];
  ASSERT_TRUE(boardsim::GuidFromText("ec87d643-eba4-4bb5-a1e5-3f3e36b20da9", bytes));
  // The first three fields are stored low byte first: EC87D643 becomes 43 D6 87 EC and EBA4
  // becomes A4 EB. The last eight bytes keep their text order.
  const uint8_t expected[16] = {0x43, 0xD6, 0x87, 0xEC, 0xA4, 0xEB, 0xB5, 0x4B,
                                0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9};
  EXPECT_EQ(memcmp(bytes, expected, 16), 0);
  EXPECT_EQ(boardsim::GuidToText(bytes), TestGuid);
  // The second text has the right length, 36, but no dashes; the third ends in a non-hex digit,
  // the fourth is one digit short, and the last has its first dash one place early.
  for (const char* bad : {"", "EC87D643EBA44BB5A1E53F3E36B20DA9XXXX", "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DAZ",
                          "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA", "EC87D64-3EBA4-4BB5-A1E5-3F3E36B20DA9"})
    EXPECT_FALSE(boardsim::GuidFromText(bad, bytes)) << bad;
}

}  // namespace
