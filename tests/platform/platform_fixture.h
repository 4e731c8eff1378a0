// The fixture of the platform tests: a fresh in-memory default board per
// test (with the options the test names), the platform's cached addresses
// forgotten, and after each test the checks that every test shares: no
// mapping left behind and no access the board does not model.
#ifndef TESTS_PLATFORM_PLATFORM_FIXTURE_H
#define TESTS_PLATFORM_PLATFORM_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/acpi.h"
#include "platform/variables.h"
#include "sim/board.h"

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { Build({}); }

  // Rebuilds the board with `options` (key, value pairs).
  void Build(const std::vector<std::pair<std::string, std::string>>& options) {
    boardsim::BoardOptions board;
    for (const auto& option : options) board.Set(option.first, option.second);
    boardsim::OpenEphemeral(board);
    AcpiForgetCachedAddresses();
    VariablesForgetCachedAddresses();
    Board().SetTraceEnabled(true);
    Board().ClearTrace();
    Board().ClearDebug();
  }

  void TearDown() override {
    EXPECT_TRUE(Board().LiveMappings().empty()) << "a mapping was left behind";
    for (const boardsim::Access& access : Board().Unmodelled()) {
      ADD_FAILURE() << "unmodelled access: " << access.text;
    }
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
