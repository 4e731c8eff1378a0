// Physical memory: regions, mappings through hwac, MMIO snapshots, read-only
// windows, the allocation pool and refused mappings and allocations.
#include <setjmp.h>
#include <signal.h>
#include <string.h>

#include <vector>

#include "tests/sim/board_fixture.h"

namespace {

using boardsim::AccessKind;

// Mappings, faults and allocations are checked against a 64 KiB RAM region that the fixture adds
// at this address for each test. Most tests act through the hwac functions and then compare the
// result with the board's own view: direct peeks, live counts, the trace and the list of
// unmodelled accesses. RAM and read-only windows are mapped directly, whereas MMIO is copied at
// map time and written back at unmap. Each successful map or allocation yields a handle, which is
// needed to release it.
constexpr uint64_t TestRam = 0x40000000;

class MemoryTest : public BoardTest {
 protected:
  // The base setup has to run first so that the region is added to the board this test uses. The
  // region ends just before 0x40010000, the limit the edge cases below rely on.
  void SetUp() override {
    BoardTest::SetUp();
    board().AddRam(TestRam, 0x10000, "test-ram");
  }
};

TEST_F(MemoryTest, MappedRamIsTheBoardsMemory) {
  HwacHandle handle = nullptr;
  auto* p = static_cast<uint32_t*>(MapPhysToLin(TestRam + 0x100, 8, &handle));
  ASSERT_NE(p, nullptr);
  p[0] = 0x12345678;
  EXPECT_EQ(board().Peek32(TestRam + 0x100), 0x12345678u);
  board().Poke32(TestRam + 0x104, 0xCAFEF00D);
  EXPECT_EQ(p[1], 0xCAFEF00Du);
  // A second mapping of the same range sees the same bytes: no copies.
  HwacHandle other = nullptr;
  auto* q = static_cast<uint32_t*>(MapPhysToLin(TestRam + 0x100, 8, &other));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q, p);
  // The pointer is shared but the handles differ, so each mapping counts as live until it is
  // unmapped with its own handle.
  EXPECT_NE(handle, other);
  EXPECT_EQ(board().LiveMappings().size(), 2u);
  UnmapPhysicalMemory(handle, p);
  UnmapPhysicalMemory(other, q);
  EXPECT_TRUE(board().LiveMappings().empty());
  EXPECT_TRUE(board().Unmodelled().empty());
}

struct BadMap {
  const char* what;
  uint64_t physical;
  uint32_t size;
};

// Test names show the case, not the bytes of the row.
void PrintTo(const BadMap& row, std::ostream* out) { *out << row.what << " (" << std::hex << row.size << " bytes at 0x" << row.physical << ")"; }

class BadMapTest : public MemoryTest, public ::testing::WithParamInterface<BadMap> {};

TEST_P(BadMapTest, FailsAndIsTracedAsRefused) {
  board().RefuseMappings(TestRam + 0x8000, 0x10);
  // The handle starts non-null so that the check below proves a failed map clears it.
  HwacHandle handle = reinterpret_cast<HwacHandle>(1);
  EXPECT_EQ(MapPhysToLin(GetParam().physical, GetParam().size, &handle), nullptr);
  EXPECT_EQ(handle, nullptr);
  auto refused = board().Trace(AccessKind::MapRefused);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].address, GetParam().physical);
  EXPECT_TRUE(board().LiveMappings().empty());
}

// The sizes sit on the boundaries. PastTheEnd reaches offset 0xFFF0 + 0x20 = 0x10010, 16 bytes
// beyond the region. TouchesRefusedRange ends at 0x7FF8 + 9 = 0x8001, so just one byte falls in
// the refused range, and that is enough to fail the whole mapping.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadMapTest,
    ::testing::Values(BadMap{"SizeZero", TestRam, 0},
                      BadMap{"PastTheEnd", TestRam + 0xFFF0, 0x20},
                      BadMap{"BeforeTheStart", TestRam - 4, 8},
                      BadMap{"NoRegion", 0x50000000, 4},
                      BadMap{"TouchesRefusedRange", TestRam + 0x7FF8, 0x9},
                      BadMap{"InsideRefusedRange", TestRam + 0x8004, 4}),
    [](const ::testing::TestParamInfo<BadMap>& info) { return std::string(info.param.what); });

