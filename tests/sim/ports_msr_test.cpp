// I/O ports, MSRs, CPUID, software SMIs and SEG32_CALLBACK through the hwac
// functions.
#include <string.h>

#include <vector>

#include "tests/sim/board_fixture.h"

namespace {

using boardsim::AccessKind;

// Port, MSR, CPUID, SMI and callback calls are made as a tool would make them, and the results are
// compared with the handlers' observations and the board's trace. A test first registers handlers
// or plain values, then makes the access. An access nobody models still returns a defined value
// but leaves a record in the unmodelled list, which tests either expect to be empty or count and
// clear.
class PortsTest : public BoardTest {};

TEST_F(PortsTest, HandlerGetsTheWholeAccessAtItsPort) {
  std::vector<std::tuple<uint16_t, uint32_t, uint32_t>> writes;
  // The read handler ignores the size and returns all 32 bits; narrowing happens outside it. Port
  // 0x506 yields 0xA0B0C506, of which a two-byte read keeps 0xC506.
  board().AddPorts(
      0x500, 8, "test-device",
      [](uint16_t port, uint32_t size) -> uint32_t { return 0xA0B0C000u | port; },
      [&writes](uint16_t port, uint32_t value, uint32_t size) { writes.emplace_back(port, value, size); });
  uint32_t value = 0xDEADBEEF;
  GetPortVal(0x503, &value, 1);
  EXPECT_EQ(value, 0x03u);  // size 1: zero-extended low byte
  GetPortVal(0x504, &value, 4);
  EXPECT_EQ(value, 0xA0B0C504u);
  GetPortVal(0x506, &value, 2);
  EXPECT_EQ(value, 0xC506u);
  SetPortVal(0x501, 0x1FF, 1);  // only the low byte goes out
  // The device owns ports 0x500 to 0x507, so this four-byte write runs past its end. The starting
  // port alone decides who receives it, and it is not split.
  SetPortVal(0x507, 0x11223344, 4);  // handed whole to the owner of 0x507
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], std::make_tuple(uint16_t(0x501), 0xFFu, 1u));
  EXPECT_EQ(writes[1], std::make_tuple(uint16_t(0x507), 0x11223344u, 4u));
  EXPECT_EQ(board().PortWrites(0x501), std::vector<uint64_t>{0xFF});
  auto reads = board().Trace(AccessKind::PortRead);
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[1].address, 0x504u);
  EXPECT_EQ(reads[1].size, 4u);
  EXPECT_EQ(reads[1].value, 0xA0B0C504u);
  EXPECT_TRUE(board().Unmodelled().empty());
}

TEST_F(PortsTest, UnmodelledPortReadsAllOnesAndIsRecorded) {
  uint32_t value = 0;
  GetPortVal(0x3333, &value, 1);
  // The all-ones value is cut to the access width: 0xFF for one byte and 0xFFFFFFFF for four.
  EXPECT_EQ(value, 0xFFu);
  GetPortVal(0x3333, &value, 4);
  EXPECT_EQ(value, 0xFFFFFFFFu);
  SetPortVal(0x3334, 0x12, 1);
  auto unmodelled = board().Unmodelled();
  ASSERT_EQ(unmodelled.size(), 3u);
  EXPECT_EQ(unmodelled[0].address, 0x3333u);
  EXPECT_NE(unmodelled[0].text.find("read"), std::string::npos);
  EXPECT_EQ(unmodelled[2].address, 0x3334u);
  EXPECT_EQ(unmodelled[2].value, 0x12u);
  board().ClearUnmodelled();
  EXPECT_TRUE(board().Unmodelled().empty());
}

TEST_F(PortsTest, DefaultBoardSinksPostAndDelayPorts) {
  SetPortVal(0x80, 0x5A, 1);
  uint32_t value = 0;
  GetPortVal(0x80, &value, 1);
  EXPECT_EQ(value, 0x5Au);
  GetPortVal(0xED, &value, 1);
  SetPortVal(0xED, 0, 1);
  EXPECT_TRUE(board().Unmodelled().empty());
}

TEST_F(PortsTest, BadPortSizeIsRecorded) {
  uint32_t value = 7;
  // Three is not a valid width. The call returns 0, leaves the caller's value alone and adds one
  // record.
  EXPECT_EQ(GetPortVal(0x80, &value, 3), 0u);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(board().Unmodelled().size(), 1u);
  board().ClearUnmodelled();
}

