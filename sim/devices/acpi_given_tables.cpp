// A board that serves another firmware's ACPI tables (option "acpi.tables =
// DIR"): the raw tables of a directory, as acpixtract -a writes them
// (facp.dat, dsdt.dat, ssdt1.dat, ...) or as Linux shows them under
// /sys/firmware/acpi/tables (FACP, DSDT, SSDT1, ...), placed the way
// firmware publishes them: an RSDP in the BIOS area, an RSDT and an XSDT
// listing them, the FADT's FACS and DSDT fields pointing at where they now
// are, checksums right. A table that is cut short, longer than its length,
// or whose checksum is wrong is served as it is, with a line saying so.
//
// The board's own firmware is not behind such tables, and what they name
// that the board does not have is absent hardware: it reads all ones and
// drops writes, and an access to it is not an unmodelled one. Absent are
//   - port 0xB2 and the SMI command port the FADT names: no SMI is raised;
//   - the FADT's fixed I/O blocks (PM1a/b event and control, PM2, PM timer,
//     GPE0/1, the reset and sleep registers in I/O space) and the byte
//     at PM1a + 0x30 that the global lock's release signal uses, where no
//     device of the board sits (the board's PM1a block at 0x1800 stays);
//   - memory where a table points at a table the directory does not hold
//     (an RSDT or XSDT entry, the FADT's FACS or DSDT): a page each;
//   - the firmware's buffers the DSDT and SSDTs name (RAMB, ASFH, ANVM).
// Every other access the board does not model stays an unmodelled one.
#include "sim/devices/acpi_given_tables.h"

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
#include "sim/devices/acpi_layout.h"

