// The firmware's variable SMI on the cases the update library does not
// reach: deletion, unknown functions, names without terminator and buffers
// outside memory.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "sim/board.h"
#include "sim/firmware/variable_smi.h"
#include "tests/firmware/firmware_driver.h"

namespace {

namespace anvm = boardsim::anvm;
namespace block = boardsim::variable_smi_block;

// Drives the simulated firmware's variable SMI through board memory and checks the error code of
// one request at a time. Request writes the name, the parameter block and the command block,
// raises the SMI and reads the answer back out of the command block. The cases share one ephemeral
// board and build on each other: the variable has to be stored before it can be deleted, and be
// gone before a second deletion can miss it.
constexpr const char* PlatformGuid = "4034591C-48EA-4CDC-864F-E7CB61CFD0F2";

// One request over the ANVM buffers; the error code it answered.
uint8_t Request(uint32_t function, const std::u16string& name, uint32_t attributes, uint32_t size,
                uint32_t dataAddress = static_cast<uint32_t>(anvm::DataBuffer), bool terminated = true) {
  boardsim::Board& board = boardsim::Current();
  // The name is copied without its terminator, so the zero has to come from the fill; filled with
  // 'N', an empty name leaves no 16-bit zero anywhere in the buffer.
  std::vector<uint8_t> nameBytes(block::NameBufferBytes, terminated ? 0 : 'N');
  memcpy(nameBytes.data(), name.data(), std::min<size_t>(name.size() * 2, nameBytes.size()));
  board.Poke(anvm::NameBuffer, nameBytes.data(), nameBytes.size());
  uint8_t parameters[block::ParameterLength] = {};
  boardsim::GuidFromText(PlatformGuid, parameters + block::Guid);
  // One copy lays these four words from NameAddress onwards, so their order is the field order of
  // the block.
  const uint32_t words[] = {static_cast<uint32_t>(anvm::NameBuffer), attributes, size, dataAddress};
  memcpy(parameters + block::NameAddress, words, sizeof words);
  board.Poke(anvm::ParameterBuffer, parameters, sizeof parameters);
  uint32_t command[12] = {function << 8 | block::SmiValue, static_cast<uint32_t>(anvm::ParameterBuffer)};
  board.Poke(anvm::CommandBuffer, command, sizeof command);
  firmware_driver::Smi(board, block::SmiValue, 0, static_cast<uint32_t>(anvm::CommandBuffer));
  board.Peek(anvm::CommandBuffer, command, sizeof command);
  // The SMI value goes in with the low byte, and an unchanged byte means that no handler took the
  // request.
  EXPECT_NE(command[0] & 0xFF, block::SmiValue) << "handled";
  EXPECT_EQ(command[6] & 1, command[0] >> 8 ? 1u : 0u) << "the failed bit goes with the code";
  return static_cast<uint8_t>(command[0] >> 8);
}

TEST(VariableSmiTest, AnswersTheCasesTheLibraryDoesNotReach) {
  boardsim::OpenEphemeral(boardsim::BoardOptions());
  boardsim::Board& board = boardsim::Current();
  const uint8_t byte = 1;
  board.Poke(anvm::DataBuffer, &byte, 1);
  EXPECT_EQ(Request(3, u"Scratch", 7, 1), 0);
  ASSERT_NE(board.FindVariable(PlatformGuid, "Scratch"), nullptr);
  EXPECT_EQ(Request(3, u"Scratch", 0, 1), 0) << "attributes 0 delete";
  EXPECT_EQ(board.FindVariable(PlatformGuid, "Scratch"), nullptr);
  // Size 0 also asks for deletion, even with attributes 7.
  EXPECT_EQ(Request(3, u"Scratch", 7, 0), block::ErrorNotFound) << "nothing left to delete";
  EXPECT_EQ(Request(2, u"FTMActiveFlag", 0, 1), block::ErrorUnsupported);
  EXPECT_EQ(Request(1, u"", 0, 1, static_cast<uint32_t>(anvm::DataBuffer), false), block::ErrorInvalidParameter)
      << "no terminator in the name buffer";
  EXPECT_EQ(Request(1, u"FTMActiveFlag", 0, 1, 0x1000), block::ErrorInvalidParameter)
      << "data buffer outside memory";
  EXPECT_EQ(Request(3, u"Huge", 7, 0x20001), block::ErrorInvalidParameter) << "more than the data buffer";
  EXPECT_EQ(Request(1, u"Ünïcode", 0, 1), block::ErrorNotFound);
  // Reads the newest logged request, so it has to follow the call it checks directly.
  EXPECT_EQ(boardsim::variable_smi::Requests(board).back().name, "Ünïcode") << "names keep their characters";
}

}  // namespace