TEST_F(MemoryTest, ClearFaultsLiftsRefusal) {
  board().RefuseMappings(TestRam, 0x10000);
  HwacHandle handle;
  EXPECT_EQ(MapPhysToLin(TestRam, 4, &handle), nullptr);
  board().ClearFaults();
  void* p = MapPhysToLin(TestRam, 4, &handle);
  ASSERT_NE(p, nullptr);
  UnmapPhysicalMemory(handle, p);
}

TEST_F(MemoryTest, UnmapOfUnknownHandleOrWrongPointerIsRecorded) {
  HwacHandle handle;
  void* p = MapPhysToLin(TestRam, 4, &handle);
  ASSERT_NE(p, nullptr);
  // The pointer must be exactly the one the map returned. A mismatch returns 0 and leaves the
  // mapping in place, so the correct pair still works further down.
  EXPECT_EQ(UnmapPhysicalMemory(handle, static_cast<char*>(p) + 1), 0u);
  EXPECT_EQ(board().LiveMappings().size(), 1u);  // still live: a leak shows
  EXPECT_EQ(UnmapPhysicalMemory(reinterpret_cast<HwacHandle>(0x7777), p), 0u);
  EXPECT_EQ(board().Unmodelled().size(), 2u);
  EXPECT_EQ(UnmapPhysicalMemory(handle, p), 1u);
  EXPECT_EQ(UnmapPhysicalMemory(handle, p), 0u);  // twice
  EXPECT_EQ(board().Unmodelled().size(), 3u);
  board().ClearUnmodelled();
}

TEST_F(MemoryTest, MapAndUnmapAreTracedWithHandle) {
  HwacHandle handle;
  void* p = MapPhysToLin(TestRam + 0x20, 0x30, &handle);
  UnmapPhysicalMemory(handle, p);
  auto trace = board().Trace();
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0].kind, AccessKind::Map);
  EXPECT_EQ(trace[1].kind, AccessKind::Unmap);
  // The unmap call is given no physical address or size, so its trace entry has to take both from
  // the mapping that the handle names.
  for (const auto& access : trace) {
    EXPECT_EQ(access.address, TestRam + 0x20);
    EXPECT_EQ(access.size, 0x30u);
    EXPECT_EQ(access.handle, reinterpret_cast<uintptr_t>(handle));
  }
}

// An MMIO device with byte registers that remembers every write it sees.
struct MmioDevice {
  uint8_t registers[0x100];
  std::vector<std::pair<uint64_t, uint8_t>> writes;
  // Counts calls of the read handler, not bytes.
  int reads = 0;
};

TEST_F(MemoryTest, MmioMappingIsASnapshotWrittenBackAtUnmap) {
  // Both handlers capture the shared pointer, so the device stays alive for as long as the board
  // holds them.
  auto device = std::make_shared<MmioDevice>();
  for (int i = 0; i < 0x100; ++i) device->registers[i] = static_cast<uint8_t>(i);
  const uint64_t base = 0x60000000;
  board().AddMmio(
      base, 0x100, "test-mmio",
      [device, base](uint64_t address, uint8_t* data, uint32_t length) {
        ++device->reads;
        memcpy(data, device->registers + (address - base), length);
      },
      [device, base](uint64_t address, uint8_t value) {
        device->writes.emplace_back(address, value);
        device->registers[address - base] = value;
      });
  HwacHandle handle;
  auto* p = static_cast<uint8_t*>(MapPhysToLin(base + 0x10, 4, &handle));
  ASSERT_NE(p, nullptr);
  // The four mapped bytes are fetched in a single handler call, at map time.
  EXPECT_EQ(device->reads, 1);
  EXPECT_EQ(p[0], 0x10);
  EXPECT_EQ(p[3], 0x13);
  p[3] = 0xAA;
  p[1] = 0x55;
  p[2] = 0x12;  // written, but the same as before: not handed on
  EXPECT_TRUE(device->writes.empty());  // nothing reaches the device before unmap
  // Unmap hands on just the bytes that differ from the snapshot, one call per byte. Offsets 1 and
  // 3 changed, and offset 2 still holds 0x12, so the device sees two writes, in address order and
  // not in the order they were made.
  UnmapPhysicalMemory(handle, p);
  ASSERT_EQ(device->writes.size(), 2u);
  EXPECT_EQ(device->writes[0], std::make_pair(base + 0x11, uint8_t(0x55)));  // ascending
  EXPECT_EQ(device->writes[1], std::make_pair(base + 0x13, uint8_t(0xAA)));
  // Peek and Poke go through the handlers too.
  EXPECT_EQ(board().Peek32(base + 0x10), 0xAA125510u);
  board().Poke32(base + 0x20, 0x01020304);
  // The value is stored little-endian, so its lowest byte lands at the lowest address.
  EXPECT_EQ(device->registers[0x20], 0x04);
}

