// The guarded callbacks, the chain walker and the group initialisers.
#include "itemcore/item_init.h"

// Creates the items at process attach and later guards their get and set calls.
// RunGroupInitializers goes through the groups, and each group function passes its first link to
// this loop, which calls initialisers until one returns a null link; an empty chain calls nothing.
// The callbacks in the header then pass the item from their slot to GuardedGet or GuardedSet.
void RunChain(ItemLink first) {
  for (ItemLink link = first; link.next != nullptr;) link = link.next();
}

void GuardedGet(C_ITEM* item, ItemStatus* status) {
  // Has to precede the call, so that an item returning without an answer is told apart from one
  // that set a status.
  status->status = ItemStatusInvalid;
  item->GetItem(status);
  // Only logged: the caller still receives the invalid status.
  if (status->status == ItemStatusInvalid) {
    ItemDescriptor descriptor;
    item->GetInfo(&descriptor);
    DebugLog("item %08X GetItem function return invalid status\n", descriptor.id);
  }
}

// Only status is preset, since value and operation are the item's inputs.
void GuardedSet(C_ITEM* item, ItemStatus* status) {
  status->status = ItemStatusInvalid;
  item->SetItem(status);
  if (status->status == ItemStatusInvalid) {
    ItemDescriptor descriptor;
    item->GetInfo(&descriptor);
    DebugLog("item %08X SetItem function return invalid status\n", descriptor.id);
  }
}

// Groups 4 and 12 are called but hold no items.
ItemLink FirstLinkEmptyFourth() { return EndOfChain(); }
ItemLink FirstLinkEmptyTwelfth() { return EndOfChain(); }

namespace {

// One initialiser per group, each walking its chain.
void InitializeGroupGeneral() { RunChain(FirstLinkGeneral()); }
void InitializeGroupCpu() { RunChain(FirstLinkCpu()); }
void InitializeGroupFanControl() { RunChain(FirstLinkFanControl()); }
void InitializeGroupEmptyFourth() { RunChain(FirstLinkEmptyFourth()); }
void InitializeGroupSensors() { RunChain(FirstLinkSensors()); }
void InitializeGroupOcProfile() { RunChain(FirstLinkOcProfile()); }
void InitializeGroupPower() { RunChain(FirstLinkPower()); }
void InitializeGroupLoadLine() { RunChain(FirstLinkLoadLine()); }
void InitializeGroupBoot() { RunChain(FirstLinkBoot()); }
void InitializeGroupWatchdog() { RunChain(FirstLinkWatchdog()); }
void InitializeGroupLighting() { RunChain(FirstLinkLighting()); }
void InitializeGroupEmptyTwelfth() { RunChain(FirstLinkEmptyTwelfth()); }

}  // namespace

// This order decides pool placement and registration order, so keep it in step with the Slot enum.
void RunGroupInitializers() {
  InitializeGroupGeneral();
  InitializeGroupCpu();
  InitializeGroupFanControl();
  InitializeGroupEmptyFourth();
  InitializeGroupSensors();
  InitializeGroupOcProfile();
  InitializeGroupPower();
  InitializeGroupLoadLine();
  InitializeGroupBoot();
  InitializeGroupWatchdog();
  InitializeGroupLighting();
  InitializeGroupEmptyTwelfth();
}
