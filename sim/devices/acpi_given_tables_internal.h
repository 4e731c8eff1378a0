// Inside the given-tables device: what reading the directory, publishing
// the tables and making absent hardware of what they name share. Only for
// acpi_given_tables.cpp, acpi_given_directory.cpp and acpi_given_absent.cpp.
#ifndef SIM_DEVICES_ACPI_GIVEN_TABLES_INTERNAL_H
#define SIM_DEVICES_ACPI_GIVEN_TABLES_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/device.h"
#include "sim/devices/acpi_board.h"
#include "sim/devices/acpi_layout.h"

namespace boardsim {
namespace acpi {
namespace given {

// What the board keeps of its given tables while it is built and open.
struct State {
  GivenTableSet set;
  bool installed = false;
  uint64_t facs = 0;               // the FACS the FADT names, where placed (0: none)
  bool facsShared = false;         // in the machine's slot
  std::vector<uint8_t> facsBytes;  // what the slot holds
  std::vector<uint8_t> rsdp;
  std::vector<uint8_t> fadt;       // as given, for the I/O it names
  std::vector<std::vector<uint8_t>> aml;  // DSDT and SSDTs, for the buffers they name
};

// One file of the directory that holds a table.
struct TableFile {
  std::string name;
  std::string signature;  // four characters
  uint64_t instance = 0;  // the number after the signature in the name
  std::vector<uint8_t> bytes;
};

inline uint32_t Get32(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value = 0;
  if (offset + 4 <= bytes.size()) memcpy(&value, bytes.data() + offset, 4);
  return value;
}
inline uint64_t Get64(const std::vector<uint8_t>& bytes, size_t offset) {
  uint64_t value = 0;
  if (offset + 8 <= bytes.size()) memcpy(&value, bytes.data() + offset, 8);
  return value;
}

// How far the FADT's bytes and its length both reach.
inline uint64_t FadtReach(const std::vector<uint8_t>& fadt) {
  if (fadt.size() < HeaderLength) return 0;
  return std::min<uint64_t>(Get32(fadt, HeaderTableLength), fadt.size());
}

// Each distinct line once per process: every open of every board would
// otherwise repeat it.
void Print(State& state, const std::string& line);

// What is wrong with a table as its file holds it (nothing for a sound one).
std::vector<std::string> Problems(const TableFile& file);

// Lists the directory's table files in the order firmware lists its tables:
// the FADT first, the rest by signature and number. *rsdtEntries: what the
// firmware's own RSDT (or XSDT) listed, when the directory holds it.
std::vector<TableFile> ReadDirectory(State& state, const std::filesystem::path& directory, uint64_t* rsdtEntries);

// The directory option's path, relative ones taken from the state directory.
std::filesystem::path Resolve(DeviceContext& board, const std::string& directory);

// The I/O blocks and SMI command port the FADT names become absent ports.
void MakeNamedIoAbsent(DeviceContext& board, State& state);
// The firmware's buffers the DSDT and SSDTs name become absent memory.
void MakeNamedBuffersAbsent(DeviceContext& board, State& state);

}  // namespace given
}  // namespace acpi
}  // namespace boardsim

#endif  // SIM_DEVICES_ACPI_GIVEN_TABLES_INTERNAL_H
