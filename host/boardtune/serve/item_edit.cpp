// The page's edits through the tool's set checks. Kept to this one class
// so that it can follow the tool's set path wherever that goes.
#include "host/boardtune/serve/item_edit.h"

#include <algorithm>
#include <cstring>

#include "host/boardtune/item_buffers.h"
#include "host/boardtune/item_format.h"
#include "host/boardtune/item_units.h"

namespace boardtune {
namespace serve {

namespace {

EditResult Refusal(const HostItem& item, const std::string& message) {
  EditResult result;
  result.outcome = EditOutcome::Refused;
  result.item = item;
  result.message = message;
  result.allowed = IsSubValueItem(item.descriptor.id) ? "offset=VALUE, target=VALUE|none, mode=adaptive|override"
                                                      : AllowedText(item.descriptor);
  return result;
}

// The sub-value table the item hands out now: the ranges its list is
// checked against.
std::vector<SubValue> CurrentSubValues(const HostItem& item) {
  ItemBuffer table;
  table.bytes.resize(SubValueTableEntries * sizeof(uint32_t));
  for (size_t at = 0; at < table.bytes.size(); at += sizeof(uint32_t)) {
    std::memcpy(table.bytes.data() + at, &ItemBufferEnd, sizeof(uint32_t));
  }
  table.size = static_cast<uint32_t>(table.bytes.size());
  ItemStatus status{};
  AttachItemBuffer(&table, &status);
  GetValue(item, &status);
  if (!HasValue(status.status)) return {};
  std::vector<uint32_t> entries(std::min<size_t>(table.bytes.size(), status.bufferSize) / sizeof(uint32_t));
  if (!entries.empty()) std::memcpy(entries.data(), table.bytes.data(), entries.size() * sizeof(uint32_t));
  return ParseSubValueTable(entries.data(), entries.size());
}

std::string FailureText(const ItemDescriptor& d, int32_t status) {
  const ItemScale scale = ScaleOf(d);
  if (status == ItemStatusUnsupported) return scale.readOnly ? "the item is read-only" : "the item takes no value";
  if (status == ItemStatusInvalid) return "the item did not answer (status -1)";
  return "the item answered status " + StatusText(status);
}

}  // namespace

EditResult ItemEdits::Edit(const EditRequest& request) {
  const std::vector<HostItem>& items = items_;
  std::vector<ItemDescriptor> descriptors;
  for (const HostItem& item : items) descriptors.push_back(item.descriptor);
  EditResult result;
  size_t found = 0;
  if (!FindItemByKey(request.item, descriptors, &found, &result.message)) {
    result.outcome = EditOutcome::Unknown;
    return result;
  }
  const HostItem& item = items[found];
  const ItemDescriptor& d = item.descriptor;
  const ItemScale scale = ScaleOf(d);
  if (request.value.empty()) return Refusal(item, "no value given");

  ItemStatus status{};
  ItemBuffer buffer;
  bool hasBuffer = false;
  if (IsSubValueItem(d.id)) {
    std::vector<SubValueEntry> entries;
    std::string error;
    if (!LooksLikeSubValueList(request.value) || !ParseSubValueList(request.value, &entries, &error)) {
      return Refusal(item, Hex32(d.id) + " is list-valued: the value is NAME=VALUE[,NAME=VALUE...] (offset, target, "
                                         "mode)" + (error.empty() ? "" : ": " + error));
    }
    const std::vector<SubValue> subs = CurrentSubValues(item);
    if (subs.empty()) return Refusal(item, Hex32(d.id) + " answered no sub-value table to check the values against");
    std::vector<uint32_t> numbers;
    for (const SubValueEntry& entry : entries) {
      const auto sub =
          std::find_if(subs.begin(), subs.end(), [&](const SubValue& s) { return s.subIndex == entry.subIndex; });
      if (sub == subs.end()) return Refusal(item, Hex32(d.id) + " has no sub-value " + std::to_string(entry.subIndex));
      uint32_t index = 0;
      if (!ParseSubValue(*sub, entry.text, request.byIndex, &index, &error)) return Refusal(item, error);
      numbers.push_back(entry.subIndex);
      numbers.push_back(index);
    }
    if (!BuildItemBuffer(d.id, numbers, &buffer, &error)) return Refusal(item, error);
    hasBuffer = true;
  } else {
    std::string error;
    if (!ParseValue(d, request.value, request.byIndex, &status.value, &error)) return Refusal(item, error);
  }

  status.operation = ItemOpStore | ItemOpApply;
  if (hasBuffer) AttachItemBuffer(&buffer, &status);
  result.item = item;
  result.sent = status;
  SetValue(item, &status);
  result.answer = status;
  if (!HasValue(status.status)) {
    result.outcome = EditOutcome::Failed;
    result.message = "set " + Hex32(d.id) + ": " + FailureText(d, status.status);
    return result;
  }
  result.outcome = EditOutcome::Done;
  ItemStatus shown = result.sent;
  shown.status = ItemStatusOk;
  result.message = "set " + std::string(d.name != nullptr ? d.name : Hex32(d.id)) + " to " +
                   (hasBuffer ? request.value : ValueText(d, shown));
  if (!hasBuffer && !scale.writeOnly && scale.form != ValueForm::Echo) {
    ItemStatus now{};
    GetValue(item, &now);
    if (HasValue(now.status)) {
      result.readBack = true;
      result.after = now;
      result.message += "; now " + ValueText(d, now);
    }
  }
  return result;
}

}  // namespace serve
}  // namespace boardtune
