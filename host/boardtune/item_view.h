// What boardtune prints of items: the list, one item with its default and
// range, a buffer item's table, and the notes of a board serving another
// firmware's tables.
#ifndef HOST_BOARDTUNE_ITEM_VIEW_H
#define HOST_BOARDTUNE_ITEM_VIEW_H

#include <string>
#include <vector>

#include "host/boardtune/item_buffers.h"
#include "host/boardtune/item_host.h"
#include "host/boardtune/json_text.h"

namespace boardtune {

void PrintBuffer(const HostItem& item, const ItemBuffer& buffer, const ItemStatus& status);
Json ItemWithSubValues(const HostItem& item, const ItemStatus& status, const ItemBuffer& table);
// On a board serving another firmware's tables: what those tables leave
// the items without, so that the -1 answers and the settings' values have their cause.
void PrintTableNotes();
// Every registered item, read once: a table, or JSON lines.
int ListItems(bool json);
// The item `key` names (ID or name); 2 with the reason when none does.
int FindItem(const std::vector<HostItem>& items, const std::string& key, HostItem* found, std::string* error);
void PrintItem(const HostItem& item, const ItemStatus& status, const ItemBuffer& table);

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_ITEM_VIEW_H
