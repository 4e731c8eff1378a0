// Reading the given tables' directory: which files hold tables (acpixtract
// or sysfs names), their bytes, what is wrong with each, and the order
// firmware lists them in.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <vector>

#include "sim/devices/acpi_board.h"
#include "sim/devices/acpi_given_tables_internal.h"
#include "sim/devices/acpi_layout.h"

namespace boardsim {
namespace acpi {
namespace given {

namespace fs = std::filesystem;

namespace {

// A file larger than this is no table of a firmware.
constexpr uint64_t MaximumFileBytes = 16u << 20;
constexpr uint32_t FacsHeaderLength = 8;  // signature and length only

std::string HexByte(uint8_t value) {
  char text[8];
  snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// "facp.dat", "ssdt12.dat", "FACP", "SSDT3": four characters of a
// signature, digits, and ".dat" in acpixtract's names. *signature gets the
// four characters upper case.
bool TableFileName(const std::string& name, std::string* signature, uint64_t* instance) {
  std::string stem = name;
  // Longer than four, not four or more: a file named just ".dat" keeps its name and fails on the
  // dot below instead of leaving an empty stem.
  if (stem.size() > 4) {
    std::string tail = stem.substr(stem.size() - 4);
    for (char& c : tail) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (tail == ".dat") stem.resize(stem.size() - 4);
  }
  // Four signature characters plus at most eight digits, so the stoull below always has a number
  // that fits: "ssdt12" gives SSDT and 12, a bare "facp" gives 0.
  if (stem.size() < 4 || stem.size() > 12) return false;
  for (size_t i = 0; i < stem.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(stem[i]);
    if (i < 4 ? !(isalnum(c) || c == '_') : !isdigit(c)) return false;
  }
  *signature = stem.substr(0, 4);
  for (char& c : *signature) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  *instance = stem.size() > 4 ? std::stoull(stem.substr(4)) : 0;
  return true;
}

bool ReadFile(const fs::path& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Not by the file's size: sysfs tables report theirs, but other special
  // files may not.
  char chunk[65536];
  // The last read usually comes up short and sets the fail bit, yet its bytes count: a 70000-byte
  // file arrives as 65536 and then 4464, and the gcount test keeps the second part.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes->insert(bytes->end(), chunk, chunk + in.gcount());
    // Stops a file that never ends. Returning true with more than the maximum lets ReadDirectory
    // report it as too large, not as unreadable.
    if (bytes->size() > MaximumFileBytes) return true;
  }
  // End of file sets the eof and fail bits too, so only the bad bit tells a real read error.
  return !in.bad();
}

std::string PrintableSignature(const std::vector<uint8_t>& bytes, const std::string& fallback) {
  if (bytes.size() < 4) return fallback;
  std::string text;
  for (size_t i = 0; i < 4; ++i) text += isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '?';
  return text;
}

}  // namespace

void Print(State& state, const std::string& line) {
  static std::mutex lock;
  static std::set<std::string> printed;
  // The board's own record gets the line each time; only the stderr copy is held to once per
  // process.
  state.set.lines.push_back(line);
  std::lock_guard<std::mutex> hold(lock);
  if (printed.insert(line).second) fprintf(stderr, "boardsim: acpi.tables: %s\n", line.c_str());
}

std::vector<std::string> Problems(const TableFile& file) {
  std::vector<std::string> notes;
  const bool facs = file.signature == "FACS";
  const uint64_t size = file.bytes.size();
  const uint32_t header = facs ? FacsHeaderLength : HeaderLength;
  // Returning here keeps the length field below from being read out of a file too short to hold
  // it.
  if (size < header) {
    notes.push_back("the file holds " + std::to_string(size) + " bytes, fewer than a table header (" +
                    std::to_string(header) + ")");
    return notes;
  }
  const uint32_t length = Get32(file.bytes, HeaderTableLength);
  if (length > size) {
    notes.push_back("its length says " + std::to_string(length) + " bytes, the file holds " + std::to_string(size));
  } else if (length < size) {
    notes.push_back("the file holds " + std::to_string(size) + " bytes, more than its length of " +
                    std::to_string(length));
  }
  // Such a table can carry two notes: 100 bytes with a length of 20 is both longer than its length
  // and shorter than a header. Its checksum is not judged.
  if (length < header) {
    notes.push_back("its length of " + std::to_string(length) + " is shorter than a table header");
    return notes;
  }
  if (facs) return notes;  // no checksum
  // A cut table is summed over the bytes it has, so it will often get a checksum note besides the
  // length note.
  const uint64_t summed = std::min<uint64_t>(length, size);
  uint8_t sum = 0;
  for (uint64_t i = 0; i < summed; ++i) sum = static_cast<uint8_t>(sum + file.bytes[i]);
  if (sum != 0) notes.push_back("its checksum is off: the bytes sum to " + HexByte(sum));
  return notes;
}

std::vector<TableFile> ReadDirectory(State& state, const fs::path& directory, uint64_t* rsdtEntries) {
  std::vector<TableFile> files;
  std::error_code failure;
  fs::directory_iterator it(directory, failure);
  if (failure) {
    Print(state, directory.string() + ": " + failure.message() + "; the board has no ACPI tables");
    return files;
  }
  std::vector<fs::path> paths;
  for (; it != fs::directory_iterator(); it.increment(failure)) {
    if (failure) break;
    paths.push_back(it->path());
  }
  // Directory iteration has no set order; sorting makes the printed lines, and which of two root
  // tables of one kind counts, the same on each run.
  std::sort(paths.begin(), paths.end());
  // Kept apart because the RSDT's count wins and the XSDT's serves only when the RSDT's is 0.
  // InstallGivenTables turns any surplus over the tables it lists into absent entries.
  uint64_t rsdt = 0, xsdt = 0;
  bool rsdtGiven = false;
  for (const fs::path& path : paths) {
    const std::string name = path.filename().string();
    std::error_code kind;
    if (!fs::is_regular_file(path, kind)) continue;  // sysfs's data/ and dynamic/
    TableFile file;
    file.name = name;
    if (!TableFileName(name, &file.signature, &file.instance)) {
      Print(state, name + ": not a table's file name; left out");
      continue;
    }
    if (!ReadFile(path, &file.bytes)) {
      Print(state, name + ": cannot be read; left out");
      continue;
    }
    if (file.bytes.size() > MaximumFileBytes) {
      Print(state, name + ": larger than 16 MiB, no firmware table; left out");
      continue;
    }
    if (file.bytes.empty()) {
      Print(state, name + ": empty; left out");
      continue;
    }
    // The RSDP is the board's own; the root tables only tell how many
    // tables the firmware listed.
    if (file.signature == "RSDP" || (file.bytes.size() >= 8 && memcmp(file.bytes.data(), "RSD PTR ", 8) == 0)) continue;
    // The bytes decide what a table is, the name only when there are fewer than four of them.
    const std::string content = PrintableSignature(file.bytes, file.signature);
    if (content == "RSDT" || content == "XSDT") {
      const uint64_t length = std::min<uint64_t>(Get32(file.bytes, HeaderTableLength), file.bytes.size());
      // With the 36-byte ACPI header, a 76-byte RSDT lists (76 - 36) / 4 = 10 tables and a
      // 116-byte XSDT (116 - 36) / 8 = 10. A root table cut short counts only the entries its file
      // holds.
      const uint64_t entries = length > HeaderLength ? (length - HeaderLength) / (content == "RSDT" ? 4 : 8) : 0;
      (content == "RSDT" ? rsdt : xsdt) = entries;
      rsdtGiven = true;
      continue;
    }
    if (content != file.signature) {
      Print(state, name + ": holds a table signed \"" + content + "\"; served as such");
      file.signature = content;
    }
    files.push_back(std::move(file));
  }
  // InstallGivenTables takes the first FACP, DSDT and FACS it meets, so this order also picks
  // among duplicates. Instances compare as numbers, putting SSDT2 before SSDT10, which the sorted
  // paths would not; the file name settles what is left.
  std::stable_sort(files.begin(), files.end(), [](const TableFile& a, const TableFile& b) {
    const bool fadtA = a.signature == "FACP", fadtB = b.signature == "FACP";
    if (fadtA != fadtB) return fadtA;
    if (a.signature != b.signature) return a.signature < b.signature;
    if (a.instance != b.instance) return a.instance < b.instance;
    return a.name < b.name;
  });
  *rsdtEntries = rsdtGiven ? (rsdt != 0 ? rsdt : xsdt) : 0;
  return files;
}

fs::path Resolve(DeviceContext& board, const std::string& directory) {
  fs::path path(directory);
  // Without a state directory a relative path stays relative, and so is taken from the process's
  // working directory.
  if (path.is_relative() && !board.StateDirectory().empty()) path = fs::path(board.StateDirectory()) / path;
  return path;
}

}  // namespace given
}  // namespace acpi
}  // namespace boardsim
