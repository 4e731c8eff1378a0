// The SPI flash part and its memory window (see spi_flash.h).
#include "sim/devices/spi_flash.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>

namespace boardsim {
namespace spi_flash {
namespace {

// Backs the flash part's operations with the board's flash image. Install reads the options into a
// per-board State and maps the window over the image, so what Erase and Program change shows there
// without a copy. Both take the board lock, check the range before touching anything, change the
// image in memory, save the touched range, and let Spend charge the time last. Program also asks
// SectorTakesProgram about each sector it crosses, which is how configured faults reach the
// firmware: as bytes left unchanged, not as a false result.
constexpr const char* DeviceName = "spi-flash";
constexpr int64_t AlwaysFails = -1;

struct State {
  uint8_t* window = nullptr;  // the window's device view
  bool timing = false;
  uint64_t eraseUs = 45000;
  uint64_t pageProgramUs = 500;
  std::map<uint32_t, int64_t> failingSectors;  // sector -> programs still to fail, or AlwaysFails
  Statistics stats;
  uint32_t windowMappings = 0;  // live mappings of the window
  uint32_t stepsSinceRelease = 0;
};

State& StateOf(DeviceContext& board) { return board.Device<State>(DeviceName); }

// Subtracting instead of adding keeps the check free of 32-bit wraparound: offset 0x10 with length
// 0xFFFFFFF8 would sum to 8 and pass. An empty range at offset Size is inside.
bool Inside(uint32_t offset, uint32_t length) { return offset <= Size && length <= Size - offset; }

// "OFFSET[:COUNT|:always], ..." (any offset inside the sector; no count: always).
bool ParseFailingSectors(const std::string& text, std::map<uint32_t, int64_t>* sectors) {
  // Entries go into the map as they are parsed, so those ahead of a malformed item stay in force.
  // Two offsets in one sector, such as 0x1000 and 0x1FFF, share a key and the later one wins.
  for (const std::string& item : BoardOptions::Items(text)) {
    const size_t colon = item.find(':');
    const std::string where = item.substr(0, colon);
    const std::string count = colon == std::string::npos ? "always" : item.substr(colon + 1);
    char* end = nullptr;
    // Base 0 takes decimal, 0x hex and, after a leading 0, octal. An empty string also leaves end
    // at the terminator, hence the separate empty() test.
    const unsigned long long offset = strtoull(where.c_str(), &end, 0);
    if (where.empty() || *end || offset >= Size) return false;
    int64_t remaining = AlwaysFails;
    if (count != "always") {
      const unsigned long long number = strtoull(count.c_str(), &end, 0);
      if (count.empty() || *end) return false;
      remaining = static_cast<int64_t>(number);
    }
    (*sectors)[static_cast<uint32_t>(offset / SectorSize)] = remaining;
  }
  return true;
}

void Spend(DeviceContext& board, State& state, uint64_t us) {
  if (!state.timing || us == 0) return;
  state.stats.busyUs += us;
  board.AdvanceUs(us);
}

// True when the sector takes this program (and counts one failure off).
bool SectorTakesProgram(State& state, uint32_t sector) {
  auto failing = state.failingSectors.find(sector);
  if (failing == state.failingSectors.end()) return true;
  // The marker is negative, so it has to be caught before the countdown below. A count of 2
  // refuses two programs, then rests at 0 and the sector takes everything after.
  if (failing->second == AlwaysFails) return false;
  if (failing->second == 0) return true;
  --failing->second;
  return false;
}

void Wire(DeviceContext& board, const BoardOptions& options) {
  State& state = StateOf(board);
  state.timing = options.Get("flash.timing", "off") == "on";
  state.eraseUs = options.GetNumber("flash.erase_us", 45000);
  state.pageProgramUs = options.GetNumber("flash.page_program_us", 500);
  if (!ParseFailingSectors(options.Get("flash.failing_sectors", ""), &state.failingSectors)) {
    board.RecordUnmodelled(0, 0, "option flash.failing_sectors: expected OFFSET[:COUNT|:always], ...");
  }

  // The window shows the image's own pages: nothing to copy or follow.
  // While a tool has it mapped (at work on the whole flash), the pages
  // leave the process every so many steps of its work and when it lets
  // the window go: they live in flash.bin, and an update or read-back
  // that walks all of it need not hold all of it.
  State* owner = &state;
  DeviceContext* on = &board;
  board.AddFlashWindow(WindowBase, "flash-window", [owner, on](bool mapped) {
    if (mapped) {
      ++owner->windowMappings;
      return;
    }
    --owner->windowMappings;
    on->ReleaseFlashPages();
  });
  board.SetToolStepListener([owner, on](WiringDoor::ToolStep) {
    constexpr uint32_t StepsPerRelease = 16;
    if (owner->windowMappings != 0 && ++owner->stepsSinceRelease % StepsPerRelease == 0)
      on->ReleaseFlashPages();
  });
  state.window = board.ReadOnlyBacking(WindowBase);
}

// After the board core, before the firmware that drives the part.
DeviceRegistration registration{"spi-flash", {"board-core", "installed-firmware"}, Wire, nullptr};

}  // namespace

bool Erase(DeviceContext& board, uint32_t offset, uint32_t length) {
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  if (!Inside(offset, length)) return false;
  if (length == 0) return true;
  State& state = StateOf(board);
  const uint32_t first = offset / SectorSize;
  const uint32_t last = (offset + length - 1) / SectorSize;
  uint8_t* image = board.Flash().data();
  memset(image + uint64_t(first) * SectorSize, 0xFF, uint64_t(last - first + 1) * SectorSize);
  for (uint32_t sector = first; sector <= last; ++sector) ++state.stats.eraseCounts[sector];
  state.stats.sectorErases += last - first + 1;
  board.SaveFlash(uint64_t(first) * SectorSize, uint64_t(last - first + 1) * SectorSize);
  Spend(board, state, state.eraseUs * (last - first + 1));
  return true;
}

bool Program(DeviceContext& board, uint32_t offset, const uint8_t* data, uint32_t length) {
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  if (!Inside(offset, length)) return false;
  if (length == 0) return true;
  State& state = StateOf(board);
  uint8_t* image = board.Flash().data();
  bool unerased = false;
  // Sector by sector, so a failing sector keeps its bytes and the rest is written.
  for (uint32_t done = 0; done < length;) {
    const uint32_t at = offset + done;
    const uint32_t piece = std::min(length - done, SectorSize - at % SectorSize);
    if (SectorTakesProgram(state, at / SectorSize)) {
      uint8_t* cells = image + at;
      const uint8_t* wanted = data + done;
      uint8_t missed = 0;
      for (uint32_t i = 0; i < piece; ++i) {
        missed |= static_cast<uint8_t>(wanted[i] & ~cells[i]);
        cells[i] &= wanted[i];
      }
      unerased |= missed != 0;
      state.stats.programmedBytes += piece;
    } else {
      ++state.stats.failedPrograms;
    }
    done += piece;
  }
  if (unerased) ++state.stats.unerasedPrograms;
  const uint64_t pages = (offset + length - 1) / PageSize - offset / PageSize + 1;
  state.stats.pagePrograms += pages;
  board.SaveFlash(offset, length);
  Spend(board, state, state.pageProgramUs * pages);
  return true;
}

bool Read(DeviceContext& board, uint32_t offset, uint8_t* data, uint32_t length) {
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  if (!Inside(offset, length)) return false;
  memcpy(data, board.Flash().data() + offset, length);
  return true;
}

Statistics Stats(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  return StateOf(board).stats;
}

}  // namespace spi_flash
}  // namespace boardsim
