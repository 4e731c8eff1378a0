// Fuzz target: the firmware's replies on both variable channels as hostile
// input. The target takes the firmware's place behind the two SMIs: each
// request is answered with bytes of the input written over whatever the
// firmware writes back -- the update library's command block, parameter
// block (status, attributes, the size it answers) and data buffer, and the
// item library's 272-byte request block -- and may also corrupt the ANVM
// block's buffer addresses before the channel opens. The callers then
// read and write variables with the sizes the input picks: the update
// library's pre-check of AmiWrapperSetup, its own reads and writes, and
// the item library's GetVariable and SetVariable.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/item_variables.h"
#include "fuzz/memory_snapshot.h"
#include "itemcore/library_state.h"
#include "romflash/firmware_access.h"
#include "romflash/library_state.h"
#include "sim/board.h"
#include "sim/devices/acpi_board.h"
#include "sim/devices/spi_flash.h"
#include "sim/firmware/update_layout.h"
#include "sim/firmware/variable_request_layout.h"

extern "C" uint32_t ROMX_platform_specific_update_pre_check(uint32_t type, uint32_t* result);

namespace {

namespace block = boardsim::variable_smi_block;
namespace anvm = boardsim::anvm;

fuzz::Input* current = nullptr;

// Writes up to `limit` bytes of the input at `address` (as far as memory goes).
void Scribble(boardsim::Board& board, uint64_t address, uint32_t limit) {
  const std::string bytes = current->Take(current->Byte() % (limit + 1));
  if (!bytes.empty()) board.Poke(address, bytes.data(), bytes.size());
}

// The update library's variable SMI: the firmware's answer (when the input
// lets it answer) and then the input's bytes over the blocks.
void AnswerVariableSmi(boardsim::Board& board, boardsim::SmiContext& context) {
  const uint32_t command = context.registers[4];  // ESI
  const uint32_t parameters = board.Peek32(command + block::ParameterBlock);
  const uint32_t dataAddress = board.Peek32(parameters + block::DataAddress);
  const uint8_t parts = current->Byte();
  if (parts & 1) Scribble(board, command, block::CommandLength);
  if (parts & 2) Scribble(board, parameters, block::ParameterLength);
  if (parts & 4) {
    const uint32_t size = current->Word32();
    board.Poke(parameters + block::DataSize, &size, 4);
  }
  if (parts & 8) Scribble(board, dataAddress, 255);
  // The low byte of the function word tells the library the SMI was handled.
  if (parts & 16) {
    const uint32_t function = static_cast<uint32_t>(current->Byte()) << 8;
    board.Poke(command + block::Function, &function, 4);
  }
}

// The item library's variable service: its request block rewritten.
void AnswerVariableService(boardsim::Board& board) {
  const uint64_t buffer = boardsim::acpi::VariableBufferBase;
  const uint8_t parts = current->Byte();
  if (parts & 1) {
    const uint32_t value = current->Word32();
    board.Poke(buffer + boardsim::variable_request::Value, &value, 4);
  }
  if (parts & 2) Scribble(board, buffer, boardsim::variable_request::Length);
}

// Both libraries as loaded.
void Reset() {
  UpdateLibraryReset();
  ItemLibraryReset();
}

fuzz::MemorySnapshot& Snapshot() {
  static fuzz::MemorySnapshot snapshot;
  return snapshot;
}

const char16_t* const Names[] = {u"AmiWrapperSetup", u"FTMActiveFlag", u"Setup", u"", u"CpuSetup"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boardsim::OpenEphemeral({});
  boardsim::Board& board = boardsim::Current();
  board.SetTraceEnabled(false);
  // Nothing here needs the flash window. The board models it as memory a
  // mapping may only read (a write through one faults), where a real
  // window drops such writes; so that a buffer the tables name inside it
  // is not a crash on the model's account, mapping it fails instead (the
  // libraries' answer to an unmappable buffer is fuzzed with it).
  board.RefuseMappings(boardsim::spi_flash::WindowBase, boardsim::spi_flash::Size);
  // The blocks the answers scribble on: the variable buffer, the ANVM block
  // with its command, parameter and name buffers, and the start of its
  // data buffer.
  Snapshot().Save(board, boardsim::acpi::VariableBufferBase, 0x1000);
  Snapshot().Save(board, anvm::Block, 0x1000);
  Snapshot().Save(board, anvm::DataBuffer, 0x3000);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  current = &input;
  Reset();
  boardsim::Board& board = boardsim::Current();
  Snapshot().Restore(board);
  const uint8_t control = input.Byte();
  if (control & 1) {
    // Buffer addresses of the ANVM block (command, parameters, name, data).
    for (uint32_t field = anvm::Command; field <= anvm::Data; field += 4)
      if (input.Byte() & 1) board.Poke32(anvm::Block + field, input.Word32());
  }
  board.SetSmiHandler(block::SmiValue, [&board](boardsim::SmiContext& context) {
    AnswerVariableSmi(board, context);
  });
  board.SetSmiHandler(boardsim::variable_request::SmiCommand,
                      [&board](boardsim::SmiContext&) { AnswerVariableService(board); });

  uint32_t answer = 0;
  (void)ROMX_platform_specific_update_pre_check(3, &answer);
  while (!input.Empty()) {
    const uint8_t call = input.Byte();
    // Bits 2..0 the call, 5..3 the name, 6 and 7 the read's options.
    const uint32_t nameIndex = ((call >> 3) & 7) % (sizeof Names / sizeof Names[0]);
    const char16_t* name = Names[nameIndex];
    static const FirmwareGuid guid = {};
    switch ((call & 7) % 5) {
      case 0: {  // a read into a buffer of the size the caller says it has
        uintptr_t bytes = input.Word16() % 0x2100;
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes + 1]);
        uint32_t attributes = 0;
        if (OpenVariableChannel())
          (void)ReadFirmwareVariable(name, &guid, (call & 0x80) ? &attributes : nullptr, &bytes,
                                     (call & 0x40) ? nullptr : buffer.get());
        break;
      }
      case 1: {
        const uintptr_t bytes = input.Word16() % 0x2100 + 1;
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes]());
        if (OpenVariableChannel()) (void)WriteFirmwareVariable(name, &guid, 7, bytes, buffer.get());
        break;
      }
      case 2:
        CloseVariableChannel();
        break;
      case 3: {
        const uint32_t offset = input.Word16();
        (void)fuzz::ItemGetVariable(nameIndex, offset, input.Byte() % 5);
        break;
      }
      default: {
        const uint32_t offset = input.Word16();
        const uint32_t bytes = input.Byte() % 5;
        fuzz::ItemSetVariable(nameIndex, offset, bytes, input.Word32());
        break;
      }
    }
  }
  Reset();
  current = nullptr;
  return 0;
}
