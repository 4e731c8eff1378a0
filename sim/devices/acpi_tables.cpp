// The firmware's ACPI tables: RSDP in the BIOS area, RSDT, FADT, FACS, DSDT
// (compiled from sim/asl/dsdt.asl) and a few plain tables in reserved RAM,
// the RAM the DSDT names for the firmware's buffers, and the operating
// system's GetSystemFirmwareTable answering 'ACPI' tables by signature.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/device.h"
#include "sim/devices/acpi_board.h"
#include "sim/devices/acpi_given_tables.h"
#include "sim/devices/acpi_layout.h"

namespace boardsim {

extern const uint8_t DsdtAml[];
extern const uint32_t DsdtAmlSize;

namespace acpi {
namespace {

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  memcpy(bytes.data() + offset, &value, 4);
}
void Put16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
  memcpy(bytes.data() + offset, &value, 2);
}

uint8_t Checksum(const uint8_t* bytes, size_t length) { return TableChecksum(bytes, length); }

// A table of `length` bytes with its header filled and checksum left 0.
std::vector<uint8_t> Table(const char* signature, uint32_t length, uint8_t revision) {
  std::vector<uint8_t> bytes(length, 0);
  memcpy(bytes.data(), signature, 4);
  Put32(bytes, HeaderTableLength, length);
  bytes[HeaderRevision] = revision;
  memcpy(bytes.data() + HeaderOemId, "VBOARD", 6);
  memcpy(bytes.data() + HeaderOemTableId, "DESKTOP ", 8);
  Put32(bytes, HeaderOemRevision, 1);
  memcpy(bytes.data() + HeaderCreatorId, "VBRD", 4);
  Put32(bytes, HeaderCreatorRevision, 1);
  return bytes;
}

void Place(DeviceContext& board, uint64_t address, std::vector<uint8_t> bytes, bool checksummed) {
  if (checksummed) bytes[HeaderChecksum] = Checksum(bytes.data(), bytes.size());
  board.Poke(address, bytes.data(), bytes.size());
}

std::vector<uint8_t> Fadt(const BoardOptions& options) {
  std::vector<uint8_t> fadt = Table("FACP", 276, 6);
  // A table list whose FADT carries another signature is found only by its
  // DSDT pointer.
  if (options.GetBool("acpi.fadt_second_pass", false)) memcpy(fadt.data(), "FACX", 4);
  Put32(fadt, FadtFirmwareCtrl, static_cast<uint32_t>(FacsAddress));
  Put32(fadt, FadtDsdt, static_cast<uint32_t>(DsdtAddress));
  fadt[FadtPreferredProfile] = 2;  // desktop
  Put16(fadt, FadtSciInterrupt, 9);
  Put32(fadt, FadtSmiCommand, SmiCommandPort);
  fadt[FadtAcpiEnable] = 0xA0;
  fadt[FadtAcpiDisable] = 0xA1;
  Put32(fadt, FadtPm1aEventBlock, Pm1aEventBlock);
  Put32(fadt, FadtPm1aControlBlock, Pm1aEventBlock + 4);
  Put32(fadt, FadtPmTimerBlock, Pm1aEventBlock + 8);
  Put32(fadt, FadtGpe0Block, Pm1aEventBlock + 0x60);
  fadt[FadtPm1EventLength] = 4;
  fadt[FadtPm1ControlLength] = 2;
  fadt[FadtPmTimerLength] = 4;
  fadt[FadtGpe0Length] = 0x20;
  return fadt;
}

std::vector<uint8_t> Facs() {
  std::vector<uint8_t> facs(64, 0);
  memcpy(facs.data(), "FACS", 4);
  Put32(facs, FacsLength, 64);
  Put32(facs, FacsHardwareSignature, 0x5A17E5A1);
  facs[FacsVersion] = 2;
  return facs;
}

// The Name object `name` of the firmware's buffers as the options want it:
// renamed away ("absent") or holding 0 ("zero"). Its offset, 0 if none.
size_t PatchBufferName(std::vector<uint8_t>& dsdt, const char* name, const std::string& mode) {
  constexpr uint8_t NameOpcode = 0x08;
  constexpr size_t ObjectLength = 10;  // opcode, name, DWord prefix, value
  for (size_t i = 0; i + ObjectLength <= dsdt.size(); ++i) {
    if (dsdt[i] != NameOpcode || memcmp(dsdt.data() + i + 1, name, 4) != 0) continue;
    if (mode == "absent") dsdt[i + 4] = 'X';
    if (mode == "zero") memset(dsdt.data() + i + 6, 0, 4);
    return i;
  }
  return 0;
}

std::vector<uint8_t> Dsdt(const BoardOptions& options) {
  std::vector<uint8_t> dsdt(DsdtAml, DsdtAml + DsdtAmlSize);
  PatchBufferName(dsdt, "ASFH", options.Get("acpi.asfh", "present"));
  PatchBufferName(dsdt, "ANVM", options.Get("acpi.anvm", "present"));
  if (options.Get("acpi.ramb", "present") == "absent") {
    // Renaming the object keeps the rest of the table valid AML.
    for (size_t i = 0; i + 4 <= dsdt.size(); ++i) {
      if (memcmp(dsdt.data() + i, "RAMB", 4) == 0) dsdt[i + 3] = 'X';
    }
    dsdt[HeaderChecksum] = 0;
  }
  return dsdt;
}

std::vector<uint8_t> Mcfg() {
  std::vector<uint8_t> mcfg = Table("MCFG", 60, 1);
  Put32(mcfg, 44, 0xC0000000);  // configuration window, segment 0
  mcfg[55] = 0xFF;              // buses 0..255
  return mcfg;
}

std::vector<uint8_t> Madt() {
  std::vector<uint8_t> madt = Table("APIC", 44 + 8 + 12, 4);
  Put32(madt, 36, 0xFEE00000);  // local APIC
  Put32(madt, 40, 1);           // PC-AT compatible
  madt[44] = 0;                 // processor local APIC
  madt[45] = 8;
  madt[47] = 0;
  Put32(madt, 48, 1);
  madt[52] = 1;                 // I/O APIC
  madt[53] = 12;
  madt[54] = 2;
  Put32(madt, 56, 0xFEC00000);
  return madt;
}

std::vector<uint8_t> Hpet() {
  std::vector<uint8_t> hpet = Table("HPET", 56, 1);
  Put32(hpet, 36, 0x8086A201);
  Put32(hpet, 44, 0xFED00000);
  return hpet;
}

// The FADT's FACS or DSDT address as the operating system takes it: the
// 32-bit field, else (ACPI 2.0 on) the 64-bit one, each where the table's
// length reaches.
uint64_t FadtPointer(DeviceContext& board, uint64_t fadt, uint32_t field32, uint32_t field64) {
  const uint32_t length = board.Peek32(fadt + HeaderTableLength);
  if (field32 + 4 <= length) {
    const uint32_t address = board.Peek32(fadt + field32);
    if (address != 0) return address;
  }
  uint64_t address = 0;
  if (field64 + 8 <= length && !board.Peek(fadt + field64, &address, 8)) address = 0;
  return address;
}

// The tables the RSDT lists (its first entries, as many as the tables
// area of the board's own could hold), and the first FADT among them.
std::vector<uint64_t> ListedTables(DeviceContext& board, uint64_t* fadt) {
  std::vector<uint64_t> tables;
  *fadt = 0;
  uint8_t rsdp[20];
  if (!board.Peek(RsdpAddress, rsdp, sizeof rsdp) || memcmp(rsdp, "RSD PTR ", 8) != 0) return tables;
  uint32_t rsdt;
  memcpy(&rsdt, rsdp + RsdpRsdtAddress, 4);
  uint32_t rsdtLength = 0;
  if (!board.Peek(rsdt + HeaderTableLength, &rsdtLength, 4) || rsdtLength < HeaderLength) return tables;
  // A length a test made absurd is cut to what the tables area can hold.
  const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(rsdtLength, TablesSize));
  for (uint32_t offset = HeaderLength; offset + 4 <= end; offset += 4) tables.push_back(board.Peek32(rsdt + offset));
  for (uint64_t table : tables) {
    if (board.Peek32(table) == SignatureFacp) {
      *fadt = table;
      break;
    }
  }
  return tables;
}

