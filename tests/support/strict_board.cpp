// The strict-board listener and the main of every test program.
#include "tests/support/strict_board.h"

#include <string>

#include "sim/board.h"

namespace boardsim_testing {
namespace {

class StrictBoardListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    // What an earlier test (or the program's own start) left is not this
    // test's doing.
    if (boardsim::IsOpen()) boardsim::Current().ClearUnmodelled();
  }

  // Runs before the result printer's OnTestEnd (listeners end in reverse
  // order), so a failure added here shows with the test.
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (!boardsim::IsOpen()) return;
    boardsim::Board& board = boardsim::Current();
    for (const boardsim::Access& access : board.Unmodelled())
      ADD_FAILURE() << "unmodelled access: " << access.text;
    for (const boardsim::Board::Mapping& mapping : board.LiveMappings())
      ADD_FAILURE() << "mapping left behind: " << boardsim::Hex(mapping.size) << " bytes at "
                    << boardsim::Hex(mapping.physical);
    board.ClearUnmodelled();
  }
};

}  // namespace

void InstallStrictBoardListener() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new StrictBoardListener);
}

}  // namespace boardsim_testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  boardsim_testing::InstallStrictBoardListener();
  return RUN_ALL_TESTS();
}