namespace boardsim {
namespace acpi {
namespace {

namespace fs = std::filesystem;

constexpr const char* DeviceName = "acpi-given-tables";
// A file larger than this is no table of a firmware.
constexpr uint64_t MaximumFileBytes = 16u << 20;
// A length that runs past its file by up to this much gets that room, zero
// beyond the file's bytes, so that a reader trusting it stays on the table.
constexpr uint64_t LengthRoomBeyondFile = 1u << 20;
constexpr uint32_t MaximumAbsentEntries = 1024;
constexpr uint64_t TableAlignment = 64;  // the FACS needs 64; the others are kept apart
constexpr uint32_t FacsHeaderLength = 8;  // signature and length only
constexpr uint32_t SmiCommandPort = 0xB2;
constexpr uint16_t ReleaseSignalOffset = 0x30;
constexpr uint32_t Pm1aEventBlockField = FadtPm1aEventBlock;

// What the board keeps of its given tables while it is built and open.
struct State {
  GivenTableSet set;
  bool installed = false;
  uint64_t facs = 0;               // the FACS the FADT names, where placed (0: none)
  bool facsShared = false;         // in the machine's slot
  std::vector<uint8_t> facsBytes;  // what the slot holds
  std::vector<uint8_t> rsdp;
  std::vector<uint8_t> fadt;       // as given, for the I/O it names
  std::vector<std::vector<uint8_t>> aml;  // DSDT and SSDTs, for the buffers they name
};

State& StateOf(Board& board) { return board.Device<State>(DeviceName); }

uint32_t Get32(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value = 0;
  if (offset + 4 <= bytes.size()) memcpy(&value, bytes.data() + offset, 4);
  return value;
}
uint64_t Get64(const std::vector<uint8_t>& bytes, size_t offset) {
  uint64_t value = 0;
  if (offset + 8 <= bytes.size()) memcpy(&value, bytes.data() + offset, 8);
  return value;
}
void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) { memcpy(bytes.data() + offset, &value, 4); }
void Put64(std::vector<uint8_t>& bytes, size_t offset, uint64_t value) { memcpy(bytes.data() + offset, &value, 8); }

uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

std::string HexByte(uint8_t value) {
  char text[8];
  snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// Each distinct line once per process: every open of every board would
// otherwise repeat it.
void Print(State& state, const std::string& line) {
  static std::mutex lock;
  static std::set<std::string> printed;
  state.set.lines.push_back(line);
  std::lock_guard<std::mutex> hold(lock);
  if (printed.insert(line).second) fprintf(stderr, "boardsim: acpi.tables: %s\n", line.c_str());
}

// One file of the directory that holds a table.
struct TableFile {
  std::string name;
  std::string signature;  // four characters
  uint64_t instance = 0;  // the number after the signature in the name
  std::vector<uint8_t> bytes;
};

// "facp.dat", "ssdt12.dat", "FACP", "SSDT3": four characters of a
// signature, digits, and ".dat" in acpixtract's names. *signature gets the
// four characters upper case.
bool TableFileName(const std::string& name, std::string* signature, uint64_t* instance) {
  std::string stem = name;
  if (stem.size() > 4) {
    std::string tail = stem.substr(stem.size() - 4);
    for (char& c : tail) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (tail == ".dat") stem.resize(stem.size() - 4);
  }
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
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes->insert(bytes->end(), chunk, chunk + in.gcount());
    if (bytes->size() > MaximumFileBytes) return true;
  }
  return !in.bad();
}

std::string PrintableSignature(const std::vector<uint8_t>& bytes, const std::string& fallback) {
  if (bytes.size() < 4) return fallback;
  std::string text;
  for (size_t i = 0; i < 4; ++i) text += isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '?';
  return text;
}

// What is wrong with a table as its file holds it (nothing for a sound one).
std::vector<std::string> Problems(const TableFile& file) {
  std::vector<std::string> notes;
  const bool facs = file.signature == "FACS";
  const uint64_t size = file.bytes.size();
  const uint32_t header = facs ? FacsHeaderLength : HeaderLength;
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
  if (length < header) {
    notes.push_back("its length of " + std::to_string(length) + " is shorter than a table header");
    return notes;
  }
  if (facs) return notes;  // no checksum
  const uint64_t summed = std::min<uint64_t>(length, size);
  uint8_t sum = 0;
  for (uint64_t i = 0; i < summed; ++i) sum = static_cast<uint8_t>(sum + file.bytes[i]);
  if (sum != 0) notes.push_back("its checksum is off: the bytes sum to " + HexByte(sum));
  return notes;
}

// The FADT's address fields the board points at its placed tables, each
// only where the table's bytes and its length both reach.
struct AddressField {
  uint32_t offset;
  uint32_t width;
  bool facs;
};
const AddressField FadtAddressFields[] = {
    {FadtFirmwareCtrl, 4, true},
    {FadtDsdt, 4, false},
    {FadtXFirmwareCtrl, 8, true},
    {FadtXDsdt, 8, false},
};

uint64_t FadtReach(const std::vector<uint8_t>& fadt) {
  if (fadt.size() < HeaderLength) return 0;
  return std::min<uint64_t>(Get32(fadt, HeaderTableLength), fadt.size());
}

// Rewrites the FADT's FACS and DSDT fields (a field that is 0 stays 0:
// the table's shape is the firmware's). A sound checksum is kept sound and
// a wrong one stays wrong by as much.
void PointFadt(std::vector<uint8_t>& fadt, uint64_t facs, uint64_t dsdt) {
  const uint64_t reach = FadtReach(fadt);
  int delta = 0;
  for (const AddressField& field : FadtAddressFields) {
    if (field.offset + field.width > reach) continue;
    const uint64_t old = field.width == 4 ? Get32(fadt, field.offset) : Get64(fadt, field.offset);
    if (old == 0) continue;
    const uint64_t target = field.facs ? facs : dsdt;
    for (uint32_t i = 0; i < field.width; ++i) delta -= fadt[field.offset + i];
    if (field.width == 4) {
      Put32(fadt, field.offset, static_cast<uint32_t>(target));
    } else {
      Put64(fadt, field.offset, target);
    }
    for (uint32_t i = 0; i < field.width; ++i) delta += fadt[field.offset + i];
  }
  if (reach > HeaderChecksum) fadt[HeaderChecksum] = static_cast<uint8_t>(fadt[HeaderChecksum] - delta);
}

bool FadtNames(const std::vector<uint8_t>& fadt, bool facs) {
  const uint64_t reach = FadtReach(fadt);
  for (const AddressField& field : FadtAddressFields) {
    if (field.facs != facs || field.offset + field.width > reach) continue;
    if ((field.width == 4 ? Get32(fadt, field.offset) : Get64(fadt, field.offset)) != 0) return true;
  }
  return false;
}

// A system description table of the board's own making (RSDT, XSDT), with
// the OEM fields of the firmware's FADT as firmware fills them.
std::vector<uint8_t> RootTable(const char* signature, uint32_t entryBytes, const std::vector<uint64_t>& entries,
                               const std::vector<uint8_t>& fadt) {
  std::vector<uint8_t> table(HeaderLength + entryBytes * entries.size(), 0);
  memcpy(table.data(), signature, 4);
  Put32(table, HeaderTableLength, static_cast<uint32_t>(table.size()));
  table[HeaderRevision] = 1;
  if (fadt.size() >= HeaderLength) {
    memcpy(table.data() + HeaderOemId, fadt.data() + HeaderOemId, 6 + 8 + 4);
  } else {
    memcpy(table.data() + HeaderOemId, "VBOARD", 6);
    memcpy(table.data() + HeaderOemTableId, "DESKTOP ", 8);
  }
  memcpy(table.data() + HeaderCreatorId, "VBRD", 4);
  Put32(table, HeaderCreatorRevision, 1);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entryBytes == 4) {
      Put32(table, HeaderLength + 4 * i, static_cast<uint32_t>(entries[i]));
    } else {
      Put64(table, HeaderLength + 8 * i, entries[i]);
    }
  }
  table[HeaderChecksum] = TableChecksum(table.data(), table.size());
  return table;
}

