// The fixture of the platform tests: a fresh in-memory default board per
// test (with the options the test names) and the item library as loaded
// (no items, no cached addresses). The strict-board listener checks after each test
// that no mapping is left behind and no access went unmodelled.
#ifndef TESTS_PLATFORM_PLATFORM_FIXTURE_H
#define TESTS_PLATFORM_PLATFORM_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "itemcore/library_state.h"
#include "platform/acpi.h"
#include "platform/variables.h"
#include "sim/board.h"

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { Build({}); }
  void TearDown() override { ItemLibraryReset(); }

  // Rebuilds the board with `options` (key, value pairs).
  void Build(const std::vector<std::pair<std::string, std::string>>& options) {
    boardsim::BoardOptions board;
    for (const auto& option : options) board.Set(option.first, option.second);
    boardsim::OpenEphemeral(board);
    ItemLibraryReset();
    Board().SetTraceEnabled(true);
    Board().ClearTrace();
    Board().ClearDebug();
  }

  static boardsim::Board& Board() { return boardsim::Current(); }

  // Physical addresses of the mappings made since the last ClearTrace.
  static std::vector<uint64_t> MappedAddresses() {
    std::vector<uint64_t> addresses;
    for (const boardsim::Access& access : Board().Trace(boardsim::AccessKind::Map)) {
      addresses.push_back(access.address);
    }
    return addresses;
  }
};

#endif  // TESTS_PLATFORM_PLATFORM_FIXTURE_H
