// Flash access and the flash requests: opening and closing (the ASFH
// block's buffers or the library's own, nothing left by a failed opening),
// the requests' order of callback, port code and SMI, the request block and
// the callback record field by field, the write checksum and mark, block
// counting, check-only runs, failure codes and the bound of the data buffer.
#include <string.h>

#include "romflash_fixture.h"
#include "sim/devices/cmos.h"
#include "sim/devices/debug_ports.h"
#include "sim/devices/spi_flash.h"
#include "sim/firmware/flash_functions.h"
#include "sim/firmware/update_layout.h"

namespace {

using boardsim::AccessKind;
namespace asfh = boardsim::asfh;
namespace debug_ports = boardsim::debug_ports;
namespace flash_functions = boardsim::flash_functions;

class FlashAccessTest : public RomflashTest {
 protected:
  // A fatal assertion in a helper returns from the helper only, so after a failed opening the
  // calling test still runs on with the failure recorded.
  void Open() { ASSERT_EQ(OpenFlashAccess().code(), 0u); }
  // Returns a copy of the request list. Tests that take back() of it store the element by value,
  // since the list itself is gone at the end of the statement.
  static std::vector<flash_functions::Request> Requests() {
    return flash_functions::Flash(Board()).requests;
  }
  static std::vector<uint8_t> Codes(uint16_t port) { return debug_ports::Values(Board(), port); }
};

TEST_F(FlashAccessTest, OpeningWithAsfhMapsTheWindowAndTheFirmwaresBuffers) {
  Open();
  // The text is there after a successful opening too, so it does not by itself mean that something
  // failed.
  EXPECT_STREQ(ROMX_message, "Driver shell error.");
  std::vector<uint64_t> mapped = Mapped();
  // The first address is cast so that all three have one type, which the braced list in a
  // range-for needs.
  for (uint64_t address : {uint64_t(0xFF000000), asfh::FlashDataBuffer, asfh::FlashRequestBuffer})
    EXPECT_NE(std::find(mapped.begin(), mapped.end(), address), mapped.end()) << boardsim::Hex(address);
  EXPECT_EQ(Board().LiveAllocations(), 0u);
  ASSERT_NE(FlashWindow(), nullptr);
  EXPECT_EQ(FlashWindow()[0x123456], Board().Flash()[0x123456]);

  CloseFlashAccess();
  // The four are the probe, load request, chunk and verify request buffers, which stay mapped for
  // the process.
  EXPECT_EQ(Mapped().size(), 4u) << "only the secure-flash buffers stay";
  EXPECT_EQ(FlashWindow(), nullptr);
}

TEST_F(FlashAccessTest, WithoutAsfhBuffersAreAllocatedAndOnlyTheFlashOnesFreed) {
  Build({{"acpi.asfh", "absent"}});
  Open();
  // In order: the FADT buffer of the ASFH search, the four secure-flash buffers, then the 128 KiB
  // data buffer and the 17-byte request block. The FADT buffer is freed during the opening, so
  // closing frees only the last two.
  EXPECT_EQ(Sizes(AccessKind::Allocate),
            (std::vector<uint64_t>{0x1000, 0x200, 0x100, 0x10000, 0x100, 0x20000, 17}));
  Board().ClearTrace();
  CloseFlashAccess();
  EXPECT_EQ(Sizes(AccessKind::Free), (std::vector<uint64_t>{0x20000, 17}));
  EXPECT_EQ(Board().LiveAllocations(), 4u) << "the secure-flash buffers stay for the process";

  // A second opening reuses the kept secure-flash buffers.
  Board().ClearTrace();
  Open();
  // Neither the FADT buffer nor the secure-flash buffers appear again, because their set-up is
  // kept from the first opening.
  EXPECT_EQ(Sizes(AccessKind::Allocate), (std::vector<uint64_t>{0x20000, 17}));
}

TEST_F(FlashAccessTest, FailedOpeningReleasesWhatItTook) {
  // The pool figures count whole pages. The secure-flash buffers take 0x1000, 0x1000, 0x10000 and
  // 0x1000, together 0x13000, so a pool of that size leaves nothing for the data buffer. With the
  // default pool the chunk buffer lies at 0x10002000, the data buffer follows at 0x10013000, and
  // 0x20000 further on the request block lands at 0x10033000.
  struct Case {
    const char* what;
    Options options;
    void (*fault)(boardsim::Board&);
    size_t secureFlashMappings;  // set up before the failure: they stay
  } cases[] = {
      {"window unmappable", {}, [](boardsim::Board& b) { b.RefuseMappings(0xFF000000, 1); }, 0},
      {"secure-flash set-up fails", {}, [](boardsim::Board& b) { b.RefuseMappings(asfh::ProbeBuffer, 1); }, 0},
      {"ASFH flash data address 0", {}, [](boardsim::Board& b) { b.Poke32(asfh::Block + asfh::FlashData, 0); }, 4},
      {"flash request block unmappable", {},
       [](boardsim::Board& b) { b.RefuseMappings(asfh::FlashRequestBuffer, 1); }, 4},
      // Room for the secure-flash buffers (the FADT buffer comes and goes) only.
      {"no room for the data buffer", {{"acpi.asfh", "absent"}},
       [](boardsim::Board& b) { b.SetAllocationPool(0x30000000, 0x13000); }, 4},
      {"request block unmappable", {{"acpi.asfh", "absent"}},
       [](boardsim::Board& b) { b.RefuseMappings(0x10033000, 1); }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build(c.options);
    c.fault(Board());
    EXPECT_EQ(OpenFlashAccess().code(), StatusFlashAccessFailed);
    EXPECT_STREQ(ROMX_message, "Driver shell error.");
    EXPECT_FALSE(FlashAccessOpen());
    EXPECT_EQ(Mapped().size(), c.secureFlashMappings);
    // Buffers of the ASFH block are mapped but never allocated, so live allocations match the
    // mappings only when the library had to allocate its own.
    EXPECT_EQ(Board().LiveAllocations(), SecureFlash().probe.allocated ? c.secureFlashMappings : 0);
    // Requests outside open access do nothing.
    FlashEnable(RunContext());
    EXPECT_FALSE(FlashRead(RunContext(), 0, 16).ok());
    EXPECT_TRUE(Requests().empty());
  }
}

#if UINTPTR_MAX > 0xFFFFFFFFu
TEST_F(FlashAccessTest, AllocationsAbove4GiBAreRefusedWhereOnly32BitsTravel) {
  Build({{"acpi.asfh", "absent"}, {"acpi.anvm", "absent"}});
  // The pool starts exactly at 4 GiB, so no address from it fits in 32 bits.
  Board().SetAllocationPool(0x100000000ull, 0x1000000);
  // The secure-flash SMIs carry all 64 bits: those buffers are fine.
  EXPECT_EQ(OpenFlashAccess().code(), StatusFlashAccessFailed);
  EXPECT_TRUE(SecureFlashBuffersReady());
  EXPECT_GT(SecureFlash().chunk.address, 0xFFFFFFFFu);
  EXPECT_EQ(Board().LiveAllocations(), 4u) << "the flash buffers were freed again";
  // The variable channel refuses a high address as well and frees what it took, so the count stays
  // at four.
  EXPECT_FALSE(OpenVariableChannel());
  EXPECT_EQ(Board().LiveAllocations(), 4u);
}
#endif

TEST_F(FlashAccessTest, EraseSendsCallbackThenPortCodeThenSmi) {
  Open();
  FlashEnable(RunContext());
  RecordCallbacks();
  Board().ClearTrace();
  FlashErase(RunContext(), 0x6A0000, 0x1000);
  ASSERT_EQ(Calls().size(), 1u);
  const CallbackRecord& record = Calls()[0].record;
  EXPECT_EQ(record.flashOffset, 0x6A0000u);
  EXPECT_EQ(record.byteCount, 0x1000u);
  EXPECT_EQ(record.functionCode, 0x22);

  const std::vector<boardsim::Access> trace = Board().Trace();
  // traceLength is the length of the trace when the callback ran. Cutting there leaves only what
  // followed it, which proves that the callback came before the port code and the SMI.
  std::vector<boardsim::Access> after(trace.begin() + static_cast<long>(Calls()[0].traceLength), trace.end());
  // The port code, then the SMI port's write and the SMI it raised.
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].kind, AccessKind::PortWrite);
  EXPECT_EQ(after[0].address, 0xE0u);
  EXPECT_EQ(after[0].value, 0x22u);
  EXPECT_EQ(after[1].address, 0xB2u);
  EXPECT_EQ(after[2].kind, AccessKind::Smi);
  EXPECT_EQ(after[2].value, 0x22u);
  // Slot 1 carries the address of the request block, and the request's own fields are then read
  // from that block.
  EXPECT_EQ(after[2].registers[1], asfh::FlashRequestBuffer);

