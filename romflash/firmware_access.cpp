// SMIs, DSDT names, the secure-flash buffers, the variable channel and the
// tool's callback (see firmware_access.h).
#include "romflash/firmware_access.h"

#include <string.h>

#include "platform/acpi.h"
#include "platform/hwac.h"
#include "romflash/byte_span.h"
#include "romflash/library_state.h"
#include "romflash/update_context.h"

namespace {

// Carries the library's requests to the firmware: buffer addresses go into a register block, and a
// write to the SMI port hands them over. Two static groups of buffers back this, one for secure
// flash and one for firmware variables. A group is taken from addresses that a DSDT object leads
// to, or allocated when that object is not found, and is marked ready only once its four buffers
// are mapped. A variable request fills the name, parameter and data buffers, then the command
// block pointing at the parameters, and finds its answer in the same memory. The variable channel
// must be open before a read or write.
constexpr uint32_t FadtBufferSize = 4096;
constexpr uint8_t AmlNameOpcode = 0x08;
// Opcode, four name characters, the 32-bit constant prefix and its value.
constexpr uint32_t AmlNameObjectLength = 10;
// One opcode byte, four name bytes and one prefix byte come first: 1 + 4 + 1 = 6, so the value
// fills bytes 6 to 9 of the ten.
constexpr uint32_t AmlNameValueOffset = 6;
constexpr uint32_t VariableHandledMask = 0xFF;

// This file's part of the library's state.
SecureFlashState& secureFlash = UpdateLibrary.secureFlash;
VariableChannelState& variables = UpdateLibrary.variables;

static_assert(SmiRegisterSlots == HwacRegisterSlots, "the register block hwac loads");
// InvokeCallback copies one record type over the other with memcpy, which relies on the two sizes
// being equal.
static_assert(sizeof(CallbackRecord) == sizeof(HwacCallbackRecord), "the record hwac copies");

void Write32(uint8_t* bytes, uint32_t value) { memcpy(bytes, &value, sizeof value); }

// Copies `size` bytes of physical memory at `address`; false when unmappable.
bool ReadPhysical(uint32_t address, void* out, uint32_t size) {
  PhysicalMapping mapping(address, size);
  if (!mapping.Mapped()) return false;
  memcpy(out, mapping.Bytes(), size);
  return true;
}

// The value of the first Name object `name` in the DSDT at `address`.
bool SearchDsdt(uint32_t address, const char (&name)[5], uint32_t* value) {
  // The table's size is known only from its own header, so the header is mapped alone first and
  // the whole table afterwards, with the length read here.
  uint32_t length;
  {
    PhysicalMapping header(address, sizeof(AcpiTableHeader));
    if (!header.Mapped() || header.Read32(offsetof(AcpiTableHeader, signature)) != AcpiSignatureDsdt)
      return false;
    length = header.Read32(offsetof(AcpiTableHeader, length));
  }
  // Also keeps the unsigned `length - i` below from wrapping. With a length of 100 the last
  // position tried is 90, whose object ends at byte 99.
  if (length < sizeof(AcpiTableHeader)) return false;
  PhysicalMapping table(address, length);
  if (!table.Mapped()) return false;
  const uint8_t* bytes = table.Bytes();
  // The whole object must lie inside the table: one cut short at its end is none.
  for (uint32_t i = 0; length - i >= AmlNameObjectLength; ++i) {
    // This is a byte search, not an AML parse: it starts at the table's first byte, and the prefix
    // byte between name and value is not compared.
    if (bytes[i] != AmlNameOpcode || memcmp(bytes + i + 1, name, 4) != 0) continue;
    *value = table.Read32(i + AmlNameValueOffset);
    // The first match settles the search. A value of 0 counts as not found, and later objects of
    // the same name are not tried.
    return *value != 0;
  }
  return false;
}

// Addresses of the static buffers, so that one group can be mapped or released as a whole. A
// buffer added to the group must be listed here too, or it stays unmapped and is not released.
PhysicalBuffer* const SecureFlashList[] = {&secureFlash.probe, &secureFlash.loadRequest,
                                           &secureFlash.chunk, &secureFlash.verifyRequest};
PhysicalBuffer* const VariableList[] = {&variables.command, &variables.parameters, &variables.name,
                                        &variables.data};

// Stops at the first buffer that cannot be mapped and leaves the earlier ones mapped; the caller
// undoes that with ReleaseAll.
template <size_t Count>
bool MapAll(PhysicalBuffer* const (&buffers)[Count]) {
  for (PhysicalBuffer* buffer : buffers) {
    if (!MapBuffer(*buffer)) return false;
  }
  return true;
}

// Also runs after a set-up that stopped halfway, so it passes ReleaseBuffer buffers that were
// never taken.
template <size_t Count>
void ReleaseAll(PhysicalBuffer* const (&buffers)[Count]) {
  for (PhysicalBuffer* buffer : buffers) ReleaseBuffer(*buffer);
}

// A lookup, not arithmetic: 0x82 becomes error 2, but 0x86 becomes error 3, so clearing the top
// bit would not do. Codes without a case become VariableAborted.
VariableStatus StatusOfError(uint32_t code) {
  switch (code) {
    case 0x82: return VariableInvalidParameter;
    case 0x85: return VariableBufferTooSmall;
    case 0x86: return VariableUnsupported;
    case 0x87: return VariableDeviceError;
    case 0x8E: return VariableNotFound;
  }
  return VariableAborted;
}

// Copies the name into the name buffer, cut to what the buffer holds with
// its terminator.
void PutName(const char16_t* name) {
  // Stops one unit short of the buffer, so the terminator written after the copy still fits even
  // when the name is cut.
  uint32_t units = 0;
  while (units < VariableNameUnits - 1 && name[units] != 0) ++units;
  memcpy(variables.name.bytes, name, units * sizeof(char16_t));
  memset(variables.name.bytes + units * sizeof(char16_t), 0, sizeof(char16_t));
}

// The block holds 32-bit addresses of the name and data buffers, which is why those are allocated
// below 4 GiB. It is built in a local and copied as bytes, so the buffer's alignment does not
// matter.
void PutParameters(const FirmwareGuid& guid, uint32_t attributes, uint32_t dataSize) {
  VariableParameters parameters;
  memcpy(parameters.guid, guid.bytes, sizeof parameters.guid);
  parameters.nameAddress = variables.name.Low32();
  parameters.attributes = attributes;
  parameters.dataSize = dataSize;
  parameters.dataAddress = variables.data.Low32();
  memcpy(variables.parameters.bytes, &parameters, sizeof parameters);
}

VariableParameters AnsweredParameters() {
  VariableParameters parameters;
  memcpy(&parameters, variables.parameters.bytes, sizeof parameters);
  return parameters;
}

// Sends the command block and decodes what the handler left in it. The name, parameters and data
// must already be in place, because only the parameter block's address is added here.
VariableStatus SendVariableRequest(uint32_t function) {
  uint8_t* command = variables.command.bytes;
  memset(command, 0, sizeof(VariableCommand));
  Write32(command + 4 * VariableCommandParameters, variables.parameters.Low32());
  // The low byte carries the SMI value and the function number sits above it. The same word comes
  // back as the answer.
  Write32(command + 4 * VariableCommandFunction, function << 8 | SmiVariables);
  SendVariableSmi(variables.command);
  VariableCommand answer{};
  if (!ByteSpan{command, variables.command.size}.Read(0, &answer)) return VariableNotHandled;
  const uint32_t handled = answer.values[VariableCommandFunction];
  // An unchanged low byte means that no handler answered. This must be tested before the failure
  // flag, which was zeroed above and would otherwise read as success.
  if ((handled & VariableHandledMask) == SmiVariables) return VariableNotHandled;
  if ((answer.values[VariableCommandFailed] & 1) == 0) return 0;
  // The error code is the answer's second byte: with 0x85 there, the result is
  // VariableBufferTooSmall.
  return StatusOfError(handled >> 8 & 0xFF);
}

}  // namespace

