// The page's edits of items: the one adapter between the server and the
// tool's set path. An edit is checked and sent as `boardtune set` does it
// (the item looked up by ID or name, the value read in the item's unit
// against its range, step and options, or as an index; a list-valued
// voltage as NAME=VALUE,...), then the item is read back. One editor lives
// for the one load of the library the server keeps (a set path may follow
// what earlier edits of the load left pending); call it with the server's
// library lock held.
#ifndef HOST_BOARDTUNE_SERVE_ITEM_EDIT_H
#define HOST_BOARDTUNE_SERVE_ITEM_EDIT_H

#include <string>
#include <utility>
#include <vector>

#include "host/boardtune/item_host.h"
#include "host/boardtune/set_item.h"

namespace boardtune {
namespace serve {

struct EditRequest {
  std::string item;   // ID or exact name
  std::string value;  // as `set` takes it: "200W", "Auto", "offset=+50mV"; with byIndex the index
  bool byIndex = false;
};

enum class EditOutcome {
  Done,     // sent, and the item answered success
  Unknown,  // no such item: nothing sent
  Refused,  // the value does not fit the item: nothing sent
  Failed,   // sent, and the item answered a failure
};

struct EditResult {
  EditOutcome outcome = EditOutcome::Refused;
  std::string message;  // what happened, or why not
  std::string allowed;  // Refused: the allowed values in the item's unit
  HostItem item{};      // all but Unknown
  ItemStatus sent{};    // Done, Failed: the record as sent (value, operation)
  ItemStatus answer{};  // Done, Failed: the status the item left
  bool readBack = false;
  ItemStatus after{};   // Done with readBack: the item's value now
};

// The page's edits go through the tool's one set path (ItemEditor), so a
// value the command line refuses is refused here too, with the same reason.
class ItemEdits {
 public:
  // `items`: the registered items of the loaded library.
  explicit ItemEdits(std::vector<HostItem> items) : editor_(std::move(items)) {}
  EditResult Edit(const EditRequest& request);

 private:
  ItemEditor editor_;  // one per load: it follows the library's selections and pending ratios
};

}  // namespace serve
}  // namespace boardtune

#endif  // HOST_BOARDTUNE_SERVE_ITEM_EDIT_H
