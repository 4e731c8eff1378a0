// Several threads at once through hwac: ports, MSRs, maps and allocations
// must neither corrupt the board nor lose accesses.
#include <atomic>
#include <thread>
#include <vector>

#include "tests/sim/board_fixture.h"

namespace {

// Eight worker threads use ports, MSRs, mappings and allocations on one board while a ninth thread
// polls its trace and clock. Each worker has its own MSR and its own page, so a wrong value there
// means interference, while the port at 0x600 is shared by them all. Mismatches go into one atomic
// counter, and the totals are compared only after the threads are joined.
class ConcurrencyTest : public BoardTest {};

TEST_F(ConcurrencyTest, ThreadsHammeringPortsMsrsAndMaps) {
  // A read-modify-write counter device: lost updates would show as a short count.
  auto counter = std::make_shared<uint32_t>(0);
  // The increment is neither atomic nor locked here, so 8 * 3000 = 24000 is reached only if
  // handler calls never overlap.
  board().AddPorts(0x600, 1, "counter", [counter](uint16_t, uint32_t) { return *counter; },
                   [counter](uint16_t, uint32_t, uint32_t) { ++*counter; });
  board().SetMsr(0x300, 0);
  board().AddRam(0x40000000, 0x100000, "shared-ram");
  const int threads = 8, rounds = 3000;
  for (int t = 0; t < threads; ++t) board().SetMsr(0x300 + 1 + t, 0);
  std::atomic<int> failures{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([t, &failures] {
      for (int i = 0; i < rounds; ++i) {
        SetPortVal(0x600, 1, 1);
        // Thread and round together make each value unique, so a stale or foreign one shows.
        uint32_t msr[2] = {static_cast<uint32_t>(t), static_cast<uint32_t>(i)};
        HWAC_WriteMSR(0x300 + 1 + t, msr);
        HWAC_ReadMSR(0x300 + 1 + t, msr);
        if (msr[0] != static_cast<uint32_t>(t) || msr[1] != static_cast<uint32_t>(i)) ++failures;
        HwacHandle handle;
        auto* p = static_cast<uint32_t*>(MapPhysToLin(0x40000000 + t * 0x1000, 4, &handle));
        if (!p) {
          ++failures;
          continue;
        }
        *p = static_cast<uint32_t>(i);
        UnmapPhysicalMemory(handle, p);
        if (i % 10 == 0) {
          HwacHandle block;
          HwacPhysicalAddress a = AllocatePhysMemory(0x1000, &block);
          if (!a) ++failures;
          FreePhysMemory(block);
        }
      }
    });
  }
  // A reader queries the trace and the clock while the others run.
  std::thread reader([&failures] {
    size_t seen = 0;
    uint32_t lastTick = 0;
    for (int i = 0; i < 50; ++i) {
      size_t now = boardsim::Current().PortWrites(0x600).size();
      if (now < seen) ++failures;
      seen = now;
      uint32_t tick = GetTickCount();
      if (tick < lastTick) ++failures;
      lastTick = tick;
    }
  });
  // Joining first makes the plain counter and the captured locals readable without a race.
  for (auto& thread : pool) thread.join();
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(*counter, uint32_t(threads * rounds));
  EXPECT_EQ(board().PortWrites(0x600).size(), size_t(threads * rounds));
  EXPECT_TRUE(board().LiveMappings().empty());
  EXPECT_EQ(board().LiveAllocations(), 0u);
  // The last round stores 2999.
  for (int t = 0; t < threads; ++t) EXPECT_EQ(board().Peek32(0x40000000 + t * 0x1000), uint32_t(rounds - 1));
  EXPECT_TRUE(board().Unmodelled().empty());
}

}  // namespace
