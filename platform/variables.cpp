// The firmware variable channel over the "RAMB" shared buffer and SMI 0x90.
#include "platform/variables.h"

#include <string.h>

#include "itemcore/library_state.h"
#include "platform/acpi.h"
#include "platform/hwac.h"
#include "platform/pci.h"
#include "platform/shared_locks.h"
#include "platform/status.h"

namespace {

// A DSDT larger than this is not a table but a stray length.
constexpr uint32_t DsdtMaximumLength = 0x100000;
constexpr uint32_t FadtMappedBytes = 127;
constexpr uint32_t DsdtHeaderMappedBytes = 44;
// "RAMB", the AML constant prefix, then the 32-bit address.
constexpr uint32_t RambAddressOffset = 5;
constexpr uint32_t RambMatchBytes = RambAddressOffset + 4;

// Beside ItemLibrary: every request fills it whole before it is sent.
VariableRequest Request;

enum class Transfer { ToBuffer, FromBuffer };

// Copies `length` bytes of the request between the static copy and the
// shared buffer. PlatformErrorNotMapped when the buffer cannot be found or
// mapped.
Status TransferRequest(Transfer direction, uint32_t length) {
  const uint32_t address = LocateSharedBuffer();
  if (address == SharedBufferNotFound) return Status(PlatformErrorNotMapped);
  PhysicalMapping buffer(address, SharedBufferSize);
  if (!buffer.Mapped()) return Status(PlatformErrorNotMapped);
  if (direction == Transfer::ToBuffer) {
    memcpy(buffer.Bytes(), &Request, length);
  } else {
    memcpy(&Request, buffer.Bytes(), length);
  }
  return Status::Ok();
}

// UTF-16 units before the terminator, or VariableNameMaximumUnits + 1 when
// the name does not fit.
uint32_t NameUnits(const char16_t* name) {
  uint32_t units = 0;
  while (units <= VariableNameMaximumUnits && name[units] != 0) ++units;
  return units;
}

// Fills the request and sends it. PlatformErrorNotMapped when nothing
// reached the buffer (a name that does not fit is not sent either).
Status SendRequest(uint32_t command, const char16_t* name, const FirmwareGuid* guid, uint32_t offset,
                   uint32_t size, uint32_t value) {
  const uint32_t units = NameUnits(name);
  if (units > VariableNameMaximumUnits) return Status(PlatformErrorNotMapped);
  Request.offset = offset;
  Request.size = size;
  Request.value = value;
  Request.command = command;
  memset(&Request.guid, 0, sizeof Request - offsetof(VariableRequest, guid));
  memcpy(&Request.guid, guid, sizeof Request.guid);
  memcpy(Request.name, name, units * 2);
  RETURN_IF_ERROR(TransferRequest(Transfer::ToBuffer, sizeof Request));
  const uint16_t port = ItemLibrary.variables.smiCommandPort;
  if (port != 0) PortWrite8(port, VariableServiceSmi);
  return Status::Ok();
}

}  // namespace

uint32_t LocateSharedBuffer() {
  VariableBufferState& channel = ItemLibrary.variables;
  if (channel.sharedBufferAddress != 0 && channel.smiCommandPort != 0) return channel.sharedBufferAddress;

  const uint32_t fadtAddress = AcpiFindTable(AcpiSignatureFacp);
  if (fadtAddress == 0) return SharedBufferNotFound;
  uint32_t dsdtAddress;
  {
    PhysicalMapping fadt(fadtAddress, FadtMappedBytes);
    if (!fadt.Mapped()) return SharedBufferNotFound;
    channel.smiCommandPort = static_cast<uint16_t>(fadt.Read32(offsetof(AcpiFadt, smiCommand)));
    dsdtAddress = fadt.Read32(offsetof(AcpiFadt, dsdt));
  }
  // A FADT without a 32-bit DSDT (hardware-reduced ones) names none to map.
  if (dsdtAddress == 0) return SharedBufferNotFound;

  uint32_t length;
  {
    PhysicalMapping header(dsdtAddress, DsdtHeaderMappedBytes);
    if (!header.Mapped()) return SharedBufferNotFound;
    length = header.Read32(offsetof(AcpiTableHeader, length));
  }
  if (length < sizeof(AcpiTableHeader) || length > DsdtMaximumLength) return SharedBufferNotFound;

  PhysicalMapping dsdt(dsdtAddress, length);
  if (!dsdt.Mapped()) return SharedBufferNotFound;
  for (uint32_t offset = 0; offset + RambMatchBytes <= length; ++offset) {
    if (memcmp(dsdt.Bytes() + offset, "RAMB", 4) == 0) {
      channel.sharedBufferAddress = dsdt.Read32(offset + RambAddressOffset);
      return channel.sharedBufferAddress;
    }
  }
  channel.sharedBufferAddress = 0;
  return SharedBufferNotFound;
}

uint32_t GetVariable(const char16_t* name, const FirmwareGuid* guid, uint32_t offset,
                     uint32_t size) {
  // A name that does not fit is never sent, so there is no answer to read.
  if (NameUnits(name) > VariableNameMaximumUnits) return 0;
  // The static request and the firmware's buffer carry one request at a
  // time from the request to its reply. Without the channel the value word
  // is 0, the answer of an unanswered request.
  ScopedSharedLock channel(SharedLock::Variables, VariablesWaitMs);
  if (!channel.Held()) return 0;
  // A step that fails leaves the value word as sent, 0: the answer of an
  // unanswered request.
  SendRequest(VariableCommandGet, name, guid, offset, size, 0).Ignore("a failed step leaves the value word 0");
  TransferRequest(Transfer::FromBuffer, sizeof Request).Ignore("a failed step leaves the value word 0");
  return Request.value;
}

void SetVariable(const char16_t* name, const FirmwareGuid* guid, uint32_t offset, uint32_t size,
                 uint32_t value) {
  ScopedSharedLock channel(SharedLock::Variables, VariablesWaitMs);
  if (!channel.Held()) return;
  SendRequest(VariableCommandSet, name, guid, offset, size, value).Ignore("a set reports nothing");
}