void SendSmi(uint8_t value, SmiRegisterBlock& registers) {
  SetPortValReg(SmiPort, value, 1, registers.slots);
}

// The slots not set here go out as 0, since the block is value-initialised.
void SendSecureFlashSmi(uint8_t value, const PhysicalBuffer& buffer) {
  SmiRegisterBlock registers{};
  registers.slots[1] = buffer.Low32();
  registers.slots[2] = buffer.High32();
  SendSmi(value, registers);
}

void SendFlashSmi(uint8_t value, const PhysicalBuffer& requestBlock) {
  SmiRegisterBlock registers{};
  registers.slots[1] = requestBlock.Low32();
  SendSmi(value, registers);
}

void SendVariableSmi(const PhysicalBuffer& commandBlock) {
  SmiRegisterBlock registers{};
  registers.slots[4] = commandBlock.Low32();
  SendSmi(SmiVariables, registers);
}

bool FindDsdtName(const char (&name)[5], uint32_t* value) {
  PhysicalBuffer fadt{};
  bool found = false;
  if (AllocateBuffer(fadt, FadtBufferSize, AddressReach::Any) && MapBuffer(fadt)) {
    // A system call that fails reports a copy all the same: the buffer must
    // not still hold what the memory had.
    memset(fadt.bytes, 0, FadtBufferSize);
    if (AcpiGetTable(AcpiSignatureFacp, fadt.bytes, FadtBufferSize)) {
      const uint32_t dsdt = AcpiFadtDsdtAddress(fadt.bytes, FadtBufferSize);
      found = dsdt != 0 && SearchDsdt(dsdt, name, value);
    }
  }
  ReleaseBuffer(fadt);
  return found;
}

