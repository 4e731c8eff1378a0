// The tools' error line (see errors.h).
#include "tools/common/errors.h"

#include <stdint.h>
#include <stdio.h>

namespace tools {

namespace {

// The length of the UTF-8 sequence at `at`, or 0 when it is not one.
size_t Utf8Length(const std::string& text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t next = 1; next < length; ++next) {
    if ((static_cast<unsigned char>(text[at + next]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string JsonQuoted(const std::string& text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const size_t length = Utf8Length(text, at);
    if (length == 0) {
      out += "\\ufffd";
      ++at;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out.append(text, at, length);
    }
    at += length;
  }
  return out + "\"";
}

std::string ErrorText(const char* tool, const std::string& message, int exitStatus,
                      const std::vector<std::string>& causes, bool json, const std::string& nextStep) {
  if (!json) {
    std::string text = std::string(tool) + ": " + message + "\n";
    for (const std::string& cause : causes) text += std::string(tool) + ":   cause: " + cause + "\n";
    if (!nextStep.empty()) text += std::string(tool) + ": next: " + nextStep + "\n";
    return text;
  }
  std::string list;
  for (const std::string& cause : causes) list += (list.empty() ? "" : ", ") + JsonQuoted(cause);
  return "{\"tool\": " + JsonQuoted(tool) + ", \"error\": " + JsonQuoted(message) +
         ", \"exitStatus\": " + std::to_string(exitStatus) + ", \"causes\": [" + list + "]" +
         (nextStep.empty() ? std::string() : ", \"nextStep\": " + JsonQuoted(nextStep)) + "}\n";
}

}  // namespace tools
