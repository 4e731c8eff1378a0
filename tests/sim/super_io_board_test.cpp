// The Super I/O chip's model as other board devices extend it: a logical
// device added from another file answers through the configuration ports,
// keeps its read-only bits and tells its file about each write; registers
// nobody added stay unmodelled.
#include <utility>
#include <vector>

#include "sim/devices/super_io_board.h"
#include "tests/sim/board_fixture.h"

namespace {

namespace superio = boardsim::superio;
using SuperIoBoardTest = BoardTest;

void ConfigWrite(uint8_t device, uint8_t index, uint8_t value) {
  for (uint8_t key : {0x87, 0x87}) SetPortVal(0x2E, key, 1);
  SetPortVal(0x2E, 0x07, 1);
  SetPortVal(0x2F, device, 1);
  SetPortVal(0x2E, index, 1);
  SetPortVal(0x2F, value, 1);
  SetPortVal(0x2E, 0xAA, 1);
}

TEST_F(SuperIoBoardTest, AnotherFilesLogicalDeviceAnswersThroughThePorts) {
  std::vector<std::pair<uint8_t, uint8_t>> writes;
  superio::AddConfigRegister(board(), 0x0A, 0xF0, 0x30, 0x0F);
  superio::OnConfigWrite(board(), 0x0A, [&writes](uint8_t index, uint8_t value) { writes.emplace_back(index, value); });
  ConfigWrite(0x0A, 0xF0, 0xC5);
  EXPECT_EQ(superio::ConfigRegister(board(), 0x0A, 0xF0), 0x35) << "read-only bits changed";
  EXPECT_EQ(writes, (std::vector<std::pair<uint8_t, uint8_t>>{{0xF0, 0x35}}));
  EXPECT_TRUE(board().Unmodelled().empty());

  ConfigWrite(0x0A, 0xF1, 0x01);
  ASSERT_EQ(board().Unmodelled().size(), 1u);
  EXPECT_EQ(writes.size(), 1u);
  board().ClearUnmodelled();
}

}  // namespace
