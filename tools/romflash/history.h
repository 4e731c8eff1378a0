// The board's update history: one line per update in
// STATE/romflash-history.txt (time, releases from and to, result, status,
// backup, capsule, process), each change written to a new file that then
// replaces the old one, so that a cut leaves the old history or the new,
// never half of one. An update is recorded as running before its first
// erase and given its result afterwards; a run that never came back (killed,
// or the power cut) reads as interrupted.
#ifndef TOOLS_ROMFLASH_HISTORY_H
#define TOOLS_ROMFLASH_HISTORY_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

namespace romflash {

constexpr char HistoryFileName[] = "romflash-history.txt";
// What the tool reads of a history file, and what it keeps when it writes
// one (the newest lines, the older dropped first).
constexpr uint64_t HistoryMaximumBytes = 0x100000;
constexpr size_t HistoryKeptBytes = 0x40000;

enum class UpdateResult { Running, Ok, Failed, Interrupted, Restored, Unreadable };
// "running", "ok", "failed", "interrupted", "restored", "unreadable".
const char* UpdateResultName(UpdateResult result);

struct HistoryEntry {
  std::string time;            // "2026-12-26T07:15:00Z"
  std::string from, to;        // releases; empty when not known
  UpdateResult result = UpdateResult::Unreadable;
  uint32_t status = 0;         // the library's, for Failed
  std::string backup;          // the backup made before it (or restored from); empty: none
  std::string capsule;
  unsigned long process = 0;   // the run that wrote it
  std::string line;            // Unreadable: the line as it stood, written back unchanged
};

std::string HistoryPath(const std::string& state);
std::string HistoryTime(time_t when);

// The history of the board in `state`, oldest first; none when there is no
// file. A running entry whose process is gone is read as Interrupted.
// False with the path and the reason in *error when the file cannot be
// read (not a regular file, more than HistoryMaximumBytes).
bool ReadHistory(const std::string& state, std::vector<HistoryEntry>* entries, std::string* error);

// Replaces the history with `entries` (the newest that fit HistoryKeptBytes).
bool WriteHistory(const std::string& state, const std::vector<HistoryEntry>& entries, std::string* error);

// The text form of one entry and back (tab-separated, with \t, \n, \r and
// \\ escaped in the fields); Parse gives an Unreadable entry for a line it
// does not understand.
std::string FormatHistoryLine(const HistoryEntry& entry);
HistoryEntry ParseHistoryLine(const std::string& line);

// The newest entry that is not Unreadable, or null.
const HistoryEntry* LastUpdate(const std::vector<HistoryEntry>& entries);

}  // namespace romflash

#endif  // TOOLS_ROMFLASH_HISTORY_H
