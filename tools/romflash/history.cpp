// The board's update history (see history.h).
#include "tools/romflash/history.h"

#include <stdio.h>

#include "tools/common/files.h"
#include "tools/common/numbers.h"
#include "tools/romflash/processes.h"

namespace romflash {
namespace {

constexpr char Header[] = "# romflash update history: time, from, to, result, status, backup, capsule, process";
constexpr size_t Fields = 8;

const tools::FileRule HistoryFile = {"an update history", 0, HistoryMaximumBytes, false};

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

bool Unescape(const std::string& text, std::string* out) {
  out->clear();
  for (size_t index = 0; index < text.size(); ++index) {
    if (text[index] != '\\') {
      *out += text[index];
      continue;
    }
    if (++index >= text.size()) return false;
    switch (text[index]) {
      case '\\': *out += '\\'; break;
      case 't': *out += '\t'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      default: return false;
    }
  }
  return true;
}

bool ResultFromName(const std::string& name, UpdateResult* result) {
  for (UpdateResult each : {UpdateResult::Running, UpdateResult::Ok, UpdateResult::Failed, UpdateResult::Interrupted,
                            UpdateResult::Restored}) {
    if (name == UpdateResultName(each)) {
      *result = each;
      return true;
    }
  }
  return false;
}

}  // namespace

const char* UpdateResultName(UpdateResult result) {
  switch (result) {
    case UpdateResult::Running: return "running";
    case UpdateResult::Ok: return "ok";
    case UpdateResult::Failed: return "failed";
    case UpdateResult::Interrupted: return "interrupted";
    case UpdateResult::Restored: return "restored";
    case UpdateResult::Unreadable: return "unreadable";
  }
  return "unreadable";
}

std::string HistoryPath(const std::string& state) { return state + "/" + HistoryFileName; }

std::string HistoryTime(time_t when) {
  char text[32] = "1970-01-01T00:00:00Z";
  if (const struct tm* utc = gmtime(&when)) strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
  return text;
}

std::string FormatHistoryLine(const HistoryEntry& entry) {
  if (entry.result == UpdateResult::Unreadable) return entry.line;
  char status[16];
  snprintf(status, sizeof status, "0x%08X", entry.status);
  const std::string fields[Fields] = {entry.time,   entry.from,  entry.to,      UpdateResultName(entry.result),
                                      status,       entry.backup, entry.capsule, std::to_string(entry.process)};
  std::string line;
  for (size_t index = 0; index < Fields; ++index) line += (index ? "\t" : "") + Escape(fields[index]);
  return line;
}

HistoryEntry ParseHistoryLine(const std::string& line) {
  HistoryEntry entry;
  entry.line = line;
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    std::string field;
    if (!Unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start), &field)) return entry;
    fields.push_back(field);
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  uint64_t status = 0, process = 0;
  UpdateResult result;
  if (fields.size() != Fields || fields[0].empty() || !ResultFromName(fields[3], &result) ||
      !tools::ParseNumber(fields[4], 0xFFFFFFFF, &status) || !tools::ParseNumber(fields[7], 0xFFFFFFFF, &process))
    return entry;
  entry.time = fields[0];
  entry.from = fields[1];
  entry.to = fields[2];
  entry.result = result;
  entry.status = static_cast<uint32_t>(status);
  entry.backup = fields[5];
  entry.capsule = fields[6];
  entry.process = static_cast<unsigned long>(process);
  entry.line.clear();
  return entry;
}

bool ReadHistory(const std::string& state, std::vector<HistoryEntry>* entries, std::string* error) {
  entries->clear();
  const std::string path = HistoryPath(state);
  if (!tools::PathExists(path)) return true;
  std::vector<uint8_t> bytes;
  if (!tools::ReadCheckedFile(path, HistoryFile, &bytes, error)) return false;
  const std::string text(bytes.begin(), bytes.end());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line == Header) continue;
    HistoryEntry entry = ParseHistoryLine(line);
    if (entry.result == UpdateResult::Running && !ProcessAlive(entry.process)) entry.result = UpdateResult::Interrupted;
    entries->push_back(entry);
  }
  return true;
}

bool WriteHistory(const std::string& state, const std::vector<HistoryEntry>& entries, std::string* error) {
  // The newest lines that fit, oldest first.
  std::vector<std::string> lines;
  size_t bytes = sizeof Header;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    std::string line = FormatHistoryLine(*it) + "\n";
    if (bytes + line.size() > HistoryKeptBytes && !lines.empty()) break;
    bytes += line.size();
    lines.push_back(std::move(line));
  }
  std::string text = std::string(Header) + "\n";
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) text += *it;
  return tools::WriteFiles(
      {{HistoryPath(state), reinterpret_cast<const uint8_t*>(text.data()), text.size(), false, true}}, error);
}

const HistoryEntry* LastUpdate(const std::vector<HistoryEntry>& entries) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (it->result != UpdateResult::Unreadable) return &*it;
  return nullptr;
}

}  // namespace romflash
