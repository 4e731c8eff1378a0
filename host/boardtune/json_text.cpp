// One-line JSON layout over nlohmann/json.
#include "host/boardtune/json_text.h"

namespace boardtune {

// Recurses through objects and arrays to place the separators itself, because dump() without
// indentation puts no space after them.
std::string JsonLine(const Json& value) {
  if (value.is_object()) {
    std::string text = "{";
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) text += ", ";
      first = false;
      text += JsonLine(Json(it.key())) + ": " + JsonLine(it.value());
    }
    return text + "}";
  }
  if (value.is_array()) {
    std::string text = "[";
    for (size_t index = 0; index < value.size(); ++index) {
      if (index != 0) text += ", ";
      text += JsonLine(value[index]);
    }
    return text + "]";
  }
  // Scalars end the recursion here, and so do object keys, which are wrapped as Json strings to
  // get the same escaping.
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string JsonLines(const Json& array) {
  std::string text = "[\n";
  for (size_t index = 0; index < array.size(); ++index) {
    // The last element takes no comma; an empty array skips the loop and gives "[", then "]" on
    // the next line.
    text += "  " + JsonLine(array[index]) + (index + 1 < array.size() ? ",\n" : "\n");
  }
  return text + "]\n";
}

}  // namespace boardtune
