// Buffers of list-valued items, with the shapes of the fan items.
#include "host/boardtune/item_buffers.h"

#include <string.h>

#include <algorithm>
#include <cstdio>

#include "host/boardtune/item_format.h"
#include "seam/item_catalogue.h"

namespace boardtune {

namespace {

// Turns the numbers typed for a list-valued item into the bytes its callback receives, and prints
// those bytes again after the call. BuildItemBuffer chooses the layout by item ID: two switch
// bytes for the low-speed items, otherwise 32-bit entries closed by a terminator, with extra
// checks for the two fan source items. AttachItemBuffer then lends the storage to the status, so
// the ItemBuffer must outlive the call and keep its size while attached. ItemBufferText comes
// last, because it needs the bufferSize the item left in the status.
constexpr uint32_t SoftwareSourceItem = ItemIdSioFanSource;
constexpr uint32_t MultiSourceItem = ItemIdMultiSourceSwitch;
constexpr uint32_t SysLowSpeedItem = ItemIdSysLowSpeedSwitch;
constexpr uint32_t Aux1LowSpeedItem = ItemIdAux1LowSpeedSwitch;
constexpr uint32_t FanCount = 3;
// The low-speed switches answer a buffer size of 18 bytes.
constexpr uint32_t LowSpeedAnswerBytes = 18;

// The items the multi-source switch can take as a temperature source.
constexpr uint32_t TemperatureSources[] = {ItemIdGpuTemperature, ItemIdSecondSoftwareTemperature, ItemIdCpuTemperature,
                                           ItemIdCpuPackageTemperature, ItemIdMotherboardTemperature};

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// Building and printing both branch on this test, so the layout written and the layout read back
// stay the same for an ID.
bool IsByteValued(uint32_t id) { return id == SysLowSpeedItem || id == Aux1LowSpeedItem; }

// The size includes the terminator: the entries {1, 0x2D} give 12 bytes, the last four from
// ItemBufferEnd.
void SetEntries(const std::vector<uint32_t>& entries, ItemBuffer* buffer) {
  buffer->bytes.assign((entries.size() + 1) * 4, 0);
  memcpy(buffer->bytes.data(), entries.data(), entries.size() * 4);
  memcpy(buffer->bytes.data() + entries.size() * 4, &ItemBufferEnd, 4);
  buffer->size = static_cast<uint32_t>(buffer->bytes.size());
}

bool CheckFan(uint32_t fan, std::string* error) {
  if (fan < FanCount) return true;
  *error = "fan " + std::to_string(fan) + " does not exist: the fans are 0 (CPU), 1 (chassis 1) and 2 (chassis 2)";
  return false;
}

// The item takes the low byte of each temperature, so a negative one goes as
// its byte (-1 as 0xFF, which would otherwise read as the terminator).
bool SoftwareSourceBuffer(std::vector<uint32_t>* entries, std::string* error) {
  const std::vector<uint32_t>& numbers = *entries;
  if (numbers.empty() || numbers.size() % 2 != 0) {
    *error = "\"SIO Fan Source\" takes FAN,TEMPERATURE pairs; " + std::to_string(numbers.size()) +
             " number(s) given";
    return false;
  }
  for (size_t at = 0; at < numbers.size(); at += 2) {
    if (!CheckFan(numbers[at], error)) return false;
    // The number arrives as an unsigned word, and the cast recovers its sign: 0xFFFFFFD8 is
    // checked as -40 and then stored as 0xD8.
    const int32_t temperature = static_cast<int32_t>(numbers[at + 1]);
    if (temperature < -128 || temperature > 127) {
      *error = "temperature " + std::to_string(temperature) + " for fan " + std::to_string(numbers[at]) +
               " is outside -128..127 C";
      return false;
    }
    (*entries)[at + 1] = static_cast<uint8_t>(temperature);
  }
  return true;
}

bool MultiSourceBuffer(const std::vector<uint32_t>& numbers, std::string* error) {
  // The first number is the fan, which leaves one to three for the sources. Repeated sources pass,
  // as just the count and the membership are checked.
  if (numbers.size() < 2 || numbers.size() > 4) {
    *error = "\"VENTRA Multi Source Switch\" takes FAN,SOURCE[,SOURCE[,SOURCE]]; " +
             std::to_string(numbers.size()) + " number(s) given";
    return false;
  }
  if (!CheckFan(numbers[0], error)) return false;
  for (size_t at = 1; at < numbers.size(); ++at) {
    bool known = false;
    for (uint32_t source : TemperatureSources) known |= numbers[at] == source;
    if (!known) {
      *error = "source " + Hex(numbers[at]) +
               " is not a temperature item (0x0406002C, 0x0406002D, 0x06030012, 0x06030015, 0x06030020)";
      return false;
    }
  }
  return true;
}

}  // namespace

bool BuildItemBuffer(uint32_t id, const std::vector<uint32_t>& numbers, ItemBuffer* buffer,
                     std::string* error) {
  if (IsByteValued(id)) {
    if (numbers.size() != 2 || numbers[0] > 1 || numbers[1] > 1) {
      *error = "a \"Low Speed Control Switch\" takes SWITCH,MODE, each 0 or 1 (mode 1 = PWM, 0 = DC)";
      return false;
    }
    // The storage has the full answer size although two bytes are passed in: the item may raise
    // bufferSize, and the printer then reads that many bytes, zero where nothing was written.
    buffer->bytes.assign(LowSpeedAnswerBytes, 0);
    buffer->bytes[0] = static_cast<uint8_t>(numbers[0]);
    buffer->bytes[1] = static_cast<uint8_t>(numbers[1]);
    buffer->size = 2;
    return true;
  }
  // A copy, because the software-source check rewrites the temperatures in place. The buffer
  // itself is filled after the checks, so a refusal leaves it as it was.
  std::vector<uint32_t> entries = numbers;
  if (id == SoftwareSourceItem && !SoftwareSourceBuffer(&entries, error)) return false;
  if (id == MultiSourceItem && !MultiSourceBuffer(numbers, error)) return false;
  SetEntries(entries, buffer);
  return true;
}

void AttachItemBuffer(ItemBuffer* buffer, ItemStatus* status) {
  // An empty vector may return any pointer from data(), so an item without a buffer gets an
  // explicit null.
  status->buffer = buffer->bytes.empty() ? nullptr : buffer->bytes.data();
  status->bufferSize = buffer->size;
}

std::string ItemBufferText(uint32_t id, const ItemBuffer& buffer, const ItemStatus& status) {
  if (buffer.bytes.empty()) return std::string();
  // bufferSize is whatever the item left there and may exceed the storage, so the smaller of the
  // two bounds the reads.
  const size_t bytes = std::min<size_t>(buffer.bytes.size(), status.bufferSize);
  std::string text = "buffer:";
  if (IsByteValued(id)) {
    for (size_t at = 0; at < bytes; ++at) text += " " + Hex(buffer.bytes[at]);
    return text;
  }
  // Reads whole entries: with 10 bytes the entries at 0 and 4 are printed, and the two bytes left
  // over are ignored.
  for (size_t at = 0; at + 4 <= bytes; at += 4) {
    uint32_t entry;
    memcpy(&entry, buffer.bytes.data() + at, 4);
    if (entry == ItemBufferEnd) break;
    text += " " + Hex(entry);
  }
  return text;
}

ItemBuffer SubValueTable() {
  ItemBuffer table;
  table.bytes.resize(SubValueTableEntries * sizeof(uint32_t));
  for (size_t at = 0; at < table.bytes.size(); at += sizeof(uint32_t)) {
    memcpy(table.bytes.data() + at, &ItemBufferEnd, sizeof(uint32_t));
  }
  table.size = static_cast<uint32_t>(table.bytes.size());
  return table;
}

ItemStatus ReadItem(const HostItem& item, ItemBuffer* buffer, ItemBuffer* table) {
  ItemStatus status{};
  if (buffer != nullptr) {
    AttachItemBuffer(buffer, &status);
  } else if (table != nullptr && IsSubValueItem(item.descriptor.id)) {
    *table = SubValueTable();
    AttachItemBuffer(table, &status);
  }
  GetValue(item, &status);
  return status;
}

std::vector<SubValue> SubValuesOf(const ItemStatus& status, const ItemBuffer& table) {
  if (!HasValue(status.status) || table.bytes.empty()) return {};
  const size_t bytes = std::min<size_t>(table.bytes.size(), status.bufferSize);
  std::vector<uint32_t> entries(bytes / sizeof(uint32_t));
  if (!entries.empty()) memcpy(entries.data(), table.bytes.data(), entries.size() * sizeof(uint32_t));
  return ParseSubValueTable(entries.data(), entries.size());
}

}  // namespace boardtune
