// Backing memory of the board's regions, taken from the host OS: lazily
// committed RAM, and pairs of views (writable for the device, read-only for
// mappings) over the same pages for read-only windows.
#ifndef SIM_CORE_HOST_MEMORY_H
#define SIM_CORE_HOST_MEMORY_H

#include <stddef.h>
#include <stdint.h>

namespace boardsim {

struct HostMemory {
  uint8_t* writable = nullptr;  // device view
  uint8_t* readable = nullptr;  // view handed to mappings (== writable for RAM)
  size_t size = 0;              // page-rounded
  bool readOnlyView = false;
  intptr_t os = -1;             // memfd / section handle of a read-only pair

  // False when the host refuses the memory.
  bool Create(size_t bytes, bool withReadOnlyView);
  // The pair of views over `file` (a memfd or opened file here, a section
  // handle on Windows) of `bytes` bytes; takes `file` over, and closes it
  // when the views cannot be made.
  bool AdoptFile(intptr_t file, size_t bytes);
  // Makes every byte zero again without moving the views.
  void Zero();
  // Drops the pages of a pair of views over a file from the process's
  // resident set: the file keeps every byte, written ones included, and the
  // next access maps the page again. Not for private memory.
  void DropResident();
  void Release();
};

size_t HostPageSize();

}  // namespace boardsim

#endif  // SIM_CORE_HOST_MEMORY_H
