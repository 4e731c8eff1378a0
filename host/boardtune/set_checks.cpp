// The set path's checks (see set_item.h): whether a request may be made in
// the edit state so far, and what the commit of a pending ratio edit is.
#include "host/boardtune/set_item.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "host/boardtune/causes.h"
#include "host/boardtune/item_format.h"
#include "host/boardtune/power_report.h"
#include "host/boardtune/set_item_detail.h"
#include "seam/item_catalogue.h"
#include "sim/board.h"
#include "sim/devices/watchdog_board.h"

namespace boardtune {

using namespace set_detail;

namespace {

// Flag bit of "PPT Ctrl": the processor has no power-saving limit.
constexpr uint32_t FlagUnavailable = 0x40000000;

// Index 1 stands for the efficient cores and 0 for whatever else is asked. Check calls this only
// once the rule says the item is a core select or a ratio, so the fallback to 0 is not taken for
// an unrelated item. The result indexes SelectName, RatioName and the cores of an EditState alike.
int CoreOf(uint32_t id) {
  return id == ItemIdEfficientCoreSelect || id == ItemIdEfficientCoreRatio ? 1 : 0;
}

// A zero byte marks a bucket without an edit, so a table of zeros has nothing to commit.
// ReadBackRatio skips zero entries by the same rule.
bool HasEntry(const uint8_t (&table)[8]) {
  return std::any_of(std::begin(table), std::end(table), [](uint8_t entry) { return entry != 0; });
}

}  // namespace

// The last option decides which table is committed: --store the store table, --apply the apply
// table.
std::string CommitCommand(int core, bool store) {
  return std::string("set '") + SelectName[core] + "' 0xFF + set '" + RatioName[core] + "' --index 0 " +
         (store ? "--store" : "--apply");
}

// Reads the two items that later checks depend on, and keeps only the low byte of each. One that
// cannot be read leaves its field of state_ at the default, so a failed read does not stop the
// construction.
ItemEditor::ItemEditor(std::vector<HostItem> items) : items_(std::move(items)) {
  for (const HostItem& item : items_) {
    if (item.descriptor.id != ItemIdPptCtrl && item.descriptor.id != ItemIdGlimtWdl) continue;
    const ItemStatus status = ReadItem(item, nullptr, nullptr);
    if (!HasValue(status.status)) continue;
    (item.descriptor.id == ItemIdPptCtrl ? state_.pptCtrl : state_.glimtWdl) = static_cast<int>(status.value & 0xFF);
  }
}

// Finds the oldest ratio edit still waiting for its commit and writes the command that would
// commit it. Path 0 is the apply table and path 1 the store table; a negative tag means nothing
// waits there. With tag 4 on core 0's apply path and tag 2 on core 1's store path, it returns 2
// and core 1's --store command. With nothing pending it returns -1 and leaves *how untouched.
int ItemEditor::Uncommitted(const EditState& plan, std::string* how) {
  int first = -1;
  for (int core = 0; core < 2; ++core) {
    for (int path = 0; path < 2; ++path) {
      const int tag = plan.cores[core].pendingSince[path];
      if (tag < 0 || (first >= 0 && tag >= first)) continue;
      first = tag;
      *how = CommitCommand(core, path == 1);
    }
  }
  return first;
}

// Checks one request against the state in *plan without making the edit. *plan and *checked are
// written only at the end, so a refusal leaves both as they were and several requests can be
// checked in turn through one plan. *refusal is filled along the way even when the check passes,
// so it means something only when the result is false.
bool ItemEditor::Check(const SetRequest& request, EditState* plan, CheckedSet* checked, SetResult* refusal,
                       int tag) const {
  *refusal = SetResult();
  refusal->verdict = SetVerdict::Refused;
  auto refuse = [&](const std::string& why) {
    refusal->error = why;
    return false;
  };
  // The descriptors are copied in the order of items_, so the index found in one list is valid in
  // the other.
  std::vector<ItemDescriptor> descriptors;
  for (const HostItem& item : items_) descriptors.push_back(item.descriptor);
  size_t found = 0;
  std::string error;
  if (!FindItemByKey(request.item, descriptors, &found, &error)) {
    refusal->verdict = SetVerdict::Unknown;
    return refuse(error);
  }
  CheckedSet c;
  c.item = items_[found];
  c.request = request;
  const ItemDescriptor& d = c.item.descriptor;
  refusal->id = d.id;
  refusal->name = NameOf(d);
  refusal->item = c.item;
  refusal->allowed = IsSubValueItem(d.id) ? "offset, target, mode (NAME=VALUE,...)" : RangeText(d);
  c.rule = RuleOf(d);
  const ItemRule& rule = c.rule;
  const ItemScale scale = ScaleOf(d);
  const std::string name = Quoted(d);

  if (scale.form == ValueForm::Reading) return refuse(name + " is a reading and takes no value");
  if (rule.effect == SetEffect::Refused) return refuse(name + " cannot be set: " + rule.why);

  // Neither option means both bits. The tests below compare with a single bit, so a store-only
  // item refuses a lone --apply but accepts the default.
  c.operation = (request.store ? ItemOpStore : 0) | (request.apply ? ItemOpApply : 0);
  if (c.operation == 0) c.operation = ItemOpStore | ItemOpApply;
  if (rule.operations == Operations::StoreOnly && c.operation == ItemOpApply) {
    return refuse(name + " is a firmware setting, taken at the next start: --apply alone changes nothing "
                  "(give --store, or neither)");
  }
  if (rule.operations == Operations::ApplyOnly && c.operation == ItemOpStore) {
    return refuse(name + " is set on the hardware only: --store alone changes nothing (give --apply, or neither)");
  }
  // For this effect rule.why holds where the data goes, not a reason, and so it is placed
  // mid-sentence.
  if (rule.effect == SetEffect::Buffer && !request.bufferGiven) {
    return refuse(name + " takes its data in " + std::string(rule.why) + ", not as VALUE");
  }

  const bool listValued = IsSubValueItem(d.id);
  // A given buffer wins over the value: the text is then not taken for a list, even if it looks
  // like one.
  const bool subList = !request.bufferGiven && LooksLikeSubValueList(request.value);
  std::vector<SubValueEntry> entries;
  if (subList && !ParseSubValueList(request.value, &entries, &error)) return refuse(error);
  if (subList && !listValued) return refuse(Hex32(d.id) + " takes a single value, not a sub-value list");
  if (listValued && !subList && !request.bufferGiven) {
    return refuse(Hex32(d.id) + " is list-valued: VALUE is NAME=VALUE[,NAME=VALUE...] (offset, target, mode)");
  }
  // An empty value is not parsed, and c.index then keeps the value CheckedSet starts with.
  const bool single = !subList && !request.value.empty();
  if (single && !ParseValue(d, request.value, request.byIndex, &c.index, &error)) return refuse(error);
  // An item without a range of its own is still bounded by the field that stores it. The maximum
  // itself is accepted, and a fieldMaximum of 0 means there is no such bound.
  if (single && !scale.hasRange && scale.form == ValueForm::Index && rule.fieldMaximum != 0 &&
      c.index > rule.fieldMaximum) {
    return refuse(name + " takes " + rule.fieldText + "; \"" + request.value + "\" does not fit its field");
  }
  if (single) {
    ItemStatus shown{};
    shown.status = ItemStatusOk;
    shown.value = c.index;
    refusal->valueText = ValueText(d, shown);
  }

  // The buffer: --buffer entries, or the (sub-index, index) pairs of a
  // sub-value list checked against the item's own table (a read).
  std::vector<uint32_t> numbers = request.buffer;
  // The names and limits of sub-values come from the item itself, so it has to be read before the
  // list can be checked. Each entry adds a pair to numbers: sub-index 0 with index 5, then 2 with
  // 1, gives 0, 5, 2, 1. The same pairs go into subIndexes and subValues, which the read-back
  // compares later.
  if (subList) {
    ItemBuffer table;
    const ItemStatus status = ReadItem(c.item, nullptr, &table);
    const std::vector<SubValue> subs = SubValuesOf(status, table);
    if (subs.empty()) return refuse(Hex32(d.id) + " answered no sub-value table to check the values against");
    numbers.clear();
    for (const SubValueEntry& entry : entries) {
      const auto sub = std::find_if(subs.begin(), subs.end(),
                                    [&](const SubValue& s) { return s.subIndex == entry.subIndex; });
      if (sub == subs.end()) return refuse(Hex32(d.id) + " has no sub-value " + std::to_string(entry.subIndex));
      uint32_t index = 0;
      if (!ParseSubValue(*sub, entry.text, request.byIndex, &index, &error)) return refuse(error);
      numbers.push_back(entry.subIndex);
      numbers.push_back(index);
      c.subIndexes.push_back(entry.subIndex);
      c.subValues.push_back(index);
    }
  }
  if (subList || request.bufferGiven) {
    if (!BuildItemBuffer(d.id, numbers, &c.buffer, &error)) return refuse("--buffer for " + Hex32(d.id) + ": " + error);
    c.hasBuffer = true;
  }

  // What this edit needs of the edits before it, and what it leaves.
  c.after = *plan;
  // A reference into c, so what is changed below travels with the checked set, and Apply adopts it
  // once the library has taken the value.
  EditState& after = c.after;
  const bool applyPath = (c.operation & ItemOpApply) != 0;
  if (d.id == ItemIdEnterBiosSetting && c.index != 1) {
    return refuse(name + " takes 1: any value it is given asks the firmware for its setup screen at the next "
                  "start, and a request cannot be withdrawn through it");
  }
  if (d.id == ItemIdLedS0Switch && plan->glimtWdl == 1) {
    return refuse(name + " cannot be set while \"GLIMT WDL\" is 1: the library then leaves the S0 lighting "
                  "alone. \"GLIMT WDL\" is a firmware setting (SetupLedData byte 0x03) the library cannot change");
  }
  // The plan is asked, not the hardware, so an earlier 'PPT Ctrl' 0 in the same run already lets
  // this limit through.
  if (d.id == ItemIdPptLimit && plan->pptCtrl == 1) {
    return refuse("PPT Ctrl is 1: the power-saving limit replaces this at the next load. Turn power saving off "
                  "first, in the same run: set 'PPT Ctrl' 0 + set 'PPT Limit[W]' " +
                  (request.value.empty() ? std::string("WATTS") : request.value));
  }
  if (d.id == ItemIdPptCtrl) {
    // Only switching on is refused; 0 stays allowed on such a processor.
    if (c.index == 1 && (d.flags & FlagUnavailable) != 0) {
      return refuse(name + " 1 would not last: this processor has no power-saving limit (the item is marked "
                    "unavailable), and the next load sets it back to 0");
    }
    after.pptCtrl = static_cast<int>(c.index & 0xFF);
  }
  // Selecting only records the bucket. The next ratio set reads it to tell a bucket edit from a
  // commit.
  if (rule.effect == SetEffect::CoreSelect) {
    c.core = CoreOf(d.id);
    after.cores[c.core].bucket = static_cast<uint8_t>(c.index);
  }
  if (rule.effect == SetEffect::Ratio) {
    c.core = CoreOf(d.id);
    CoreEdits& core = after.cores[c.core];
    const uint8_t bucket = plan->cores[c.core].bucket;
    if (bucket == CoreSelectCommit) {
      c.commit = true;
      // An apply commit after stores writes the stored ratios instead.
      const bool fromStore = !applyPath || core.lastWasStore;
      // Suppose the last ratio edit was --store alone and the commit uses --apply: lastWasStore is
      // true, so the store table must have an entry, even if the apply table is full.
      if (!HasEntry(fromStore ? core.storeTable : core.applyTable)) {
        return refuse("nothing of " + name + " is pending in this run to commit: select a bucket with set '" +
                      SelectName[c.core] + "' N and set its ratio first");
      }
      c.commitFromStore = fromStore;
      // Only the committed path stops being pending; an edit on the other path is still reported
      // by Uncommitted. The table entries themselves stay, so a later commit in the same run still
      // finds them.
      core.pendingSince[fromStore ? 1 : 0] = -1;
      core.lastWasStore = !applyPath;
    } else if (bucket < 8) {
      // The index counts from the item's minimum while the tables hold the ratio itself: with a
      // minimum of 8, index 34 is stored as 42. When both operations are asked for, only the apply
      // table is written.
      const uint8_t raw = static_cast<uint8_t>(c.index + d.minimum);
      (applyPath ? core.applyTable : core.storeTable)[bucket] = raw;
      // The tag of the first edit is kept when more follow, so the report points at where the
      // pending work began.
      int& since = core.pendingSince[applyPath ? 0 : 1];
      if (since < 0) since = tag;
      core.lastWasStore = !applyPath;
    } else {
      return refuse(name + " has no bucket " + std::to_string(bucket) + ": the library's tables hold buckets 0..7 "
                    "(set '" + SelectName[c.core] + "' to one of them, or to 0xFF to commit)");
    }
  }
  *plan = after;
  *checked = c;
  return true;
}

}  // namespace boardtune
