/*
 * Turns item readings into text or JSON on stdout, while notes go to stderr so that piped JSON
 * stays parseable. A listing reads each registered item through ReadItem, which gives back a
 * status and a table; the functions that print or convert a single item take those two as
 * arguments and read nothing themselves. For items picked out by IsSubValueItem the values come
 * from SubValuesOf, which needs status and table together, so the pair must stem from the same
 * read.
 */
#include "host/boardtune/item_view.h"

#include <cstdio>

#include "host/boardtune/item_format.h"
#include "host/boardtune/item_units.h"
#include "sim/board.h"
#include "sim/devices/acpi_board.h"

namespace boardtune {

// A get calls this whether or not a buffer was given; without text not even a blank line appears.
void PrintBuffer(const HostItem& item, const ItemBuffer& buffer, const ItemStatus& status) {
  const std::string text = ItemBufferText(item.descriptor.id, buffer, status);
  if (!text.empty()) std::printf("%s\n", text.c_str());
}

Json ItemWithSubValues(const HostItem& item, const ItemStatus& status, const ItemBuffer& table) {
  Json json = ItemJson(item.descriptor, status);
  // Other items carry no subValues key at all, rather than an empty one.
  if (IsSubValueItem(item.descriptor.id)) json["subValues"] = SubValuesJson(SubValuesOf(status, table));
  return json;
}

void PrintTableNotes() {
  if (!boardsim::acpi::GivenTables().given) return;
  const boardsim::acpi::FirmwareInterfaces interfaces = boardsim::acpi::Interfaces(boardsim::Current());
  // An empty string means nothing to report; otherwise it holds the reason shown in parentheses.
  if (!interfaces.globalLock.empty()) {
    std::fprintf(stderr, "boardtune: note: no ACPI global lock (%s): items that take it answer -1\n",
                 interfaces.globalLock.c_str());
  }
  if (!interfaces.variableChannel.empty()) {
    std::fprintf(stderr, "boardtune: note: no firmware variable channel (%s): settings do not show the firmware's values\n",
                 interfaces.variableChannel.c_str());
  }
}

// Returns 0 even when single items fail to read, since each failure shows in its own row or
// object.
int ListItems(bool json) {
  std::vector<HostItem> items = boardtune::RegisteredItems();
  if (json) {
    Json list = Json::array();
    for (const HostItem& item : items) {
      // Declared inside the loop so that no item can show the table of the one before it.
      ItemBuffer table;
      const ItemStatus status = ReadItem(item, nullptr, &table);
      list.push_back(ItemWithSubValues(item, status, table));
    }
    std::fputs(JsonLines(list).c_str(), stdout);
    PrintTableNotes();
    return 0;
  }
  std::printf("%-10s  %-36s  %-11s  %-10s  %-32s  %-22s  %s\n", "ID", "NAME", "KIND", "FLAGS", "RANGE/OPTIONS",
              "VALUE", "STATUS");
  for (const HostItem& item : items) {
    const ItemDescriptor& d = item.descriptor;
    ItemBuffer table;
    const ItemStatus status = ReadItem(item, nullptr, &table);
    std::string name = d.name != nullptr ? d.name : "(group header)";
    // The mask drops the top byte: a nameless 0x120600A0 stays "(group header)", a nameless
    // 0x120600A1 becomes "(no name)".
    if (d.name == nullptr && (d.id & 0xFFFFFF) != 0x0600A0) name = "(no name)";
    std::string value = ValueText(d, status);
    std::string range = RangeText(d);
    if (IsSubValueItem(d.id)) {
      value = HasValue(status.status) ? SubValueSummary(SubValuesOf(status, table)) : "-";
      range = "offset, target, mode (mV)";
    }
    std::printf("%-10s  %-36s  %-11s  %-10s  %-32s  %-22s  %s\n", Hex32(d.id).c_str(), name.c_str(),
                boardtune::KindName(d.id), Hex32(d.flags).c_str(), range.c_str(), value.c_str(),
                StatusText(status.status).c_str());
  }
  std::printf("%zu items\n", items.size());
  PrintTableNotes();
  return 0;
}

int FindItem(const std::vector<HostItem>& items, const std::string& key, HostItem* found, std::string* error) {
  // Copied in the order of items, so the index found here is valid for both vectors. On a refusal
  // *found stays as it was.
  std::vector<ItemDescriptor> descriptors;
  for (const HostItem& item : items) descriptors.push_back(item.descriptor);
  size_t index = 0;
  if (!FindItemByKey(key, descriptors, &index, error)) return 2;  // refused: nothing ran
  *found = items[index];
  return 0;
}

void PrintItem(const HostItem& item, const ItemStatus& status, const ItemBuffer& table) {
  const ItemDescriptor& d = item.descriptor;
  std::printf("id:       %s\n", Hex32(d.id).c_str());
  std::printf("name:     %s\n", d.name != nullptr ? d.name : "(none)");
  std::printf("kind:     %s\n", boardtune::KindName(d.id));
  std::printf("flags:    %s\n", Hex32(d.flags).c_str());
  if (IsSubValueItem(d.id)) {
    std::printf("value:    %s\n", HasValue(status.status) ? "sub-values below" : "-");
    std::printf("status:   %s\n", StatusText(status.status).c_str());
    for (const SubValue& sub : SubValuesOf(status, table)) {
      std::string name = SubValueName(sub.subIndex);
      if (name.empty()) name = std::to_string(sub.subIndex);
      // The colon joins the name before padding, so it counts towards the seven columns.
      std::printf("  %-7s %-22s range %s, default %s\n", (name + ":").c_str(), SubValueText(sub).c_str(),
                  SubValueRangeText(sub).c_str(), SubValueQuantity(sub, sub.defaultValue).c_str());
    }
    return;
  }
  // Poses as a successful read of the default, so that ValueText formats it just like the current
  // value.
  ItemStatus fallback{};
  fallback.status = ItemStatusOk;
  fallback.value = d.defaultValue;
  const ItemScale scale = ScaleOf(d);
  // Filled by QuantityOfValue in the condition below, before QuantityText uses it; if that
  // conversion fails, ValueText supplies the text.
  int64_t defaultMilli = 0;
  // The base clock answers no value of its own, but its default is a clock.
  const std::string defaultText = scale.form == ValueForm::Echo && QuantityOfValue(scale, d.defaultValue, &defaultMilli)
                                      ? QuantityText(scale, defaultMilli)
                                      : ValueText(d, fallback);
  std::printf("default:  %s\n", defaultText.c_str());
  std::printf("range:    %s\n", RangeText(d).c_str());
  std::printf("value:    %s\n", ValueText(d, status).c_str());
  std::printf("status:   %s\n", StatusText(status.status).c_str());
}

}  // namespace boardtune
