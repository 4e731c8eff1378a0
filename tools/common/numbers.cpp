// The tools' number parser (see numbers.h).
#include "tools/common/numbers.h"

namespace tools {

// Reads the prefix to choose base 10 or 16, then builds the value digit by digit, testing the
// limit before each step and storing the result only at the end.
bool ParseNumber(const std::string& text, uint64_t maximum, uint64_t* value) {
  size_t position = 0;
  uint64_t base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    position = 2;
  }
  if (position >= text.size()) return false;
  uint64_t result = 0;
  for (; position < text.size(); ++position) {
    const char c = text[position];
    uint64_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint64_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<uint64_t>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<uint64_t>(c - 'A' + 10);
    } else {
      return false;
    }
    // result * base + digit > maximum, without overflow.
    if (digit > maximum || result > (maximum - digit) / base) return false;
    result = result * base + digit;
  }
  *value = result;
  return true;
}

}  // namespace tools
