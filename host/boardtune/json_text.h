// JSON output of the boardtune tool: values are built as nlohmann/json
// objects (keys in insertion order) and printed on one line with ", " and
// ": " between the parts, the layout the tool has always printed.
#ifndef HOST_BOARDTUNE_JSON_TEXT_H
#define HOST_BOARDTUNE_JSON_TEXT_H

#include <string>

#include <nlohmann/json.hpp>

namespace boardtune {

using Json = nlohmann::ordered_json;

// `value` on one line: {"a": 1, "b": [1, null]}. Strings are escaped by
// nlohmann/json as ASCII (control and other characters as \uXXXX); bytes
// that are not UTF-8 become U+FFFD instead of failing.
std::string JsonLine(const Json& value);

// One JSON array, one element per line, as `list --json` prints it.
std::string JsonLines(const Json& array);

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_JSON_TEXT_H
