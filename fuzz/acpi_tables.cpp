// Fuzz target: the ACPI table walk and the DSDT name scans against firmware
// tables with hostile contents and lengths. The board starts with its own
// tables; the input edits them -- fields the walk trusts (the RSDP's RSDT
// address, table lengths and RSDT entries, the FADT's DSDT, FACS, SMI port
// and PM1a block and its 64-bit FACS and DSDT fields, the values after the
// DSDT's RAMB, ASFH and ANVM names) or raw bytes of the BIOS area, the
// tables and the blocks the names point to -- and then every reader of them
// runs: the table discovery and the global lock of both libraries, the item
// library's variable buffer lookup and one variable read, and the update
// library's DSDT name scan with the secure-flash and variable channels it
// opens from it.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/item_variables.h"
#include "fuzz/memory_snapshot.h"
#include "itemcore/library_state.h"
#include "platform/acpi.h"
#include "romflash/firmware_access.h"
#include "romflash/library_state.h"
#include "sim/board.h"
#include "sim/devices/acpi_board.h"
#include "sim/devices/spi_flash.h"

namespace {

namespace acpi = boardsim::acpi;

// Where the default board's DSDT names its blocks (found at start).
struct Names {
  uint64_t ramb = 0, asfh = 0, anvm = 0;
};
Names& DsdtNames() {
  static Names names;
  return names;
}

fuzz::MemorySnapshot& Snapshot() {
  static fuzz::MemorySnapshot snapshot;
  return snapshot;
}

uint64_t FindInDsdt(boardsim::Board& board, const char* name) {
  const uint32_t length = board.Peek32(acpi::DsdtAddress + acpi::HeaderTableLength);
  std::vector<uint8_t> dsdt(length);
  if (length == 0 || !board.Peek(acpi::DsdtAddress, dsdt.data(), length)) return 0;
  for (uint32_t at = 0; at + 4 <= length; ++at)
    if (memcmp(dsdt.data() + at, name, 4) == 0) return acpi::DsdtAddress + at;
  return 0;
}

// A 32-bit field the walk trusts, by number.
uint64_t FieldAddress(uint8_t field, uint8_t index) {
  const Names& names = DsdtNames();
  switch (field % 15) {
    case 0: return acpi::RsdpAddress + acpi::RsdpRsdtAddress;
    case 1: return acpi::RsdtAddress + acpi::HeaderTableLength;
    case 2: return acpi::RsdtAddress + acpi::HeaderLength + 4u * (index % 8);
    case 3: return acpi::FadtAddress + acpi::HeaderTableLength;
    case 4: return acpi::FadtAddress + acpi::FadtFirmwareCtrl;
    case 5: return acpi::FadtAddress + acpi::FadtDsdt;
    case 6: return acpi::FadtAddress + acpi::FadtSmiCommand;
    case 7: return acpi::FadtAddress + acpi::FadtPm1aEventBlock;
    case 8: return acpi::DsdtAddress + acpi::HeaderTableLength;
    case 9: return names.ramb + 5;
    case 10: return names.asfh + 5;
    case 11: return names.anvm + 5;
    // The 64-bit FACS and DSDT fields, taken when the 32-bit ones are 0.
    case 13: return acpi::FadtAddress + acpi::FadtXFirmwareCtrl;
    case 14: return acpi::FadtAddress + acpi::FadtXDsdt;
    default: return acpi::FadtAddress;  // the FADT's signature
  }
}

// Values that sit on the edges the walk must respect.
uint32_t EdgeValue(fuzz::Input& input) {
  static const uint32_t edges[] = {0, 1, 3, 4, 35, 36, 37, 40, 0x424, 0x1000, 0x10000, 0x20000,
                                   0x7FFFFFFF, 0x80000000, 0xFFFFFFDC, 0xFFFFFFFF,
                                   static_cast<uint32_t>(acpi::TablesBase + acpi::TablesSize - 4),
                                   static_cast<uint32_t>(acpi::BiosAreaBase + acpi::BiosAreaSize - 7)};
  const uint8_t choice = input.Byte();
  if (choice < sizeof edges / sizeof edges[0]) return edges[choice];
  return input.Word32();
}

// Raw areas an edit may land in.
struct Area {
  uint64_t base;
  uint32_t size;
};
const Area Areas[] = {
    {acpi::BiosAreaBase, static_cast<uint32_t>(acpi::BiosAreaSize)},
    {acpi::TablesBase, static_cast<uint32_t>(acpi::TablesSize)},
    {acpi::DsdtAddress, 0x4000},
    {acpi::SecureFlashBlockBase, 0x1000},
    {acpi::VariableSmiBlockBase, 0x1000},
};

const uint32_t Signatures[] = {0x50434146 /* FACP */, 0x54445344 /* DSDT */, 0x53434146 /* FACS */,
                               0x43495041 /* APIC */, 0x4746434D /* MCFG */, 0x54455048 /* HPET */};

// Both libraries as loaded.
void Reset() {
  UpdateLibraryReset();
  ItemLibraryReset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boardsim::OpenEphemeral({});
  boardsim::Board& board = boardsim::Current();
  DsdtNames().ramb = FindInDsdt(board, "RAMB");
  DsdtNames().asfh = FindInDsdt(board, "ASFH");
  DsdtNames().anvm = FindInDsdt(board, "ANVM");
  board.SetTraceEnabled(false);
  // Nothing here needs the flash window. The board models it as memory a
  // mapping may only read (a write through one faults), where a real
  // window drops such writes; so that a buffer the tables name inside it
  // is not a crash on the model's account, mapping it fails instead (the
  // libraries' answer to an unmappable buffer is fuzzed with it).
  board.RefuseMappings(boardsim::spi_flash::WindowBase, boardsim::spi_flash::Size);
  // Every area an edit can reach, and the variable buffer a read writes.
  for (const Area& area : Areas) Snapshot().Save(board, area.base, area.size);
  Snapshot().Save(board, acpi::VariableBufferBase, 0x1000);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint8_t control = input.Byte();
  static const boardsim::FirmwareTableMode tableModes[] = {
      boardsim::FirmwareTableMode::Absent, boardsim::FirmwareTableMode::Working,
      boardsim::FirmwareTableMode::Failing};
  Reset();
  boardsim::Board& board = boardsim::Current();
  Snapshot().Restore(board);
  board.SetFirmwareTableMode(tableModes[control % 3]);

  // Edits until the input ends: field edits (a trusted 32-bit field) and
  // raw edits (bytes anywhere in one of the areas).
  const uint32_t fieldEdits = input.Byte() % 8;
  for (uint32_t edit = 0; edit < fieldEdits && !input.Empty(); ++edit) {
    const uint8_t field = input.Byte();
    const uint64_t address = FieldAddress(field, input.Byte());
    const uint32_t value = EdgeValue(input);
    if (address > 5) board.Poke(address, &value, 4);
  }
  while (!input.Empty()) {
    const Area& area = Areas[input.Byte() % (sizeof Areas / sizeof Areas[0])];
    const uint32_t offset = input.Word32() % area.size;
    const std::string bytes = input.Take(input.Byte() % 32 + 1);
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    if (offset + length <= area.size) board.Poke(area.base + offset, bytes.data(), length);
  }

  // The readers, each on what the edits left.
  for (uint32_t signature : Signatures) (void)AcpiFindTable(signature);
  const uint32_t copySize = (control >> 2) * 64u + 1;
  std::unique_ptr<uint8_t[]> copy(new uint8_t[copySize]);
  (void)AcpiGetTable(Signatures[(control >> 2) % 6], copy.get(), copySize);
  (void)GetPm1aEventBlock();
  if (AcquireGlobalLock(2)) ReleaseGlobalLock();
  (void)fuzz::ItemLocateSharedBuffer();
  (void)fuzz::ItemGetVariable(0, 0, 1);
  uint32_t value = 0;
  (void)FindDsdtName("ASFH", &value);
  (void)FindDsdtName("ANVM", &value);
  (void)FindDsdtName("RAMB", &value);
  (void)SetUpSecureFlashBuffers();
  if (OpenVariableChannel()) CloseVariableChannel();
  Reset();
  return 0;
}
