// The fixture of the fan and sensor tests: the platform fixture's fresh
// board, the port accesses of the Super I/O chip as (read/write, port,
// value) steps, a firmware variable byte to arrange, and items called the
// way the glue calls them (status preset to -1).
#ifndef TESTS_FAN_FAN_FIXTURE_H
#define TESTS_FAN_FAN_FIXTURE_H

#include <gtest/gtest.h>

#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "itemcore/item.h"
#include "platform_fixture.h"
#include "sim/devices/super_io_board.h"

namespace fantest {

constexpr const char* SetupGuidText = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";
constexpr const char* CpuLimitGuidText = "4034591C-48EA-4CDC-864F-E7CB61CFD0F2";

// One byte-wide port access.
struct Step {
  bool write;
  uint16_t port;
  uint8_t value;
  bool operator==(const Step& other) const {
    return write == other.write && port == other.port && value == other.value;
  }
};
inline std::ostream& operator<<(std::ostream& out, const Step& step) {
  char text[32];
  snprintf(text, sizeof text, "%s 0x%X 0x%02X", step.write ? "out" : "in", step.port, step.value);
  return out << text;
}
inline Step Out(uint16_t port, uint8_t value) { return {true, port, value}; }
inline Step In(uint16_t port, uint8_t value) { return {false, port, value}; }

// The steps of one configuration transaction's frame.
inline std::vector<Step> Enter(uint8_t device) {
  return {Out(0x2E, 0x87), Out(0x2E, 0x87), Out(0x2E, 0x07), Out(0x2F, device)};
}

class FanTest : public PlatformTest {
 protected:
  static boardsim::superio::ChipState& Chip() { return boardsim::superio::Chip(Board()); }

  // The accesses to ports in [first, last] since the last ClearTrace.
  static std::vector<Step> Steps(uint16_t first = 0x2E, uint16_t last = 0x2F) {
    std::vector<Step> steps;
    for (const boardsim::Access& access : Board().Trace()) {
      const bool read = access.kind == boardsim::AccessKind::PortRead;
      if (!read && access.kind != boardsim::AccessKind::PortWrite) continue;
      if (access.address < first || access.address > last) continue;
      steps.push_back({!read, static_cast<uint16_t>(access.address), static_cast<uint8_t>(access.value)});
    }
    return steps;
  }
  // Every access to the chip's ports (configuration, monitor, window).
  static size_t ChipAccesses() {
    return Steps(0x2E, 0x2F).size() + Steps(0x295, 0x296).size() + Steps(0x0A00, 0x0A7F).size();
  }

  static uint8_t Config(uint8_t device, uint8_t index) {
    return boardsim::superio::ConfigRegister(Board(), device, index);
  }
  // What the chip holds in a register: for a GPIO data register the latch
  // of the outputs, not the levels a read shows.
  static uint8_t Latch(uint8_t device, uint8_t index) {
    std::lock_guard<boardsim::BoardLock> guard(Board().Lock());
    return Chip().config.at(static_cast<uint16_t>(device << 8 | index));
  }
  static void SetConfig(uint8_t device, uint8_t index, uint8_t value) {
    boardsim::superio::SetConfigRegister(Board(), device, index, value);
  }
  static uint8_t Monitor(uint8_t bank, uint8_t index) {
    return boardsim::superio::MonitorRegister(Board(), bank, index);
  }
  static void SetMonitor(uint8_t bank, uint8_t index, uint8_t value) {
    boardsim::superio::SetMonitorRegister(Board(), bank, index, value);
  }

  // Sets one byte of a firmware variable (which must exist).
  static void SetVariableByte(const char* guid, const char* name, uint32_t offset, uint8_t value) {
    boardsim::Variable* variable = Board().FindVariable(guid, name);
    ASSERT_NE(variable, nullptr) << name;
    ASSERT_LT(offset, variable->data.size()) << name;
    variable->data[offset] = value;
  }

  static ItemStatus Get(C_ITEM& item) {
    ItemStatus status{};
    status.status = ItemStatusInvalid;
    item.GetItem(&status);
    return status;
  }
  // SetItem with `value` and, when not null, `bytes` bytes of `buffer`.
  static ItemStatus Set(C_ITEM& item, uint32_t value, void* buffer = nullptr, uint32_t bytes = 0) {
    ItemStatus status{};
    status.status = ItemStatusInvalid;
    status.value = value;
    status.operation = ItemOpStore | ItemOpApply;
    status.buffer = buffer;
    status.bufferSize = bytes;
    item.SetItem(&status);
    return status;
  }
  static ItemStatus SetEntries(C_ITEM& item, std::vector<uint32_t> entries) {
    return Set(item, 0, entries.data(), static_cast<uint32_t>(entries.size() * 4));
  }

  static ItemDescriptor Descriptor(uint32_t id, uint32_t flags = 0) {
    return ItemDescriptor{id, nullptr, flags, 0, 0, 0, 0, nullptr, 0, 0};
  }

  // The debug lines since the last ClearDebug, with the log's CR LF line
  // ends written as "\n".
  static std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (std::string text : Board().DebugStrings()) {
      for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n")) text.erase(at, 1);
      lines.push_back(text);
    }
    return lines;
  }
  static bool Logged(const std::string& line) {
    for (const std::string& text : Lines()) {
      if (text == line) return true;
    }
    return false;
  }
};

}  // namespace fantest

#endif  // TESTS_FAN_FAN_FIXTURE_H
