// The chipset's SMBus host controller, driven with port accesses: its I/O
// base found once in PCI configuration space (0:31.4 register 0x20), then
// single read-byte-data and write-byte-data transactions with polling; and
// the millisecond busy wait that the overclocking mailbox also uses.
#ifndef PLATFORM_SMBUS_H
#define PLATFORM_SMBUS_H

#include <stdint.h>

#include "platform/status.h"

// Result of a write whose transaction failed (device, bus or controller
// error, or no completion).
constexpr uint32_t SmbusErrorTransaction = 0x80000007;

// The controller's I/O base, SmbusBase, is kept in ItemLibrary
// (itemcore/library_state.h): 0 until the first discovery that finds one.

// Reads register `command` of the device at the 7-bit `address`. Returns the
// byte read, or 0 when there is no controller or the transaction failed
// (failure is not told apart from a register holding 0).
[[nodiscard]] uint8_t SmbusReadByte(uint8_t address, uint8_t command);

// The same read for callers that must not take a failure for data: success
// with the byte in *data, or SmbusErrorTransaction with *data left as it was.
Status SmbusTryReadByte(uint8_t address, uint8_t command, uint8_t* data);

// Writes `data` to register `command` of the device at the 7-bit `address`.
// Success, or SmbusErrorTransaction on failure or without a controller.
Status SmbusWriteByte(uint8_t address, uint8_t command, uint8_t data);

// Spins (no sleep) until more than `milliseconds` of the system tick count
// have passed; correct across the wrap of the 32-bit count.
void DelayMs(uint32_t milliseconds);


#endif  // PLATFORM_SMBUS_H