// The table the operating system would copy for `signature`: read from the
// board's memory, so tests that change a table see the change here too.
bool FindTableInMemory(DeviceContext& board, uint32_t signature, uint64_t* address, uint32_t* length) {
  uint64_t fadt;
  std::vector<uint64_t> tables = ListedTables(board, &fadt);
  if (fadt != 0 && signature == SignatureDsdt) tables.push_back(FadtPointer(board, fadt, FadtDsdt, FadtXDsdt));
  if (fadt != 0 && signature == SignatureFacs)
    tables.push_back(FadtPointer(board, fadt, FadtFirmwareCtrl, FadtXFirmwareCtrl));
  for (uint64_t table : tables) {
    if (board.Peek32(table) == signature) {
      *address = table;
      *length = board.Peek32(table + HeaderTableLength);
      return true;
    }
  }
  return false;
}

std::vector<uint8_t> DefaultRsdp() {
  std::vector<uint8_t> rsdp(RsdpExtendedLength, 0);
  memcpy(rsdp.data(), "RSD PTR ", 8);
  memcpy(rsdp.data() + RsdpOemId, "VBOARD", 6);
  Put32(rsdp, RsdpRsdtAddress, static_cast<uint32_t>(RsdtAddress));
  rsdp[RsdpChecksum] = Checksum(rsdp.data(), RsdpLength);
  return rsdp;
}

