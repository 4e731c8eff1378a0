// A process that dies holding the ACPI global lock costs the next process
// one logged release, with the release signal when the firmware waits, not
// a power cycle; one that died after releasing it leaves nothing to
// release. Through the library's own lock calls, in processes forked from
// the test on one state directory.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "itemcore/library_state.h"
#include "platform/acpi.h"
#include "sim/board.h"
#include "sim/devices/acpi_board.h"

namespace {

namespace fs = std::filesystem;

class DeadHolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/boardsim-dead-holder-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    state_ = root_ / "board";
    std::string error;
    ASSERT_TRUE(boardsim::OpenState(state_.string(), &error)) << error;
    ItemLibraryReset();
  }
  void TearDown() override {
    ItemLibraryReset();
    boardsim::OpenEphemeral(boardsim::BoardOptions());
    fs::remove_all(root_);
  }
  // A child that takes the lock, releases it when `release`, and exits
  // without a word more, as a killed process would.
  void ChildTakesTheLock(bool release) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string failure;
      if (!boardsim::OpenState(state_.string(), &failure)) _exit(10);
      ItemLibraryReset();
      if (AcquireGlobalLock(1) != 1) _exit(11);
      if (release) ReleaseGlobalLock();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  fs::path root_, state_;
};

bool Logged(const std::string& text) {
  return boardsim::Current().DebugText().find(text) != std::string::npos;
}

TEST_F(DeadHolder, TheNextHolderReleasesADeadProcessesLockOnce) {
  ChildTakesTheLock(false);
  boardsim::Board& board = boardsim::Current();
  ASSERT_EQ(boardsim::acpi::GlobalLockWord(board) & 0x2, 0x2u) << "the dead child's lock is left owned";
  // The firmware waits for it: the release must signal.
  boardsim::acpi::SetGlobalLockWord(board, 0x3);
  board.ClearDebug();
  const size_t signals = boardsim::acpi::Pm1().releaseSignals.size();

  ASSERT_EQ(AcquireGlobalLock(1), 1u) << "taken at the first try after the recovery";
  EXPECT_TRUE(Logged("ACPI global lock left owned (0x3) by a holder that ended: released")) << board.DebugText();
  EXPECT_EQ(boardsim::acpi::Pm1().releaseSignals.size(), signals + 1) << "the waiting firmware was told";
  ReleaseGlobalLock();
  EXPECT_EQ(boardsim::acpi::GlobalLockWord(board), 0u);

  board.ClearDebug();
  ASSERT_EQ(AcquireGlobalLock(1), 1u);
  ReleaseGlobalLock();
  EXPECT_FALSE(Logged("released")) << "one recovery only";
}

// A holder that let go before it ended: the word may be anyone's now (here
// the firmware's), and it is left alone.
TEST_F(DeadHolder, ADeadHolderThatReleasedLeavesTheWordAlone) {
  ChildTakesTheLock(true);
  boardsim::Board& board = boardsim::Current();
  boardsim::acpi::HoldGlobalLock(board, 0);  // the firmware, for ever
  board.ClearDebug();
  EXPECT_EQ(AcquireGlobalLock(1), 0u);
  EXPECT_EQ(boardsim::acpi::GlobalLockWord(board) & 0x2, 0x2u);
  EXPECT_FALSE(Logged("released")) << board.DebugText();
}

}  // namespace
