// The library's SMBus host controller access against the board's
// controller: base discovery, the register sequence of a read and a write,
// how status bits decide success, the clean-up after every transaction, the
// semaphore and completion limits, and the tick wait across its wrap.
#include <string>
#include <vector>

#include "cpu_fixture.h"
#include "itemcore/library_state.h"
#include "platform/smbus.h"
#include "sim/devices/smbus_board.h"

namespace {

namespace smbus = boardsim::smbus;
using SmbusTest = CpuTest;

constexpr uint16_t Base = 0xEFA0;  // the default board's BAR 0xEFA1
// The registers are byte offsets from the base, so with base 0xEFA0 the host status is port 0xEFA0
// and the auxiliary control port 0xEFAD.
constexpr uint16_t HostStatus = Base + 0x00;
constexpr uint16_t HostControl = Base + 0x02;
constexpr uint16_t HostCommand = Base + 0x03;
constexpr uint16_t TransmitAddress = Base + 0x04;
constexpr uint16_t HostData0 = Base + 0x05;
constexpr uint16_t AuxiliaryControl = Base + 0x0D;

using PortWriteList = std::vector<std::pair<uint16_t, uint32_t>>;

// The port writes of the trace, in order, as (port, value).
PortWriteList PortWrites() {
  PortWriteList writes;
  // The casts narrow each access to the pair's own types, so that an entry compares directly with
  // std::make_pair(HostStatus, 0xBFu).
  for (const boardsim::Access& access : boardsim::Current().Trace(boardsim::AccessKind::PortWrite)) {
    writes.emplace_back(static_cast<uint16_t>(access.address), static_cast<uint32_t>(access.value));
  }
  return writes;
}

size_t ReadsOf(uint16_t port) {
  size_t reads = 0;
  for (const boardsim::Access& access : boardsim::Current().Trace(boardsim::AccessKind::PortRead)) {
    reads += access.address == port;
  }
  return reads;
}

// The controller is left clean: status cleared, auxiliary bit 0 clear, and
// the semaphore released by the last write.
void ExpectCleanedUp() {
  const auto writes = PortWrites();
  // Guards the subtractions below: with fewer than three writes, size() - 3 would wrap around and
  // index far outside the vector. A failure returns from this helper only; the calling test goes
  // on.
  ASSERT_GE(writes.size(), 3u);
  // 0xBF is every bit except 0x40, so clearing the status does not give up the semaphore early;
  // 0x40 alone is written last.
  EXPECT_EQ(writes[writes.size() - 3], std::make_pair(HostStatus, 0xBFu));
  EXPECT_EQ(writes[writes.size() - 2].first, AuxiliaryControl);
  EXPECT_EQ(writes[writes.size() - 2].second & 1u, 0u);
  EXPECT_EQ(writes.back(), std::make_pair(HostStatus, 0x40u));
  // The trace proves only that 0x40 was written; the controller's own status proves that the bit
  // is gone.
  EXPECT_EQ(smbus::HostStatusNow(boardsim::Current()) & 0x40, 0) << "semaphore still held";
}

TEST_F(SmbusTest, ReadByteFindsTheBaseProgramsTheControllerAndAnswersData0) {
  smbus::SetRegulatorRegister(Board(), 0x21, 0x5A);
  smbus::SetRegulatorRegister(Board(), 0x0D, 0x01);  // no effect on the controller's auxiliary control
  EXPECT_EQ(SmbusReadByte(0x20, 0x21), 0x5A);
  EXPECT_EQ(ItemLibrary.SmbusBase, Base) << "0xEFA1 with its low four bits cleared";

  // Finding the base takes one mapping of the 1 MB configuration window, and no mapping may stay
  // live after the call.
  const auto maps = Board().Trace(boardsim::AccessKind::Map);
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].address, 0xC0000000u);
  EXPECT_EQ(maps[0].size, 0x100000u);
  EXPECT_TRUE(Board().LiveMappings().empty());

  // The transmit address is the device address shifted left by one with bit 0 set for a read: 0x20
  // becomes 0x41. The control register gets the protocol 0x08 first, then the same value with the
  // start bit 0x40, which makes 0x48.
  const PortWriteList start = {
      {HostStatus, 0xBF}, {HostCommand, 0x21}, {TransmitAddress, 0x41}, {HostControl, 0x08}, {HostControl, 0x48}};
  const auto writes = PortWrites();
  // Must stop the test here when writes are missing, as begin() + 5 below would otherwise run past
  // the end.
  ASSERT_GE(writes.size(), start.size());
  EXPECT_EQ(PortWriteList(writes.begin(), writes.begin() + 5), start);
  ExpectCleanedUp();

  const auto transactions = smbus::Transactions(Board());
  ASSERT_EQ(transactions.size(), 1u);
  EXPECT_TRUE(transactions[0].read);
  EXPECT_EQ(transactions[0].status, 0x02);

  // The base is found once.
  Board().ClearTrace();
  (void)SmbusReadByte(0x20, 0x21);
  // The trace was cleared after the first read, so a map seen here would mean that the base was
  // looked up again.
  EXPECT_TRUE(Board().Trace(boardsim::AccessKind::Map).empty());
}

