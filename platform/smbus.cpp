// The SMBus host controller: discovery of its I/O base, the byte-data
// transaction with the in-use semaphore, and the millisecond busy wait.
#include "platform/smbus.h"

#include "itemcore/library_state.h"
#include "platform/hwac.h"
#include "platform/pci.h"
#include "platform/register_field.h"
#include "platform/shared_locks.h"
#include "seam/seam.h"


namespace {

// The controller's registers: bytes at their offset from SmbusBase.
struct SmbusControllerSpace {
  using Word = uint8_t;
};

// Host status (bits written 1 to clear).
struct HostStatus : RegisterAt<HostStatus, SmbusControllerSpace, 0x00> {
  using RegisterAt::RegisterAt;
};
using StatusByteDone = RegisterBit<HostStatus, 7>;
using StatusInUse = RegisterBit<HostStatus, 6>;
// Device error, bus error, failed.
using StatusErrors = RegisterField<HostStatus, 4, 2>;
// Done or an error: what the clean-up waits for.
using StatusSettled = RegisterField<HostStatus, 4, 1>;
using StatusDone = RegisterBit<HostStatus, 1>;
// Every status bit but the in-use semaphore.
constexpr HostStatus StatusClearAll = StatusInUse::Set(HostStatus(0xFF), 0);
// Writing the in-use bit releases the semaphore.
constexpr HostStatus StatusRelease = StatusInUse::Set(HostStatus(), 1);

struct HostControl : RegisterAt<HostControl, SmbusControllerSpace, 0x02> {
  using RegisterAt::RegisterAt;
};
using ControlStart = RegisterBit<HostControl, 6>;
using ControlProtocol = RegisterField<HostControl, 4, 2>;
constexpr uint8_t ProtocolByteData = 0x2;

struct HostCommand : RegisterAt<HostCommand, SmbusControllerSpace, 0x03> {
  using RegisterAt::RegisterAt;
};

struct TransmitAddress : RegisterAt<TransmitAddress, SmbusControllerSpace, 0x04> {
  using RegisterAt::RegisterAt;
};
using TransmitDeviceAddress = RegisterField<TransmitAddress, 7, 1>;
using TransmitRead = RegisterBit<TransmitAddress, 0>;

struct HostData0 : RegisterAt<HostData0, SmbusControllerSpace, 0x05> {
  using RegisterAt::RegisterAt;
};

struct AuxiliaryControl : RegisterAt<AuxiliaryControl, SmbusControllerSpace, 0x0D> {
  using RegisterAt::RegisterAt;
};
using AuxiliaryCrcEnable = RegisterBit<AuxiliaryControl, 0>;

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

template <class Register>
uint16_t Port() {
  static_assert(RegisterInSpace<Register, SmbusControllerSpace>, "a controller register");
  return static_cast<uint16_t>(ItemLibrary.SmbusBase + Register::Index);
}
template <class Register>
Register Read() {
  return Register(PortRead8(Port<Register>()));
}
template <class Register>
void Write(Register value) {
  PortWrite8(Port<Register>(), value.value());
}

// Finds the base on first use; false while there is none (the next call
// looks again).
bool FindBase() {
  if (ItemLibrary.SmbusBase != 0) return true;
  PhysicalMapping busZero(PciConfigurationBase, BusZeroBytes);
  if (!busZero.Mapped()) return false;
  const uint16_t bar = busZero.Read16(SmbusBaseRegisterOffset);
  busZero.Unmap();
  if (bar == NoDevice) return false;
  ItemLibrary.SmbusBase = static_cast<uint16_t>(bar & 0xFFF0);
  return ItemLibrary.SmbusBase != 0;
}

// One byte-data transaction on the device at 7-bit `address`: writes *data,
// or reads into *data on success. Success or SmbusErrorTransaction; the
// controller is cleaned up and the semaphore released either way.
Status Transaction(uint8_t address, uint8_t command, bool read, uint8_t* data) {
  // Other programs drive the controller too: the bus's mutex first, then
  // the controller's own semaphore.
  ScopedSharedLock bus(SharedLock::Smbus, SharedBusWaitMs);
  if (!bus.Held()) return Status(SmbusErrorTransaction);
  // Wait for the semaphore; whoever holds it for a second loses it.
  for (uint32_t waits = 0; waits < SemaphoreWaits; ++waits) {
    if (StatusInUse::Get(Read<HostStatus>()) == 0) break;
    DelayMs(1);
  }
  // This read claims the semaphore; then clear what an earlier user left.
  (void)Read<HostStatus>();
  Write(StatusClearAll);

  Write(HostCommand(command));
  const TransmitAddress target = TransmitDeviceAddress::Set(TransmitAddress(), address & 0x7F);
  Write(TransmitRead::Set(target, read ? 1 : 0));
  if (!read) Write(HostData0(*data));
  const HostControl control = ControlProtocol::Set(HostControl(), ProtocolByteData);
  Write(control);
  Write(ControlStart::Set(control, 1));

  HostStatus status;
  for (uint32_t poll = 0; poll < CompletionPolls; ++poll) {
    PortRead8(IoDelayPort);
    status = Read<HostStatus>();
    // Done, an error or byte done: the transaction ended.
    if (StatusSettled::Get(status) != 0 || StatusByteDone::Get(status) != 0) break;
  }
  const Status result = StatusDone::Get(status) == 0 || StatusErrors::Get(status) != 0
                            ? Status(SmbusErrorTransaction)
                            : Status::Ok();
  if (result.ok() && read) *data = Read<HostData0>().value();

  for (uint32_t poll = 0; poll < SettlePolls; ++poll) {
    if (StatusSettled::Get(Read<HostStatus>()) != 0) break;
  }
  Write(StatusClearAll);
  Write(AuxiliaryCrcEnable::Set(Read<AuxiliaryControl>(), 0));
  Write(StatusRelease);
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

