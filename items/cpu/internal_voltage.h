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

// A sub-record's range as the host reads it: the default index, the
// minimum (as in ItemDescriptor) and the count.
struct SubRecordRange {
  uint32_t defaultIndex, minimum, count;
};
// The minimum word of a sub-record that starts at `millivolts`: the low 24
// bits a two's complement, scale code 0.
constexpr uint32_t SubRecordMillivolts(int32_t millivolts) { return static_cast<uint32_t>(millivolts) & 0x00FFFFFF; }

constexpr uint32_t SubRecordWords = 7;
constexpr uint32_t SubValueTableWords = 3 * SubRecordWords + 1;
constexpr uint32_t SubValueTableBytes = SubValueTableWords * 4;
static_assert(SubValueTableBytes == 88, "three sub-records of seven words and the terminator");

class __attribute__((packed)) C_GROUP3_CPU_INTERNAL_VOLTAGE : public C_ITEM {
 public:
  // An item's row (BoundItem, itemcore/item_rows.h): its domain and the
  // ranges of its offset, target and mode sub-records.
  struct Row {
    OcMailboxDomain domain;
    SubRecordRange offset, target, mode;
  };

  // The table of the item's domain, current values read from the mailbox:
  // status 1 with bufferSize 88; 0x40 when bufferSize is below 88 (buffer
  // and bufferSize untouched); 0 on a mailbox error or a null buffer, and
  // for an object without a row.
  void GetItem(ItemStatus* status) override;
  // Applies the host's pairs (within bufferSize) to the domain's settings as
  // read and writes them back: status 1, or 0 on a mailbox error or a null
  // buffer (nothing touched then), and for an object without a row.
  void SetItem(ItemStatus* status) override;

  void GetInternalVoltage(ItemStatus* status, uint8_t domain);
  void SetInternalVoltage(ItemStatus* status, uint8_t domain);

  // The item's row; null for an object built without one.
  virtual const Row* BoundRow() const { return nullptr; }

 protected:
  // Fills the table from the row; the L2 domain's item turns itself
  // internal when the efficient-core bucket count reads 0.
  C_GROUP3_CPU_INTERNAL_VOLTAGE(const ItemDescriptor& descriptor, const Row& row);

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
