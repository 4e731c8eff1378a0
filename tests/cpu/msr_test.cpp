// Whole-register MSR access: both halves travel, and a read the driver
// reports as failed gives false and 0, never what the buffer held before.
#include "cpu_fixture.h"
#include "platform/msr.h"

namespace {

using MsrTest = CpuTest;

TEST_F(MsrTest, ReadAndWriteCarryBothHalves) {
  WriteMsr(0x1AD, 0x4142434445464748ull);
  uint64_t value = 0;
  ASSERT_TRUE(ReadMsr(0x1AD, &value));
  EXPECT_EQ(value, 0x4142434445464748ull);
  EXPECT_EQ(Board().GetMsr(0x1AD), 0x4142434445464748ull);
}

TEST_F(MsrTest, RefusedReadAnswersFalseAndZero) {
  Board().SetFault("msr.read_fails.0x1AD", 1);
  uint64_t value = 0x1234;
  EXPECT_FALSE(ReadMsr(0x1AD, &value));
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(ReadMsrOrZero(0x1AD), 0u);
  EXPECT_NE(ReadMsrOrZero(0xCE), 0u) << "only the named register fails";
}

}  // namespace
