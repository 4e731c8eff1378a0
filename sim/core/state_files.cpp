// The state directory's text formats and whole-file I/O, and the GUID text
// helpers the board's callers share.
#include "sim/core/state_files.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>

namespace boardsim {

namespace fs = std::filesystem;

namespace state_files {

namespace {

// Variable names are written with %XX for bytes outside printable ASCII,
// blanks and '%', so that a line splits on white space.
std::string EncodeName(const std::string& name) {
  // For example `Boot 1%` becomes `Boot%201%25`. Escaping '%' itself is what lets DecodeName
  // reverse this without ambiguity.
  std::string out;
  // The bytes must be unsigned here: a negative char would be widened to a large number and print
  // more than two digits.
  for (unsigned char c : name) {
    if (c > 0x20 && c < 0x7F && c != '%') {
      out += static_cast<char>(c);
    } else {
      // Room for '%', two digits and the terminator.
      char escaped[4];
      snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

// Reverses EncodeName and takes hex digits in either case. On failure *name may hold the part
// decoded so far. An empty name is refused.
bool DecodeName(const std::string& text, std::string* name) {
  name->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *name += text[i];
      continue;
    }
    // Both digits must lie within the text: in `ab%4` the '%' is at 2 and the size is 4, so the
    // escape is cut short and refused.
    if (i + 2 >= text.size()) return false;
    int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    *name += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return !name->empty();
}

}  // namespace

// Callers look up both digits of a pair first and then test for a negative result, so one bad
// digit rejects the pair.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Carriage returns count as blanks, so files with CRLF line ends parse the same as those with LF.
std::string Trim(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  // Text of blanks alone has to leave here, since substr would throw on a start of npos.
  if (start == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

bool ReadWhole(const fs::path& path, std::string* contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  // An empty file inserts nothing and sets the fail bit of `buffer`, not of `in`; it therefore
  // counts as read, with empty contents.
  buffer << in.rdbuf();
  if (in.bad()) return false;
  *contents = buffer.str();
  return true;
}

// Opening with "wb" empties an existing file at once, and a failed write removes it. A caller that
// must keep the old contents writes to a temporary name and renames it, as
// MachineStore::SaveVariables does.
bool WriteWhole(const fs::path& path, const std::string& contents, std::string* why) {
  errno = 0;
  FILE* out = fopen(path.string().c_str(), "wb");
  if (!out) {
    if (why) *why = strerror(errno);
    return false;
  }
  // The flush brings out a full disk here, while errno still tells the cause.
  const bool written = fwrite(contents.data(), 1, contents.size(), out) == contents.size() && fflush(out) == 0;
  // Kept because fclose may change errno.
  const int code = errno;
  const bool closed = fclose(out) == 0;
  if (written && closed) return true;
  if (why) *why = code != 0 ? strerror(code) : errno != 0 ? strerror(errno) : "short write";
  std::error_code ignored;
  fs::remove(path, ignored);
  return false;
}

std::string OptionsText(const BoardOptions& options) {
  std::string text =
      "# Board options, one \"key = value\" per line; '#' starts a comment.\n"
      "# The keys are listed in docs/board-state.md.\n";
  for (const auto& entry : options.All()) text += entry.first + " = " + entry.second + "\n";
  return text;
}

// Options are set as their lines are read, so after an error *options holds those from the lines
// before it.
bool ParseOptions(const std::string& text, BoardOptions* options, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // A '#' cuts the line wherever it stands, so neither a key nor a value can contain one.
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    line = Trim(line);
    if (line.empty()) continue;
    // The first '=' splits the line: `a = b=c` gives key `a` and value `b=c`. A line with no '='
    // ends up with an empty key and fails below, so `equals` is valid when the value is taken. An
    // empty value is accepted.
    size_t equals = line.find('=');
    std::string key = equals == std::string::npos ? "" : Trim(line.substr(0, equals));
    if (key.empty()) {
      *error = std::string(OptionsFile) + " line " + std::to_string(number) +
               ": expected \"key = value\"";
      return false;
    }
    options->Set(key, Trim(line.substr(equals + 1)));
  }
  return true;
}

// Attributes 7 with the bytes 0A FF are written as `0x00000007 0aff`. Empty data needs the '-',
// because ParseVariables splits on white space and would otherwise find only three fields.
std::string VariablesText(const std::map<VariableKey, Variable>& variables) {
  std::string text =
      "# Firmware variables, one per line: GUID NAME ATTRIBUTES DATA\n"
      "# NAME uses %XX for blanks, '%' and non-ASCII bytes; DATA is hex bytes, '-' when empty.\n";
  static const char digits[] = "0123456789abcdef";
  for (const auto& entry : variables) {
    char attributes[16];
    snprintf(attributes, sizeof attributes, "0x%08X", entry.second.attributes);
    text += entry.first.guid + " " + EncodeName(entry.first.name) + " " + attributes + " ";
    if (entry.second.data.empty()) text += "-";
    for (uint8_t byte : entry.second.data) {
      text += digits[byte >> 4];
      text += digits[byte & 15];
    }
    text += "\n";
  }
  return text;
}

// Adds to *variables and checks duplicates against what is already there, so callers pass an empty
// map. After an error the map holds the variables of the earlier lines.
bool ParseVariables(const std::string& text, std::map<VariableKey, Variable>* variables,
                    std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  // Captures `number` by reference, so each message names the line being read at that moment.
  auto fail = [&](const std::string& what) {
    *error = std::string(VariablesFile) + " line " + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    std::istringstream fields(trimmed);
    std::string guidText, nameText, attributesText, dataText, extra;
    // A fifth field is an error too, which catches hex data split by a blank.
    if (!(fields >> guidText >> nameText >> attributesText >> dataText) || (fields >> extra))
      return fail("expected GUID NAME ATTRIBUTES DATA");
    uint8_t guid[16];
    if (!GuidFromText(guidText, guid)) return fail("bad GUID \"" + guidText + "\"");
    // Going through the bytes and back gives the GUID one upper-case spelling, so the same GUID
    // typed in lower case makes the same key and is caught as a duplicate.
    VariableKey key{GuidToText(guid), ""};
    if (!DecodeName(nameText, &key.name)) return fail("bad name \"" + nameText + "\"");
    char* end = nullptr;
    // Base 0 takes `0x7`, `7` and `07` alike. Trailing characters leave *end nonzero, and a number
    // too large for strtoull comes back as its maximum, which the 32-bit limit refuses.
    unsigned long long attributes = strtoull(attributesText.c_str(), &end, 0);
    if (!end || *end || attributes > 0xFFFFFFFFull)
      return fail("bad attributes \"" + attributesText + "\"");
    Variable variable;
    variable.attributes = static_cast<uint32_t>(attributes);
    if (dataText != "-") {
      // An even length also keeps the `i + 1` below inside the text.
      if (dataText.size() % 2) return fail("data has an odd number of hex digits");
      variable.data.reserve(dataText.size() / 2);
      for (size_t i = 0; i < dataText.size(); i += 2) {
        int high = HexDigit(dataText[i]), low = HexDigit(dataText[i + 1]);
        if (high < 0 || low < 0) return fail("data is not hex");
        variable.data.push_back(static_cast<uint8_t>(high * 16 + low));
      }
    }
    if (variables->count(key)) return fail("variable " + key.name + " appears twice");
    (*variables)[key] = std::move(variable);
  }
  return true;
}

// The dot is part of each prefix, so a key beginning `fans.` does not match `fan.`. A new group of
// hardware options has to be listed here, or the machine's record at a power cycle leaves it out.
bool HardwareOption(const std::string& key) {
  static const char* const prefixes[] = {"cpu.", "fan.", "power.", "sensors.", "clock."};
  for (const char* prefix : prefixes)
    if (key.compare(0, strlen(prefix), prefix) == 0) return true;
  return false;
}

// Uses the line form ParseOptions reads, which is how Board::HardwareOptionDifferences gets the
// recorded options back.
std::string HardwareOptionsText(const BoardOptions& options) {
  std::string text;
  for (const auto& entry : options.All())
    if (HardwareOption(entry.first)) text += entry.first + " = " + entry.second + "\n";
  return text;
}

}  // namespace state_files

// --- GUIDs -----------------------------------------------------------------------

using state_files::HexDigit;

// `00112233-4455-6677-8899-AABBCCDDEEFF` becomes the bytes 33 22 11 00 55 44 77 66 88 99 AA BB CC
// DD EE FF. The digits are collected in `raw` first, so `bytes` is untouched when the text is
// refused.
bool GuidFromText(const std::string& text, uint8_t bytes[16]) {
  if (text.size() != 36) return false;
  uint8_t raw[16];
  size_t n = 0;
  for (size_t i = 0; i < 36; ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return false;
      continue;
    }
    int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0 || i + 1 == 8 || i + 1 == 13 || i + 1 == 18 || i + 1 == 23) return false;
    raw[n++] = static_cast<uint8_t>(high * 16 + low);
    // Together with the loop's own step this moves on two characters, one byte's worth.
    ++i;
  }
  if (n != 16) return false;
  // The first three fields are stored little-endian.
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) bytes[i] = raw[order[i]];
  return true;
}

// The inverse of GuidFromText, in upper case. The 36 characters and the terminator fit in `text`.
std::string GuidToText(const uint8_t bytes[16]) {
  char text[40];
  snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
           bytes[3], bytes[2], bytes[1], bytes[0], bytes[5], bytes[4], bytes[7], bytes[6], bytes[8],
           bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

}  // namespace boardsim
