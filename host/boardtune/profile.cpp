// Profiles (see profile.h).
#include "host/boardtune/profile.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "host/boardtune/item_buffers.h"
#include "host/boardtune/item_format.h"
#include "host/boardtune/item_rules.h"
#include "host/boardtune/power_report.h"
#include "seam/item_catalogue.h"
#include "sim/board.h"

namespace boardtune {

namespace {

const uint32_t SelectIds[2] = {ItemIdPerformanceCoreSelect, ItemIdEfficientCoreSelect};
const uint32_t RatioIds[2] = {ItemIdPerformanceCoreRatio, ItemIdEfficientCoreRatio};

// A word of a script line: double-quoted, with the quote and backslash
// escaped.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string NameOf(const ItemDescriptor& d) { return d.name != nullptr ? d.name : Hex32(d.id); }

ItemStatus Shown(uint32_t value) {
  ItemStatus status{};
  status.status = ItemStatusOk;
  status.value = value;
  return status;
}

// The value as set takes it in the item's unit ("1200mV", "60x", "Auto"),
// or "--index N" where no unit text reads back as the same index.
std::string ValueWords(const ItemDescriptor& d, uint32_t index) {
  std::string text = ValueText(d, Shown(index));
  const size_t paren = text.find(" (");
  if (paren != std::string::npos) text.erase(paren);
  // "1200 mV" is typed as 1200mV.
  const size_t blank = text.find(' ');
  if (blank != std::string::npos && blank > 0 && std::isdigit(static_cast<unsigned char>(text[blank - 1]))) {
    text.erase(blank, 1);
  }
  uint32_t back = 0;
  std::string ignored;
  if (!text.empty() && ParseValue(d, text, false, &back, &ignored) && back == index) {
    return text.find(' ') != std::string::npos || text[0] == '-' ? Quoted(text) : text;
  }
  return "--index " + std::to_string(index);
}

const HostItem* Find(const std::vector<HostItem>& items, uint32_t id) {
  for (const HostItem& item : items) {
    if (item.descriptor.id == id) return &item;
  }
  return nullptr;
}

// Selects bucket `bucket` of core type `core` through the editor; false
// when the library does not take it.
bool SelectBucket(ItemEditor* editor, int core, uint32_t bucket) {
  SetRequest select;
  select.item = Hex32(SelectIds[core]);
  select.value = std::to_string(bucket);
  select.byIndex = true;
  return editor->Set(select).verdict == SetVerdict::Held;
}

// The package limit as the profile keeps it: a watts value when both
// limits are the one the item set, else the firmware's own limits (0).
uint32_t LimitToKeep(const ItemStatus& status) {
  const PowerReport limits = ReadPowerReport(boardsim::Current(), 0);
  const double asked = static_cast<double>(status.value);
  const bool both = std::fabs(limits.powerLimit1Watts - asked) < 0.0625 &&
                    std::fabs(limits.powerLimit2Watts - asked) < 0.0625;
  return both ? status.value : 0;
}

std::string LimitText(const ItemDescriptor& d, uint32_t index) {
  return index == 0 ? std::string("the firmware's limits") : ValueText(d, Shown(index));
}

}  // namespace

std::string SaveProfile(ItemEditor* editor, const std::string& boardDirectory) {
  const std::vector<HostItem>& items = editor->Items();
  std::string out =
      "# boardtune profile: the board's settings as set commands, by name and in their units.\n"
      "# board: " + boardDirectory + "\n"
      "# Load it with: boardtune profile load FILE (checked whole, then applied in one load);\n"
      "# compare it with the board with: boardtune profile diff FILE\n";
  EditState plan = editor->State();
  // A line is kept only when a load would take it.
  auto emit = [&](const SetRequest& request, const std::string& line) {
    CheckedSet checked;
    SetResult refusal;
    if (editor->Check(request, &plan, &checked, &refusal)) {
      out += line + "\n";
    } else {
      out += "# not saved: " + line + " (" + refusal.error + ")\n";
    }
  };
  // By name, unless another item has the same name (a setting and its
  // reading): then by ID, the name as a comment.
  auto line = [&](const ItemDescriptor& d, const std::string& words) {
    const size_t same = static_cast<size_t>(std::count_if(items.begin(), items.end(), [&](const HostItem& other) {
      return d.name != nullptr && other.descriptor.name != nullptr &&
             std::string(other.descriptor.name) == d.name;
    }));
    if (d.name == nullptr || same > 1) {
      return "set " + Hex32(d.id) + " " + words + (words.find('#') == std::string::npos ? "  # " : " ") + NameOf(d);
    }
    return "set " + Quoted(NameOf(d)) + " " + words;
  };
  std::vector<std::string> skipped;
  const HostItem* limit = nullptr;
  for (const HostItem& item : items) {
    const ItemDescriptor& d = item.descriptor;
    const ItemRule rule = RuleOf(d);
    if (d.id == ItemIdPptLimit) {
      limit = &item;  // after "PPT Ctrl", which decides whether it lasts
      continue;
    }
    if (rule.effect == SetEffect::Ratio || rule.effect == SetEffect::CoreSelect) continue;
    if (rule.profiled == Profiled::No || rule.effect != SetEffect::Normal) {
      if (rule.effect != SetEffect::Refused && d.name != nullptr) {
        skipped.push_back(NameOf(d) + ": " + (rule.skipReason != nullptr ? rule.skipReason : "not a setting"));
      }
      continue;
    }
    const ItemScale scale = ScaleOf(d);
    if (scale.form == ValueForm::Reading || scale.form == ValueForm::Echo) continue;
    ItemBuffer table;
    const ItemStatus status = ReadItem(item, nullptr, &table);
    if (!HasValue(status.status)) {
      skipped.push_back(NameOf(d) + ": " + StatusText(status.status) + " when read");
      continue;
    }
    SetRequest request;
    request.item = Hex32(d.id);
    if (IsSubValueItem(d.id)) {
      std::string list;
      for (const SubValue& sub : SubValuesOf(status, table)) {
        const std::string name = SubValueName(sub.subIndex);
        if (name.empty()) continue;
        list += (list.empty() ? "" : ",") + name + "=" + std::to_string(sub.value);
      }
      request.value = list;
      request.byIndex = true;
      emit(request, line(d, list + " --index") + "  # " + SubValueSummary(SubValuesOf(status, table)));
      continue;
    }
    request.value = std::to_string(status.value);
    request.byIndex = true;
    emit(request, line(d, ValueWords(d, status.value)));
  }
  if (limit != nullptr) {
    const ItemStatus status = ReadItem(*limit, nullptr, nullptr);
    if (HasValue(status.status)) {
      const uint32_t keep = LimitToKeep(status);
      SetRequest request;
      request.item = Hex32(ItemIdPptLimit);
      request.value = std::to_string(keep);
      request.byIndex = true;
      emit(request, line(limit->descriptor, keep == 0 ? "0  # the firmware's own limits"
                                                      : ValueWords(limit->descriptor, keep)));
    }
  }
  // The turbo buckets: each selected and set, then committed into the MSR.
  for (int core = 0; core < 2; ++core) {
    const HostItem* select = Find(items, SelectIds[core]);
    const HostItem* ratio = Find(items, RatioIds[core]);
    if (select == nullptr || ratio == nullptr) continue;
    const uint32_t buckets = std::min<uint32_t>(ScaleOf(select->descriptor).count, 8);
    bool any = false;
    for (uint32_t bucket = 0; bucket < buckets && bucket != CoreSelectCommit; ++bucket) {
      if (!SelectBucket(editor, core, bucket)) break;
      const ItemStatus status = ReadItem(*ratio, nullptr, nullptr);
      if (!HasValue(status.status)) continue;
      SetRequest pick;
      pick.item = Hex32(SelectIds[core]);
      pick.value = std::to_string(bucket);
      pick.byIndex = true;
      emit(pick, line(select->descriptor, std::to_string(bucket)));
      SetRequest set;
      set.item = Hex32(RatioIds[core]);
      set.value = std::to_string(status.value);
      set.byIndex = true;
      emit(set, line(ratio->descriptor, ValueWords(ratio->descriptor, status.value)));
      any = true;
    }
    if (!any) continue;
    SetRequest commitSelect;
    commitSelect.item = Hex32(SelectIds[core]);
    commitSelect.value = "0xFF";
    emit(commitSelect, line(select->descriptor, "0xFF"));
    SetRequest commit;
    commit.item = Hex32(RatioIds[core]);
    commit.value = "0";
    commit.byIndex = true;
    emit(commit, line(ratio->descriptor, "--index 0  # commits the buckets above"));
  }
  for (const std::string& reason : skipped) out += "# not a profile setting: " + reason + "\n";
  return out;
}

bool DiffProfile(ItemEditor* editor, const std::vector<Step>& steps, std::vector<ProfileDifference>* differences,
                 std::string* error) {
  const std::vector<HostItem>& items = editor->Items();
  std::vector<ItemDescriptor> descriptors;
  for (const HostItem& item : items) descriptors.push_back(item.descriptor);
  uint32_t bucket[2] = {editor->State().cores[0].bucket, editor->State().cores[1].bucket};
  for (const Step& step : steps) {
    size_t found = 0;
    if (!FindItemByKey(step.item, descriptors, &found, error)) return *error = step.where + *error, false;
    const HostItem& item = items[found];
    const ItemDescriptor& d = item.descriptor;
    const ItemRule rule = RuleOf(d);
    const int core = d.id == ItemIdEfficientCoreSelect || d.id == ItemIdEfficientCoreRatio ? 1 : 0;
    if (IsSubValueItem(d.id)) {
      ItemBuffer table;
      const ItemStatus now = ReadItem(item, nullptr, &table);
      const std::vector<SubValue> subs = SubValuesOf(now, table);
      std::vector<SubValueEntry> entries;
      if (!ParseSubValueList(step.valueText, &entries, error)) return *error = step.where + *error, false;
      std::vector<SubValue> wanted = subs;
      for (const SubValueEntry& entry : entries) {
        const auto sub = std::find_if(wanted.begin(), wanted.end(),
                                      [&](const SubValue& s) { return s.subIndex == entry.subIndex; });
        if (sub == wanted.end()) return *error = step.where + Hex32(d.id) + " has no such sub-value", false;
        if (!ParseSubValue(*sub, entry.text, step.byIndex, &sub->value, error)) {
          return *error = step.where + *error, false;
        }
      }
      const std::string board = SubValueSummary(subs), profile = SubValueSummary(wanted);
      if (board != profile) differences->push_back({NameOf(d), board, profile});
      continue;
    }
    uint32_t index = 0;
    if (!ParseValue(d, step.valueText, step.byIndex, &index, error)) return *error = step.where + *error, false;
    if (rule.effect == SetEffect::CoreSelect) {
      bucket[core] = index;
      continue;
    }
    if (rule.effect == SetEffect::Ratio) {
      if (bucket[core] == CoreSelectCommit) continue;  // the commit itself
      if (!SelectBucket(editor, core, bucket[core])) {
        return *error = step.where + "bucket " + std::to_string(bucket[core]) + " cannot be selected", false;
      }
    }
    const ItemStatus now = ReadItem(item, nullptr, nullptr);
    if (!HasValue(now.status)) {
      return *error = step.where + NameOf(d) + " cannot be read to compare (" + StatusText(now.status) + ")", false;
    }
    std::string board = ValueText(d, now), profile = ValueText(d, Shown(index));
    if (d.id == ItemIdPptLimit) {
      board = LimitText(d, LimitToKeep(now));
      profile = LimitText(d, index);
    }
    if (rule.effect == SetEffect::Ratio) {
      board = "bucket " + std::to_string(bucket[core]) + " " + board;
      profile = "bucket " + std::to_string(bucket[core]) + " " + profile;
    }
    if (board != profile) differences->push_back({NameOf(d), board, profile});
  }
  return true;
}

Json DifferencesJson(const std::vector<ProfileDifference>& differences) {
  Json list = Json::array();
  for (const ProfileDifference& difference : differences) {
    Json entry;
    entry["item"] = difference.item;
    entry["board"] = difference.board;
    entry["profile"] = difference.profile;
    list.push_back(entry);
  }
  Json json;
  json["differences"] = list;
  return json;
}

}  // namespace boardtune