  const flash_functions::Request erase = Requests().back();
  EXPECT_EQ(erase.bufferAddress, asfh::FlashDataBuffer);
  EXPECT_EQ(erase.flashOffset, 0x6A0000u);
  EXPECT_EQ(erase.byteCount, 0x1000u);
  EXPECT_EQ(erase.status, 0);
  // Erase counts are kept per 4 KiB sector: 0x6A0000 / 0x1000 = 0x6A0.
  EXPECT_EQ(boardsim::spi_flash::Stats(Board()).eraseCounts[0x6A0], 1u);
}

TEST_F(FlashAccessTest, WriteSumsTheDataIntoTheRecordAndCountsTheBlockDown) {
  Open();
  FlashEnable(RunContext());
  // Masking the low 12 bits gives the start of the sector, 0x6A0000. It is erased before callbacks
  // are recorded, so the single call checked below belongs to the write.
  FlashErase(RunContext(), 0x6A0028 & ~0xFFFu, 0x1000);
  RecordCallbacks();
  ROMX_block_count = 10;
  EXPECT_TRUE(FlashWrite(RunContext(), 0x6A0028, 4, reinterpret_cast<const uint8_t*>("_FVH")).ok());
  ASSERT_EQ(Calls().size(), 1u);
  // The checksum is the complement of the sum of the data's 32-bit words. The four bytes form one
  // word, 0x4856465F, and its complement is 0xB7A9B9A0.
  EXPECT_EQ(Calls()[0].record.checksum, 0xB7A9B9A0u);
  EXPECT_EQ(Calls()[0].record.functionCode, 0x23);
  // One write takes one off the count whatever its length, here four bytes.
  EXPECT_EQ(ROMX_block_count, 9);
  EXPECT_EQ(memcmp(FlashWindow() + 0x6A0028, "_FVH", 4), 0) << "the window shows the write at once";
  EXPECT_EQ(Codes(0xE0).back(), 0x23);
}

