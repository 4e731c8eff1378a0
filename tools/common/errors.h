// The error line both tools print: plain text, or with --json one JSON
// object on standard error with the same fields in both, so that a caller
// reads a failure of either tool the same way.
#ifndef TOOLS_COMMON_ERRORS_H
#define TOOLS_COMMON_ERRORS_H

#include <string>
#include <vector>

namespace tools {

// One line (ending in a newline) for standard error: `{"tool": TOOL,
// "error": MESSAGE, "exitStatus": N, "causes": [...]}` with `json`, else
// "TOOL: MESSAGE" and one "TOOL:   cause: ..." line per cause. Strings are
// escaped for JSON; bytes that are not UTF-8 become U+FFFD. A `nextStep`
// (what the user can do about it) adds "TOOL: next: ..." or "nextStep".
std::string ErrorText(const char* tool, const std::string& message, int exitStatus,
                      const std::vector<std::string>& causes, bool json, const std::string& nextStep = std::string());

// `text` as a JSON string literal, quotes included.
std::string JsonQuoted(const std::string& text);

}  // namespace tools

#endif  // TOOLS_COMMON_ERRORS_H
