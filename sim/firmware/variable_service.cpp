// The variable service behind SMI 0x90 on the SMI command port.
#include "sim/firmware/variable_service.h"

#include <string.h>

#include <memory>

#include "platform/variables.h"
#include "sim/devices/acpi_board.h"

namespace boardsim {
namespace {

std::shared_ptr<std::vector<VariableServiceRequest>> CurrentRequests;

std::string NarrowName(const uint8_t* bytes, size_t length) {
  std::string name;
  for (size_t i = 0; i + 1 < length; i += 2) {
    const uint16_t unit = static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8);
    if (unit == 0) break;
    name.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  }
  return name;
}

void Serve(Board& board, std::vector<VariableServiceRequest>& log) {
  VariableRequest request;
  if (!board.Peek(acpi::VariableBufferBase, &request, sizeof request)) return;
  VariableServiceRequest seen{};
  seen.command = request.command;
  seen.guid = GuidToText(reinterpret_cast<const uint8_t*>(&request.guid));
  seen.name = NarrowName(request.name, sizeof request.name);
  seen.offset = request.offset;
  seen.size = request.size;
  seen.value = request.value;

  Variable* variable = board.FindVariable(seen.guid, seen.name);
  // Fields are at most one value word wide.
  const uint32_t size = request.size > 4 ? 4 : request.size;
  const bool inside = variable != nullptr && request.offset <= variable->data.size() &&
                      size <= variable->data.size() - request.offset;
  if (request.command == VariableCommandGet) {
    uint32_t value = 0;
    if (inside) memcpy(&value, variable->data.data() + request.offset, size);
    request.value = value;
    seen.value = value;
    seen.handled = inside;
    board.Poke(acpi::VariableBufferBase + offsetof(VariableRequest, value), &value, 4);
  } else if (request.command == VariableCommandSet) {
    seen.handled = inside;
    if (inside) {
      memcpy(variable->data.data() + request.offset, &request.value, size);
      board.SaveVariables();
    }
  }
  log.push_back(seen);
}

void Install(Board& board, const BoardOptions&) {
  auto log = std::make_shared<std::vector<VariableServiceRequest>>();
  CurrentRequests = log;
  board.AddSmiPort(acpi::SmiCommandPort);
  Board* owner = &board;
  board.SetSmiHandler(VariableServiceSmiCommand, [owner, log](SmiContext&) { Serve(*owner, *log); });
}

DeviceRegistration registration("variable-service", 200, Install);

}  // namespace

std::vector<VariableServiceRequest> VariableServiceRequests() {
  if (!CurrentRequests) return {};
  std::lock_guard<std::recursive_mutex> guard(Current().Lock());
  return *CurrentRequests;
}

void ClearVariableServiceRequests() {
  if (!CurrentRequests) return;
  std::lock_guard<std::recursive_mutex> guard(Current().Lock());
  CurrentRequests->clear();
}

}  // namespace boardsim