std::vector<uint8_t> Rsdp(uint64_t rsdt, uint64_t xsdt, const std::vector<uint8_t>& fadt) {
  std::vector<uint8_t> rsdp(RsdpExtendedLength, 0);
  memcpy(rsdp.data(), "RSD PTR ", 8);
  if (fadt.size() >= HeaderLength) {
    memcpy(rsdp.data() + RsdpOemId, fadt.data() + HeaderOemId, 6);
  } else {
    memcpy(rsdp.data() + RsdpOemId, "VBOARD", 6);
  }
  rsdp[RsdpRevision] = 2;
  Put32(rsdp, RsdpRsdtAddress, static_cast<uint32_t>(rsdt));
  Put32(rsdp, RsdpLengthField, RsdpExtendedLength);
  Put64(rsdp, RsdpXsdtAddress, xsdt);
  rsdp[RsdpChecksum] = TableChecksum(rsdp.data(), RsdpLength);
  rsdp[RsdpExtendedChecksum] = TableChecksum(rsdp.data(), RsdpExtendedLength);
  return rsdp;
}

// The fixed I/O blocks the FADT names: 32-bit addresses with their lengths
// at 88..93, then the generic address structures of revision 2 on.
struct IoBlock {
  const char* name;
  uint32_t address;  // offset of a 32-bit block address, or of a GAS
  uint32_t length;   // offset of its length byte; 0: a GAS
  uint8_t fallbackLength;
};
const IoBlock FadtIoBlocks[] = {
    {"PM1a event block", FadtPm1aEventBlock, FadtPm1EventLength, 4},
    {"PM1b event block", FadtPm1bEventBlock, FadtPm1EventLength, 4},
    {"PM1a control block", FadtPm1aControlBlock, FadtPm1ControlLength, 2},
    {"PM1b control block", FadtPm1bControlBlock, FadtPm1ControlLength, 2},
    {"PM2 control block", FadtPm2ControlBlock, FadtPm2ControlLength, 1},
    {"PM timer block", FadtPmTimerBlock, FadtPmTimerLength, 4},
    {"GPE0 block", FadtGpe0Block, FadtGpe0Length, 1},
    {"GPE1 block", FadtGpe1Block, FadtGpe1Length, 1},
    {"reset register", FadtResetRegister, 0, 1},
    {"extended PM1a event block", FadtXPm1aEventBlock, 0, 4},
    {"extended PM1b event block", FadtXPm1aEventBlock + GasLength, 0, 4},
    {"extended PM1a control block", FadtXPm1aEventBlock + 2 * GasLength, 0, 2},
    {"extended PM1b control block", FadtXPm1aEventBlock + 3 * GasLength, 0, 2},
    {"extended PM2 control block", FadtXPm1aEventBlock + 4 * GasLength, 0, 1},
    {"extended PM timer block", FadtXPm1aEventBlock + 5 * GasLength, 0, 4},
    {"extended GPE0 block", FadtXPm1aEventBlock + 6 * GasLength, 0, 1},
    {"extended GPE1 block", FadtXGpe1Block, 0, 1},
    {"sleep control register", FadtSleepControl, 0, 1},
    {"sleep status register", FadtSleepStatus, 0, 1},
};

