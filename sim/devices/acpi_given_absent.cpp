// The hardware the given tables name that the board does not have: the
// FADT's fixed I/O blocks and SMI command port become absent ports, the
// firmware buffers the AML names absent memory (all ones read, writes
// dropped, no unmodelled access).
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/devices/acpi_given_tables_internal.h"

namespace boardsim {
namespace acpi {
namespace given {

namespace {

constexpr uint32_t SmiCommandPort = 0xB2;
constexpr uint16_t ReleaseSignalOffset = 0x30;
constexpr uint32_t Pm1aEventBlockField = FadtPm1aEventBlock;

// The fixed I/O blocks the FADT names: 32-bit addresses with their lengths
// at 88..93, then the generic address structures of revision 2 on.
struct IoBlock {
  const char* name;
  uint32_t address;  // offset of a 32-bit block address, or of a GAS
  uint32_t length;   // offset of its length byte; 0: a GAS
  uint8_t fallbackLength;
};
const IoBlock FadtIoBlocks[] = {
    {"PM1a event block", FadtPm1aEventBlock, FadtPm1EventLength, 4},
    {"PM1b event block", FadtPm1bEventBlock, FadtPm1EventLength, 4},
    {"PM1a control block", FadtPm1aControlBlock, FadtPm1ControlLength, 2},
    {"PM1b control block", FadtPm1bControlBlock, FadtPm1ControlLength, 2},
    {"PM2 control block", FadtPm2ControlBlock, FadtPm2ControlLength, 1},
    {"PM timer block", FadtPmTimerBlock, FadtPmTimerLength, 4},
    {"GPE0 block", FadtGpe0Block, FadtGpe0Length, 1},
    {"GPE1 block", FadtGpe1Block, FadtGpe1Length, 1},
    {"reset register", FadtResetRegister, 0, 1},
    {"extended PM1a event block", FadtXPm1aEventBlock, 0, 4},
    {"extended PM1b event block", FadtXPm1aEventBlock + GasLength, 0, 4},
    {"extended PM1a control block", FadtXPm1aEventBlock + 2 * GasLength, 0, 2},
    {"extended PM1b control block", FadtXPm1aEventBlock + 3 * GasLength, 0, 2},
    {"extended PM2 control block", FadtXPm1aEventBlock + 4 * GasLength, 0, 1},
    {"extended PM timer block", FadtXPm1aEventBlock + 5 * GasLength, 0, 4},
    {"extended GPE0 block", FadtXPm1aEventBlock + 6 * GasLength, 0, 1},
    {"extended GPE1 block", FadtXGpe1Block, 0, 1},
    {"sleep control register", FadtSleepControl, 0, 1},
    {"sleep status register", FadtSleepStatus, 0, 1},
};

void AddAbsentPorts(DeviceContext& board, State& state, uint32_t first, uint32_t count, const std::string& what) {
  // Port numbers are 16 bits: the low half of a wider address is the port
  // a 16-bit access reaches.
  first &= 0xFFFF;
  if (first == 0 || count == 0) return;
  count = std::min<uint32_t>(count, 0x10000 - first);
  board.AddAbsentPorts(static_cast<uint16_t>(first), static_cast<uint16_t>(count), "absent " + what);
  state.set.absentPorts.emplace_back(static_cast<uint16_t>(first), static_cast<uint16_t>(count));
}

// The firmware's buffers the AML names (Name objects holding a 32-bit
// constant) and how much of each the firmware reserves.
struct BufferName {
  const char* name;
  uint64_t size;
};
const BufferName FirmwareBufferNames[] = {{"RAMB", 0x10000}, {"ASFH", 0x1000}, {"ANVM", 0x1000}};

}  // namespace

void MakeNamedIoAbsent(DeviceContext& board, State& state) {
  const std::vector<uint8_t>& fadt = state.fadt;
  const uint64_t reach = FadtReach(fadt);
  if (FadtSmiCommand + 4 <= reach) AddAbsentPorts(board, state, Get32(fadt, FadtSmiCommand), 1, "SMI command port");
  for (const IoBlock& block : FadtIoBlocks) {
    if (block.length == 0) {
      if (block.address + GasLength > reach || fadt[block.address] != GasSystemIo) continue;
      const uint64_t address = Get64(fadt, block.address + GasAddress);
      const uint32_t bytes = std::max<uint32_t>(fadt[block.address + GasBitWidth] / 8, block.fallbackLength);
      if (address < 0x10000) AddAbsentPorts(board, state, static_cast<uint32_t>(address), bytes, block.name);
      continue;
    }
    if (block.address + 4 > reach) continue;
    uint32_t bytes = block.fallbackLength;
    if (block.length < reach && fadt[block.length] != 0) bytes = fadt[block.length];
    AddAbsentPorts(board, state, Get32(fadt, block.address), bytes, block.name);
  }
  // The libraries signal a release of the global lock at the PM1a block +
  // 0x30; on the board's chipset that byte sits beside its own block.
  if (Pm1aEventBlockField + 4 <= reach) {
    const uint32_t pm1a = Get32(fadt, Pm1aEventBlockField) & 0xFFFF;
    if (pm1a != 0) AddAbsentPorts(board, state, pm1a + ReleaseSignalOffset, 1, "global-lock release byte");
  }
  // No firmware answers SMIs behind these tables, on the chipset's port
  // (which the update library uses whatever the FADT says) or another.
  board.RemoveSmiPort(SmiCommandPort);
  AddAbsentPorts(board, state, SmiCommandPort, 1, "SMI command port (no firmware behind the tables)");
}

void MakeNamedBuffersAbsent(DeviceContext& board, State& state) {
  constexpr uint8_t NameOpcode = 0x08;
  constexpr uint8_t DwordPrefix = 0x0C;
  for (const std::vector<uint8_t>& aml : state.aml) {
    for (const BufferName& buffer : FirmwareBufferNames) {
      for (size_t i = 0; i + 10 <= aml.size(); ++i) {
        if (aml[i] != NameOpcode || memcmp(aml.data() + i + 1, buffer.name, 4) != 0 || aml[i + 5] != DwordPrefix)
          continue;
        const uint64_t address = Get32(aml, i + 6);
        // Memory the board has (a table, the allocation pool, a device) stays what it is.
        if (address == 0 || address + buffer.size > (1ull << 32) || board.HasMemory(address, buffer.size)) continue;
        board.AddMmio(address, buffer.size, std::string("absent firmware buffer ") + buffer.name, nullptr, nullptr);
        state.set.absentMemory.emplace_back(address, buffer.size);
      }
    }
  }
}

}  // namespace given
}  // namespace acpi
}  // namespace boardsim