TEST_F(FlashAccessTest, WriteMarkSetsTheHighHalfOfTheBufferAddress) {
  Open();
  FlashEnable(RunContext());
  const uint8_t byte = 0;
  for (bool mark : {false, true}) {
    RunContext().recordMark = mark;
    EXPECT_TRUE(FlashWrite(RunContext(), 0x564000, 1, &byte).ok());
    const flash_functions::Request write = Requests().back();
    // The mark is the top bit of the 64-bit buffer address field. The low half still holds the
    // real address, so whoever reads the field must separate the two.
    EXPECT_EQ(write.bufferAddress >> 32, mark ? 0x80000000u : 0u);
    EXPECT_EQ(static_cast<uint32_t>(write.bufferAddress), asfh::FlashDataBuffer);
    EXPECT_EQ(write.recordStoreMark, mark);
  }
}

TEST_F(FlashAccessTest, CheckOnlySendsNoEnableEraseWriteOrDisableButStillReads) {
  Open();
  SetRunFlags(UPD_CHECK_ONLY);
  RecordCallbacks();
  const uint8_t byte = 0;
  FlashEnable(RunContext());
  FlashErase(RunContext(), 0, 0x1000);
  EXPECT_TRUE(FlashWrite(RunContext(), 0, 1, &byte).ok());
  FlashDisable(RunContext());
  EXPECT_TRUE(SmiValues().empty());
  EXPECT_TRUE(Calls().empty());
  // The counter goes up in a check-only run, while a real write takes it down.
  EXPECT_EQ(ROMX_block_count, 1) << "a check counts the write's block";
  // The disable request still clears CMOS index 0x78 in a check-only run; only its SMI and
  // callback are left out.
  const std::vector<boardsim::cmos::Write> cmos = boardsim::cmos::History(Board());
  ASSERT_EQ(cmos.size(), 1u);
  EXPECT_EQ(cmos[0].index, 0x78);
  EXPECT_EQ(cmos[0].value, 0);

  EXPECT_TRUE(FlashRead(RunContext(), 0, 16).ok());
  // The read's SMI is the only one of the whole run, as the list was empty just before it.
  EXPECT_EQ(SmiValues(), std::vector<uint64_t>{0x21});
}

