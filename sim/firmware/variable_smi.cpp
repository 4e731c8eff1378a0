// The firmware's variable SMI 0xEF (see variable_smi.h), and the contents of
// the block the DSDT names ANVM.
#include "sim/firmware/variable_smi.h"

#include <string.h>

#include "sim/firmware/update_layout.h"

namespace boardsim {
namespace variable_smi {
namespace {

using namespace variable_smi_block;
constexpr const char* DeviceName = "variable-smi";

struct Firmware {
  bool ignores = false;
  uint8_t forcedError = 0;
  std::vector<Request> requests;
};

uint32_t Word(const uint8_t* bytes) {
  uint32_t value;
  memcpy(&value, bytes, 4);
  return value;
}

void PutWord(uint8_t* bytes, uint32_t value) { memcpy(bytes, &value, 4); }

// A zero-terminated UTF-16 name inside the name buffer, as UTF-8 (the
// board's store keys names as bytes). False when it has no terminator.
bool ReadName(DeviceContext& board, uint32_t address, std::string* name) {
  uint8_t bytes[NameBufferBytes];
  // A buffer that ends early in memory is read as far as it goes.
  uint32_t length = NameBufferBytes;
  while (length > 0 && !board.Peek(address, bytes, length)) length -= 2;
  for (uint32_t i = 0; i + 1 < length; i += 2) {
    const uint32_t unit = bytes[i] | static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (unit == 0) return true;
    if (unit < 0x80) {
      name->push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
      name->push_back(static_cast<char>(0xC0 | unit >> 6));
      name->push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
      name->push_back(static_cast<char>(0xE0 | unit >> 12));
      name->push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
      name->push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
  }
  return false;
}

// Serves one request on the parameter block; the error code, 0 on success.
uint8_t Serve(DeviceContext& board, uint8_t* parameters, Request& request) {
  if (!ReadName(board, Word(parameters + NameAddress), &request.name) || request.name.empty())
    return ErrorInvalidParameter;
  request.guid = GuidToText(parameters + Guid);
  const uint32_t dataAddress = Word(parameters + DataAddress);
  request.offeredSize = Word(parameters + DataSize);
  request.answeredSize = request.offeredSize;
  Variable* variable = board.FindVariable(request.guid, request.name);

  if (request.function == FunctionGet) {
    if (!variable) return ErrorNotFound;
    const uint32_t size = static_cast<uint32_t>(variable->data.size());
    request.answeredSize = size;
    PutWord(parameters + DataSize, size);
    if (request.offeredSize < size) return ErrorBufferTooSmall;
    if (size != 0 && !board.Poke(dataAddress, variable->data.data(), size)) return ErrorInvalidParameter;
    request.attributes = variable->attributes;
    PutWord(parameters + Attributes, variable->attributes);
    return 0;
  }
  if (request.function == FunctionSet) {
    request.attributes = Word(parameters + Attributes);
    const uint32_t size = request.offeredSize;
    // UEFI: no data or no attributes deletes the variable.
    if (size == 0 || request.attributes == 0) {
      if (!variable) return ErrorNotFound;
      board.Variables().erase(VariableKey{request.guid, request.name});
      board.SaveVariables();
      return 0;
    }
    if (size > DataBufferBytes) return ErrorInvalidParameter;
    Variable written;
    written.attributes = request.attributes;
    written.data.resize(size);
    if (!board.Peek(dataAddress, written.data.data(), size)) return ErrorInvalidParameter;
    board.SetVariable(request.guid, request.name, written);
    board.SaveVariables();
    return 0;
  }
  return ErrorUnsupported;
}

void Handle(DeviceContext& board, Firmware& firmware, SmiContext& context) {
  if (firmware.ignores) return;
  const uint32_t commandAddress = context.registers[4];  // ESI
  uint8_t command[CommandLength];
  if (!board.Peek(commandAddress, command, sizeof command)) {
    board.RecordUnmodelled(commandAddress, SmiValue,
                           "variable SMI command block at " + Hex(commandAddress) + " is not in memory");
    return;
  }
  Request request{};
  request.function = (Word(command + Function) >> 8) & 0xFF;
  const uint32_t parameterAddress = Word(command + ParameterBlock);
  uint8_t parameters[ParameterLength];
  uint8_t error;
  if (!board.Peek(parameterAddress, parameters, sizeof parameters)) {
    error = ErrorInvalidParameter;
  } else {
    error = firmware.forcedError ? firmware.forcedError : Serve(board, parameters, request);
    board.Poke(parameterAddress, parameters, sizeof parameters);
  }
  request.error = error;
  firmware.requests.push_back(request);
  // Handled: the low byte is no longer 0xEF; the error code above it.
  PutWord(command + Function, static_cast<uint32_t>(error) << 8);
  PutWord(command + Failed, error ? 1 : 0);
  board.Poke(commandAddress, command, sizeof command);
}

void Wire(DeviceContext& board, const BoardOptions& options) {
  Firmware* firmware = &board.Device<Firmware>(DeviceName);
  firmware->ignores = options.Get("variable_smi", "present") == "ignores";
  firmware->forcedError = static_cast<uint8_t>(options.GetNumber("variable_smi.error_code", 0));

  // A setting of the firmware's setup wrapper; its byte 3 is the one read.
  Variable wrapper;
  wrapper.attributes = 7;
  wrapper.data = {0x00, 0x00, 0x00, 0x00};
  board.SetVariable(AmiWrapperSetupGuid, "AmiWrapperSetup", wrapper);

  board.AddSmiPort(UpdateSmiPort);
  DeviceContext* owner = &board;
  board.SetSmiHandler(SmiValue, [owner, firmware](SmiContext& context) { Handle(*owner, *firmware, context); });
}

// The block the DSDT names ANVM, in the machine: a marker, then the
// buffers' addresses.
void Reset(DeviceContext& board, const BoardOptions&) {
  board.Poke(anvm::Block, "$ANVM\0\0\0", 8);
  board.Poke32(anvm::Block + anvm::Command, static_cast<uint32_t>(anvm::CommandBuffer));
  board.Poke32(anvm::Block + anvm::Parameters, static_cast<uint32_t>(anvm::ParameterBuffer));
  board.Poke32(anvm::Block + anvm::Name, static_cast<uint32_t>(anvm::NameBuffer));
  board.Poke32(anvm::Block + anvm::Data, static_cast<uint32_t>(anvm::DataBuffer));
}

// After the ACPI tables and the default variables, before persisted
// values are loaded over the seeds.
DeviceRegistration registration{"variable-smi", {"acpi-tables", "variable-seeds"}, Wire, Reset};

}  // namespace

std::vector<Request> Requests(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  return board.Device<Firmware>(DeviceName).requests;
}

}  // namespace variable_smi
}  // namespace boardsim