bool SetUpSecureFlashBuffers() {
  if (secureFlash.ready) return true;
  AsfhFlashBuffers flash{};
  uint32_t address = 0;
  bool taken;
  if (FindDsdtName("ASFH", &address)) {
    AsfhBlock block;
    if (!ReadPhysical(address, &block, sizeof block)) return false;
    flash = AsfhFlashBuffers{true, block.flashData, block.flashRequest};
    taken = UseFirmwareBuffer(secureFlash.probe, block.probe, SecureFlashProbeSize) &&
            UseFirmwareBuffer(secureFlash.loadRequest, block.loadRequest, SecureFlashLoadRequestSize) &&
            UseFirmwareBuffer(secureFlash.chunk, block.chunk, SecureFlashChunkSize) &&
            UseFirmwareBuffer(secureFlash.verifyRequest, block.verifyRequest, SecureFlashVerifyRequestSize);
  } else {
    // The secure-flash SMIs carry all 64 bits of these addresses.
    taken = AllocateBuffer(secureFlash.probe, SecureFlashProbeSize, AddressReach::Any) &&
            AllocateBuffer(secureFlash.loadRequest, SecureFlashLoadRequestSize, AddressReach::Any) &&
            AllocateBuffer(secureFlash.chunk, SecureFlashChunkSize, AddressReach::Any) &&
            AllocateBuffer(secureFlash.verifyRequest, SecureFlashVerifyRequestSize, AddressReach::Any);
  }
  if (!taken || !MapAll(SecureFlashList)) {
    ReleaseAll(SecureFlashList);
    return false;
  }
  secureFlash.asfh = flash;
  secureFlash.ready = true;
  return true;
}

bool SecureFlashBuffersReady() { return secureFlash.ready; }

const SecureFlashBuffers& SecureFlash() { return secureFlash; }

AsfhFlashBuffers AsfhFlashBufferAddresses() { return secureFlash.asfh; }