void Wire(DeviceContext& board, const BoardOptions& options) {
  // The firmware's tables and buffers: one copy for every process on the
  // machine (the FACS's global-lock word means what it means on a board).
  board.AddMachineRam(BiosAreaBase, BiosAreaSize, "bios-area");
  board.AddMachineRam(TablesBase, TablesSize, "acpi-tables");
  board.AddMachineRam(VariableBufferBase, VariableBufferSize, "firmware-variable-buffer");
  board.AddMachineRam(SecureFlashBlockBase, SecureFlashBlockSize, "firmware-secure-flash-block");
  board.AddMachineRam(VariableSmiBlockBase, VariableSmiBlockSize, "firmware-variable-smi-block");

  const std::string api = options.Get("acpi.firmware_table_api", "working");
  board.SetFirmwareTableMode(api == "absent"    ? FirmwareTableMode::Absent
                             : api == "failing" ? FirmwareTableMode::Failing
                                                : FirmwareTableMode::Working);
  DeviceContext* owner = &board;
  board.SetFirmwareTableHandler([owner](uint32_t provider, uint32_t id, void* buffer, uint32_t size) -> uint32_t {
    // Another provider ('RSMB', 'FIRM') is a request this board does not model.
    if (provider != FirmwareTableProviderAcpi) {
      owner->RecordUnmodelled(provider, id, "firmware table provider " + Hex(provider));
      return 0;
    }
    uint64_t address;
    uint32_t length;
    if (!FindTableInMemory(*owner, id, &address, &length)) return 0;
    // As the operating system does: the needed size, and no copy, when the
    // buffer is too small.
    if (buffer == nullptr || size < length) return length;
    return owner->Peek(address, buffer, length) ? length : 0;
  });

  // The BIOS area is the machine's: at every open the RSDP is put back as
  // the options say, or a machine that served other tables would go on
  // pointing at them.
  const std::string tables = options.Get("acpi.tables", "present");
  if (tables == "absent") {
    board.AfterOpen([owner] {
      const std::vector<uint8_t> none(RsdpExtendedLength, 0);
      owner->Poke(RsdpAddress, none.data(), none.size());
    });
    return;
  }
  // The board's own tables stay in their place under given ones (Reset), so
  // that the machine holds them when the option goes back.
  if (tables != "present") {
    InstallGivenTables(board, tables);
    return;
  }
  const std::vector<uint8_t> rsdp = DefaultRsdp();
  board.AfterOpen([owner, rsdp] { owner->Poke(RsdpAddress, rsdp.data(), rsdp.size()); });
}

// The firmware's own tables in the machine's RAM.
void Reset(DeviceContext& board, const BoardOptions& options) {
  if (options.Get("acpi.tables", "present") == "absent") return;
  const uint64_t fillers = options.GetNumber("acpi.rsdt_fillers_before_fadt", 0);
  std::vector<uint32_t> entries = {static_cast<uint32_t>(McfgAddress), static_cast<uint32_t>(MadtAddress)};
  for (uint64_t i = 0; i < fillers && entries.size() < 2000; ++i) {
    entries.push_back(static_cast<uint32_t>(FillerTableAddress));
  }
  entries.push_back(static_cast<uint32_t>(FadtAddress));
  entries.push_back(static_cast<uint32_t>(HpetAddress));
  std::vector<uint8_t> rsdt = Table("RSDT", static_cast<uint32_t>(HeaderLength + 4 * entries.size()), 1);
  for (size_t i = 0; i < entries.size(); ++i) Put32(rsdt, HeaderLength + 4 * i, entries[i]);

  Place(board, RsdtAddress, rsdt, true);
  Place(board, FadtAddress, Fadt(options), true);
  Place(board, FacsAddress, Facs(), false);
  std::vector<uint8_t> dsdt = Dsdt(options);
  const size_t dsdtLength = dsdt.size();
  Place(board, DsdtAddress, std::move(dsdt), true);
  if (options.Get("acpi.anvm", "present") == "at_end") {
    // The table ends one byte into ANVM, its last object: fewer than the
    // object's ten bytes are left. The cut byte stays in memory behind it.
    board.Poke32(DsdtAddress + HeaderTableLength, static_cast<uint32_t>(dsdtLength - 1));
    FixTableChecksum(board, DsdtAddress);
  }
  Place(board, McfgAddress, Mcfg(), true);
  Place(board, MadtAddress, Madt(), true);
  Place(board, HpetAddress, Hpet(), true);
  Place(board, FillerTableAddress, Table("OEMT", 36, 1), true);

  const std::vector<uint8_t> rsdp = DefaultRsdp();
  board.Poke(RsdpAddress, rsdp.data(), rsdp.size());
}

