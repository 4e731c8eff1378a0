// The firmware's variable service behind software SMI 0x90: it takes the
// 272-byte request from the shared buffer the DSDT names "RAMB", reads or
// writes one field of a variable of the board's store and, for a get,
// answers in the request's `value` word. Tests read back what it handled.
#ifndef SIM_FIRMWARE_VARIABLE_SERVICE_H
#define SIM_FIRMWARE_VARIABLE_SERVICE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/device.h"

namespace boardsim {

// One request as the service saw it.
struct VariableServiceRequest {
  uint32_t command;  // 0x80000006 get, 0x80000007 set, anything else ignored
  std::string guid;  // upper-case text
  std::string name;  // the UTF-16 name narrowed to ASCII
  uint32_t offset;
  uint32_t size;
  uint32_t value;    // get: the answer; set: the value written
  bool handled;      // the variable exists and the field lies inside it
};

// Requests since the board was built (or ClearVariableServiceRequests).
BOARDSIM_API std::vector<VariableServiceRequest> VariableServiceRequests();
BOARDSIM_API void ClearVariableServiceRequests();

}  // namespace boardsim

#endif  // SIM_FIRMWARE_VARIABLE_SERVICE_H
