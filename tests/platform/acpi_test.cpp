// ACPI table discovery (memory walk, second FADT pass, the operating
// system's table call and its failures) and the FACS global lock protocol
// against the board's firmware.
#include <string.h>

#include <algorithm>

#include "platform/acpi.h"
#include "platform_fixture.h"
#include "sim/devices/acpi_board.h"

namespace {

namespace acpi = boardsim::acpi;
using AcpiTest = PlatformTest;

// Lets the tests write a signature as a string. Only the first four characters are read, so the
// text must have at least that many.
constexpr uint32_t Signature(const char* text) {
  return AcpiSignature(text[0], text[1], text[2], text[3]);
}

TEST_F(AcpiTest, FindTableWalksRsdtFromRsdp) {
  struct Case {
    const char* signature;
    uint64_t expected;
  } cases[] = {
      {"FACP", acpi::FadtAddress},
      {"MCFG", acpi::McfgAddress},
      {"HPET", acpi::HpetAddress},  // after the FADT
      {"DSDT", 0},                  // not listed in the RSDT
      {"SSDT", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AcpiFindTable(Signature(c.signature)), c.expected) << c.signature;
  }
  // The RSDT address is found once and then kept.
  const auto maps = MappedAddresses();
  // One mapping for all five lookups, including the two that found nothing, shows that a miss does
  // not make the code search for the RSDT again.
  EXPECT_EQ(std::count(maps.begin(), maps.end(), acpi::BiosAreaBase), 1);
}

TEST_F(AcpiTest, FindTableWithoutRsdpAnswersZero) {
  Build({{"acpi.tables", "absent"}});
  EXPECT_EQ(AcpiFindTable(AcpiSignatureFacp), 0u);
  // The system call answers nothing either, and the walk finds nothing.
  uint8_t buffer[64] = {};
  // Zero is the failure answer here, so neither source may report a copy when the board has no
  // tables.
  EXPECT_EQ(AcpiGetTable(AcpiSignatureFacp, buffer, sizeof buffer), 0u);
}

TEST_F(AcpiTest, SecondPassFindsFadtByItsDsdtPointer) {
  Build({{"acpi.fadt_second_pass", "true"}});
  EXPECT_EQ(AcpiFindTable(AcpiSignatureFacp), acpi::FadtAddress);
  // Only the FADT signature gets the second pass.
  EXPECT_EQ(AcpiFindTable(Signature("SSDT")), 0u);
}

TEST_F(AcpiTest, SecondPassTreatsUnmappableDsdtAsNoMatch) {
  Build({{"acpi.fadt_second_pass", "true"}});
  // The second pass recognises a FADT by following its DSDT pointer, so it has to map the target.
  // 36 bytes is the size of the standard ACPI table header, which is enough to make that check
  // impossible.
  Board().RefuseMappings(acpi::DsdtAddress, 36);
  EXPECT_EQ(AcpiFindTable(AcpiSignatureFacp), 0u);
}

TEST_F(AcpiTest, UnmappableEntryEndsBothPasses) {
  // MCFG is the first entry; nothing after it is looked at.
  Board().RefuseMappings(acpi::McfgAddress, 36);
  EXPECT_EQ(AcpiFindTable(AcpiSignatureFacp), 0u);
  // HPET is listed after the FADT, so it too lies behind the entry that cannot be mapped.
  EXPECT_EQ(AcpiFindTable(Signature("HPET")), 0u);
}

TEST_F(AcpiTest, OnlyTheFirst256RsdtEntriesAreExamined) {
  // MCFG and APIC come first, then the fillers, then the FADT.
  struct Case {
    const char* fillers;
    uint64_t expected;
  } cases[] = {
      {"253", acpi::FadtAddress},  // FADT is entry 256
      {"254", 0},                  // FADT is entry 257
  };
  for (const Case& c : cases) {
    // Two tables come before the fillers, so 253 fillers put the FADT at 2 + 253 + 1 = 256, the
    // last entry examined, and 254 put it one beyond.
    Build({{"acpi.rsdt_fillers_before_fadt", c.fillers}, {"acpi.fadt_second_pass", "false"}});
    EXPECT_EQ(AcpiFindTable(AcpiSignatureFacp), c.expected) << c.fillers << " fillers";
  }
}

TEST_F(AcpiTest, RsdtLengthFromMemoryIsBounded) {
  struct Case {
    uint32_t length;
    uint64_t expected;
  } cases[] = {
      {0, 0},                               // below the header: no entries
      {35, 0},
      {36 + 4 * 2, 0},                      // MCFG and APIC only
      {0xFFFFFFF0, acpi::FadtAddress},      // capped at 256 entries
  };
  for (const Case& c : cases) {
    Build({});
    // The length field is at offset 4 of the table header. The entry count follows as (length -
    // 36) / 4, so 44 gives two entries and the FADT, further on, is not reached.
    Board().Poke32(acpi::RsdtAddress + 4, c.length);
    EXPECT_EQ(AcpiFindTable(AcpiSignatureFacp), c.expected) << "RSDT length " << c.length;
  }
  // The division gives 300 entries, which the cap reduces to 256.
  EXPECT_EQ(AcpiRsdtEntryCount(36 + 4 * 300), 256u);
  // Two bytes past the header do not make a whole 4-byte entry.
  EXPECT_EQ(AcpiRsdtEntryCount(38), 0u);
}

TEST_F(AcpiTest, GetTableCopiesThroughSystemOrMemoryWalk) {
  struct Case {
    const char* name;
    boardsim::FirmwareTableMode mode;
    bool walks;
  } cases[] = {
      {"system call works", boardsim::FirmwareTableMode::Working, false},
      {"no system call", boardsim::FirmwareTableMode::Absent, true},
      // A failing system call must not count as a copy.
      {"system call fails", boardsim::FirmwareTableMode::Failing, true},
  };
  for (const Case& c : cases) {
    Build({});
    Board().SetFirmwareTableMode(c.mode);
    uint8_t buffer[4096];
    // The fill byte shows where the copy ended: the table is 276 bytes long, so byte 276 must
    // still be 0xCC.
    memset(buffer, 0xCC, sizeof buffer);
    ASSERT_EQ(AcpiGetTable(AcpiSignatureFacp, buffer, sizeof buffer), 1u) << c.name;
    uint32_t length;
    memcpy(&length, buffer + 4, 4);
    EXPECT_EQ(memcmp(buffer, "FACP", 4), 0) << c.name;
    EXPECT_EQ(length, 276u) << c.name;
    EXPECT_EQ(buffer[276], 0xCC) << c.name << ": copied past the table";
    const auto maps = MappedAddresses();
    // A mapping of the FADT's address is the sign that memory was walked, so it must be there
    // exactly when the system call could not deliver the table.
    EXPECT_EQ(std::count(maps.begin(), maps.end(), acpi::FadtAddress) > 0, c.walks) << c.name;
  }
}

TEST_F(AcpiTest, GetTableFallsBackWhenTableDoesNotFitSystemCall) {
  // The system answers the size it needs (276) without copying anything.
  uint8_t buffer[100];
  memset(buffer, 0, sizeof buffer);
  // A buffer smaller than the table still counts as success: the walk fills its 100 bytes with the
  // start of the 276-byte table.
  ASSERT_EQ(AcpiGetTable(AcpiSignatureFacp, buffer, sizeof buffer), 1u);
  uint8_t expected[100];
  ASSERT_TRUE(Board().Peek(acpi::FadtAddress, expected, sizeof expected));
  EXPECT_EQ(memcmp(buffer, expected, sizeof buffer), 0);
}

TEST_F(AcpiTest, GetTableOfMissingTableFails) {
  uint8_t buffer[64];
  EXPECT_EQ(AcpiGetTable(Signature("SSDT"), buffer, sizeof buffer), 0u);
}

TEST_F(AcpiTest, Pm1aEventBlockComesFromFadt) {
  EXPECT_EQ(GetPm1aEventBlock(), acpi::Pm1aEventBlock);
}

// --- global lock ---------------------------------------------------------------

TEST_F(AcpiTest, FreeLockIsTakenAndReleasedWithoutSignal) {
  ASSERT_EQ(acpi::GlobalLockWord(Board()), 0u);
  // In the lock word bit 0 means pending and bit 1 means owned, so taking a free lock turns 0 into
  // 2.
  ASSERT_EQ(AcquireGlobalLock(3000), 1u);
  EXPECT_EQ(acpi::GlobalLockWord(Board()), 2u);
  // Acquiring may write to ports itself, so the trace is cleared to leave only the release.
  Board().ClearTrace();
  ReleaseGlobalLock();
  EXPECT_EQ(acpi::GlobalLockWord(Board()), 0u);
  EXPECT_TRUE(Board().Trace(boardsim::AccessKind::PortWrite).empty());
  EXPECT_TRUE(acpi::Pm1().releaseSignals.empty());
}

TEST_F(AcpiTest, OwnedLockIsTakenOnceTheFirmwareReleasesIt) {
  // The firmware holds the lock for 20 ms of simulated time, which is well within the 3000
  // attempts allowed below.
  acpi::HoldGlobalLock(Board(), 20 * 1000);
  const uint64_t start = Board().NowUs();
  ASSERT_EQ(AcquireGlobalLock(3000), 1u);
  EXPECT_EQ(acpi::GlobalLockWord(Board()), 2u);
  const acpi::GlobalLockState firmware = acpi::GlobalLock();
  // The pending bit is how the owner learns that someone is waiting, so the firmware must have
  // seen it before it let go.
  EXPECT_NE(firmware.pendingSeenUs, 0u) << "the waiting side never set the pending bit";
  EXPECT_GE(firmware.firmwareReleasedUs, start + 20 * 1000);
  EXPECT_GE(Board().NowUs(), firmware.firmwareReleasedUs);
  ReleaseGlobalLock();
}

TEST_F(AcpiTest, ReleaseOfPendingLockSignalsTheWaitingParty) {
  // 3 is owned plus pending: another party is waiting and has to be told about the release.
  acpi::SetGlobalLockWord(Board(), 3);
  ReleaseGlobalLock();
  EXPECT_EQ(acpi::GlobalLockWord(Board()), 0u);
  const acpi::Pm1State pm1 = acpi::Pm1();
  ASSERT_EQ(pm1.releaseSignals.size(), 1u);
  EXPECT_TRUE(pm1.releaseSignals[0].statusBit);
  EXPECT_TRUE(pm1.releaseSignals[0].enableBit);
  // 0x20 is bit 5, the global lock status bit of the PM1 status register, and it must still read
  // as set after the release.
  EXPECT_EQ(pm1.status & 0x20, 0x20);
}

// Covers both outcomes of a single try. On an owned lock the word goes from 2 to 3, since the
// attempt adds the pending bit even though it then gives up.
TEST_F(AcpiTest, SingleAttemptTakesFreeLockAndGivesUpOnOwnedOne) {
  struct Case {
    uint32_t before;
    uint32_t result;
    uint32_t after;
  } cases[] = {
      {0, 1, 2},
      {2, 0, 3},  // pending left set for the owner's release
  };
  for (const Case& c : cases) {
    Build({});
    acpi::SetGlobalLockWord(Board(), c.before);
    const uint64_t start = Board().NowUs();
    EXPECT_EQ(AcquireGlobalLock(1), c.result) << "word " << c.before;
    EXPECT_EQ(acpi::GlobalLockWord(Board()), c.after) << "word " << c.before;
    // With only one attempt there is nothing to wait for, so less than a millisecond of simulated
    // time may pass.
    EXPECT_LT(Board().NowUs() - start, 1000u) << "slept after the only try";
    acpi::SetGlobalLockWord(Board(), 0);
  }
}

TEST_F(AcpiTest, LockHeldForeverRunsOutOfAttempts) {
  // A hold time of 0 means that the firmware never releases the lock, as the last check confirms.
  acpi::HoldGlobalLock(Board(), 0);
  EXPECT_EQ(AcquireGlobalLock(50), 0u);
  // Giving up leaves both bits as they are: the firmware still owns the lock and the request stays
  // pending.
  EXPECT_EQ(acpi::GlobalLockWord(Board()), 3u);
  EXPECT_TRUE(acpi::GlobalLock().firmwareOwns);
}

TEST_F(AcpiTest, EnableBitNeverSetGivesUpWithoutTouchingFacs) {
  Build({{"pm1.global_lock_enable", "never"}});
  const uint64_t start = Board().NowUs();
  EXPECT_EQ(AcquireGlobalLock(3000), 0u);
  // The wait for the enable bit runs out after at least 10 seconds of simulated time, whatever
  // attempt count was passed for the lock itself.
  EXPECT_GE(Board().NowUs() - start, 10000u * 1000);
  const auto maps = MappedAddresses();
  // The enable bit is waited for first, so the FACS is not even mapped when that wait fails.
  EXPECT_EQ(std::count(maps.begin(), maps.end(), acpi::FacsAddress), 0);
  EXPECT_EQ(acpi::GlobalLockWord(Board()), 0u);
}

TEST_F(AcpiTest, WaitForEnableBitCountsAttempts) {
  Build({{"pm1.global_lock_enable", "never"}});
  const uint64_t start = Board().NowUs();
  EXPECT_EQ(WaitGlobalLockEnabled(5), 0u);
  const uint64_t elapsed = Board().NowUs() - start;
  // Five attempts take about a millisecond each. The upper bound leaves room for some overhead but
  // not for two further waits.
  EXPECT_GE(elapsed, 5000u);
  EXPECT_LT(elapsed, 7000u);
  Build({});
  EXPECT_EQ(WaitGlobalLockEnabled(5), 1u);
}

TEST_F(AcpiTest, FacsOffItsBoundaryIsNoLock) {
  // The FADT's FIRMWARE_CTRL two bytes past the FACS: its lock word is not
  // 4-byte aligned, so neither acquire nor release may operate on it.
  Board().Poke32(acpi::FadtAddress + acpi::FadtFirmwareCtrl, static_cast<uint32_t>(acpi::FacsAddress + 2));
  const uint64_t misplacedWord = acpi::FacsAddress + 2 + acpi::FacsGlobalLock;
  // A word of 0 would look like a free lock, so an acquire that ignored the alignment would change
  // it to 2.
  Board().Poke32(misplacedWord, 0);
  EXPECT_EQ(AcquireGlobalLock(1), 0u);
  EXPECT_EQ(Board().Peek32(misplacedWord), 0u);
  // A word of 3 would make a release both clear the word and signal the waiting party, so the
  // checks below look for either effect.
  Board().Poke32(misplacedWord, 3);
  ReleaseGlobalLock();
  EXPECT_EQ(Board().Peek32(misplacedWord), 3u);
  EXPECT_TRUE(Board().Trace(boardsim::AccessKind::PortWrite).empty());
  // Turning the lock down must also undo whatever was mapped to reach that decision.
  EXPECT_TRUE(Board().LiveMappings().empty());
}

TEST_F(AcpiTest, NoTablesMeansNoLockAndNoPortAccess) {
  Build({{"acpi.tables", "absent"}});
  EXPECT_EQ(AcquireGlobalLock(3000), 0u);
  // Releasing without a lock must be harmless too, as callers may reach it after a failed acquire.
  ReleaseGlobalLock();
  EXPECT_TRUE(Board().Trace(boardsim::AccessKind::PortRead).empty());
  EXPECT_TRUE(Board().Trace(boardsim::AccessKind::PortWrite).empty());
}

}  // namespace
