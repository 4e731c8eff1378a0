// The one number reader of the host tools: every number a user types
// (item IDs, indexes, MSR numbers, buffer entries, quantities with a
// fraction) goes through these, so that "0x", signs and overflow mean the
// same everywhere.
#ifndef HOST_BOARDTUNE_NUMBERS_H
#define HOST_BOARDTUNE_NUMBERS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace boardtune {

// How a leading minus is taken by ParseNumber.
enum class Sign { Unsigned, TwosComplement };

// A 32-bit number: decimal or 0x-hex; with Sign::TwosComplement also a
// negative decimal, stored as its two's complement. No blanks, no '+'.
bool ParseNumber(const std::string& text, uint32_t* value, Sign sign = Sign::TwosComplement);

// Comma-separated numbers ("1,45,0x2"); false for an entry that is not one.
bool ParseNumberList(const std::string& text, std::vector<uint32_t>* entries);

// An item ID in hex: "0x" and up to eight digits, or exactly eight digits.
bool ParseHexId(const std::string& text, uint32_t* id);

// A decimal with an optional sign and fraction ("-1.25", "+50", "4.9") in
// thousandths, exactly: false for more than three decimals that are not
// zeros, for anything else in the text, or beyond +-2^53 thousandths.
bool ParseMilli(const std::string& text, int64_t* milli);

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_NUMBERS_H
