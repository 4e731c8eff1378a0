// Group 0x0E: the load-line items, created in chain order.
#include "itemcore/descriptors.h"
#include "itemcore/item_init.h"
#include "itemcore/variable_item.h"
#include "items/cpu/load_line_items.h"

namespace {

// The chain, in creation order; each initialiser returns the next.
ItemLink Init0E0600A0();
ItemLink Init0E080020();
ItemLink Init0E080026();
ItemLink Init0E08002A();

const char* const LoadLineLevelNames[] = {"Level 1", "Level 2", "Level 3", "Level 4",
                                          "Level 5", "Level 6", "Level 7"};
const char* const PhaseControlNames[] = {"Standard", "Extreme"};

// The variable fields hold the level + 1.
constexpr uint32_t StoredPlusOne = 1;

// The group's header.
ItemLink Init0E0600A0() {
  const ItemDescriptor descriptor = HeaderItem(0x0E0600A0, 3);
  InitializeItem<Slot::LoadLineHeader, C_CONST_ITEM>(descriptor);
  return LinkTo(Init0E080020);
}

// Regulator registers 0x0D and 0x0E.
ItemLink Init0E080020() {
  const ItemDescriptor descriptor = OptionListItem(0x0E080020, "CPU Load-line Calibration", LoadLineLevelNames);
  InitializeItem<Slot::CpuLoadLineCalibration, C_LOAD_LINE_ITEM>(descriptor, 1u, 0x4B7u, OcmrVariableName,
                                                                 &OcmrVariableGuid, StoredPlusOne);
  return LinkTo(Init0E080026);
}

// Regulator registers 0x1D, 0x1E, 0x01..0x06, 0x0B, 0x0C.
ItemLink Init0E080026() {
  const ItemDescriptor descriptor = OptionListItem(0x0E080026, "CPU Power Phase Control", PhaseControlNames);
  InitializeItem<Slot::CpuPowerPhaseControl, C_LOAD_LINE_ITEM>(descriptor, 1u, 0x4C0u, OcmrVariableName,
                                                               &OcmrVariableGuid, StoredPlusOne);
  return LinkTo(Init0E08002A);
}

// Regulator register 0x2E; internal without integrated graphics.
ItemLink Init0E08002A() {
  const ItemDescriptor descriptor =
      OptionListItem(0x0E08002A, "CPU Graphics Load-line Calibration", LoadLineLevelNames);
  InitializeItem<Slot::CpuGraphicsLoadLineCalibration, C_LOAD_LINE_ITEM>(descriptor, 1u, 0x4C4u, OcmrVariableName,
                                                                         &OcmrVariableGuid, StoredPlusOne);
  return EndOfChain();
}

}  // namespace

ItemLink FirstLinkLoadLine() { return LinkTo(Init0E0600A0); }
