// The one way the tool changes an item. Every front end (the command
// line's set and power --limit, profile load, a web page) hands its edit to
// an ItemEditor and reports the SetResult it gets back; none calls an
// item's set callback itself.
//
// An edit is resolved and checked first: the item by ID or name, the value
// in the item's unit (or its index, sub-values, a buffer), its range, step
// and options, the field it fits when the descriptor advertises no range,
// the operation bits the item honours, whether the item changes anything at
// all, whether it takes a buffer, whether the next load of the library
// would undo it, and what earlier edits of the same load left pending.
// Nothing of the board changes while an edit is checked (an item may be
// read). A checked edit is then applied: the item is called, the value is
// read back (through the item, and where the item's kind says where it
// lands, from the board: a firmware variable's field, the turbo ratio MSR,
// the watchdog), and the result says what is true now.
//
// An editor lives for one load of the library: the library keeps bucket
// selections and pending ratios only that long, and the editor follows them
// (EditState). A caller that checks a whole run first plans it on a copy of
// the state (Plan), then applies the checked edits in the same order.
#ifndef HOST_BOARDTUNE_SET_ITEM_H
#define HOST_BOARDTUNE_SET_ITEM_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/boardtune/item_buffers.h"
#include "host/boardtune/item_host.h"
#include "host/boardtune/item_rules.h"
#include "host/boardtune/json_text.h"

namespace boardtune {

// One edit as a user gives it.
struct SetRequest {
  std::string item;   // an ID (0x0B060081 or 0B060081) or an exact name
  // In the item's unit ("1.25V", "-50mV", "200W", "58x", "Auto"), an index
  // with `byIndex`, NAME=VALUE[,NAME=VALUE...] for the list-valued
  // voltages; may be empty when `bufferGiven`.
  std::string value;
  bool byIndex = false;
  bool store = false;  // ItemOpStore; neither bit given: both
  bool apply = false;  // ItemOpApply
  bool bufferGiven = false;
  std::vector<uint32_t> buffer;  // --buffer entries (checked against the item)
};

enum class SetVerdict {
  Unknown,  // no item of that ID or name: nothing was touched (exit status 2)
  Refused,  // refused before anything was touched (exit status 2)
  Done,     // the value took: read back as asked
  Pending,  // the library holds it until a commit later in this load
  Held,     // the library keeps it for this load only; nothing else acts on it
  Failed,   // the item was called and the value did not take (exit status 1)
};

struct SetResult {
  SetVerdict verdict = SetVerdict::Refused;
  uint32_t id = 0;
  std::string name;
  HostItem item{};        // the item, unless Unknown
  std::string allowed;    // Refused: what the item takes, in its unit ("1000 mV..1800 mV in steps of 5 mV")
  std::string valueText;  // the value as understood, in the unit: "60x (index 30)"; "its buffer"
  uint32_t sentValue = 0;
  uint32_t operation = 0;
  bool called = false;    // the item's set callback ran
  int32_t status = 0;     // its answer, when called
  std::string bufferText; // the buffer after the call ("buffer: 0x1 0x2D"), when it has one
  std::string nowText;    // what the item (or the board) holds now, in the unit; empty when unknown
  std::vector<std::string> notes;   // where it landed, what is pending, what to know
  std::string error;                // Refused, Failed: why
  std::vector<std::string> causes;  // Failed: what the board saw
};

// 0 for Done, Pending and Held, 1 for Failed, 2 for Unknown and Refused.
int ExitStatusOf(const SetResult& result);
const char* VerdictName(SetVerdict verdict);  // "unknown", "refused", "done", "pending", "held", "failed"
// One object: id, name, verdict, value, sentValue, operation, status (null
// unless called), now, notes, error (null unless Refused or Failed),
// causes.
Json SetResultJson(const SetResult& result);

// What the library holds for one core type (performance, efficient): the
// selected bucket and its pending ratio tables, as earlier edits left them.
struct CoreEdits {
  uint8_t bucket = 0;
  uint8_t applyTable[8] = {};  // raw ratios waiting for an apply commit (0: none)
  uint8_t storeTable[8] = {};  // raw ratios waiting for a store commit
  bool lastWasStore = false;   // the last ratio edit took the store path
  int pendingSince[2] = {-1, -1};  // the tag of the first edit waiting for its commit (apply, store); -1: none
};

struct EditState {
  CoreEdits cores[2];   // performance, efficient
  int pptCtrl = -1;     // "PPT Ctrl" as the library holds it (-1: not read)
  int glimtWdl = -1;    // "GLIMT WDL" as read at load (-1: no such item)
};

// An edit that passed its checks, ready to apply.
struct CheckedSet {
  HostItem item{};
  ItemRule rule;
  SetRequest request;
  uint32_t index = 0;
  uint32_t operation = 0;
  bool hasBuffer = false;
  ItemBuffer buffer;
  std::vector<uint32_t> subIndexes, subValues;  // list-valued voltages: what was named
  int core = -1;          // ratio and select edits: 0 performance, 1 efficient
  bool commit = false;    // a ratio edit on bucket 0xFF
  bool commitFromStore = false;  // the commit writes the store table (to the firmware's settings)
  EditState after;        // the state once the edit is applied
};

class ItemEditor {
 public:
  // `items`: the registered items of the loaded library. Reads "PPT Ctrl"
  // and "GLIMT WDL" once (a read changes nothing).
  explicit ItemEditor(std::vector<HostItem> items);

  const std::vector<HostItem>& Items() const { return items_; }
  // The state the applied edits left.
  const EditState& State() const { return state_; }

  // Checks `request` in `*plan` (the state the edits before it leave) and,
  // when it passes, moves *plan on as the edit will and fills *checked.
  // False with the refusal in *refusal (verdict Refused, error set). `tag`
  // names the edit for Uncommitted (a step number, say).
  bool Check(const SetRequest& request, EditState* plan, CheckedSet* checked, SetResult* refusal, int tag = -1) const;

  // Applies an edit checked in the state this editor is in now.
  SetResult Apply(const CheckedSet& checked);

  // Check in the current state, then Apply.
  SetResult Set(const SetRequest& request);

  // The first edit of `plan` whose ratio waits for a commit that no later
  // edit makes (its tag), with the commit it needs in *how; -1 when none.
  static int Uncommitted(const EditState& plan, std::string* how);

 private:
  std::vector<HostItem> items_;
  EditState state_;
};

// The commit a pending ratio of core type `core` (0 performance, 1
// efficient) needs, as commands of a run: "set 'Physical performance core
// select' 0xFF + set 'Performance Core Ratio' --index 0 --apply".
std::string CommitCommand(int core, bool store);

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_SET_ITEM_H
