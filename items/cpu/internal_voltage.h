// C_GROUP3_CPU_INTERNAL_VOLTAGE: the voltage settings of four processor
// domains (cores, system agent, L2, ring) as list-valued items. GetItem
// hands the host an 88-byte sub-value table (offset, target and mode, each
// with its current index and range; ended by 0xFFFFFFFF); SetItem takes
// (sub-index, index) pairs ended by 0xFFFFFFFF.
#ifndef ITEMS_CPU_INTERNAL_VOLTAGE_H
#define ITEMS_CPU_INTERNAL_VOLTAGE_H

#include <stdint.h>

#include "itemcore/item.h"
#include "items/cpu/oc_mailbox.h"

// Sub-indices of the table's sub-records and of the host's pairs.
enum InternalVoltageSubIndex : uint32_t {
  SubIndexVoltageOffset = 0,
  SubIndexVoltageTarget = 1,
  SubIndexVoltageTargetMode = 2,
};

constexpr uint32_t SubRecordWords = 7;
constexpr uint32_t SubValueTableWords = 3 * SubRecordWords + 1;
constexpr uint32_t SubValueTableBytes = SubValueTableWords * 4;
static_assert(SubValueTableBytes == 88, "three sub-records of seven words and the terminator");

class __attribute__((packed)) C_GROUP3_CPU_INTERNAL_VOLTAGE : public C_ITEM {
 public:
  // Fills the table; "CPU L2 Voltage" turns itself internal when the
  // efficient-core count item (0x0300FF21) reads 0.
  explicit C_GROUP3_CPU_INTERNAL_VOLTAGE(const ItemDescriptor& descriptor);
  // The table of the item's domain, current values read from the mailbox:
  // status 1 with bufferSize 88; 0x40 when bufferSize is below 88 (buffer
  // and bufferSize untouched); 0 on a mailbox error or a null buffer.
  void GetItem(ItemStatus* status) override;
  // Applies the host's pairs (within bufferSize) to the domain's settings as
  // read and writes them back: status 1, or 0 on a mailbox error or a null
  // buffer (nothing touched then).
  void SetItem(ItemStatus* status) override;

  void GetInternalVoltage(ItemStatus* status, uint8_t domain);
  void SetInternalVoltage(ItemStatus* status, uint8_t domain);

 private:
  // The table's word `index` (the object may sit at any byte offset).
  void SetTableWord(uint32_t index, uint32_t word);

  uint8_t table_[SubValueTableBytes];  // 22 little-endian words
};

#if defined(__i386__)
static_assert(sizeof(C_GROUP3_CPU_INTERNAL_VOLTAGE) == 44 + 88, "item + sub-value table");
#endif

// The four "VfItem.VfSettings..." lines of a settings record about to be
// written (shared with the turbo ratio commit).
void LogVfItem(const VfSettings& settings);

#endif  // ITEMS_CPU_INTERNAL_VOLTAGE_H
