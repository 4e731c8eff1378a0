// The SMBus host controller: discovery of its I/O base, the byte-data
// transaction with the in-use semaphore, and the millisecond busy wait.
#include "platform/smbus.h"

#include "platform/hwac.h"
#include "platform/pci.h"
#include "platform/register_field.h"
#include "seam/seam.h"

uint16_t SmbusBase;

namespace {

// Controller registers, offsets from SmbusBase.
enum SmbusRegister : uint16_t {
  SmbusHostStatus = 0x00,
  SmbusHostControl = 0x02,
  SmbusHostCommand = 0x03,
  SmbusTransmitAddress = 0x04,  // 7-bit address << 1, bit 0 set for a read
  SmbusHostData0 = 0x05,
  SmbusAuxiliaryControl = 0x0D,
};

// Host status bits (write 1 to clear).
constexpr uint8_t StatusDone = 0x02;
constexpr uint8_t StatusInUse = 0x40;
// Every status bit but the in-use semaphore.
constexpr uint8_t StatusClearAll = 0xBF;
// Done, device error, bus error, failed or byte done: the transaction ended.
constexpr uint8_t StatusEnded = 0x9E;
// Device error, bus error, failed.
constexpr uint8_t StatusErrors = 0x1C;
// Done or an error: what the clean-up waits for.
constexpr uint8_t StatusSettled = 0x1E;

constexpr uint8_t ProtocolByteData = 0x08;
constexpr uint8_t ControlStart = 0x40;
using AuxiliaryCrcEnable = RegisterBit<uint8_t, 0>;

// The classic I/O delay port, read to pace the completion poll.
constexpr uint16_t IoDelayPort = 0xED;

constexpr uint32_t SemaphoreWaits = 1000;       // 1 ms each, then taken over
constexpr uint32_t CompletionPolls = 0x6000;
constexpr uint32_t SettlePolls = 0x3FFF;

// The first MiB of the configuration window holds bus 0; the base register
// is 0:31.4 register 0x20.
constexpr uint32_t BusZeroBytes = 0x100000;
constexpr uint32_t SmbusBaseRegisterOffset = PciConfigurationAddress(0, 31, 4, 0x20) - PciConfigurationBase;
// What configuration space answers where no device is.
constexpr uint16_t NoDevice = 0xFFFF;

uint16_t Port(SmbusRegister offset) { return static_cast<uint16_t>(SmbusBase + offset); }

// Finds the base on first use; false while there is none (the next call
// looks again).
bool FindBase() {
  if (SmbusBase != 0) return true;
  PhysicalMapping busZero(PciConfigurationBase, BusZeroBytes);
  if (!busZero.Mapped()) return false;
  const uint16_t bar = busZero.Read16(SmbusBaseRegisterOffset);
  busZero.Unmap();
  if (bar == NoDevice) return false;
  SmbusBase = static_cast<uint16_t>(bar & 0xFFF0);
  return SmbusBase != 0;
}

// One byte-data transaction on the device at 7-bit `address`: writes *data,
// or reads into *data on success. Success or SmbusErrorTransaction; the
// controller is cleaned up and the semaphore released either way.
Status Transaction(uint8_t address, uint8_t command, bool read, uint8_t* data) {
  // Wait for the semaphore; whoever holds it for a second loses it.
  for (uint32_t waits = 0; waits < SemaphoreWaits; ++waits) {
    if ((PortRead8(Port(SmbusHostStatus)) & StatusInUse) == 0) break;
    DelayMs(1);
  }
  // This read claims the semaphore; then clear what an earlier user left.
  PortRead8(Port(SmbusHostStatus));
  PortWrite8(Port(SmbusHostStatus), StatusClearAll);

  PortWrite8(Port(SmbusHostCommand), command);
  PortWrite8(Port(SmbusTransmitAddress), static_cast<uint8_t>((address & 0x7F) << 1 | (read ? 1 : 0)));
  if (!read) PortWrite8(Port(SmbusHostData0), *data);
  PortWrite8(Port(SmbusHostControl), ProtocolByteData);
  PortWrite8(Port(SmbusHostControl), ProtocolByteData | ControlStart);

  uint8_t status = 0;
  for (uint32_t poll = 0; poll < CompletionPolls; ++poll) {
    PortRead8(IoDelayPort);
    status = PortRead8(Port(SmbusHostStatus));
    if (status & StatusEnded) break;
  }
  const Status result = (status & StatusDone) == 0 || (status & StatusErrors) != 0
                            ? Status(SmbusErrorTransaction)
                            : Status::Ok();
  if (result.ok() && read) *data = PortRead8(Port(SmbusHostData0));

  for (uint32_t poll = 0; poll < SettlePolls; ++poll) {
    if (PortRead8(Port(SmbusHostStatus)) & StatusSettled) break;
  }
  PortWrite8(Port(SmbusHostStatus), StatusClearAll);
  const uint8_t auxiliary = PortRead8(Port(SmbusAuxiliaryControl));
  PortWrite8(Port(SmbusAuxiliaryControl), AuxiliaryCrcEnable::Set(auxiliary, 0));
  PortWrite8(Port(SmbusHostStatus), StatusInUse);
  return result;
}

}  // namespace

uint8_t SmbusReadByte(uint8_t address, uint8_t command) {
  if (!FindBase()) return 0;
  uint8_t data = 0;
  if (!Transaction(address, command, true, &data).ok()) return 0;
  return data;
}

Status SmbusTryReadByte(uint8_t address, uint8_t command, uint8_t* data) {
  if (!FindBase()) return Status(SmbusErrorTransaction);
  uint8_t read = 0;
  const Status result = Transaction(address, command, true, &read);
  if (result.ok()) *data = read;
  return result;
}

Status SmbusWriteByte(uint8_t address, uint8_t command, uint8_t data) {
  if (!FindBase()) return Status(SmbusErrorTransaction);
  return Transaction(address, command, false, &data);
}

void DelayMs(uint32_t milliseconds) {
  const uint32_t start = GetTickCount();
  // Unsigned difference: counts on across the wrap of the tick count.
  while (static_cast<uint32_t>(GetTickCount() - start) <= milliseconds) {
  }
}

void SmbusForgetBase() { SmbusBase = 0; }
