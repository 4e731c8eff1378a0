// Inside the board's ACPI device: the tables of a directory served in place
// of the board's own (acpi_given_tables.cpp), for acpi_tables.cpp.
#ifndef SIM_DEVICES_ACPI_GIVEN_TABLES_H
#define SIM_DEVICES_ACPI_GIVEN_TABLES_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "sim/device.h"

namespace boardsim {
namespace acpi {

// The checksum byte that makes `length` bytes (with it taken as 0) sum to 0.
uint8_t TableChecksum(const uint8_t* bytes, size_t length);

// Places the tables of `directory` (acpixtract or sysfs names; relative to
// the state directory when not absolute) as firmware publishes them, and
// makes what they name that the board does not have absent hardware. The
// board's own firmware is not behind these tables: port 0xB2 raises no SMI.
void InstallGivenTables(DeviceContext& board, const std::string& directory);

// True once InstallGivenTables ran for the board being built or open.
bool GivenTablesInstalled(DeviceContext& board);

}  // namespace acpi
}  // namespace boardsim

#endif  // SIM_DEVICES_ACPI_GIVEN_TABLES_H