TEST_F(PortsTest, SmiRunsBeforeTheWriteReturnsWithRegisters) {
  const uint64_t mailbox = 0x10000000;  // pool RAM, reachable by the handler
  std::vector<boardsim::SmiContext> seen;
  board().SetSmiHandler(0x20, [&](boardsim::SmiContext& context) {
    // The context is copied before registers[0] is changed, so seen[0] keeps the value 1 that the
    // caller passed in.
    seen.push_back(context);
    board().Poke32(mailbox, context.registers[1] + 1);  // handler touches memory
    context.registers[0] = 0x600D;                       // and answers in EAX
  });
  uint32_t registers[7] = {1, 0x10001000, 3, 4, 5, 6, 7};
  SetPortValReg(0xB2, 0x20, 1, registers);
  ASSERT_EQ(seen.size(), 1u);  // synchronous
  EXPECT_EQ(seen[0].port, 0xB2);
  EXPECT_EQ(seen[0].command, 0x20);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(seen[0].registers[i], i == 1 ? 0x10001000u : uint32_t(i + 1));
  EXPECT_EQ(board().Peek32(mailbox), 0x10001001u);
  // The handler's change to its context is copied back into the caller's array, which is how an
  // SMI returns its answer.
  EXPECT_EQ(registers[0], 0x600Du);

  SetPortVal(0xB2, 0x20, 1);  // plain write: registers are zeros
  ASSERT_EQ(seen.size(), 2u);
  for (uint32_t r : seen[1].registers) EXPECT_EQ(r, 0u);

  auto smis = board().Smis();
  ASSERT_EQ(smis.size(), 2u);
  EXPECT_EQ(smis[0].address, 0xB2u);
  EXPECT_EQ(smis[0].value, 0x20u);
  EXPECT_EQ(smis[0].registers[1], 0x10001000u);
  EXPECT_EQ(smis[0].registers[6], 7u);
  // The port write comes first in the trace, then the SMI it raised.
  auto trace = board().Trace();
  auto write = std::find_if(trace.begin(), trace.end(),
                            [](const boardsim::Access& a) { return a.kind == AccessKind::PortWrite; });
  ASSERT_NE(write, trace.end());
  EXPECT_EQ((write + 1)->kind, AccessKind::Smi);
  EXPECT_TRUE(board().Unmodelled().empty());
  uint32_t last = 0;
  // Reading the command port gives back the last command written.
  GetPortVal(0xB2, &last, 1);
  EXPECT_EQ(last, 0x20u);
}

TEST_F(PortsTest, SmiWithoutHandlerIsUnmodelled) {
  SetPortVal(0xB2, 0x77, 1);
  ASSERT_EQ(board().Unmodelled().size(), 1u);
  EXPECT_EQ(board().Unmodelled()[0].value, 0x77u);
  // The SMI is listed even though nothing handled it, so it appears both here and among the
  // unmodelled accesses.
  EXPECT_EQ(board().Smis().size(), 1u);
  board().ClearUnmodelled();
}

TEST_F(PortsTest, MsrPlainValuesAndHandlers) {
  board().SetMsr(0x1A2, 0x0000000012345678ull);
  uint32_t value[2] = {0, 0};
  HWAC_ReadMSR(0x1A2, value);
  EXPECT_EQ(value[0], 0x12345678u);
  EXPECT_EQ(value[1], 0u);
  // The first element is the low half and the second the high half, so 0x11 and 0x80000000 combine
  // to 0x8000000000000011.
  value[0] = 0x11;
  value[1] = 0x80000000;
  HWAC_WriteMSR(0x1A2, value);
  EXPECT_EQ(board().GetMsr(0x1A2), 0x8000000000000011ull);

  uint64_t written = 0;
  board().AddMsr(0x150, [](uint32_t) -> uint64_t { return 0xAABBCCDD00000001ull; },
                 [&written](uint32_t, uint64_t v) { written = v; });
  HWAC_ReadMSR(0x150, value);
  EXPECT_EQ(value[0], 1u);
  EXPECT_EQ(value[1], 0xAABBCCDDu);
  value[0] = 2;
  value[1] = 3;
  HWAC_WriteMSR(0x150, value);
  EXPECT_EQ(written, 0x0000000300000002ull);

  auto writes = board().Trace(AccessKind::MsrWrite);
  // Both writes are traced, the one to the plain value and the one that went to a handler.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].address, 0x150u);
  EXPECT_EQ(writes[1].value, 0x0000000300000002ull);
  EXPECT_TRUE(board().Unmodelled().empty());
}

