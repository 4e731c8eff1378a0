// Group 0x09: the overclocking profile items, created in chain order.
#include "itemcore/descriptors.h"
#include "itemcore/item_init.h"
#include "items/power/turbo_profile.h"

namespace {

// Values 2 and 4 are not offered.
const char* const OverclockingProfileOptions[] = {"Auto", "Manual", nullptr, "Profile", nullptr, "Memory EPP"};

// The chain, in creation order; each initialiser returns the next.
ItemLink Init090600A0();
ItemLink Init09060001();
ItemLink Init09080000();

// The group's header.
ItemLink Init090600A0() {
  const ItemDescriptor descriptor = HeaderItem(0x090600A0, 1);
  InitializeItem<Slot::OcProfileHeader, C_CONST_ITEM>(descriptor);
  return LinkTo(Init09060001);
}

// "Customized ratio setting": the performance-core ratio mode, OCMR 0x37.
ItemLink Init09060001() {
  const ItemDescriptor descriptor =
      RangeItem(0x09060001, "Customized ratio setting", 0, 0, 4).WithFlags(0x40000000);
  InitializeItem<Slot::CustomizedRatioSetting, C_RATIO_MODE_ITEM>(descriptor, 1u, 0x37u);
  return LinkTo(Init09080000);
}

// "Vanta Overclocking": the overclocking profile, OCMR 0x00.
ItemLink Init09080000() {
  const ItemDescriptor descriptor =
      OptionListItem(0x09080000, "Vanta Overclocking", OverclockingProfileOptions);
  InitializeItem<Slot::VantaOverclocking, C_OC_PROFILE_ITEM>(descriptor, 1u, 0x0u);
  return EndOfChain();
}

}  // namespace

ItemLink FirstLinkOcProfile() { return LinkTo(Init090600A0); }
