// The firmware's flash functions (see flash_functions.h).
#include "sim/firmware/flash_functions.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>

#include "sim/devices/spi_flash.h"
#include "sim/firmware/update_layout.h"

namespace boardsim {
namespace flash_functions {
namespace {

namespace layout = flash_request;
constexpr const char* DeviceName = "flash-functions";

// Whether the flash takes erases and writes, kept in the machine: a tool
// killed between its enable and disable requests leaves the part enabled
// for the next one, as on a board, until a power cycle.
struct WriteEnable {
  uint32_t enabled;
  uint32_t reserved;
};

// What the handlers work with. The log, the counters and the fault options sit in this object; the
// enable flag alone is reached through a pointer, because it belongs to the machine.
struct Firmware {
  State state{false, 0, {}};
  // Null until Wire sets it. Serve dereferences it without a test, so Wire has to set it before it
  // installs the handlers.
  WriteEnable* writeEnable = nullptr;
  uint32_t unwrittenPrefix = 0;
  std::set<uint64_t> failingErases, failingWrites;  // 1-based request numbers
  uint64_t powerCutAfter = 0;                       // erase and write requests; 0: never
  uint64_t erases = 0, writes = 0;
};

// Copies instead of casting, because a field in the request block need not be aligned for a 32-bit
// load.
uint32_t Word(const uint8_t* bytes) {
  uint32_t value;
  memcpy(&value, bytes, 4);
  return value;
}

// Base 0 lets an item be decimal, hex or octal, so 0x10 is 16 and 010 is 8. An item without digits
// or with trailing text ends the parse with false, and the numbers read before it stay in the set.
bool ParseNumbers(const std::string& text, std::set<uint64_t>* numbers) {
  for (const std::string& item : BoardOptions::Items(text)) {
    char* end = nullptr;
    const unsigned long long number = strtoull(item.c_str(), &end, 0);
    if (end == item.c_str() || *end) return false;
    numbers->insert(number);
  }
  return true;
}

void PowerCut(uint64_t requests) {
  fprintf(stderr, "boardsim: power cut after flash request %llu (flash.power_cut_after)\n",
          static_cast<unsigned long long>(requests));
  // _Exit runs no destructors or exit handlers and need not flush stdio, so the message is pushed
  // out first.
  fflush(stderr);
  _Exit(PowerCutExitStatus);
}

// Does the request and answers its status: 0 done, 1 refused or failed.
uint8_t Serve(DeviceContext& board, Firmware& firmware, Request& request) {
  // Only the low half is the address; the high half can carry the record store mark, which Handle
  // reads.
  const uint32_t data = static_cast<uint32_t>(request.bufferAddress);
  switch (request.function) {
    case layout::Enable:
      firmware.writeEnable->enabled = 1;
      return 0;
    case layout::Disable:
      firmware.writeEnable->enabled = 0;
      return 0;
    case layout::Read: {
      char text[sizeof layout::ClearNvText] = {};
      // Has to come before the empty-read case below, which would otherwise answer this
      // zero-length read without noting the request.
      if (request.flashOffset == 0 && request.byteCount == 0 && board.Peek(data, text, sizeof text) &&
          memcmp(text, layout::ClearNvText, sizeof text) == 0) {
        // The NVRAM is cleared at the next boot; the board only notes the request.
        request.clearNv = true;
        ++firmware.state.clearNvRequests;
        return 0;
      }
      if (request.byteCount == 0) return 0;
      uint8_t* target = board.Backing(data, request.byteCount);
      if (!target) return 1;
      return spi_flash::Read(board, request.flashOffset, target, request.byteCount) ? 0 : 1;
    }
    case layout::Erase: {
      // Counted before the enable check, so a refused erase uses up a number too: with 2 in
      // failingErases and a first erase refused while disabled, the next one fails.
      const uint64_t number = ++firmware.erases;
      if (!firmware.writeEnable->enabled || firmware.failingErases.count(number)) return 1;
      return spi_flash::Erase(board, request.flashOffset, request.byteCount) ? 0 : 1;
    }
    case layout::Write: {
      const uint64_t number = ++firmware.writes;
      if (!firmware.writeEnable->enabled || firmware.failingWrites.count(number)) return 1;
      // An empty write needs no buffer, so a null source is an error only when there are bytes to
      // take.
      const uint8_t* source = request.byteCount ? board.Backing(data, request.byteCount) : nullptr;
      if (request.byteCount && !source) return 1;
      // A firmware that skips the start of each block leaves it as it was.
      const uint32_t skip = std::min(firmware.unwrittenPrefix, request.byteCount);
      return spi_flash::Program(board, request.flashOffset + skip, source ? source + skip : nullptr,
                                request.byteCount - skip)
                 ? 0
                 : 1;
    }
  }
  return 1;
}

void Handle(DeviceContext& board, Firmware& firmware, SmiContext& context) {
  const uint32_t block = context.registers[1];  // EBX
  uint8_t bytes[layout::Length];
  // Without a readable block there is nowhere to answer: no status is written, and the request is
  // neither logged nor counted.
  if (!board.Peek(block, bytes, sizeof bytes)) {
    board.RecordUnmodelled(block, context.command,
                           "flash request block at " + Hex(block) + " is not in memory");
    return;
  }
  Request request{};
  request.function = context.command;
  memcpy(&request.bufferAddress, bytes + layout::BufferAddress, 8);
  request.flashOffset = Word(bytes + layout::FlashOffset);
  request.byteCount = Word(bytes + layout::ByteCount);
  request.recordStoreMark = (request.bufferAddress >> 32) & layout::RecordStoreMark;
  request.status = Serve(board, firmware, request);
  request.timeUs = board.NowUs();
  board.Poke(block + layout::Status, &request.status, 1);
  firmware.state.requests.push_back(request);

  const bool changes = request.function == layout::Erase || request.function == layout::Write;
  // Checked last, so the request has taken effect and its status is written back before the
  // process ends. Erases and writes count together, refused ones included: a value of 3 is reached
  // by two erases and one write.
  if (changes && firmware.powerCutAfter != 0 &&
      firmware.erases + firmware.writes == firmware.powerCutAfter)
    PowerCut(firmware.powerCutAfter);
}

void Wire(DeviceContext& board, const BoardOptions& options) {
  Firmware* firmware = &board.Device<Firmware>(DeviceName);
  firmware->writeEnable = &board.Hardware<WriteEnable>(DeviceName);
  firmware->unwrittenPrefix = static_cast<uint32_t>(options.GetNumber("flash.unwritten_prefix", 0));
  firmware->powerCutAfter = options.GetNumber("flash.power_cut_after", 0);
  if (!ParseNumbers(options.Get("flash.failing_erases", ""), &firmware->failingErases) ||
      !ParseNumbers(options.Get("flash.failing_writes", ""), &firmware->failingWrites))
    board.RecordUnmodelled(0, 0, "options flash.failing_erases/flash.failing_writes: expected N, N, ...");
  board.AddSmiPort(UpdateSmiPort);
  DeviceContext* owner = &board;
  // Relies on the function codes being consecutive from Enable to Disable.
  for (uint8_t function = layout::Enable; function <= layout::Disable; ++function)
    board.SetSmiHandler(function, [owner, firmware](SmiContext& context) { Handle(*owner, *firmware, context); });
}

DeviceRegistration registration{"flash-functions", {"spi-flash"}, Wire, nullptr};

}  // namespace

State Flash(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  Firmware& firmware = board.Device<Firmware>(DeviceName);
  // A copy made under the lock, so the caller can read the log while later requests add to the
  // original.
  State state = firmware.state;
  // The stored state's own flag is not kept up to date by Serve; the machine's flag is the one
  // that counts, including when an earlier process set it.
  state.enabled = firmware.writeEnable != nullptr && firmware.writeEnable->enabled != 0;
  return state;
}

}  // namespace flash_functions
}  // namespace boardsim