TEST_F(FlashAccessTest, DisableClearsCmosIndex0x78ThenCallsBackThenSendsItsSmi) {
  Open();
  RecordCallbacks();
  FlashEnable(RunContext());
  Board().ClearTrace();
  FlashDisable(RunContext());
  const std::vector<boardsim::Access> writes = Board().Trace(AccessKind::PortWrite);
  // Selecting the CMOS index, writing its data and raising the SMI are the only port writes.
  // Unlike erase, write and read, disable puts no code on port 0xE0.
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[2].address, 0xB2u);
  EXPECT_EQ(writes[0].address, 0x70u);
  EXPECT_EQ(writes[0].value, 0x78u);
  EXPECT_EQ(writes[1].address, 0x71u);
  EXPECT_EQ(writes[1].value, 0u);
  // Callbacks were being recorded before the enable, and ClearTrace does not drop them, so the
  // disable is the second call.
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[1].record.functionCode, 0x24);
  EXPECT_EQ(Board().Trace().back().kind, AccessKind::Smi) << "the SMI comes after the callback";
  EXPECT_EQ(SmiValues(), std::vector<uint64_t>{0x24});
  EXPECT_FALSE(flash_functions::Flash(Board()).enabled);
}

TEST_F(FlashAccessTest, CallbackRecordIsUpdatedFieldByField) {
  Open();
  RecordCallbacks();
  // Two little-endian words, 1 and 2. Their sum is 3 and its complement 0xFFFFFFFC is the checksum
  // expected below.
  const uint8_t data[8] = {1, 0, 0, 0, 2, 0, 0, 0};
  FlashEnable(RunContext());
  FlashErase(RunContext(), 0x100000, 0x1000);
  EXPECT_TRUE(FlashWrite(RunContext(), 0x100000, 8, data).ok());
  FlashErase(RunContext(), 0x200000, 0x2000);
  EXPECT_TRUE(FlashRead(RunContext(), 0x300000, 0x10).ok());
  FlashDisable(RunContext());
  // One row for each request in the order sent. The record is shared by all requests, so a field
  // that a request does not set keeps its earlier value: the disable still shows the read's offset
  // 0x300000 and count 0x10.
  struct Expected {
    uint32_t bufferAddress, flashOffset, byteCount, checksum;
    uint8_t functionCode;
  } expected[] = {
      {asfh::FlashDataBuffer, 0, 0, 0, 0x20},                       // enable: buffer and function only
      {asfh::FlashDataBuffer, 0x100000, 0x1000, 0, 0x22},           // erase: offset, count, function
      {asfh::FlashDataBuffer, 0x100000, 8, 0xFFFFFFFC, 0x23},       // write: all but the buffer
      {asfh::FlashDataBuffer, 0x200000, 0x2000, 0xFFFFFFFC, 0x22},  // the last write's checksum stays
      {asfh::FlashDataBuffer, 0x300000, 0x10, 0xFFFFFFFC, 0x21},
      {asfh::FlashDataBuffer, 0x300000, 0x10, 0xFFFFFFFC, 0x24},
  };
  // Fatal, because the loop indexes the expected rows by the number of calls.
  ASSERT_EQ(Calls().size(), sizeof expected / sizeof expected[0]);
  for (size_t index = 0; index < Calls().size(); ++index) {
    SCOPED_TRACE(index);
    const CallbackRecord& record = Calls()[index].record;
    EXPECT_EQ(record.bufferAddress, expected[index].bufferAddress);
    EXPECT_EQ(record.flashOffset, expected[index].flashOffset);
    EXPECT_EQ(record.byteCount, expected[index].byteCount);
    EXPECT_EQ(record.checksum, expected[index].checksum);
    EXPECT_EQ(record.functionCode, expected[index].functionCode);
  }
}

