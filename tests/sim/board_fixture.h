// The fixture of the board tests: a fresh ephemeral default board per test.
#ifndef TESTS_SIM_BOARD_FIXTURE_H
#define TESTS_SIM_BOARD_FIXTURE_H

#include <gtest/gtest.h>

#include "seam/seam.h"
#include "sim/board.h"

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    boardsim::OpenEphemeral(boardsim::BoardOptions());
    board().ClearTrace();
  }
  static boardsim::Board& board() { return boardsim::Current(); }
};

#endif  // TESTS_SIM_BOARD_FIXTURE_H
