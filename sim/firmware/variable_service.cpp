// The variable service behind SMI 0x90 on the SMI command port.
#include "sim/firmware/variable_service.h"

#include <string.h>

#include "sim/devices/acpi_board.h"
#include "sim/firmware/variable_request_layout.h"

namespace boardsim {
namespace {

namespace layout = variable_request;

using RequestLog = std::vector<VariableServiceRequest>;
// Wire and both functions at the end reach the same log through this key.
constexpr const char* DeviceName = "variable-service";

uint32_t Word(const uint8_t* block, uint32_t offset) {
  return static_cast<uint32_t>(block[offset]) | static_cast<uint32_t>(block[offset + 1]) << 8 |
         static_cast<uint32_t>(block[offset + 2]) << 16 |
         static_cast<uint32_t>(block[offset + 3]) << 24;
}

// Stops at the first zero unit, or after length / 2 units when there is none. A unit of 0x80 or
// above becomes '?', and the lookup then uses that changed name.
std::string NarrowName(const uint8_t* bytes, size_t length) {
  std::string name;
  for (size_t i = 0; i + 1 < length; i += 2) {
    const uint16_t unit = static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8);
    if (unit == 0) break;
    name.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  }
  return name;
}

// An unreadable buffer leaves no log entry; an unknown command is logged with handled false and
// the block is left as it was.
void Serve(DeviceContext& board, RequestLog& log) {
  uint8_t block[layout::Length];
  if (!board.Peek(acpi::VariableBufferBase, block, sizeof block)) return;
  VariableServiceRequest seen{};
  seen.offset = Word(block, layout::Offset);
  // The log keeps the size as requested, even when fewer bytes are moved.
  seen.size = Word(block, layout::Size);
  seen.value = Word(block, layout::Value);
  seen.command = Word(block, layout::Command);
  seen.guid = GuidToText(block + layout::Guid);
  seen.name = NarrowName(block + layout::Name, layout::NameBytes);

  Variable* variable = board.FindVariable(seen.guid, seen.name);
  // Fields are at most one value word wide.
  const uint32_t size = seen.size > 4 ? 4 : seen.size;
  // The offset is checked first so that the subtraction cannot wrap. With 32 bytes of data, offset
  // 30 and size 4 fail, since only 2 bytes remain.
  const bool inside = variable != nullptr && seen.offset <= variable->data.size() &&
                      size <= variable->data.size() - seen.offset;
  if (seen.command == layout::CommandGet) {
    // The zeros widen short fields (bytes 7D 00 answer 0x7D) and are the answer when the field is
    // not inside.
    uint8_t answer[4] = {0, 0, 0, 0};
    if (inside) memcpy(answer, variable->data.data() + seen.offset, size);
    seen.value = Word(answer, 0);
    seen.handled = inside;
    board.Poke(acpi::VariableBufferBase + layout::Value, answer, sizeof answer);
  } else if (seen.command == layout::CommandSet) {
    seen.handled = inside;
    if (inside) {
      // Low byte first: 0x1234 with size 2 stores 34, then 12. The variable never grows.
      for (uint32_t i = 0; i < size; ++i)
        variable->data[seen.offset + i] = static_cast<uint8_t>(seen.value >> (8 * i));
      board.SaveVariables();
    }
  }
  log.push_back(seen);
}

void Wire(DeviceContext& board, const BoardOptions&) {
  RequestLog* log = &board.Device<RequestLog>(DeviceName);
  board.AddSmiPort(acpi::SmiCommandPort);
  DeviceContext* owner = &board;
  board.SetSmiHandler(layout::SmiCommand, [owner, log](SmiContext&) { Serve(*owner, *log); });
}

DeviceRegistration registration{"variable-service", {"acpi-tables"}, Wire, nullptr};

}  // namespace

std::vector<VariableServiceRequest> VariableServiceRequests() {
  DeviceContext& board = CurrentBoard();
  // The result is copied while the lock is held.
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  return board.Device<RequestLog>(DeviceName);
}

void ClearVariableServiceRequests() {
  DeviceContext& board = CurrentBoard();
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  // Emptied in place, because the SMI handler keeps a pointer to this log.
  board.Device<RequestLog>(DeviceName).clear();
}

}  // namespace boardsim
