// The fixture of the CPU tests: a fresh in-memory board per test (with the
// options the test names) and the item library as loaded, and helpers that
// run the group 0x03 chain and call its items. The library is reset again
// when the test ends, so every test starts from the same pool.
#ifndef TESTS_CPU_CPU_FIXTURE_H
#define TESTS_CPU_CPU_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/itemhub/itemhub_registry.h"
#include "tests/support/item_calls.h"
#include "itemcore/item_init.h"
#include "itemcore/library_state.h"
#include "platform/acpi.h"
#include "platform/variables.h"
#include "sim/board.h"
#include "sim/devices/processor_board.h"

class CpuTest : public ::testing::Test, public ItemCalls {
 protected:
  using Options = std::vector<std::pair<std::string, std::string>>;

  void SetUp() override { Build({}); }
  void TearDown() override {
    ItemLibraryReset();
    ItemhubClear();
  }

  // Rebuilds the board with `options` and resets what the library kept.
  void Build(const Options& options) {
    boardsim::BoardOptions board;
    for (const auto& option : options) board.Set(option.first, option.second);
    boardsim::OpenEphemeral(board);
    ItemLibraryReset();
    ItemhubClear();
    Board().SetTraceEnabled(true);
    Board().ClearTrace();
    Board().ClearDebug();
  }

  // Runs the group 0x03 chain on the current board; the log, the trace and
  // the mailbox's command record start afresh after it.
  void LoadCpuGroup() {
    RunChain(FirstLinkCpu());
    Board().ClearTrace();
    Board().ClearDebug();
    boardsim::processor::ClearMailboxCommands(Board());
  }

  static boardsim::Board& Board() { return boardsim::Current(); }

  // The debug lines since the last ClearDebug, without their CR LF.
  static std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (std::string text : Board().DebugStrings()) {
      if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
      lines.push_back(text);
    }
    return lines;
  }

  static bool Logged(const std::string& line) {
    for (const std::string& logged : Lines()) {
      if (logged == line) return true;
    }
    return false;
  }
};

#endif  // TESTS_CPU_CPU_FIXTURE_H
