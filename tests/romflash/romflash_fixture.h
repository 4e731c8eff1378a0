// The fixture of the update library's tests: a fresh in-memory default
// board per test (with the options the test names), the library's lasting
// state reset, and a recorder for the tool's callback. The library keeps
// its secure-flash buffers for the process; the reset releases them before
// each rebuild and at the end, so the strict-board listener sees no
// mapping left behind.
#ifndef TESTS_ROMFLASH_ROMFLASH_FIXTURE_H
#define TESTS_ROMFLASH_ROMFLASH_FIXTURE_H

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "romflash/firmware_access.h"
#include "romflash/flash_access.h"
#include "romflash/library_state.h"
#include "romflash/update_context.h"
#include "sim/board.h"

// One call of the tool's callback: the record it was handed and how many
// accesses the board had traced by then (to place it among them).
struct CallbackCall {
  CallbackRecord record;
  size_t traceLength;
};

class RomflashTest : public ::testing::Test {
 protected:
  using Options = std::vector<std::pair<std::string, std::string>>;

  void SetUp() override { Build({}); }
  void TearDown() override { UpdateLibraryReset(); }

  // Rebuilds the board with `options` and resets the library.
  void Build(const Options& options) {
    UpdateLibraryReset();
    boardsim::BoardOptions board;
    for (const auto& option : options) board.Set(option.first, option.second);
    boardsim::OpenEphemeral(board);
    Calls().clear();
    Board().ClearTrace();
  }

  static boardsim::Board& Board() { return boardsim::Current(); }

  // Makes the recorder the tool's callback.
  static void RecordCallbacks() { RunContext().callback = reinterpret_cast<uintptr_t>(&Recorder); }
  // The run's flags as an update or check call with them sets them.
  static void SetRunFlags(uint32_t flags) { StartRun(RunContext(), flags, RunContext().callback); }
  static std::vector<CallbackCall>& Calls() {
    static std::vector<CallbackCall> calls;
    return calls;
  }

  // Sizes of the allocations and frees since the last ClearTrace, in order.
  static std::vector<uint64_t> Sizes(boardsim::AccessKind kind) {
    std::vector<uint64_t> sizes;
    for (const boardsim::Access& access : Board().Trace(kind)) sizes.push_back(access.size);
    return sizes;
  }
  // Physical addresses of the live mappings.
  static std::vector<uint64_t> Mapped() {
    std::vector<uint64_t> addresses;
    for (const auto& mapping : Board().LiveMappings()) addresses.push_back(mapping.physical);
    return addresses;
  }
  // SMI values sent since the last ClearTrace.
  static std::vector<uint64_t> SmiValues() {
    std::vector<uint64_t> values;
    for (const boardsim::Access& access : Board().Smis()) values.push_back(access.value);
    return values;
  }

 private:
  static void SEAM_CDECL Recorder(const HwacCallbackRecord* record) {
    CallbackCall call;
    memcpy(&call.record, record, sizeof call.record);
    call.traceLength = Board().Trace().size();
    Calls().push_back(call);
  }
};

#endif  // TESTS_ROMFLASH_ROMFLASH_FIXTURE_H
