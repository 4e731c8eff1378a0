// The update library's state and its one reset (see library_state.h).
#include "romflash/library_state.h"

#include <string.h>

#include "platform/acpi.h"
#include "romflash/firmware_access.h"
#include "romflash/flash_access.h"
#include "romflash/interface.h"

UpdateLibraryState UpdateLibrary;

void UpdateLibraryReset() {
  // What was taken through hwac goes back first, to the board that gave it.
  CloseFlashAccess();
  CloseVariableChannel();
  ReleaseSecureFlashBuffers();
  memset(&UpdateLibrary, 0, sizeof UpdateLibrary);
  ROMX_block_count = 0;
  memset(ROMX_message, 0, sizeof ROMX_message);
  ROMX_caller_id = CallerIdAtLoad;
  AcpiForgetCachedAddresses();
}
