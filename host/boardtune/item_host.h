// The host side of boardtune32 for the boardtune tool: loads the library
// (which registers its items with itemhub), collects the debug lines of the
// run, and describes, reads and writes the registered items through their
// callbacks.
#ifndef HOST_BOARDTUNE_ITEM_HOST_H
#define HOST_BOARDTUNE_ITEM_HOST_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "host/itemhub/itemhub_registry.h"
#include "seam/itemhub.h"

namespace boardtune {

struct HostItem {
  ItemhubCallbacks callbacks;
  ItemDescriptor descriptor;
};

// The kind of value, from the second byte of the ID.
enum class ItemKind : uint8_t {
  Frequency = 0x01,
  Voltage = 0x02,
  Temperature = 0x03,
  FanSpeed = 0x04,
  Value = 0x06,
  Switch = 0x07,
  OptionList = 0x08,
  SvidOrSwitch = 0x0D,
};
uint8_t KindOf(uint32_t id);
const char* KindName(uint32_t id);
const char* StatusName(int32_t status);

// Starts collecting the debug lines of the library from now on; `live`
// additionally receives each text as it is written.
void StartDebugCapture(std::function<void(const std::string&)> live);
// Every debug text written since StartDebugCapture, in order.
std::vector<std::string> CapturedDebugTexts();
// Forgets the texts captured so far (a long-running server, whose texts
// would otherwise only grow); capturing goes on.
void DropCapturedDebugTexts();

// Loads the shipped library from the folder of this program. Returns false
// with a message when it cannot be loaded.
bool LoadItemLibrary(std::string* error);

// The registered items in registration order, with their descriptors.
std::vector<HostItem> RegisteredItems();

// Calls the item's get (set) callback with `status` prepared by the caller.
void GetValue(const HostItem& item, ItemStatus* status);
void SetValue(const HostItem& item, ItemStatus* status);

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_ITEM_HOST_H
