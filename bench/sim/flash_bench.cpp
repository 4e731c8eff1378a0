// Real-time cost of the board's flash model: a full 16 MiB erase-and-program
// pass through the firmware's flash functions (4 KiB erases, 0x20000-byte
// writes through the reserved data buffer, as an update does), with the
// modelled erase and program times off (the default) and on. Prints the
// CPU time of each pass and the board time it took.
// Usage: flash_bench [passes]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ctime>
#include <vector>

#include "sim/board.h"
#include "sim/devices/spi_flash.h"
#include "sim/firmware/update_layout.h"

namespace {

namespace layout = boardsim::flash_request;
namespace asfh = boardsim::asfh;

void Request(boardsim::Board& board, uint8_t function, uint32_t offset, uint32_t count) {
  uint8_t block[layout::Length] = {};
  const uint64_t address = asfh::FlashDataBuffer;
  memcpy(block + layout::BufferAddress, &address, 8);
  memcpy(block + layout::FlashOffset, &offset, 4);
  memcpy(block + layout::ByteCount, &count, 4);
  board.Poke(asfh::FlashRequestBuffer, block, sizeof block);
  uint32_t registers[7] = {0, static_cast<uint32_t>(asfh::FlashRequestBuffer), 0, 0, 0, 0, 0};
  board.PortWrite(boardsim::UpdateSmiPort, function, 1, registers);
}

void Pass(const char* what, bool timing) {
  boardsim::BoardOptions options;
  options.Set("flash.timing", timing ? "on" : "off");
  boardsim::OpenEphemeral(options);
  boardsim::Board& board = boardsim::Current();
  board.SetTraceEnabled(false);
  std::vector<uint8_t> data(0x20000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31);
  const uint64_t boardStart = board.NowUs();
  const std::clock_t start = std::clock();
  Request(board, layout::Enable, 0, 0);
  for (uint32_t offset = 0; offset < boardsim::spi_flash::Size; offset += 0x20000) {
    for (uint32_t sector = 0; sector < 0x20000; sector += boardsim::spi_flash::SectorSize)
      Request(board, layout::Erase, offset + sector, boardsim::spi_flash::SectorSize);
    board.Poke(asfh::FlashDataBuffer, data.data(), data.size());
    Request(board, layout::Write, offset, 0x20000);
  }
  Request(board, layout::Disable, 0, 0);
  const double cpu = double(std::clock() - start) / CLOCKS_PER_SEC;
  const boardsim::spi_flash::Statistics stats = boardsim::spi_flash::Stats(board);
  printf("%-28s %8.3f s CPU  %10.3f s board time  %llu sector erases  %llu page programs\n", what, cpu,
         (board.NowUs() - boardStart) / 1e6, static_cast<unsigned long long>(stats.sectorErases),
         static_cast<unsigned long long>(stats.pagePrograms));
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? atoi(argv[1]) : 3;
  for (int pass = 0; pass < passes; ++pass) {
    Pass("16 MiB pass, timing off", false);
    Pass("16 MiB pass, timing on", true);
  }
  return 0;
}