void AddAbsentPorts(Board& board, State& state, uint32_t first, uint32_t count, const std::string& what) {
  // Port numbers are 16 bits: the low half of a wider address is the port
  // a 16-bit access reaches.
  first &= 0xFFFF;
  if (first == 0 || count == 0) return;
  count = std::min<uint32_t>(count, 0x10000 - first);
  board.AddAbsentPorts(static_cast<uint16_t>(first), static_cast<uint16_t>(count), "absent " + what);
  state.set.absentPorts.emplace_back(static_cast<uint16_t>(first), static_cast<uint16_t>(count));
}

void MakeNamedIoAbsent(Board& board, State& state) {
  const std::vector<uint8_t>& fadt = state.fadt;
  const uint64_t reach = FadtReach(fadt);
  if (FadtSmiCommand + 4 <= reach) AddAbsentPorts(board, state, Get32(fadt, FadtSmiCommand), 1, "SMI command port");
  for (const IoBlock& block : FadtIoBlocks) {
    if (block.length == 0) {
      if (block.address + GasLength > reach || fadt[block.address] != GasSystemIo) continue;
      const uint64_t address = Get64(fadt, block.address + GasAddress);
      const uint32_t bytes = std::max<uint32_t>(fadt[block.address + GasBitWidth] / 8, block.fallbackLength);
      if (address < 0x10000) AddAbsentPorts(board, state, static_cast<uint32_t>(address), bytes, block.name);
      continue;
    }
    if (block.address + 4 > reach) continue;
    uint32_t bytes = block.fallbackLength;
    if (block.length < reach && fadt[block.length] != 0) bytes = fadt[block.length];
    AddAbsentPorts(board, state, Get32(fadt, block.address), bytes, block.name);
  }
  // The libraries signal a release of the global lock at the PM1a block +
  // 0x30; on the board's chipset that byte sits beside its own block.
  if (Pm1aEventBlockField + 4 <= reach) {
    const uint32_t pm1a = Get32(fadt, Pm1aEventBlockField) & 0xFFFF;
    if (pm1a != 0) AddAbsentPorts(board, state, pm1a + ReleaseSignalOffset, 1, "global-lock release byte");
  }
  // No firmware answers SMIs behind these tables, on the chipset's port
  // (which the update library uses whatever the FADT says) or another.
  board.RemoveSmiPort(SmiCommandPort);
  AddAbsentPorts(board, state, SmiCommandPort, 1, "SMI command port (no firmware behind the tables)");
}

// The firmware's buffers the AML names (Name objects holding a 32-bit
// constant) and how much of each the firmware reserves.
struct BufferName {
  const char* name;
  uint64_t size;
};
const BufferName FirmwareBufferNames[] = {{"RAMB", 0x10000}, {"ASFH", 0x1000}, {"ANVM", 0x1000}};

void MakeNamedBuffersAbsent(Board& board, State& state) {
  constexpr uint8_t NameOpcode = 0x08;
  constexpr uint8_t DwordPrefix = 0x0C;
  for (const std::vector<uint8_t>& aml : state.aml) {
    for (const BufferName& buffer : FirmwareBufferNames) {
      for (size_t i = 0; i + 10 <= aml.size(); ++i) {
        if (aml[i] != NameOpcode || memcmp(aml.data() + i + 1, buffer.name, 4) != 0 || aml[i + 5] != DwordPrefix)
          continue;
        const uint64_t address = Get32(aml, i + 6);
        // Memory the board has (a table, the allocation pool, a device) stays what it is.
        if (address == 0 || address + buffer.size > (1ull << 32) || board.HasMemory(address, buffer.size)) continue;
        board.AddMmio(address, buffer.size, std::string("absent firmware buffer ") + buffer.name, nullptr, nullptr);
        state.set.absentMemory.emplace_back(address, buffer.size);
      }
    }
  }
}

// Lists the directory's table files in the order firmware lists its tables:
// the FADT first, the rest by signature and number. *rsdtEntries: what the
// firmware's own RSDT (or XSDT) listed, when the directory holds it.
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
  std::sort(paths.begin(), paths.end());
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
    const std::string content = PrintableSignature(file.bytes, file.signature);
    if (content == "RSDT" || content == "XSDT") {
      const uint64_t length = std::min<uint64_t>(Get32(file.bytes, HeaderTableLength), file.bytes.size());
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

fs::path Resolve(Board& board, const std::string& directory) {
  fs::path path(directory);
  if (path.is_relative() && !board.StateDirectory().empty()) path = fs::path(board.StateDirectory()) / path;
  return path;
}

}  // namespace