void ReleaseSecureFlashBuffers() {
  ReleaseAll(SecureFlashList);
  secureFlash.ready = false;
  secureFlash.asfh = AsfhFlashBuffers{};
}

bool OpenVariableChannel() {
  if (variables.open) return true;
  uint32_t address = 0;
  bool taken;
  if (FindDsdtName("ANVM", &address)) {
    AnvmBlock block;
    taken = ReadPhysical(address, &block, sizeof block) &&
            UseFirmwareBuffer(variables.command, block.command, VariableCommandBufferSize) &&
            UseFirmwareBuffer(variables.parameters, block.parameters, VariableParameterBufferSize) &&
            UseFirmwareBuffer(variables.name, block.name, VariableNameBufferSize) &&
            UseFirmwareBuffer(variables.data, block.data, VariableDataBufferSize);
  } else {
    // The command and parameter blocks carry only 32-bit addresses.
    taken = AllocateBuffer(variables.command, VariableCommandBufferSize, AddressReach::Below4GiB) &&
            AllocateBuffer(variables.parameters, VariableParameterBufferSize, AddressReach::Below4GiB) &&
            AllocateBuffer(variables.name, VariableNameBufferSize, AddressReach::Below4GiB) &&
            AllocateBuffer(variables.data, VariableDataBufferSize, AddressReach::Below4GiB);
  }
  if (!taken || !MapAll(VariableList)) {
    ReleaseAll(VariableList);
    return false;
  }
  variables.open = true;
  return true;
}

void CloseVariableChannel() {
  if (!variables.open) return;
  ReleaseAll(VariableList);
  variables.open = false;
}

VariableStatus ReadFirmwareVariable(const char16_t* name, const FirmwareGuid* guid,
                                    uint32_t* attributes, uintptr_t* size, void* data) {
  if (name == nullptr || guid == nullptr || size == nullptr) return VariableInvalidParameter;
  if (!variables.open) return VariableNotHandled;
  PutName(name);
  // Never more than the data buffer holds.
  const uint32_t offered = data != nullptr && *size < VariableDataBufferSize
                               ? static_cast<uint32_t>(*size)
                               : VariableDataBufferSize;
  PutParameters(*guid, 0, offered);
  memset(variables.data.bytes, 0, offered);
  const VariableStatus status = SendVariableRequest(VariableFunctionRead);
  if (status == VariableNotHandled) return status;
  const VariableParameters answer = AnsweredParameters();
  if (status == 0) {
    if (data != nullptr) {
      uint32_t copied = answer.dataSize < offered ? answer.dataSize : offered;
      memcpy(data, variables.data.bytes, copied);
    }
    if (attributes != nullptr) *attributes = answer.attributes;
  }
  *size = answer.dataSize;
  return status;
}

VariableStatus WriteFirmwareVariable(const char16_t* name, const FirmwareGuid* guid,
                                     uint32_t attributes, uintptr_t size, const void* data) {
  if (name == nullptr || guid == nullptr || data == nullptr) return VariableInvalidParameter;
  // The size field must tell the firmware what was copied.
  if (size > VariableWriteLimit) return VariableInvalidParameter;
  if (!variables.open) return VariableNotHandled;
  PutName(name);
  const uint32_t length = static_cast<uint32_t>(size);
  PutParameters(*guid, attributes, length);
  memcpy(variables.data.bytes, data, length);
  return SendVariableRequest(VariableFunctionWrite);
}

void InvokeCallback(const UpdateContext& context) {
  if (context.callback == 0) return;
  HwacCallbackRecord copy;
  // The callback gets a copy, so whatever it does to the record leaves the library's current one
  // as it was.
  memcpy(&copy, &CurrentCallbackRecord(), sizeof copy);
  // The tool's callback answers nothing the library looks at.
  static_cast<void>(SEG32_CALLBACK(context.callback, copy));
}
