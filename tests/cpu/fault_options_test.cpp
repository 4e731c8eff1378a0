// The SMBus, mailbox, MSR and mapping faults named as board options (what a
// user writes in board.conf) instead of set through the board's API: each
// is taken when the board is opened and answered by the library as it is
// when a test sets the fault directly.
#include <functional>
#include <string>

#include "cpu_fixture.h"
#include "itemcore/library_state.h"
#include "items/cpu/oc_mailbox.h"
#include "platform/msr.h"
#include "platform/smbus.h"
#include "sim/devices/smbus_board.h"

namespace {

namespace smbus = boardsim::smbus;
using FaultOptionsTest = CpuTest;

TEST_F(FaultOptionsTest, EachFaultOptionIsAnsweredAsTheFaultItNames) {
  auto readsTrim = [] { return SmbusReadByte(0x10, 0x02) == 0x7E; };
  auto writesTrim = [] { return SmbusWriteByte(0x10, 0x02, 0x11).code() == 0u; };
  auto mailboxRead = [](uint32_t* completion) {
    const Result<OcMailboxReply> reply = OcMailboxRead(0x1A, 0);
    *completion = OcMailboxCompletion(reply);
    return reply.status();
  };
  struct Row {
    const char* key;
    const char* value;
    std::function<void()> check;
  } rows[] = {
      {"smbus.device_error", "1", [&] { EXPECT_FALSE(readsTrim()); EXPECT_EQ(SmbusWriteByte(0x10, 2, 1).code(), SmbusErrorTransaction); }},
      {"smbus.bus_error", "on", [&] { EXPECT_FALSE(readsTrim()); EXPECT_FALSE(writesTrim()); }},
      {"smbus.failed", "true", [&] { EXPECT_FALSE(readsTrim()); EXPECT_FALSE(writesTrim()); }},
      {"smbus.final_status", "0x06", [&] { EXPECT_FALSE(readsTrim()); EXPECT_FALSE(writesTrim()); }},
      {"smbus.no_completion", "yes", [&] { EXPECT_EQ(SmbusWriteByte(0x20, 0x14, 0x80).code(), SmbusErrorTransaction); }},
      {"smbus.semaphore_stuck", "1",
       [&] {
         const uint64_t before = Board().NowUs();
         EXPECT_TRUE(readsTrim()) << "taken over after a second";
         EXPECT_GE(Board().NowUs() - before, 1000u * 1000u);
       }},
      // The register's digits in any case, with or without 0x.
      {"smbus.10.read.0x02", "1", [&] { EXPECT_FALSE(readsTrim()); EXPECT_TRUE(writesTrim()); }},
      {"smbus.10.write.02", "1", [&] { EXPECT_TRUE(readsTrim()); EXPECT_FALSE(writesTrim()); }},
      {"smbus.20.read.1D", "1",
       [&] {
         smbus::SetRegulatorRegister(Board(), 0x1D, 0x10);
         EXPECT_EQ(SmbusReadByte(0x20, 0x1D), 0);
         EXPECT_TRUE(readsTrim());
       }},
      {"mailbox.stuck_busy", "1",
       [&] {
         uint32_t completion = 0;
         EXPECT_EQ(mailboxRead(&completion).code(), OcMailboxErrorTimeout);
       }},
      {"mailbox.unstable", "1",
       [&] {
         uint32_t completion = 0;
         EXPECT_EQ(mailboxRead(&completion).code(), OcMailboxErrorUnstable);
       }},
      {"mailbox.refuse.0x1a", "5",
       [&] {
         uint32_t completion = 0;
         EXPECT_EQ(mailboxRead(&completion).code(), 0u);
         EXPECT_EQ(completion, 5u);
       }},
      {"mailbox.refuse.0x10.domain1", "5",
       [&] {
         VfSettings settings{};
         settings.DomainId = OcDomainGraphics;
         uint32_t completion = 0;
         EXPECT_EQ(GetVfSettings(&settings, &completion).code(), 0u);
         EXPECT_EQ(completion, 5u);
         settings = VfSettings{};
         settings.DomainId = OcDomainCores;
         EXPECT_EQ(GetVfSettings(&settings, &completion).code(), 0u);
         EXPECT_EQ(completion, 0u) << "only domain 1 refuses";
       }},
      {"msr.read_fails.0x150", "1",
       [&] {
         OcCapabilities capabilities{};
         uint32_t completion = 0;
         EXPECT_EQ(GetOcCapabilities(&capabilities, &completion).code(), OcMailboxErrorUnstable);
       }},
      {"msr.read_fails.0x1ad", "1",
       [&] {
         uint64_t value = 0;
         EXPECT_FALSE(ReadMsr(0x1AD, &value));
         EXPECT_TRUE(ReadMsr(0x1A0, &value));
       }},
      // The PCI configuration window: no SMBus base, tried again later.
      {"memory.refuse_mappings", "0xC0000000:0x100000",
       [&] {
         EXPECT_EQ(SmbusWriteByte(0x20, 0x14, 1).code(), SmbusErrorTransaction);
         EXPECT_EQ(ItemLibrary.SmbusBase, 0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.key) + " = " + row.value);
    Build({{row.key, row.value}});
    smbus::SetTrimRegister(Board(), 0x02, 0x7E);
    row.check();
    EXPECT_TRUE(Board().Unmodelled().empty()) << "the key was taken as a fault";
  }
  // Off, or 0: no fault.
  Build({{"smbus.device_error", "off"}, {"mailbox.stuck_busy", "0"}});
  smbus::SetTrimRegister(Board(), 0x02, 0x7E);
  EXPECT_TRUE(readsTrim());
  uint32_t completion = 0;
  EXPECT_EQ(mailboxRead(&completion).code(), 0u);
}

}  // namespace
