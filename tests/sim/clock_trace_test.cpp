// The virtual clock (costs, Sleep, the tick count and its wrap, timed device
// work) and the trace (order, times, queries, enable, bound).
#include <chrono>
#include <string>
#include <vector>

#include "sim/devices/acpi_board.h"
#include "tests/sim/board_fixture.h"

namespace {

using boardsim::AccessKind;

// Each test starts on a fresh board, so times and timers do not carry over from one test to the
// next. Time here is virtual: it moves when the code under test touches the board, sleeps or asks
// for the tick count, or when a test calls AdvanceUs.
class ClockTest : public BoardTest {};

TEST_F(ClockTest, AccessesAdvanceTheClockByTheirCosts) {
  boardsim::AccessCosts& costs = board().Costs();
  board().SetMsr(0x10, 0);
  // The handler does nothing, so the SMI step costs just the port write that raises it plus the
  // SMI itself.
  board().SetSmiHandler(0x01, [](boardsim::SmiContext&) {});
  HwacHandle mapping = nullptr;
  // Filled by the map step and kept outside the table, because unmapping waits until after the
  // loop and so stays out of the measured times.
  void* mapped = nullptr;
  struct Step {
    const char* what;
    std::function<void()> act;
    uint64_t cost;
  } steps[] = {
      {"port", [] { SetPortVal(0x80, 1, 1); }, costs.portUs},
      {"msr", [] { uint32_t v[2]; HWAC_ReadMSR(0x10, v); }, costs.msrUs},
      {"map", [&] { mapped = MapPhysToLin(0x10000000, 4, &mapping); }, costs.mapUs},
      {"smi", [] { SetPortVal(0xB2, 0x01, 1); }, costs.portUs + costs.smiUs},
      {"tick", [] { GetTickCount(); }, costs.tickCountUs},
      {"debug", [] { OutputDebugStringA("x"); }, costs.debugStringUs},
      {"load", [] { LoadLibraryA("kernel32.dll"); }, costs.loadLibraryUs},
      {"sleep", [] { Sleep(3); }, 3000 + costs.sleepUs},
  };
  for (const Step& step : steps) {
    uint64_t before = board().NowUs();
    step.act();
    EXPECT_EQ(board().NowUs() - before, step.cost) << step.what;
  }
  UnmapPhysicalMemory(mapping, mapped);
}

TEST_F(ClockTest, TickCountFollowsTheClockAndWraps) {
  // The base is 16 below 2^32, so the 20 ms sleep uses 16 ticks to reach zero and leaves 4.
  board().SetTickBase(0xFFFFFFF0u);
  EXPECT_EQ(board().TickCount(), 0xFFFFFFF0u);
  Sleep(20);
  EXPECT_EQ(board().TickCount(), 4u);  // wrapped
  uint32_t t = GetTickCount();
  EXPECT_EQ(t, 4u);
}

// DelayMs as the product writes it: spin on GetTickCount until more than n
// milliseconds have passed, modulo 2^32.
uint32_t DelayMs(uint32_t n) {
  // The unsigned difference holds across the wrap: from 0xFFFFFFFE to 3 it is 5. The loop ends
  // because each GetTickCount call itself moves the virtual clock on; a free call would spin here
  // for ever.
  uint32_t start = GetTickCount();
  uint32_t spins = 0;
  while (static_cast<uint32_t>(GetTickCount() - start) <= n) ++spins;
  return spins;
}

TEST_F(ClockTest, BusyWaitsFinishFastAndAcrossTheWrap) {
  // The count wraps about 501 ms into the wait of 1000 ms, so the wait crosses the wrap midway.
  board().SetTickBase(0xFFFFFFFFu - 500);
  uint64_t before = board().NowUs();
  auto wall = std::chrono::steady_clock::now();
  DelayMs(1000);
  auto elapsed = std::chrono::steady_clock::now() - wall;
  EXPECT_GT(board().NowUs() - before, 1000000u);
  EXPECT_LT(board().NowUs() - before, 1002000u);
  // Real time, as opposed to board time: a second of waiting on the board must not take a second
  // of the test run.
  EXPECT_LT(elapsed, std::chrono::seconds(1));
}

TEST_F(ClockTest, TimedWorkRunsWhenTheClockPassesIt) {
  int runs = 0;
  uint64_t ranAt = 0;
  board().At(board().NowUs() + 5000, [&] {
    ++runs;
    ranAt = board().NowUs();
  });
  // 4 ms stay short of the 5 ms due time; the next 1 ms, with the small cost of each Sleep,
  // carries the clock past it.
  Sleep(4);
  EXPECT_EQ(runs, 0);
  Sleep(1);
  EXPECT_EQ(runs, 1);
  EXPECT_GE(ranAt, 5000u);
  Sleep(10);
  EXPECT_EQ(runs, 1);  // once only
}

TEST_F(ClockTest, TimedWorkMayScheduleMore) {
  std::vector<uint64_t> times;
  // The closure captures itself by reference in order to set its own next run, so it must outlive
  // its pending timers. It stops after three runs, well within the ten sleeps below.
  std::function<void()> tick = [&] {
    times.push_back(board().NowUs());
    if (times.size() < 3) board().At(board().NowUs() + 1000, tick);
  };
  board().At(1000, tick);
  for (int i = 0; i < 10; ++i) Sleep(1);
  EXPECT_EQ(times.size(), 3u);
}

// The machine's timers: in due order (the order they were set among equal
// times) and interleaved with a process's closures; cancelled ones never
// run; a name without a handler and a full table are reported, not lost
// in silence; a power cycle drops what is pending.
TEST_F(ClockTest, MachineTimersRunInDueOrder) {
  std::vector<std::string> ran;
  board().SetTimerHandler("test.a", [&](uint64_t argument) { ran.push_back("a" + std::to_string(argument)); });
  board().SetTimerHandler("test.b", [&](uint64_t argument) { ran.push_back("b" + std::to_string(argument)); });
  const uint64_t now = board().NowUs();
  board().At(now + 3000, "test.a", 3);
  board().At(now + 2000, "test.b", 1);
  board().At(now + 2000, "test.a", 2);
  board().At(now + 2500, [&] { ran.push_back("closure"); });
  board().At(now + 2800, "test.b", 9);
  // Cancelling goes by name and takes what is pending at this moment: b1 and b9 are dropped, while
  // b4, set afterwards, runs. In due order that leaves a2 at 2000, b4 at 2200, the closure at 2500
  // and a3 at 3000.
  board().CancelTimers("test.b");
  board().At(now + 2200, "test.b", 4);
  board().AdvanceUs(5000);
  EXPECT_EQ(ran, (std::vector<std::string>{"a2", "b4", "closure", "a3"}));
  EXPECT_TRUE(board().Unmodelled().empty());

  board().At(board().NowUs() + 10, "test.nobody", 0);
  board().AdvanceUs(20);
  EXPECT_EQ(board().Unmodelled().size(), 1u) << "a timer no process can run";
  board().ClearUnmodelled();
  // Due a full second ahead, so none of these runs before the power cycle; 300 are more than the
  // table holds.
  for (int i = 0; i < 300; ++i) board().At(board().NowUs() + 1000000, "test.a", 0);
  EXPECT_FALSE(board().Unmodelled().empty()) << "a full table";
  board().ClearUnmodelled();
  ran.clear();
  board().PowerCycle();
  // The handler is set again so that a timer which had survived would show itself: the 2 seconds
  // below go past the due time of 1 second, and the list would then not stay empty.
  board().SetTimerHandler("test.a", [&](uint64_t) { ran.push_back("after"); });
  board().AdvanceUs(2000000);
  EXPECT_TRUE(ran.empty()) << "a power cycle drops pending timers";
}

class TraceTest : public BoardTest {};

TEST_F(TraceTest, RecordsInOrderWithBoardTime) {
  board().SetMsr(0x10, 0);
  SetPortVal(0x80, 0x11, 1);
  uint32_t v[2];
  HWAC_ReadMSR(0x10, v);
  Sleep(1);
  SetPortVal(0x80, 0x22, 1);
  auto trace = board().Trace();
  // Must be an ASSERT, as the lines below index the trace and call back() on it.
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(trace[0].kind, AccessKind::PortWrite);
  EXPECT_EQ(trace.back().kind, AccessKind::PortWrite);
  for (size_t i = 1; i < trace.size(); ++i) EXPECT_GE(trace[i].timeUs, trace[i - 1].timeUs);
  EXPECT_GE(trace.back().timeUs - trace[0].timeUs, 1000u);
  EXPECT_EQ(board().PortWrites(0x80), (std::vector<uint64_t>{0x11, 0x22}));
}

TEST_F(TraceTest, DisabledTraceRecordsNothingButUnmodelledStillCounts) {
  board().SetTraceEnabled(false);
  SetPortVal(0x80, 1, 1);
  // A port the board does not model. The write to 0x80 before it is modelled, so the count below
  // is 1 and not 2.
  SetPortVal(0x3F00, 1, 1);
  EXPECT_TRUE(board().Trace().empty());
  EXPECT_EQ(board().Unmodelled().size(), 1u);
  board().SetTraceEnabled(true);
  SetPortVal(0x80, 2, 1);
  EXPECT_EQ(board().PortWrites(0x80), std::vector<uint64_t>{2});
  board().ClearUnmodelled();
}

TEST_F(TraceTest, RingKeepsTheLastEntries) {
  const size_t extra = 1000;
  // Writes 1000 more entries than fit, each with its own number, so numbers 0 to 999 are pushed
  // out and the oldest left is 1000. The width of 4 bytes keeps the numbers from being cut.
  for (size_t i = 0; i < boardsim::Board::TraceCapacity + extra; ++i)
    board().PortWrite(0x80, static_cast<uint32_t>(i), 4);
  auto writes = board().PortWrites(0x80);
  ASSERT_EQ(writes.size(), boardsim::Board::TraceCapacity);
  EXPECT_EQ(writes.front(), extra);
  EXPECT_EQ(writes.back(), boardsim::Board::TraceCapacity + extra - 1);
}

class FaultTest : public BoardTest {};

TEST_F(FaultTest, NamedFaultsHoldUntilCleared) {
  EXPECT_EQ(board().Fault("smbus.device_error"), 0u);
  board().SetFault("smbus.device_error", 3);
  EXPECT_EQ(board().Fault("smbus.device_error"), 3u);
  EXPECT_EQ(board().Fault("other"), 0u);
  board().ClearFaults();
  EXPECT_EQ(board().Fault("smbus.device_error"), 0u);
  board().SetFault("x", 1);
  // Replaces the current board, so board() on the next line already refers to the new one.
  boardsim::OpenEphemeral(boardsim::BoardOptions());  // a fresh board has none
  EXPECT_EQ(board().Fault("x"), 0u);
}

// A name given to SetFault is read as the options read their keys: the
// numbers in any form name one fault, which the device's own key finds; a
// misspelt fault of a family is reported and sets nothing.
TEST_F(FaultTest, NamesAreReadThroughTheDevicesDeclarations) {
  struct Case {
    const char* set;
    const char* read;  // another spelling of the same fault
  } cases[] = {
      {"msr.read_fails.0x1ad", "msr.read_fails.429"},
      {"smbus.0x20.read.1D", "smbus.20.read.1d"},
      {"mailbox.refuse.16.domain2", "mailbox.refuse.0x10.domain2"},
      {"smbus.failed", "smbus.failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    board().ClearFaults();
    board().SetFault(c.set, 5);
    EXPECT_EQ(board().Fault(c.read), 5u);
  }
  EXPECT_EQ(board().Fault("mailbox.refuse.0x10"), 0u);  // the command for every domain is another fault
  // The driver's read finds the fault of its MSR and of no other.
  board().SetFault("msr.read_fails.0x1AD", 1);
  board().SetMsr(0x1AD, 0x2A);
  board().SetMsr(0x1AE, 0x2B);
  uint32_t value[2] = {0, 0};
  EXPECT_EQ(HWAC_ReadMSR(0x1AD, value), 0u);
  EXPECT_EQ(HWAC_ReadMSR(0x1AE, value), 1u);
  EXPECT_EQ(value[0], 0x2Bu);

  board().SetFault("smbus.devic_error", 1);
  const std::vector<boardsim::Access> reported = board().Unmodelled();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].text, "fault smbus.devic_error: no such fault");
  EXPECT_EQ(board().Fault("smbus.devic_error"), 0u);
  board().ClearUnmodelled();
  board().ClearFaults();
}

