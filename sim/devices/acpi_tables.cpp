// The firmware's ACPI tables: RSDP in the BIOS area, RSDT, FADT, FACS, DSDT
// (compiled from sim/asl/dsdt.asl) and a few plain tables in reserved RAM,
// the RAM the DSDT names for the firmware's buffers, and the operating
// system's GetSystemFirmwareTable answering 'ACPI' tables by signature.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/acpi_definitions.h"
#include "sim/board.h"
#include "sim/devices/acpi_board.h"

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

uint8_t Checksum(const uint8_t* bytes, size_t length) {
  uint8_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return static_cast<uint8_t>(0x100 - sum);
}

// A table of `length` bytes with its header filled and checksum left 0.
std::vector<uint8_t> Table(const char* signature, uint32_t length, uint8_t revision) {
  std::vector<uint8_t> bytes(length, 0);
  memcpy(bytes.data(), signature, 4);
  Put32(bytes, 4, length);
  bytes[8] = revision;
  memcpy(bytes.data() + 10, "VBOARD", 6);
  memcpy(bytes.data() + 16, "DESKTOP ", 8);
  Put32(bytes, 24, 1);
  memcpy(bytes.data() + 28, "VBRD", 4);
  Put32(bytes, 32, 1);
  return bytes;
}

void Place(Board& board, uint64_t address, std::vector<uint8_t> bytes, bool checksummed) {
  if (checksummed) bytes[9] = Checksum(bytes.data(), bytes.size());
  board.Poke(address, bytes.data(), bytes.size());
}

std::vector<uint8_t> Fadt(const BoardOptions& options) {
  std::vector<uint8_t> fadt = Table("FACP", 276, 6);
  // A table list whose FADT carries another signature is found only by its
  // DSDT pointer.
  if (options.GetBool("acpi.fadt_second_pass", false)) memcpy(fadt.data(), "FACX", 4);
  Put32(fadt, 36, static_cast<uint32_t>(FacsAddress));
  Put32(fadt, 40, static_cast<uint32_t>(DsdtAddress));
  fadt[45] = 2;                 // preferred profile: desktop
  Put16(fadt, 46, 9);           // SCI interrupt
  Put32(fadt, 48, SmiCommandPort);
  fadt[52] = 0xA0;              // ACPI_ENABLE
  fadt[53] = 0xA1;              // ACPI_DISABLE
  Put32(fadt, 56, Pm1aEventBlock);
  Put32(fadt, 64, Pm1aEventBlock + 4);   // PM1a control
  Put32(fadt, 76, Pm1aEventBlock + 8);   // PM timer
  Put32(fadt, 80, Pm1aEventBlock + 0x60);  // GPE0
  fadt[88] = 4;                 // PM1 event block length
  fadt[89] = 2;                 // PM1 control length
  fadt[91] = 4;                 // PM timer length
  fadt[92] = 0x20;              // GPE0 length
  return fadt;
}

std::vector<uint8_t> Facs() {
  std::vector<uint8_t> facs(64, 0);
  memcpy(facs.data(), "FACS", 4);
  Put32(facs, 4, 64);
  Put32(facs, 8, 0x5A17E5A1);  // hardware signature
  facs[32] = 2;                // version
  return facs;
}