TEST_F(PortsTest, UnmodelledMsrReadsZeroAndIsRecorded) {
  uint32_t value[2] = {5, 5};
  HWAC_ReadMSR(0xDEAD, value);
  EXPECT_EQ(value[0], 0u);
  EXPECT_EQ(value[1], 0u);
  HWAC_WriteMSR(0xBEEF, value);
  auto unmodelled = board().Unmodelled();
  ASSERT_EQ(unmodelled.size(), 2u);
  EXPECT_EQ(unmodelled[0].address, 0xDEADu);
  EXPECT_EQ(unmodelled[1].address, 0xBEEFu);
  board().ClearUnmodelled();
}

TEST_F(PortsTest, CpuidProfileOfTheDefaultBoard) {
  uint32_t r[4];
  SeamCpuid(0, r);
  char vendor[13] = {};
  // Results are ordered EAX, EBX, ECX, EDX, but the vendor text runs through EBX, EDX, ECX, hence
  // the indices 1, 3, 2.
  memcpy(vendor, &r[1], 4);
  memcpy(vendor + 4, &r[3], 4);
  memcpy(vendor + 8, &r[2], 4);
  EXPECT_STREQ(vendor, "GenuineIntel");
  // Leaf 0 reports the highest basic leaf in EAX, and leaf 6 is queried below.
  EXPECT_GE(r[0], 6u);
  SeamCpuid(1, r);
  // Bits 8 to 11 of leaf 1's EAX hold the base family.
  uint32_t family = (r[0] >> 8) & 0xF;
  EXPECT_EQ(family, 6u);
  SeamCpuid(6, r);
  EXPECT_TRUE(r[0] & 2);  // turbo
  board().SetCpuid(0x40, 1, 2, 3, 4);
  SeamCpuid(0x40, r);
  EXPECT_EQ(r[3], 4u);
  SeamCpuid(0x41, r);  // not in the profile: zeros, and unmodelled
  EXPECT_EQ(r[0] | r[1] | r[2] | r[3], 0u);
  auto cpuid = board().Trace(AccessKind::Cpuid);
  // Leaves 0, 1, 6, 0x40 and 0x41 make five entries; the missing leaf is traced as well.
  ASSERT_EQ(cpuid.size(), 5u);
  EXPECT_EQ(cpuid[4].address, 0x41u);
  ASSERT_EQ(board().Unmodelled().size(), 1u);
  EXPECT_EQ(board().Unmodelled()[0].address, 0x41u);
  board().ClearUnmodelled();
}

// SEG32_CALLBACK hands the callback a pointer to a copy of the record.
HwacCallbackRecord seenRecord;
// This is only compared, never dereferenced, because the copy it points to need not outlive the
// call.
const HwacCallbackRecord* seenPointer;
int calls;
// SEG32_CALLBACK takes a bare address, so the callback cannot capture anything and reports through
// globals. It copies the record while the pointer is still valid.
void SEAM_CDECL Callback(const HwacCallbackRecord* record) {
  ++calls;
  seenPointer = record;
  seenRecord = *record;
}

TEST_F(PortsTest, Seg32CallbackCallsWithACopy) {
  HwacCallbackRecord record;
  for (int i = 0; i < 17; ++i) record.bytes[i] = static_cast<uint8_t>(0x40 + i);
  // The counter is global and would carry over if the test ran again in the same process.
  calls = 0;
  SEG32_CALLBACK(reinterpret_cast<uintptr_t>(&Callback), record);
  EXPECT_EQ(calls, 1);
  EXPECT_NE(seenPointer, &record);
  EXPECT_EQ(memcmp(seenRecord.bytes, record.bytes, 17), 0);
  SEG32_CALLBACK(0, record);  // null does nothing
  EXPECT_EQ(calls, 1);
}

}  // namespace