TEST_F(SmbusTest, WriteByteSendsAddressAndDataBeforeTheStart) {
  EXPECT_EQ(SmbusWriteByte(0x20, 0x30, 0x55).code(), 0u);
  // A write keeps bit 0 of the transmit address clear, so 0x20 becomes 0x40. The data byte has to
  // be in place before 0x48 starts the transaction.
  const PortWriteList start = {{HostStatus, 0xBF},     {HostCommand, 0x30},
                                                            {TransmitAddress, 0x40}, {HostData0, 0x55},
                                                            {HostControl, 0x08},     {HostControl, 0x48}};
  const auto writes = PortWrites();
  ASSERT_GE(writes.size(), start.size());
  EXPECT_EQ(PortWriteList(writes.begin(), writes.begin() + 6), start);
  EXPECT_EQ(smbus::RegulatorRegister(Board(), 0x30), 0x55);
  EXPECT_EQ(smbus::TrimRegister(Board(), 0x03), 0) << "the trim device at 0x10 saw nothing";
  ExpectCleanedUp();
}

// Runs a read and then a write under each status. Success needs the done bit 0x02 with no error
// bit beside it: 0x42 succeeds, while 0x06 (done with device error) and 0x80 (no done bit) fail.
TEST_F(SmbusTest, StatusBitsDecideTheOutcomeAndTheControllerIsCleanedUpEachTime) {
  struct Case {
    const char* name;
    const char* fault;  // null: none
    uint64_t value;
    uint8_t address;
    bool succeeds;
    bool deviceWritten;  // the device took the byte, whatever the status says
  } cases[] = {
      {"done, in use (0x42)", nullptr, 0, 0x10, true, true},
      {"done with device error (0x06)", "smbus.final_status", 0x06, 0x10, false, true},
      {"device error", "smbus.device_error", 1, 0x10, false, false},
      {"bus error", "smbus.bus_error", 1, 0x10, false, false},
      {"failed", "smbus.failed", 1, 0x10, false, false},
      {"done with failed (0x12)", "smbus.failed_with_done", 1, 0x10, false, false},
      {"byte done without done", "smbus.final_status", 0x80, 0x10, false, true},
      {"no device at the address", nullptr, 0, 0x33, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new board for every case, so that neither the fault nor the byte written by the case
    // before carries over.
    Build({});
    smbus::SetTrimRegister(Board(), 0x02, 0x7E);
    if (c.fault != nullptr) Board().SetFault(c.fault, c.value);
    const uint8_t read = SmbusReadByte(c.address, 0x02);
    // A failed read answers 0, which is why the register is seeded with 0x7E: the two outcomes
    // cannot be confused.
    EXPECT_EQ(read, c.succeeds ? 0x7E : 0);
    ExpectCleanedUp();
    // Without this, the clean-up writes of the read could satisfy the check meant for the write.
    Board().ClearTrace();
    const uint32_t written = SmbusWriteByte(c.address, 0x02, 0x11).code();
    EXPECT_EQ(written, c.succeeds ? 0u : SmbusErrorTransaction);
    // The device's register and the returned code are judged apart: under 0x06 the device holds
    // 0x11 although the call reports an error.
    EXPECT_EQ(smbus::TrimRegister(Board(), 0x02), c.deviceWritten ? 0x11 : 0x7E);
    ExpectCleanedUp();
  }
}

TEST_F(SmbusTest, TransactionThatNeverCompletesGivesUpAfter0x6000Polls) {
  Board().SetFault("smbus.no_completion", 1);
  EXPECT_EQ(SmbusWriteByte(0x20, 0x14, 0x80).code(), SmbusErrorTransaction);
  // Counted before the read below, which also polls until it gives up and would add its own delay
  // reads.
  EXPECT_EQ(ReadsOf(0xED), 0x6000u) << "one delay read per completion poll";
  ExpectCleanedUp();
  EXPECT_EQ(SmbusReadByte(0x20, 0x14), 0);
}

TEST_F(SmbusTest, SemaphoreHeldElsewhereIsTakenOverAfterOneSecond) {
  Board().SetFault("smbus.semaphore_stuck", 1);
  smbus::SetRegulatorRegister(Board(), 0x14, 0x9C);
  const uint64_t before = Board().NowUs();
  EXPECT_EQ(SmbusReadByte(0x20, 0x14), 0x9C);
  const uint64_t waited = Board().NowUs() - before;
  EXPECT_GE(waited, 1000u * 1000u) << "1000 waits of more than 1 ms";
  // Each wait of 1 ms may last about one tick longer, so 1000 of them stay near 2 s at most.
  EXPECT_LT(waited, 2100u * 1000u);
  EXPECT_GE(ReadsOf(HostStatus), 1001u);
}

TEST_F(SmbusTest, NoControllerMeansNoPortAccess) {
  // All ones, zero, and a value that becomes zero once its low four bits are cleared: 0x000E &
  // 0xFFF0 = 0.
  for (const char* bar : {"0xFFFF", "0", "0x000E"}) {
    SCOPED_TRACE(bar);
    Build({{"pci.smbus_base", bar}});
    EXPECT_EQ(SmbusReadByte(0x20, 0x14), 0);
    EXPECT_EQ(SmbusWriteByte(0x20, 0x14, 1).code(), SmbusErrorTransaction);
    EXPECT_EQ(ItemLibrary.SmbusBase, 0) << "no device (all ones) or no base is not a base";
    EXPECT_TRUE(Board().Trace(boardsim::AccessKind::PortRead).empty());
    EXPECT_TRUE(Board().Trace(boardsim::AccessKind::PortWrite).empty());
  }
}

TEST_F(SmbusTest, UnmappableConfigurationWindowIsTriedAgainNextTime) {
  Board().RefuseMappings(0xC0000000, 0x100000);
  EXPECT_EQ(SmbusWriteByte(0x20, 0x14, 1).code(), SmbusErrorTransaction);
  // The failure is not remembered: the base stays 0, so the next call searches again and succeeds
  // once the refusal is lifted.
  EXPECT_EQ(ItemLibrary.SmbusBase, 0);
  Board().ClearFaults();
  EXPECT_EQ(SmbusWriteByte(0x20, 0x14, 1).code(), 0u);
  EXPECT_EQ(ItemLibrary.SmbusBase, Base);
}

TEST_F(SmbusTest, DelayWaitsMoreThanTheTimeAcrossTheTickWrap) {
  // The second base lies two ticks before the wrap: five ticks on, the counter reads 3. Only the
  // unsigned difference, 3 - 0xFFFFFFFE = 5, still gives the time elapsed.
  for (uint32_t tickBase : {1000u, 0xFFFFFFFEu}) {
    SCOPED_TRACE(tickBase);
    Board().SetTickBase(tickBase);
    const uint64_t before = Board().NowUs();
    DelayMs(5);
    const uint64_t waited = Board().NowUs() - before;
    EXPECT_GT(waited, 5000u);
    // Waiting for more than 5 ms may take one further tick of 1 ms; the remaining 100 us is slack.
    EXPECT_LT(waited, 6100u);
  }
}

}  // namespace