std::vector<uint8_t> Dsdt(const BoardOptions& options) {
  std::vector<uint8_t> dsdt(DsdtAml, DsdtAml + DsdtAmlSize);
  if (options.Get("acpi.ramb", "present") == "absent") {
    // Renaming the object keeps the rest of the table valid AML.
    for (size_t i = 0; i + 4 <= dsdt.size(); ++i) {
      if (memcmp(dsdt.data() + i, "RAMB", 4) == 0) dsdt[i + 3] = 'X';
    }
    dsdt[9] = 0;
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

// The table the operating system would copy for `signature`: read from the
// board's memory, so tests that change a table see the change here too.
bool FindTableInMemory(Board& board, uint32_t signature, uint64_t* address, uint32_t* length) {
  uint8_t rsdp[20];
  if (!board.Peek(RsdpAddress, rsdp, sizeof rsdp) || memcmp(rsdp, "RSD PTR ", 8) != 0) return false;
  uint32_t rsdt;
  memcpy(&rsdt, rsdp + 16, 4);
  uint32_t rsdtLength = 0;
  if (!board.Peek(rsdt + 4, &rsdtLength, 4) || rsdtLength < 36) return false;
  std::vector<uint64_t> tables;
  // A length a test made absurd is cut to what the tables area can hold.
  const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(rsdtLength, TablesSize));
  for (uint32_t offset = 36; offset + 4 <= end; offset += 4) tables.push_back(board.Peek32(rsdt + offset));
  uint64_t fadt = 0;
  for (uint64_t table : tables) {
    if (board.Peek32(table) == AcpiSignatureFacp) fadt = table;
  }
  if (fadt != 0 && signature == AcpiSignatureDsdt) tables.push_back(board.Peek32(fadt + 40));
  if (fadt != 0 && signature == AcpiSignatureFacs) tables.push_back(board.Peek32(fadt + 36));
  for (uint64_t table : tables) {
    if (board.Peek32(table) == signature) {
      *address = table;
      *length = board.Peek32(table + 4);
      return true;
    }
  }
  return false;
}

void Install(Board& board, const BoardOptions& options) {
  board.AddRam(BiosAreaBase, BiosAreaSize, "bios-area");
  board.AddRam(TablesBase, TablesSize, "acpi-tables");
  board.AddRam(VariableBufferBase, VariableBufferSize, "firmware-variable-buffer");
  board.AddRam(SecureFlashBlockBase, SecureFlashBlockSize, "firmware-secure-flash-block");
  board.AddRam(VariableSmiBlockBase, VariableSmiBlockSize, "firmware-variable-smi-block");

  const std::string api = options.Get("acpi.firmware_table_api", "working");
  board.SetFirmwareTableMode(api == "absent"    ? FirmwareTableMode::Absent
                             : api == "failing" ? FirmwareTableMode::Failing
                                                : FirmwareTableMode::Working);
  Board* owner = &board;
  board.SetFirmwareTableHandler([owner](uint32_t provider, uint32_t id, void* buffer, uint32_t size) -> uint32_t {
    if (provider != FirmwareTableProviderAcpi) return 0;
    uint64_t address;
    uint32_t length;
    if (!FindTableInMemory(*owner, id, &address, &length)) return 0;
    // As the operating system does: the needed size, and no copy, when the
    // buffer is too small.
    if (buffer == nullptr || size < length) return length;
    return owner->Peek(address, buffer, length) ? length : 0;
  });

  if (options.Get("acpi.tables", "present") == "absent") return;

  const uint64_t fillers = options.GetNumber("acpi.rsdt_fillers_before_fadt", 0);
  std::vector<uint32_t> entries = {static_cast<uint32_t>(McfgAddress), static_cast<uint32_t>(MadtAddress)};
  for (uint64_t i = 0; i < fillers && entries.size() < 2000; ++i) {
    entries.push_back(static_cast<uint32_t>(FillerTableAddress));
  }
  entries.push_back(static_cast<uint32_t>(FadtAddress));
  entries.push_back(static_cast<uint32_t>(HpetAddress));
  std::vector<uint8_t> rsdt = Table("RSDT", static_cast<uint32_t>(36 + 4 * entries.size()), 1);
  for (size_t i = 0; i < entries.size(); ++i) Put32(rsdt, 36 + 4 * i, entries[i]);

  Place(board, RsdtAddress, rsdt, true);
  Place(board, FadtAddress, Fadt(options), true);
  Place(board, FacsAddress, Facs(), false);
  Place(board, DsdtAddress, Dsdt(options), true);
  Place(board, McfgAddress, Mcfg(), true);
  Place(board, MadtAddress, Madt(), true);
  Place(board, HpetAddress, Hpet(), true);
  Place(board, FillerTableAddress, Table("OEMT", 36, 1), true);

  std::vector<uint8_t> rsdp(20, 0);
  memcpy(rsdp.data(), "RSD PTR ", 8);
  memcpy(rsdp.data() + 9, "VBOARD", 6);
  Put32(rsdp, 16, static_cast<uint32_t>(RsdtAddress));
  rsdp[8] = Checksum(rsdp.data(), rsdp.size());
  board.Poke(RsdpAddress, rsdp.data(), rsdp.size());
}

DeviceRegistration registration("acpi-tables", 100, Install);

}  // namespace

void FixTableChecksum(Board& board, uint64_t address) {
  const uint32_t length = board.Peek32(address + 4);
  // A length a test made absurd (or no table at all) is left alone rather
  // than read: the table must lie in the board's memory.
  if (length < 10 || board.Backing(address, length) == nullptr) return;
  std::vector<uint8_t> bytes(length);
  if (!board.Peek(address, bytes.data(), length)) return;
  bytes[9] = 0;
  const uint8_t sum = Checksum(bytes.data(), length);
  board.Poke(address + 9, &sum, 1);
}

}  // namespace acpi
}  // namespace boardsim
