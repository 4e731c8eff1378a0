// The SMBus as tests and other devices see it: the host controller in the
// chipset's I/O space (smbus_controller.cpp), the devices attached to it
// (voltage_regulator.cpp at 0x20, trim_device.cpp at 0x10) and the
// transactions it ran. Register maps: smbus_layout.h.
//
// Faults (DeviceContext::SetFault), read when a transaction ends:
//   smbus.device_error   the transaction ends with device error (0x04)
//   smbus.bus_error      ... with bus error (0x08)
//   smbus.failed         ... with failed (0x10)
//   smbus.failed_with_done  ... with done and failed (0x12); the device
//                        takes nothing
//   smbus.final_status   ... with exactly these status bits (e.g. 0x06)
//   smbus.no_completion  it never ends (host busy stays set)
//   smbus.semaphore_stuck  another owner holds the in-use semaphore for ever
//   smbus.AA.read.CC, smbus.AA.write.CC  the device at 7-bit address AA
//                        does not acknowledge a read (write) of register CC
//                        (device error); two lower-case hex digits each,
//                        e.g. smbus.20.read.1d
// Without a base (option pci.smbus_base = 0 or 0xFFFF) there is no controller.
#ifndef SIM_DEVICES_SMBUS_BOARD_H
#define SIM_DEVICES_SMBUS_BOARD_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/device.h"
#include "sim/devices/smbus_layout.h"

namespace boardsim {
namespace smbus {

// A device on the bus: answers a read or write of one register (the command
// byte); false means it does not acknowledge (the controller reports a
// device error).
struct BusDevice {
  std::string name;
  std::function<bool(uint8_t command, uint8_t* value)> read;
  std::function<bool(uint8_t command, uint8_t value)> write;
};
// Attaches `device` at the 7-bit `address` (devices do so when installed).
BOARDSIM_API void AttachDevice(DeviceContext& board, uint8_t address, BusDevice device);

// One transaction as the controller ran it.
struct Transaction {
  uint64_t startUs;
  uint8_t address;  // 7-bit
  bool read;
  uint8_t command;
  uint8_t data;     // written, or read
  uint8_t status;   // the status bits it ended with
};
BOARDSIM_API std::vector<Transaction> Transactions(DeviceContext& board);
BOARDSIM_API void ClearTransactions(DeviceContext& board);

// The controller's I/O base, 0 when the board has none.
BOARDSIM_API uint16_t IoBase(DeviceContext& board);
// The host status register as it reads now, without claiming the semaphore.
BOARDSIM_API uint8_t HostStatusNow(DeviceContext& board);

// The two devices' registers, for tests and other devices.
BOARDSIM_API uint8_t RegulatorRegister(DeviceContext& board, uint8_t index);
BOARDSIM_API void SetRegulatorRegister(DeviceContext& board, uint8_t index, uint8_t value);
BOARDSIM_API uint8_t TrimRegister(DeviceContext& board, uint8_t index);
BOARDSIM_API void SetTrimRegister(DeviceContext& board, uint8_t index, uint8_t value);

}  // namespace smbus
}  // namespace boardsim

#endif  // SIM_DEVICES_SMBUS_BOARD_H
