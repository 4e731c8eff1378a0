// Strict fakes for every test binary: a GoogleTest listener that fails a
// test which leaves an access the board does not model, or a live mapping,
// behind. Linked into each test program through board_test_main (which
// installs it before running the tests).
#ifndef TESTS_SUPPORT_STRICT_BOARD_H
#define TESTS_SUPPORT_STRICT_BOARD_H

#include <gtest/gtest.h>

namespace boardsim_testing {

// Appends the listener to GoogleTest's listeners. A test that provokes
// unmodelled accesses on purpose checks them and then calls
// Board::ClearUnmodelled(); one that keeps a mapping on purpose unmaps it
// before it ends.
void InstallStrictBoardListener();

}  // namespace boardsim_testing

#endif  // TESTS_SUPPORT_STRICT_BOARD_H
