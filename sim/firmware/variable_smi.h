// The firmware's variable SMI 0xEF on port 0xB2 (ESI = the command block),
// over the buffers the DSDT names ANVM or any others the caller passes:
// function 1 reads and function 3 writes a variable of the board's store
// (the same store as the variable service's), with UEFI semantics for
// sizes, attributes and deletion (a write of size 0 or attributes 0), and
// the error codes 0x82 invalid parameter, 0x85 buffer too small, 0x86
// unsupported, 0x87 device error, 0x8E not found. It also seeds
// "AmiWrapperSetup" (4 bytes) beside "FTMActiveFlag".
//
// Options: variable_smi (present/ignores: leaves the command block as it
// was), variable_smi.error_code (answer every request with this code).
#ifndef SIM_FIRMWARE_VARIABLE_SMI_H
#define SIM_FIRMWARE_VARIABLE_SMI_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/device.h"

namespace boardsim {
namespace variable_smi {

constexpr const char* AmiWrapperSetupGuid = "C61C31A3-CB5D-46DD-9FE5-8A82BBC72483";

// One request as the firmware saw and answered it.
struct Request {
  uint32_t function;
  std::string guid;         // upper-case text
  std::string name;         // UTF-16 as UTF-8
  uint32_t attributes;      // in for a write, out for a read
  uint32_t offeredSize;     // the data size on input
  uint32_t answeredSize;    // the data size on output
  uint8_t error;            // 0 on success
};

BOARDSIM_API std::vector<Request> Requests(DeviceContext& board);

}  // namespace variable_smi
}  // namespace boardsim

#endif  // SIM_FIRMWARE_VARIABLE_SMI_H
