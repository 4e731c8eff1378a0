// I/O ports of the board and software SMI dispatch: port handlers by range,
// SMI ports whose writes run the firmware's handler for the command byte
// before the write returns (with the registers SetPortValReg loaded).
#include <string.h>

#include "sim/board.h"
#include "sim/core/board_impl.h"

namespace boardsim {

namespace {

// Routes each port access through a per-port owner table to a device's handlers, or to the byte
// latched for an SMI port, and reports what neither covers as unmodelled. AddPorts, AddSmiPort and
// SetSmiHandler fill the tables that PortRead and PortWrite consult. A write to an SMI port ends
// in RunSmi, which RaiseSmi also reaches without a port write. RunSmi takes no lock itself: both
// callers already hold the board's, and handlers run under it.
uint32_t SizeMask(uint32_t size) {
  // Size 2 gives (1 << 16) - 1 = 0xFFFF. Size 4 is handled apart because shifting a 32-bit value
  // by 32 is undefined.
  return size >= 4 ? 0xFFFFFFFFu : ((1u << (size * 8)) - 1);
}

bool ValidPortSize(uint32_t size) { return size == 1 || size == 2 || size == 4; }

}  // namespace

void Board::AddPorts(uint16_t first, uint16_t count, const std::string& name, PortReadHandler read,
                     PortWriteHandler write) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  Impl& d = *impl_;
  d.ports.devices.push_back(PortDevice{name, std::move(read), std::move(write)});
  // Taken after the push, so the index is one-based and 0 in the owner table means no device;
  // lookups subtract 1.
  uint16_t index = static_cast<uint16_t>(d.ports.devices.size());
  // The 32-bit counter lets a range at the top end: first 0xFFF0 with count 0x20 stops after port
  // 0xFFFF. Where ranges overlap, the later device takes the ports.
  for (uint32_t p = first; p < uint32_t(first) + count && p < 65536; ++p) d.ports.owner[p] = index;
}

uint32_t Board::PortRead(uint16_t port, uint32_t size) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  Impl& d = *impl_;
  d.Advance(d.costs.portUs);
  if (!ValidPortSize(size)) {
    d.Unmodelled(port, size, "port " + Hex(port) + " read of size " + std::to_string(size));
    return 0xFFFFFFFFu;
  }
  uint32_t value;
  uint16_t owner = d.ports.owner[port];
  if (owner && d.ports.devices[owner - 1].read) {
    value = d.ports.devices[owner - 1].read(port, size) & SizeMask(size);
  } else if (owner) {
    // A device without a read handler answers all ones, and this is not reported as unmodelled.
    value = SizeMask(size);
  } else if (d.ports.smiPorts.count(port)) {
    // An SMI port no device owns reads back the last command byte written, 0 before the first.
    value = d.ports.smiPorts[port];
  } else {
    value = SizeMask(size);
    d.Record(AccessKind::PortRead, size, port, value, 0, nullptr, nullptr);
    d.Unmodelled(port, value, "port " + Hex(port) + " read");
    return value;
  }
  d.Record(AccessKind::PortRead, size, port, value, 0, nullptr, nullptr);
  return value;
}

void Board::PortWrite(uint16_t port, uint32_t value, uint32_t size) {
  PortWrite(port, value, size, nullptr);
}

void Board::PortWrite(uint16_t port, uint32_t value, uint32_t size, uint32_t* registers) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  Impl& d = *impl_;
  d.Advance(d.costs.portUs);
  if (!ValidPortSize(size)) {
    d.Unmodelled(port, value, "port " + Hex(port) + " write of size " + std::to_string(size));
    return;
  }
  value &= SizeMask(size);
  d.Record(AccessKind::PortWrite, size, port, value, 0, nullptr, nullptr);
  uint16_t owner = d.ports.owner[port];
  auto smi = d.ports.smiPorts.find(port);
  if (owner) {
    // A port can be both a device's and an SMI port: the device sees the write first, then the SMI
    // runs.
    if (d.ports.devices[owner - 1].write) d.ports.devices[owner - 1].write(port, value, size);
  } else if (smi == d.ports.smiPorts.end()) {
    d.Unmodelled(port, value, "port " + Hex(port) + " write");
  }
  if (smi != d.ports.smiPorts.end()) {
    // Latched before the handler runs, so a handler that reads the port finds its own command.
    smi->second = static_cast<uint8_t>(value);
    uint32_t loaded[7] = {0, 0, 0, 0, 0, 0, 0};
    // A non-null `registers` must hold seven 32-bit values, since it is both read here and
    // overwritten after the SMI.
    if (registers) memcpy(loaded, registers, sizeof loaded);
    SmiContext context;
    context.port = port;
    context.command = static_cast<uint8_t>(value);
    memcpy(context.registers, loaded, sizeof loaded);
    d.RunSmi(context);
    if (registers) memcpy(registers, context.registers, sizeof context.registers);
  }
}

void Board::AddSmiPort(uint16_t port) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  // Adding a port again keeps its latched byte, as emplace leaves an existing entry alone.
  impl_->ports.smiPorts.emplace(port, 0);
}

void Board::RemoveSmiPort(uint16_t port) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->ports.smiPorts.erase(port);
}

void Board::AddAbsentPorts(uint16_t first, uint16_t count, const std::string& name) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  PortModel& ports = impl_->ports;
  // One device for the whole range; null handlers read all ones and drop writes.
  uint16_t index = 0;
  for (uint32_t p = first; p < uint32_t(first) + count && p < 65536; ++p) {
    if (ports.owner[p] != 0 || ports.smiPorts.count(static_cast<uint16_t>(p))) continue;
    if (index == 0) {
      ports.devices.push_back(PortDevice{name, nullptr, nullptr});
      index = static_cast<uint16_t>(ports.devices.size());
    }
    ports.owner[p] = index;
  }
}

void Board::SetSmiHandler(uint8_t command, SmiHandler handler) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  impl_->ports.smiHandlers[command] = std::move(handler);
}

void Board::Impl::RunSmi(SmiContext& context) {
  Advance(costs.smiUs);
  Record(AccessKind::Smi, 1, context.port, context.command, 0, context.registers, nullptr);
  auto it = ports.smiHandlers.find(context.command);
  if (it == ports.smiHandlers.end() || !it->second) {
    Unmodelled(context.port, context.command,
               "SMI " + Hex(context.command) + " on port " + Hex(context.port) + " has no handler");
    return;
  }
  SmiHandler handler = it->second;  // a handler may replace itself
  handler(context);
  if (toolSteps) toolSteps(Board::ToolStep::Smi);
}

// Neither latches the command nor records a port write. The caller's registers are input only;
// what the handler changes stays in the local context.
void Board::RaiseSmi(uint16_t port, uint8_t command, const uint32_t* registers) {
  std::lock_guard<boardsim::BoardLock> hold(mutex_);
  SmiContext context;
  context.port = port;
  context.command = command;
  memset(context.registers, 0, sizeof context.registers);
  if (registers) memcpy(context.registers, registers, sizeof context.registers);
  impl_->RunSmi(context);
}

}  // namespace boardsim
