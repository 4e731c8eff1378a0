// The persistent state directory: created from the default board, reopened
// with changes kept, bad files reported by name with nothing overwritten;
// options and the GUID helpers.
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/sim/board_fixture.h"

namespace {

namespace fs = std::filesystem;

const char* TestGuid = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

class StateTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    char name[] = "/tmp/boardsim-state-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    dir_ = root_ / "state";  // absent: created on open
  }
  void TearDown() override {
    boardsim::OpenEphemeral(boardsim::BoardOptions());
    fs::remove_all(root_);
  }
  // A directory made and changed by one open, ready for the next.
  void MakeChangedState() {
    std::string error;
    ASSERT_TRUE(boardsim::OpenState(dir_.string(), &error)) << error;
    boardsim::Variable variable;
    variable.attributes = 3;
    variable.data = {0x01, 0x00, 0xFF, 0x7E};
    board().SetVariable(TestGuid, "Test Name%", variable);
    board().SaveVariables();
    board().Flash()[0x123456] = 0x42;
    board().Flash()[0xFFFFFF] = 0x24;
    board().SaveFlash(0x123456, 1);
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
  EXPECT_EQ(ReadFile(dir_ / "format"), "boardsim-state 1\n");
}

TEST_F(StateTest, EmptyExistingDirectoryCountsAsAbsent) {
  std::string error;
  ASSERT_TRUE(boardsim::OpenState(root_.string(), &error)) << error;
  EXPECT_TRUE(fs::exists(root_ / "format"));
  EXPECT_TRUE(fs::exists(root_ / "flash.bin"));
}

TEST_F(StateTest, ChangesSurviveReopening) {
  MakeChangedState();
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
  EXPECT_EQ(board().Flash()[0x123455], 0xFF);
  EXPECT_FALSE(fs::exists(dir_ / "variables.txt.tmp"));
}

TEST_F(StateTest, OptionsComeFromBoardConf) {
  MakeChangedState();
  WriteFile(dir_ / "board.conf", "# test\n  clock.tick_base = 0x1234   # comment\n\nsome.key=va lue\n");
  std::string error;
  ASSERT_TRUE(boardsim::OpenState(dir_.string(), &error)) << error;
  EXPECT_EQ(board().Options().Get("some.key", ""), "va lue");
  EXPECT_EQ(board().TickCount(), 0x1234u);
}

TEST_F(StateTest, HandEditedVariablesLoad) {
  MakeChangedState();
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
  ASSERT_NE(board().FindVariable(TestGuid, "Empty"), nullptr);
  EXPECT_TRUE(board().FindVariable(TestGuid, "Empty")->data.empty());
}

struct BadState {
  const char* what;
  const char* file;
  std::string contents;  // empty: the file is removed
  const char* message;   // part of the error besides the file name
};

class BadStateTest : public StateTest, public ::testing::WithParamInterface<BadState> {};

TEST_P(BadStateTest, IsReportedByNameAndNothingChanges) {
  MakeChangedState();
  const BadState& bad = GetParam();
  if (bad.contents.empty())
    fs::remove(dir_ / bad.file);
  else
    WriteFile(dir_ / bad.file, bad.contents);
  std::map<std::string, std::string> before;
  for (const auto& entry : fs::directory_iterator(dir_))
    before[entry.path().filename().string()] = ReadFile(entry.path());

  boardsim::OpenEphemeral(boardsim::BoardOptions());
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
  EXPECT_TRUE(before == after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadStateTest,
    ::testing::Values(
        BadState{"FlashTruncated", "flash.bin", std::string(1000, 'x'), "truncated"},
        BadState{"FlashMissing", "flash.bin", "", "missing"},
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
  board().SaveVariables();
  board().SaveFlash(0, 16);
  EXPECT_FALSE(fs::exists(dir_));
}

// Current() on bad state prints the error and exits 2; a child process
// checks it, since it ends the process.
TEST_F(StateTest, CurrentExitsWithStatus2OnBadState) {
  MakeChangedState();
  fs::remove(dir_ / "variables.txt");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A fresh process would open lazily; execute a tiny program instead of
    // relying on this one's already opened board.
    setenv("BOARDSIM_STATE", dir_.c_str(), 1);
    execl("/proc/self/exe", "sim_tests", "--gtest_filter=StateChild.OpenCurrent", nullptr);
    _exit(99);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

// Run only as the child of the test above.
TEST(StateChild, OpenCurrent) {
  if (!getenv("BOARDSIM_STATE")) GTEST_SKIP() << "child of CurrentExitsWithStatus2OnBadState";
  boardsim::Current();
}

TEST(Options, TypedGetters) {
  boardsim::BoardOptions options;
  options.Set("n", "0x10");
  options.Set("bad", "12z");
  options.Set("on", "Yes");
  options.Set("off", "0");
  EXPECT_EQ(options.GetNumber("n", 0), 16u);
  EXPECT_EQ(options.GetNumber("bad", 5), 5u);
  EXPECT_EQ(options.GetNumber("none", 7), 7u);
  EXPECT_TRUE(options.GetBool("on", false));
  EXPECT_FALSE(options.GetBool("off", true));
  EXPECT_TRUE(options.GetBool("n", true));  // not a boolean: fallback
  EXPECT_EQ(options.Get("none", "x"), "x");
}

TEST(Guid, TextRoundTripsInTheInMemoryLayout) {
  uint8_t bytes[16];
  ASSERT_TRUE(boardsim::GuidFromText("ec87d643-eba4-4bb5-a1e5-3f3e36b20da9", bytes));
  const uint8_t expected[16] = {0x43, 0xD6, 0x87, 0xEC, 0xA4, 0xEB, 0xB5, 0x4B,
                                0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9};
  EXPECT_EQ(memcmp(bytes, expected, 16), 0);
  EXPECT_EQ(boardsim::GuidToText(bytes), TestGuid);
  for (const char* bad : {"", "EC87D643EBA44BB5A1E53F3E36B20DA9XXXX", "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DAZ",
                          "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA", "EC87D64-3EBA4-4BB5-A1E5-3F3E36B20DA9"})
    EXPECT_FALSE(boardsim::GuidFromText(bad, bytes)) << bad;
}

}  // namespace
