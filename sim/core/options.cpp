// Board options: the key/value settings that pick a board variant, read
// from STATE/board.conf or set by tests (docs/board-state.md lists the keys).
#include <ctype.h>
#include <stdlib.h>

#include "sim/board.h"

namespace boardsim {


// Settings stay as text in one map and are converted only when read, so a malformed number or
// boolean surfaces as the caller's fallback and not as an error from Set. A second Set of a key
// replaces the first value. Items works on the text it is given and leaves the map alone.
void BoardOptions::Set(const std::string& key, const std::string& value) { values_[key] = value; }
bool BoardOptions::Has(const std::string& key) const { return values_.count(key) != 0; }
std::string BoardOptions::Get(const std::string& key, const std::string& fallback) const {
  auto it = values_.find(key);
  return it == values_.end() ? fallback : it->second;
}
std::vector<std::string> BoardOptions::Items(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const size_t first = text.find_first_not_of(" \t", start);
    // A blank item is dropped: the search for its first character runs on to the comma or beyond.
    // "a, ,b" gives "a" and "b".
    if (first != std::string::npos && first < end) {
      const size_t last = text.find_last_not_of(" \t", end - 1);
      items.push_back(text.substr(first, last + 1 - first));
    }
    start = end + 1;
  }
  return items;
}
uint64_t BoardOptions::GetNumber(const std::string& key, uint64_t fallback) const {
  auto it = values_.find(key);
  if (it == values_.end() || it->second.empty()) return fallback;
  char* end = nullptr;
  // Base 0 takes the prefix into account: "0x10" is 16, "010" is 8. Trailing text, as in "10ms",
  // yields the fallback.
  unsigned long long value = strtoull(it->second.c_str(), &end, 0);
  return (end && *end == 0) ? value : fallback;
}
bool BoardOptions::GetBool(const std::string& key, bool fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  std::string v = it->second;
  for (char& c : v) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (v == "1" || v == "true" || v == "yes" || v == "on") return true;
  if (v == "0" || v == "false" || v == "no" || v == "off") return false;
  // Present but unrecognised, the empty string included.
  return fallback;
}

}  // namespace boardsim