TEST_F(MemoryTest, MappingAcrossTwoRegionsFails) {
  board().AddRam(TestRam + 0x10000, 0x1000, "next-ram");
  HwacHandle handle;
  // Four bytes lie in each region. Although the two regions touch, a mapping has to fit inside one
  // of them.
  EXPECT_EQ(MapPhysToLin(TestRam + 0xFFFC, 8, &handle), nullptr);
}

TEST_F(MemoryTest, OverlappingRegionIsNotAdded) {
  board().AddRam(TestRam + 0x8000, 0x10000, "overlapping");
  EXPECT_EQ(board().Unmodelled().size(), 1u);
  // The new region would have covered this address. It has no backing because an overlapping
  // region is dropped whole, not trimmed to the part that is free.
  EXPECT_EQ(board().Backing(TestRam + 0x10000, 4), nullptr);
  board().ClearUnmodelled();
}

sigjmp_buf faultJump;
// Returning from the handler would run the faulting store again and fault forever, so control
// jumps back to the sigsetjmp below.
void OnFault(int) { siglongjmp(faultJump, 1); }

TEST_F(MemoryTest, ReadOnlyWindowRefusesWritesThroughMappings) {
  const uint64_t base = 0x70000000;
  board().AddReadOnly(base, 0x2000, "test-rom");
  // The device's writable view is looked up by the region's base address; an address inside the
  // region gives null.
  uint8_t* backing = board().ReadOnlyBacking(base);
  ASSERT_NE(backing, nullptr);
  EXPECT_EQ(board().ReadOnlyBacking(base + 0x1000), nullptr);
  memcpy(backing + 0x1000, "ROM!", 4);
  HwacHandle handle;
  // Volatile keeps the compiler from reusing an earlier read of p[0] after the backing changes,
  // and from dropping the store that is meant to fault.
  auto* p = static_cast<volatile char*>(MapPhysToLin(base + 0x1000, 4, &handle));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 'R');
  EXPECT_EQ(p[3], '!');
  backing[0x1000] = 'r';  // the device changes its contents: the mapping sees it
  EXPECT_EQ(p[0], 'r');

  struct sigaction action = {}, old = {};
  action.sa_handler = OnFault;
  sigaction(SIGSEGV, &action, &old);
  bool faulted = false;
  // The first return is 0 and tries the store; the jump from the handler returns 1 and takes the
  // other branch. The nonzero second argument saves the signal mask, so SIGSEGV is unblocked again
  // after the jump.
  if (sigsetjmp(faultJump, 1) == 0) {
    p[1] = 'x';
  } else {
    faulted = true;
  }
  // The old action is put back at once, since a later fault would otherwise jump into a stack
  // frame that may have ended.
  sigaction(SIGSEGV, &old, nullptr);
  EXPECT_TRUE(faulted);
  EXPECT_EQ(backing[0x1001], 'O');
  UnmapPhysicalMemory(handle, const_cast<char*>(p));
}

