// Why an item answered a failure, as the run saw it: the mailbox's
// completion code or another error line of the library, an SMBus
// transaction that ended in an error, the global lock the firmware kept, a
// variable store the board could not save.
#ifndef HOST_BOARDTUNE_CAUSES_H
#define HOST_BOARDTUNE_CAUSES_H

#include <stddef.h>

#include <string>
#include <vector>

#include "seam/itemhub.h"

namespace boardtune {

// Where the board's records stood before an item was called.
struct CallMark {
  size_t debugTexts;
  size_t transactions;
};

CallMark Mark();

// What went wrong since `mark`, one line per cause; empty when the run saw
// nothing.
std::vector<std::string> CausesSince(const CallMark& mark, const ItemStatus& status);

// The sentence for a failed answer of a get (`get` true) or set: "the item
// is read-only", "the item did not answer (status -1)", ...
std::string FailureText(const ItemDescriptor& descriptor, const ItemStatus& status, bool get);

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_CAUSES_H
