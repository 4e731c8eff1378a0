// The item library's variable calls for the fuzz targets (see the header).
#include "fuzz/item_variables.h"

#include "platform/variables.h"

namespace fuzz {
namespace {

const char16_t* const Names[] = {u"Setup", u"CpuSetup", u"FanSetup", u"", u"CpuTempMaxLimit"};
const FirmwareGuid ZeroGuid = {};

// Every 32-bit index lands on one of the five entries, so callers can pass raw input words: 7
// gives 7 % 5 = 2, "FanSetup".
const char16_t* Name(uint32_t index) { return Names[index % (sizeof Names / sizeof Names[0])]; }

}  // namespace

// The name index is the one argument reduced here; offset and size reach GetVariable as given.
uint32_t ItemGetVariable(uint32_t name, uint32_t offset, uint32_t size) {
  return GetVariable(Name(name), &ZeroGuid, offset, size);
}

void ItemSetVariable(uint32_t name, uint32_t offset, uint32_t size, uint32_t value) {
  SetVariable(Name(name), &ZeroGuid, offset, size, value);
}

uint32_t ItemLocateSharedBuffer() { return LocateSharedBuffer(); }

}  // namespace fuzz