DeviceRegistration registration{"acpi-tables", {}, Wire, Reset};

}  // namespace

void FixTableChecksum(DeviceContext& board, uint64_t address) {
  const uint32_t length = board.Peek32(address + HeaderTableLength);
  // A length a test made absurd (or no table at all) is left alone rather
  // than read: the table must lie in the board's memory.
  if (length < 10 || board.Backing(address, length) == nullptr) return;
  std::vector<uint8_t> bytes(length);
  if (!board.Peek(address, bytes.data(), length)) return;
  bytes[HeaderChecksum] = 0;
  const uint8_t sum = Checksum(bytes.data(), length);
  board.Poke(address + HeaderChecksum, &sum, 1);
}

FirmwareInterfaces Interfaces(DeviceContext& board) {
  std::lock_guard<boardsim::BoardLock> hold(board.Lock());
  FirmwareInterfaces result;
  const bool given = GivenTablesInstalled(board);
  if (given) result.updateSmi = "no firmware answers SMIs on port 0xB2 behind another firmware's tables";
  uint64_t fadt;
  uint8_t rsdp[8] = {};
  if (!board.Peek(RsdpAddress, rsdp, sizeof rsdp) || memcmp(rsdp, "RSD PTR ", 8) != 0) {
    result.globalLock = result.variableChannel = "there are no ACPI tables (no RSDP in the BIOS area)";
    return result;
  }
  ListedTables(board, &fadt);
  if (fadt == 0) {
    result.globalLock = result.variableChannel = "the RSDT lists no FADT";
    return result;
  }
  const uint32_t length = board.Peek32(fadt + HeaderTableLength);
  auto field = [&](uint32_t offset) { return offset + 4 <= length ? board.Peek32(fadt + offset) : 0u; };

  const uint64_t facs = FadtPointer(board, fadt, FadtFirmwareCtrl, FadtXFirmwareCtrl);
  const uint16_t pm1a = static_cast<uint16_t>(field(FadtPm1aEventBlock));
  if (facs == 0) {
    result.globalLock = "the FADT names no FACS";
  } else if (board.Peek32(facs) != SignatureFacs) {
    result.globalLock = "the FADT's FACS address " + Hex(facs) + " holds no FACS";
  } else if (facs >= (1ull << 32)) {
    result.globalLock = "the FACS lies above 4 GiB (" + Hex(facs) + ")";
  } else if (pm1a == 0) {
    result.globalLock = "the FADT names no PM1a event block";
  } else if (pm1a == Pm1aEventBlock && Pm1().enableNeverSet) {
    result.globalLock = "the global-lock enable bit is never set";
  }

  const uint16_t smi = static_cast<uint16_t>(field(FadtSmiCommand));
  const uint64_t dsdt = FadtPointer(board, fadt, FadtDsdt, FadtXDsdt);
  const uint32_t dsdtLength = board.Peek32(dsdt + HeaderTableLength);
  std::vector<uint8_t> aml(dsdtLength < HeaderLength || dsdtLength > (16u << 20) ? 0 : dsdtLength);
  uint64_t ramb = 0;
  if (!aml.empty() && board.Peek(dsdt, aml.data(), aml.size())) {
    for (size_t i = 0; i + 9 <= aml.size() && ramb == 0; ++i) {
      if (memcmp(aml.data() + i, "RAMB", 4) == 0) {
        uint32_t value;
        memcpy(&value, aml.data() + i + 5, 4);
        ramb = value;
      }
    }
  }
  if (smi == 0) {
    result.variableChannel = "the FADT names no SMI command port";
  } else if (dsdt == 0) {
    result.variableChannel = "the FADT names no DSDT";
  } else if (board.Peek32(dsdt) != SignatureDsdt) {
    result.variableChannel = "the FADT's DSDT address " + Hex(dsdt) + " holds no DSDT";
  } else if (ramb == 0) {
    result.variableChannel = "the DSDT names no RAMB buffer";
  } else if (given) {
    result.variableChannel = "no firmware answers SMI 0x90 on port " + Hex(smi) + " behind another firmware's tables";
  } else if (smi != SmiCommandPort) {
    result.variableChannel = "no firmware answers SMIs on port " + Hex(smi);
  } else if (ramb != VariableBufferBase) {
    result.variableChannel = "the RAMB buffer " + Hex(ramb) + " is not where the firmware serves requests (" +
                             Hex(VariableBufferBase) + ")";
  }
  return result;
}

}  // namespace acpi
}  // namespace boardsim