TEST_F(FlashAccessTest, ReadFillsTheDataBufferFromTheFlash) {
  Board().Flash()[0x400010] = 0x5A;
  Board().SaveFlash(0x400010, 1);
  Open();
  // The filler differs from both the planted 0x5A and the erased 0xFF, so bytes the read did not
  // touch can be told apart.
  memset(FlashDataBuffer(), 0xEE, 0x40);
  EXPECT_TRUE(FlashRead(RunContext(), 0x400000, 0x20).ok());
  EXPECT_EQ(FlashDataBuffer()[0x10], 0x5A);
  EXPECT_EQ(FlashDataBuffer()[0x11], 0xFF);
  EXPECT_EQ(FlashDataBuffer()[0x20], 0xEE) << "only the length asked for";
  EXPECT_EQ(Codes(0xE0), std::vector<uint8_t>{0x21});
}

TEST_F(FlashAccessTest, FailedEraseAndWriteLeaveTheirCodesOnPort80) {
  struct Case {
    const char* what;
    Options options;
    bool enable;
    std::vector<uint8_t> codes;
  } cases[] = {
      {"both done", {}, true, {}},
      {"erase fails", {{"flash.failing_erases", "1"}}, true, {0xCC}},
      {"write fails", {{"flash.failing_writes", "1"}}, true, {0xDD}},
      {"flash not enabled", {}, false, {0xCC, 0xDD}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build(c.options);
    Open();
    if (c.enable) FlashEnable(RunContext());
    FlashErase(RunContext(), 0, 0x1000);
    const uint8_t byte = 0x5A;
    // The write reports success even when the firmware failed it. The failure shows only as a code
    // on port 0x80, 0xCC for an erase and 0xDD for a write.
    EXPECT_TRUE(FlashWrite(RunContext(), 0, 1, &byte).ok());
    EXPECT_EQ(Codes(0x80), c.codes);
  }
}

TEST_F(FlashAccessTest, ClearNvIsAReadOfNothingWithItsTextAndNoCallback) {
  Open();
  RecordCallbacks();
  // Arbitrary distinct values, so that a change to any field of the record would show in the
  // comparison below.
  CurrentCallbackRecord() = CallbackRecord{1, 2, 3, 4, 5};
  Board().ClearTrace();
  ClearNvRequest();
  // Eight bytes take in the terminating zero as well as the seven letters.
  EXPECT_EQ(memcmp(FlashDataBuffer(), "ClearNV", 8), 0);
  // The request uses the read's function code, 0x21. What sets it apart is the text in the data
  // buffer together with an offset and a count of zero.
  EXPECT_EQ(SmiValues(), std::vector<uint64_t>{0x21});
  EXPECT_TRUE(Codes(0xE0).empty());
  EXPECT_TRUE(Calls().empty());
  const CallbackRecord unchanged{1, 2, 3, 4, 5};
  EXPECT_EQ(memcmp(&CurrentCallbackRecord(), &unchanged, sizeof unchanged), 0);
  const flash_functions::Request request = Requests().back();
  EXPECT_TRUE(request.clearNv);
  EXPECT_EQ(request.flashOffset, 0u);
  EXPECT_EQ(request.byteCount, 0u);
  EXPECT_EQ(flash_functions::Flash(Board()).clearNvRequests, 1u);
}

TEST_F(FlashAccessTest, ReadAndWriteRefuseMoreThanTheDataBuffer) {
  Open();
  FlashEnable(RunContext());
  // One byte more than the 0x20000-byte data buffer holds.
  std::vector<uint8_t> data(0x20001, 0);
  Board().ClearTrace();
  ROMX_block_count = 5;
  EXPECT_FALSE(FlashRead(RunContext(), 0, 0x20001).ok());
  EXPECT_FALSE(FlashWrite(RunContext(), 0, 0x20001, data.data()).ok());
  SetRunFlags(UPD_CHECK_ONLY);
  // The bound applies in a check-only run too, although nothing would be sent, so a check cannot
  // pass a size that the real write refuses.
  EXPECT_FALSE(FlashWrite(RunContext(), 0, 0x20001, data.data()).ok());
  EXPECT_TRUE(SmiValues().empty());
  // Refused writes are not counted in either mode.
  EXPECT_EQ(ROMX_block_count, 5);
  SetRunFlags(0);
  // The bound is inclusive: exactly 0x20000 bytes fill the buffer and are accepted.
  EXPECT_TRUE(FlashRead(RunContext(), 0, 0x20000).ok());
  EXPECT_TRUE(FlashWrite(RunContext(), 0, 0x20000, data.data()).ok());
}

}  // namespace