uint8_t TableChecksum(const uint8_t* bytes, size_t length) {
  uint8_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return static_cast<uint8_t>(0x100 - sum);
}

void InstallGivenTables(Board& board, const std::string& directoryText) {
  State& state = StateOf(board);
  state = State();
  state.installed = true;
  state.set.given = true;
  const fs::path directory = Resolve(board, directoryText);
  state.set.directory = directory.string();
  std::error_code failure;
  if (!fs::is_directory(directory, failure)) {
    // Like a misspelt fault: a board that quietly had no tables would pass
    // for one whose tables the libraries cannot read.
    const std::string line = "option acpi.tables: " + directory.string() + " is no directory";
    board.RecordUnmodelled(0, 0, line);
    state.set.lines.push_back(line);
  }

  uint64_t firmwareEntries = 0;
  std::vector<TableFile> files = ReadDirectory(state, directory, &firmwareEntries);

  // Which tables the RSDT lists, and which the FADT points at.
  const TableFile* fadt = nullptr;
  const TableFile* dsdt = nullptr;
  const TableFile* facs = nullptr;
  std::vector<const TableFile*> listed;
  for (const TableFile& file : files) {
    if (file.signature == "DSDT") {
      if (dsdt == nullptr) dsdt = &file;
    } else if (file.signature == "FACS") {
      if (facs == nullptr) facs = &file;
    } else {
      if (file.signature == "FACP" && fadt == nullptr) fadt = &file;
      listed.push_back(&file);
    }
  }
  const uint32_t absentEntries = static_cast<uint32_t>(std::min<uint64_t>(
      firmwareEntries > listed.size() ? firmwareEntries - listed.size() : 0, MaximumAbsentEntries));
  if (fadt == nullptr && !files.empty()) Print(state, "no FADT (FACP): the DSDT and FACS are on no table's list");

  // Places in the tables' room: the RSDT and XSDT first, then the tables.
  const uint64_t entries = absentEntries + listed.size();
  uint64_t used = AlignUp(HeaderLength + 4 * entries, TableAlignment);
  const uint64_t xsdtOffset = used;
  used = AlignUp(used + HeaderLength + 8 * entries, TableAlignment);
  std::vector<uint64_t> placed(files.size(), 0);
  for (size_t i = 0; i < files.size(); ++i) {
    const TableFile& file = files[i];
    uint64_t room = file.bytes.size();
    const uint32_t length = Get32(file.bytes, HeaderTableLength);
    if (length > room && length - room <= LengthRoomBeyondFile) room = length;
    // The FACS the FADT names lives in the machine, so that its lock word
    // is one for every process.
    if (&file == facs && room <= GivenFacsRoom) {
      placed[i] = GivenFacsAddress;
      state.facsShared = true;
      continue;
    }
    if (used + room > GivenTablesRoom) {
      Print(state, file.name + ": left out: the tables fill the board's 16 MiB for them");
      continue;
    }
    placed[i] = GivenTablesBase + used;
    used = AlignUp(used + room, TableAlignment);
  }
  auto addressOf = [&](const TableFile* file) -> uint64_t {
    return file == nullptr ? 0 : placed[static_cast<size_t>(file - files.data())];
  };

  // Memory where a table should be and is not: a page each, all ones.
  uint32_t absentPages = 0;
  auto absentPage = [&]() { return AbsentTablesBase + AbsentTablePage * absentPages++; };
  std::vector<uint64_t> rootEntries;
  for (uint32_t i = 0; i < absentEntries; ++i) rootEntries.push_back(absentPage());
  for (const TableFile* file : listed) {
    if (addressOf(file) != 0) rootEntries.push_back(addressOf(file));
  }
  if (absentEntries != 0) {
    Print(state, "the firmware's RSDT listed " + std::to_string(firmwareEntries) + " tables, the directory holds " +
                     std::to_string(listed.size()) + ": " + std::to_string(absentEntries) +
                     " entries point at memory without a table, ahead of the others");
  }

  for (size_t i = 0; i < files.size(); ++i) {
    TableFile& file = files[i];
    GivenTable table;
    table.file = file.name;
    table.signature = file.signature;
    table.address = placed[i];
    table.fileBytes = static_cast<uint32_t>(file.bytes.size());
    table.length = file.bytes.size() >= 8 ? Get32(file.bytes, HeaderTableLength) : 0;
    table.listed = std::find(listed.begin(), listed.end(), &file) != listed.end();
    table.notes = Problems(file);
    for (const std::string& note : table.notes) Print(state, file.name + " (" + file.signature + "): " + note + "; served as it is");
    if (&file == fadt) {
      state.fadt = file.bytes;
      uint64_t facsAddress = addressOf(facs);
      uint64_t dsdtAddress = addressOf(dsdt);
      if (facsAddress == 0 && FadtNames(file.bytes, true)) facsAddress = absentPage();
      if (dsdtAddress == 0 && FadtNames(file.bytes, false)) dsdtAddress = absentPage();
      if (facs == nullptr && FadtNames(file.bytes, true)) Print(state, "the FADT names a FACS the directory does not hold");
      if (dsdt == nullptr && FadtNames(file.bytes, false)) Print(state, "the FADT names a DSDT the directory does not hold");
      PointFadt(file.bytes, facsAddress, dsdtAddress);
      if (FadtNames(state.fadt, true)) state.facs = addressOf(facs);
    }
    if (file.signature == "DSDT" || file.signature == "SSDT") state.aml.push_back(file.bytes);
    state.set.tables.push_back(table);
  }
  // Listed tables first, in RSDT order, as the record promises.
  std::stable_sort(state.set.tables.begin(), state.set.tables.end(),
                   [](const GivenTable& a, const GivenTable& b) { return a.listed && !b.listed; });

  // The regions, then the bytes.
  board.AddRam(GivenTablesBase, AlignUp(used, 0x10000), "acpi-given-tables");
  if (state.facsShared) board.AddMachineRam(GivenFacsAddress, GivenFacsRoom, "acpi-given-facs");
  if (absentPages != 0) board.AddMmio(AbsentTablesBase, AbsentTablePage * absentPages, "absent ACPI tables", nullptr, nullptr);
  if (absentPages != 0) state.set.absentMemory.emplace_back(AbsentTablesBase, AbsentTablePage * absentPages);
  const std::vector<uint8_t> noFadt;
  const std::vector<uint8_t>& oem = fadt != nullptr ? fadt->bytes : noFadt;
  state.set.rsdt = GivenTablesBase;
  state.set.xsdt = GivenTablesBase + xsdtOffset;
  state.set.absentEntries = absentEntries;
  const std::vector<uint8_t> rsdt = RootTable("RSDT", 4, rootEntries, oem);
  const std::vector<uint8_t> xsdt = RootTable("XSDT", 8, rootEntries, oem);
  board.Poke(state.set.rsdt, rsdt.data(), rsdt.size());
  board.Poke(state.set.xsdt, xsdt.data(), xsdt.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (placed[i] == 0) continue;
    if (placed[i] == GivenFacsAddress) {
      state.facsBytes = files[i].bytes;
      state.facsBytes.resize(GivenFacsRoom, 0);
      continue;
    }
    board.Poke(placed[i], files[i].bytes.data(), files[i].bytes.size());
  }
  state.rsdp = Rsdp(state.set.rsdt, state.set.xsdt, oem);

  std::string summary = directory.string() + ": " + std::to_string(files.size()) + " tables (";
  for (size_t i = 0; i < state.set.tables.size(); ++i) summary += (i ? " " : "") + state.set.tables[i].signature;
  Print(state, summary + ")");

  // Once every device is in (and the machine's bytes are back): the RSDP
  // and FACS in the machine's RAM, and the absent hardware, which must not
  // take a place a device of the board has.
  Board* owner = &board;
  board.AfterOpen([owner] {
    State& state = StateOf(*owner);
    owner->Poke(RsdpAddress, state.rsdp.data(), state.rsdp.size());
    if (!state.facsBytes.empty()) {
      // The lock word is the machine's: another process may hold the lock.
      std::vector<uint8_t> facs = state.facsBytes;
      owner->Peek(GivenFacsAddress + FacsGlobalLock, facs.data() + FacsGlobalLock, 4);
      owner->Poke(GivenFacsAddress, facs.data(), facs.size());
    }
    MakeNamedIoAbsent(*owner, state);
    MakeNamedBuffersAbsent(*owner, state);
  });
}

bool GivenTablesInstalled(Board& board) {
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  return StateOf(board).installed;
}

uint64_t FacsLocation(Board& board) {
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  const State& state = StateOf(board);
  return state.installed ? state.facs : FacsAddress;
}

GivenTableSet GivenTables() {
  Board& board = Current();
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  return StateOf(board).set;
}

}  // namespace acpi
}  // namespace boardsim
