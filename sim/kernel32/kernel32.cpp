// The Linux kernel32 shim: the few kernel32 calls of the product libraries,
// answered by the virtual board. OutputDebugStringA goes to the board's
// debug channel, GetTickCount and Sleep run on the board clock, and
// LoadLibraryA/GetProcAddress reach GetSystemFirmwareTable as the board's
// operating system offers it. Every call costs board time.
#include <string.h>
#include <strings.h>

#include <thread>

#include "seam/seam.h"
#include "sim/board.h"

namespace {

// The one module this shim knows; any non-null value would do.
char Kernel32Module;

uint32_t SEAM_WINAPI ShimGetSystemFirmwareTable(uint32_t provider, uint32_t id, void* buffer,
                                                uint32_t size) {
  boardsim::Board& board = boardsim::Current();
  // Failing mode answers 0 for every request, as Wine does for 'ACPI'.
  return board.FirmwareTable(provider, id, buffer, size);
}

}  // namespace

extern "C" {

KERNEL32_API void SEAM_WINAPI OutputDebugStringA(const char* text) {
  boardsim::Current().DebugString(text);
}

KERNEL32_API uint32_t SEAM_WINAPI GetTickCount(void) {
  boardsim::Board& board = boardsim::Current();
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  board.AdvanceUs(board.Costs().tickCountUs);
  return board.TickCount();
}

KERNEL32_API void SEAM_WINAPI Sleep(uint32_t milliseconds) {
  boardsim::Current().SleepMs(milliseconds);
  // Let other threads of the process run, as a real sleep would.
  std::this_thread::yield();
}

KERNEL32_API SeamModule SEAM_WINAPI LoadLibraryA(const char* name) {
  boardsim::Board& board = boardsim::Current();
  board.AdvanceUs(board.Costs().loadLibraryUs);
  if (name && strcasecmp(name, "kernel32.dll") == 0) return &Kernel32Module;
  return nullptr;
}

KERNEL32_API SeamProc SEAM_WINAPI GetProcAddress(SeamModule module, const char* name) {
  boardsim::Board& board = boardsim::Current();
  board.AdvanceUs(board.Costs().loadLibraryUs);
  if (module != &Kernel32Module || !name) return nullptr;
  if (strcmp(name, "GetSystemFirmwareTable") == 0 &&
      board.FirmwareTables() != boardsim::FirmwareTableMode::Absent)
    return reinterpret_cast<SeamProc>(&ShimGetSystemFirmwareTable);
  return nullptr;
}

KERNEL32_API void SeamBoardCpuid(uint32_t leaf, uint32_t subleaf, uint32_t* registers) {
  boardsim::Current().Cpuid(leaf, subleaf, registers);
}

}  // extern "C"
