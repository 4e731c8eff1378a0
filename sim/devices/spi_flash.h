// The board's 16 MiB SPI flash part as the firmware drives it: NOR
// semantics (an erase sets a 4 KiB sector to 0xFF, programming can only
// clear bits, so a write over unerased bytes leaves their AND), erase and
// program times on the board clock when asked for, per-sector erase counts,
// the part's own faults, and the memory window at 0xFF000000 in which the
// chipset shows the contents at once. The contents are the board's flash
// image (DeviceContext::Flash, flash.bin in the state directory), written through
// after every operation. While a tool has the window mapped, the part lets
// the image's pages go from the process every 16 SMIs and tool callbacks
// and when the window is unmapped (flash.bin keeps them).
//
// Options (board.conf): flash.timing (off/on), flash.erase_us,
// flash.page_program_us, flash.failing_sectors; docs/board-state.md.
#ifndef SIM_DEVICES_SPI_FLASH_H
#define SIM_DEVICES_SPI_FLASH_H

#include <stdint.h>

#include <vector>

#include "sim/device.h"

namespace boardsim {
namespace spi_flash {

constexpr uint64_t WindowBase = 0xFF000000;
constexpr uint32_t Size = 0x1000000;
constexpr uint32_t SectorSize = 0x1000;
constexpr uint32_t PageSize = 0x100;
constexpr uint32_t Sectors = Size / SectorSize;

struct Statistics {
  std::vector<uint32_t> eraseCounts = std::vector<uint32_t>(Sectors, 0);  // per sector
  uint64_t sectorErases = 0;
  uint64_t pagePrograms = 0;      // 256-byte pages touched by programs
  uint64_t programmedBytes = 0;
  uint64_t unerasedPrograms = 0;  // programs that asked to set a cleared bit
  uint64_t failedPrograms = 0;    // programs a failing sector did not take
  uint64_t busyUs = 0;            // board time spent erasing and programming
};

// Erases every sector that [offset, offset + length) touches. False (and
// nothing done) when the range leaves the part.
BOARDSIM_API bool Erase(DeviceContext& board, uint32_t offset, uint32_t length);

// Programs data[0, length) at offset: each byte becomes old AND new. A
// sector of flash.failing_sectors keeps its old bytes. False (and nothing
// done) when the range leaves the part.
BOARDSIM_API bool Program(DeviceContext& board, uint32_t offset, const uint8_t* data, uint32_t length);

// Copies the contents out. False when the range leaves the part.
BOARDSIM_API bool Read(DeviceContext& board, uint32_t offset, uint8_t* data, uint32_t length);

BOARDSIM_API Statistics Stats(DeviceContext& board);

}  // namespace spi_flash
}  // namespace boardsim

#endif  // SIM_DEVICES_SPI_FLASH_H
