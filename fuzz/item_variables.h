// The item library's variable channel for targets that also use the update
// library: the two libraries each have a type named FirmwareGuid, so one
// source cannot include both; this header names neither.
#ifndef FUZZ_ITEM_VARIABLES_H
#define FUZZ_ITEM_VARIABLES_H

#include <stdint.h>

namespace fuzz {

// GetVariable / SetVariable of one of a few names (any index is taken
// modulo their number) with a zero GUID.
uint32_t ItemGetVariable(uint32_t name, uint32_t offset, uint32_t size);
void ItemSetVariable(uint32_t name, uint32_t offset, uint32_t size, uint32_t value);
uint32_t ItemLocateSharedBuffer();

}  // namespace fuzz

#endif  // FUZZ_ITEM_VARIABLES_H
