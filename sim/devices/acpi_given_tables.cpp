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
//
// Publishing and patching the tables is here; reading the directory is in
// acpi_given_directory.cpp, the absent hardware in acpi_given_absent.cpp.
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
#include "sim/devices/acpi_given_tables_internal.h"
#include "sim/devices/acpi_layout.h"

namespace boardsim {
namespace acpi {

using namespace given;

namespace {

namespace fs = std::filesystem;

constexpr const char* DeviceName = "acpi-given-tables";
// A length that runs past its file by up to this much gets that room, zero
// beyond the file's bytes, so that a reader trusting it stays on the table.
constexpr uint64_t LengthRoomBeyondFile = 1u << 20;
constexpr uint32_t MaximumAbsentEntries = 1024;
constexpr uint64_t TableAlignment = 64;  // the FACS needs 64; the others are kept apart

State& StateOf(DeviceContext& board) { return board.Device<State>(DeviceName); }

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) { memcpy(bytes.data() + offset, &value, 4); }
void Put64(std::vector<uint8_t>& bytes, size_t offset, uint64_t value) { memcpy(bytes.data() + offset, &value, 8); }

uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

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

}  // namespace

uint8_t TableChecksum(const uint8_t* bytes, size_t length) {
  uint8_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return static_cast<uint8_t>(0x100 - sum);
}

void InstallGivenTables(DeviceContext& board, const std::string& directoryText) {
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
  DeviceContext* owner = &board;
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

bool GivenTablesInstalled(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  return StateOf(board).installed;
}

uint64_t FacsLocation(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  const State& state = StateOf(board);
  return state.installed ? state.facs : FacsAddress;
}

GivenTableSet GivenTables() {
  DeviceContext& board = CurrentBoard();
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  return StateOf(board).set;
}

}  // namespace acpi
}  // namespace boardsim
