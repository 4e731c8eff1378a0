// The state the update library keeps between calls, all of it in one
// static object that is zero at load, and the one reset that puts the
// library back as it was loaded. The library itself never resets: its
// secure-flash buffers and its secure-flash probe's answer last for the
// process. Tests and fuzz targets, which run many updates on many boards in
// one process, call the reset between boards.
//
// What it holds (UpdateLibrary) and who keeps it:
//   run context        flags and callback of the last update or check call,
//                      where its requests go, its record-store mark, its
//                      failed blocks and merged record store  update_context.h
//   pre-check context  the ME version pre-check's own           pre_checks.cpp
//   callback record    the parameters of the current request    update_context.h
//   flash access       window, data buffer, request block, open,
//                      whether the last erase or write failed    flash_access.cpp
//   secure flash       its four buffers, set up, the ASFH block  firmware_access.cpp
//   variable channel   its four buffers, open                    firmware_access.cpp
//   secure probe       asked, and the firmware's answer          validation.cpp
// Beside it, as the tool sees them: the exported ROMX_block_count,
// ROMX_message and ROMX_caller_id (update_context.h, interface.h), and the
// RSDT address the shared table discovery caches (platform/acpi.h).
#ifndef ROMFLASH_LIBRARY_STATE_H
#define ROMFLASH_LIBRARY_STATE_H

#include "romflash/definitions.h"
#include "romflash/firmware_access.h"
#include "romflash/physical_buffer.h"
#include "romflash/update_context.h"

struct FlashAccessState {
  PhysicalBuffer window;   // the installed flash, read only
  PhysicalBuffer data;     // the flash functions' data buffer
  PhysicalBuffer request;  // and their request block
  bool open;
  bool lastRequestFailed;
};

// The buffers, whether they are set up, and what the set-up found.
struct SecureFlashState : SecureFlashBuffers {
  bool ready;
  AsfhFlashBuffers asfh;
};

struct VariableChannelState {
  PhysicalBuffer command;
  PhysicalBuffer parameters;
  PhysicalBuffer name;
  PhysicalBuffer data;
  bool open;
};

struct SecureProbeState {
  bool probed;
  bool present;
};

struct UpdateLibraryState {
  UpdateContext run;
  UpdateContext preCheck;
  CallbackRecord record;
  FlashAccessState flash;
  SecureFlashState secureFlash;
  VariableChannelState variables;
  SecureProbeState secureProbe;
};

// No constructor: zero-initialised at load, with nothing run at load (the
// Windows builds have no entry point).
extern UpdateLibraryState UpdateLibrary;

// Releases what the library holds on the current board (the flash access
// buffers, the variable channel, the secure-flash buffers), then zeroes
// UpdateLibrary, sets the exported items back to their load values and
// forgets the cached table address: the library as loaded.
void UpdateLibraryReset();

#endif  // ROMFLASH_LIBRARY_STATE_H
