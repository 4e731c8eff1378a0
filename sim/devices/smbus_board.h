// The SMBus as tests and other devices see it: the host controller in the
// chipset's I/O space (smbus_controller.cpp), the devices attached to it
// (voltage_regulator.cpp at 0x20, trim_device.cpp at 0x10) and the
// transactions it ran. Register maps: smbus_layout.h.
//
// Its faults (smbus.device_error, smbus.AA.read.CC, ...) are declared in
// smbus_controller.cpp; "boardtune board faults" lists them.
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