TEST_F(MemoryTest, AllocationsAreContiguousAlignedZeroedAndBelow4GiB) {
  HwacHandle first = nullptr, second = nullptr;
  HwacPhysicalAddress a = AllocatePhysMemory(0x20000, &first);
  HwacPhysicalAddress b = AllocatePhysMemory(17, &second);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(a % 4096, 0u);
  EXPECT_EQ(b % 4096, 0u);
  EXPECT_LT(uint64_t(a) + 0x20000, 0x100000000ull);
  // The 17-byte block is counted as a full 4096-byte page, because blocks start on page
  // boundaries.
  EXPECT_TRUE(b >= a + 0x20000 || b + 4096 <= a);  // no overlap
  EXPECT_EQ(board().LiveAllocations(), 2u);

  // The whole block maps at once and is zero-filled.
  HwacHandle map;
  auto* p = static_cast<uint8_t*>(MapPhysToLin(a, 0x20000, &map));
  ASSERT_NE(p, nullptr);
  std::vector<uint8_t> zeros(0x20000, 0);
  EXPECT_EQ(memcmp(p, zeros.data(), zeros.size()), 0);
  memset(p, 0xA5, 0x20000);
  UnmapPhysicalMemory(map, p);
  EXPECT_EQ(FreePhysMemory(first), 1u);

  // A freed block is reused, zeroed again.
  HwacHandle again;
  HwacPhysicalAddress c = AllocatePhysMemory(0x1000, &again);
  // The one-page request is placed at the start of the 0x20000-byte hole just freed, so the peek
  // below reads memory that held 0xA5 bytes a moment ago.
  EXPECT_EQ(c, a);
  EXPECT_EQ(board().Peek32(c + 0xFFC), 0u);
  FreePhysMemory(again);
  FreePhysMemory(second);
  EXPECT_EQ(board().LiveAllocations(), 0u);

  auto allocations = board().Trace(AccessKind::Allocate);
  ASSERT_EQ(allocations.size(), 3u);
  EXPECT_EQ(allocations[0].address, a);
  EXPECT_EQ(allocations[0].size, 0x20000u);
  EXPECT_EQ(board().Trace(AccessKind::Free).size(), 3u);
}

TEST_F(MemoryTest, FreedNeighboursMergeIntoOneLargeBlock) {
  std::vector<HwacHandle> handles(4);
  std::vector<HwacPhysicalAddress> blocks;
  for (auto& handle : handles) blocks.push_back(AllocatePhysMemory(0x4000, &handle));
  for (auto& handle : handles) FreePhysMemory(handle);
  HwacHandle large;
  // Four blocks of 0x4000 bytes add up to exactly 0x10000. Getting the first block's address back
  // shows that the freed pieces were joined, as none of them alone could hold the request.
  EXPECT_EQ(AllocatePhysMemory(0x10000, &large), blocks[0]);
  FreePhysMemory(large);
}

TEST_F(MemoryTest, RefusedAllocationsFailThenRecover) {
  // A positive count is used up by failures: the next two requests fail and the third succeeds.
  board().RefuseAllocations(2);
  HwacHandle handle = reinterpret_cast<HwacHandle>(1);
  EXPECT_EQ(AllocatePhysMemory(0x100, &handle), 0u);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(AllocatePhysMemory(0x100, &handle), 0u);
  HwacPhysicalAddress ok = AllocatePhysMemory(0x100, &handle);
  EXPECT_NE(ok, 0u);
  FreePhysMemory(handle);
  // With -1 the count does not run out during the five requests below.
  board().RefuseAllocations(-1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(AllocatePhysMemory(0x100, &handle), 0u);
  auto allocations = board().Trace(AccessKind::Allocate);
  EXPECT_EQ(allocations.back().address, 0u);  // refused ones are traced with 0
}

TEST_F(MemoryTest, ExhaustedPoolAndUnknownFree) {
  HwacHandle handle;
  // A size of zero and a size beyond the pool simply return 0. They leave no unmodelled record,
  // which is why the unknown free accounts for the only one.
  EXPECT_EQ(AllocatePhysMemory(0, &handle), 0u);
  EXPECT_EQ(AllocatePhysMemory(0xFFFFFFFFu, &handle), 0u);
  EXPECT_EQ(FreePhysMemory(reinterpret_cast<HwacHandle>(0x4242)), 0u);
  EXPECT_EQ(board().Unmodelled().size(), 1u);
  board().ClearUnmodelled();
}

TEST_F(MemoryTest, RebuildKeepsRamAtItsAddressButZeroed) {
  uint8_t* before = board().Backing(0x10000000, 4);  // the allocation pool
  ASSERT_NE(before, nullptr);
  before[0] = 0x5A;
  // Replacing the board leaves the old pointer usable, as the pool is at the same host address,
  // but the byte written through it is cleared.
  boardsim::OpenEphemeral(boardsim::BoardOptions());
  EXPECT_EQ(board().Backing(0x10000000, 4), before);
  EXPECT_EQ(before[0], 0);
  EXPECT_TRUE(board().LiveMappings().empty());
}

}  // namespace