// The firmware's hold of the ACPI global lock as a fault option: bounded in
// board milliseconds, for ever, or none; a value that is neither is
// reported rather than taken for a hold that never ends.
TEST_F(FaultTest, GlobalLockHoldOption) {
  struct Case {
    const char* value;
    bool heldAtOpen;
    bool heldAfterTenSeconds;
    bool reported;
  } cases[] = {
      {"250", true, false, false},
      {"forever", true, true, false},
      {"0", false, false, false},
      {"1s", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    boardsim::BoardOptions options;
    options.Set("global_lock.firmware_holds", c.value);
    boardsim::OpenEphemeral(options);
    EXPECT_EQ(boardsim::acpi::GlobalLock().firmwareOwns, c.heldAtOpen);
    EXPECT_EQ(!board().Unmodelled().empty(), c.reported);
    // The hold is checked to the millisecond: still held at 249 ms, released at 250. AdvanceUs
    // adds no cost of its own, so the release time equals the clock exactly.
    if (c.value == std::string("250")) {
      board().AdvanceUs(249000);
      EXPECT_TRUE(boardsim::acpi::GlobalLock().firmwareOwns);
      board().AdvanceUs(1000);
      EXPECT_EQ(boardsim::acpi::GlobalLock().firmwareReleasedUs, board().NowUs());
    }
    board().AdvanceUs(10000000);
    EXPECT_EQ(boardsim::acpi::GlobalLock().firmwareOwns, c.heldAfterTenSeconds);
    // Bit 1 of the ACPI global lock word means owned, so the word in memory must agree with the
    // board's own flag.
    EXPECT_EQ((boardsim::acpi::GlobalLockWord(board()) & 2) != 0, c.heldAfterTenSeconds);
    board().ClearUnmodelled();
  }
  // Leaves a default board as the current one instead of one built with a test's fault option.
  boardsim::OpenEphemeral(boardsim::BoardOptions());
}

}  // namespace
