// The ACPI side of the virtual board as tests and other devices see it: where
// the firmware put its tables and reserved buffers, the PM1a event block
// with the release signals it saw, and the firmware's side of the global
// lock. The devices themselves live in acpi_tables.cpp, pm1_events.cpp and
// sim/firmware/global_lock.cpp.
#ifndef SIM_DEVICES_ACPI_BOARD_H
#define SIM_DEVICES_ACPI_BOARD_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/device.h"
#include "sim/devices/acpi_layout.h"

namespace boardsim {
namespace acpi {

// The BIOS area searched for the RSDP, and the RSDP inside it.
constexpr uint64_t BiosAreaBase = 0xE0000;
constexpr uint64_t BiosAreaSize = 0x20000;
constexpr uint64_t RsdpAddress = 0xF0490;

// Reserved RAM holding the tables.
constexpr uint64_t TablesBase = 0x7FF00000;
constexpr uint64_t TablesSize = 0x20000;
constexpr uint64_t RsdtAddress = TablesBase;  // room for 2000 entries
constexpr uint64_t FadtAddress = TablesBase + 0x2000;
constexpr uint64_t FacsAddress = TablesBase + 0x3000;
constexpr uint64_t DsdtAddress = TablesBase + 0x4000;
constexpr uint64_t MadtAddress = TablesBase + 0x8000;
constexpr uint64_t McfgAddress = TablesBase + 0x8400;
constexpr uint64_t HpetAddress = TablesBase + 0x8800;
constexpr uint64_t FillerTableAddress = TablesBase + 0x8C00;  // "OEMT"
constexpr uint64_t GlobalLockAddress = FacsAddress + FacsGlobalLock;

// A board of given tables (option "acpi.tables = DIR"): the tables in RAM
// of each process (they are read from the directory at every open), the
// FACS in the machine's RAM (its global-lock word holds between
// processes), and memory reading all ones where a table points at a table
// the directory does not hold.
constexpr uint64_t GivenTablesBase = 0x7E000000;
constexpr uint64_t GivenTablesRoom = 0x01000000;
constexpr uint64_t GivenFacsAddress = 0x7F000000;
constexpr uint64_t GivenFacsRoom = 0x1000;
constexpr uint64_t AbsentTablesBase = 0x7F100000;
constexpr uint64_t AbsentTablePage = 0x1000;

// Reserved RAM the DSDT names: RAMB, ASFH and ANVM (sim/asl/dsdt.asl).
constexpr uint64_t VariableBufferBase = 0x7FE00000;
constexpr uint64_t VariableBufferSize = 0x10000;
constexpr uint64_t SecureFlashBlockBase = 0x7FE10000;
constexpr uint64_t SecureFlashBlockSize = 0x40000;
constexpr uint64_t VariableSmiBlockBase = 0x7FE50000;
constexpr uint64_t VariableSmiBlockSize = 0x30000;

// Fixed I/O of the chipset's ACPI block.
constexpr uint16_t SmiCommandPort = 0xB2;
constexpr uint16_t Pm1aEventBlock = 0x1800;
constexpr uint16_t Pm1ReleasePort = Pm1aEventBlock + 0x30;

// One release signal: a write to the +0x30 byte with bit 7 set, with the
// global-lock bits of PM1 status and enable at that moment.
struct ReleaseSignal {
  uint64_t timeUs;
  bool statusBit;
  bool enableBit;
};

// The PM1a event block's registers (in the machine, kept until a power
// cycle) and the release signals this process's board saw since it was
// built.
struct Pm1State {
  uint16_t status = 0;
  uint16_t enable = 0;
  bool enableNeverSet = false;
  std::vector<ReleaseSignal> releaseSignals;
};
BOARDSIM_API Pm1State Pm1();

// The firmware as the other party of the global lock.
struct GlobalLockState {
  bool firmwareOwns = false;
  // Board time when the firmware, while owning the lock, first saw the
  // pending bit set by the other side; 0 if never.
  MachineU64 pendingSeenUs = 0;
  // Board time when the firmware released the lock; 0 if it has not.
  MachineU64 firmwareReleasedUs = 0;
};
BOARDSIM_API GlobalLockState GlobalLock();

// Makes the firmware take the global lock now (the word becomes owned) and
// release it after `durationUs` of board time; 0 holds it for ever.
BOARDSIM_API void HoldGlobalLock(DeviceContext& board, uint64_t durationUs);

// The lock word in the FACS.
BOARDSIM_API uint32_t GlobalLockWord(DeviceContext& board);
BOARDSIM_API void SetGlobalLockWord(DeviceContext& board, uint32_t word);
// A holder beside the library (the firmware's own turns, another program):
// the lock word at GlobalLockAddress changed atomically, since software
// threads compare-and-swap it through their own mappings without the
// board's lock. Takes the lock if it is free, else sets the pending bit so
// that the owner signals its release; true when taken.
bool TryTakeGlobalLockWord(DeviceContext& board);
// Clears the owned and pending bits.
void ReleaseGlobalLockWord(DeviceContext& board);

// Recomputes the checksum byte of the table at `address` (after a test
// changed it).
BOARDSIM_API void FixTableChecksum(DeviceContext& board, uint64_t address);

// Where the FACS of the board's tables is: FacsAddress on the board's own
// tables, where the board placed the given one, 0 when there is none.
BOARDSIM_API uint64_t FacsLocation(DeviceContext& board);

// One table of a given directory as the board served it.
struct GivenTable {
  std::string file;       // the file's name in the directory
  std::string signature;  // its first four bytes (the name's, when shorter)
  uint64_t address = 0;   // where it was placed; 0: left out
  uint32_t fileBytes = 0;
  uint32_t length = 0;    // the table's length field (0 without one)
  bool listed = false;    // an RSDT and XSDT entry (not the DSDT or a FACS)
  std::vector<std::string> notes;  // what is wrong with it; served as it is
};

// The given tables of the process's board (acpi.tables = DIR).
struct GivenTableSet {
  bool given = false;     // the option names a directory
  std::string directory;  // as resolved
  std::vector<GivenTable> tables;  // listed ones in RSDT order, then the rest
  uint64_t rsdt = 0, xsdt = 0;
  uint32_t absentEntries = 0;      // RSDT entries to tables the directory lacks
  std::vector<std::string> lines;  // every line the board printed about the set
  // Absent hardware the tables name: ranges of ports and of memory that
  // read all ones and drop writes.
  std::vector<std::pair<uint16_t, uint16_t>> absentPorts;   // first, count
  std::vector<std::pair<uint64_t, uint64_t>> absentMemory;  // base, size
};
BOARDSIM_API GivenTableSet GivenTables();

// What the firmware tables in memory give the libraries, as the board
// reads them: each text empty when the interface is there, else why not
// (for the host tool's notes and causes).
struct FirmwareInterfaces {
  std::string globalLock;       // FACS, PM1a event block and enable bit
  std::string variableChannel;  // the item library's: SMI port, DSDT, RAMB, a firmware behind them
  std::string updateSmi;        // the firmware behind the SMIs on port 0xB2
};
BOARDSIM_API FirmwareInterfaces Interfaces(DeviceContext& board);

}  // namespace acpi
}  // namespace boardsim

#endif  // SIM_DEVICES_ACPI_BOARD_H
