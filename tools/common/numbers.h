// The one number parser of the tools: what a user types for an ID, a type
// or a count.
#ifndef TOOLS_COMMON_NUMBERS_H
#define TOOLS_COMMON_NUMBERS_H

#include <stdint.h>

#include <string>

namespace tools {

// A whole number, decimal or hexadecimal after "0x"/"0X", not above
// `maximum`. False for anything else: an empty text, a sign, blanks, other
// characters, a value past `maximum`. *value is left alone then.
bool ParseNumber(const std::string& text, uint64_t maximum, uint64_t* value);

}  // namespace tools

#endif  // TOOLS_COMMON_NUMBERS_H
