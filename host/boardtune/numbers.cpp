// The host's number reader.
#include "host/boardtune/numbers.h"

#include <cctype>

namespace boardtune {

namespace {

// Every character from `from` to the end must be a digit of the base, so "12x" fails as a whole
// and an empty rest ("0x", "-") is no number. The limit is checked after each digit; with the
// callers' limits, one more multiplication by 16 therefore can't overflow 64 bits. `*value` is
// written only on success.
bool Digits(const std::string& text, size_t from, int base, uint64_t limit, uint64_t* value) {
  if (from >= text.size()) return false;
  uint64_t result = 0;
  for (size_t at = from; at < text.size(); ++at) {
    // The ctype functions are undefined for negative values other than EOF, which a plain char
    // beyond ASCII may be.
    const unsigned char c = static_cast<unsigned char>(text[at]);
    unsigned digit = 0;
    if (std::isdigit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && std::isxdigit(c)) {
      digit = static_cast<unsigned>(std::tolower(c) - 'a' + 10);
    } else {
      return false;
    }
    result = result * static_cast<uint64_t>(base) + digit;
    if (result > limit) return false;
  }
  *value = result;
  return true;
}

}  // namespace

bool ParseNumber(const std::string& text, uint32_t* value, Sign sign) {
  size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) {
    if (sign == Sign::Unsigned) return false;
    at = 1;
  }
  int base = 10;
  if (text.size() >= at + 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
    // A minus goes with decimals only: "-0x10" is refused, whatever `sign` says.
    if (negative) return false;
    base = 16;
    at += 2;
  }
  uint64_t parsed = 0;
  // The negative limit is one higher than the largest positive int32: "-2147483648" becomes
  // 0x80000000 and "-1" becomes 0xFFFFFFFF, while "-2147483649" is refused.
  if (!Digits(text, at, base, negative ? 0x80000000ull : 0xFFFFFFFFull, &parsed)) return false;
  *value = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(parsed)) : static_cast<uint32_t>(parsed);
  return true;
}

bool ParseNumberList(const std::string& text, std::vector<uint32_t>* entries) {
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    uint32_t value = 0;
    // Empty text, "1,,2" and a trailing comma all yield an empty part and fail here. Entries
    // before the bad one have already been appended.
    if (!ParseNumber(part, &value)) return false;
    entries->push_back(value);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

bool ParseHexId(const std::string& text, uint32_t* id) {
  size_t at = 0;
  // The prefix is tested first, so "0x123456", itself eight characters long, is read as six
  // digits.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    at = 2;
    if (text.size() - at > 8) return false;
  } else if (text.size() != 8) {
    return false;
  }
  uint64_t parsed = 0;
  if (!Digits(text, at, 16, 0xFFFFFFFFull, &parsed)) return false;
  *id = static_cast<uint32_t>(parsed);
  return true;
}

bool ParseMilli(const std::string& text, int64_t* milli) {
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  const size_t point = text.find('.', at);
  const std::string whole = text.substr(at, point == std::string::npos ? std::string::npos : point - at);
  std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return false;
  // A point needs decimals after it, but not a whole part before it: ".5" gives 500, "5." fails.
  if (point != std::string::npos && fraction.empty()) return false;
  constexpr uint64_t Limit = 1ull << 53;
  uint64_t units = 0;
  if (!whole.empty() && !Digits(whole, 0, 10, Limit / 1000, &units)) return false;
  while (fraction.size() > 3 && fraction.back() == '0') fraction.pop_back();
  if (fraction.size() > 3) return false;
  uint64_t thousandths = 0;
  if (!fraction.empty()) {
    if (!Digits(fraction, 0, 10, 999, &thousandths)) return false;
    // Scales short fractions up to thousandths: the 9 of "4.9" becomes 900, so the result is 4900.
    for (size_t digits = fraction.size(); digits < 3; ++digits) thousandths *= 10;
  }
  const int64_t magnitude = static_cast<int64_t>(units * 1000 + thousandths);
  *milli = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace boardtune
