// The internal-voltage items: sub-value tables, index <-> millivolt
// mapping per domain, and the read and write through the mailbox.
#include "items/cpu/internal_voltage.h"

#include <string.h>

#include "debuglog/debug_log.h"
#include "itemcore/item_init.h"
#include "items/cpu/cpu_msrs.h"
#include "platform/msr.h"

namespace {

constexpr uint32_t SubValueFlags = 0x08000000;

// The lowest target an index stands for (index = target - t0).
uint32_t TargetBase(uint8_t domain) {
  return domain == OcDomainSystemAgent || domain == OcDomainL2 ? 700 : 250;
}
// Offset index 0 stands for -999 mV, except on the system agent (0 mV).
int32_t OffsetBias(uint8_t domain) { return domain == OcDomainSystemAgent ? 0 : 999; }

constexpr int32_t OffsetLimitMillivolts = 1000;
constexpr uint32_t TargetLimitMillivolts = 4095;

// On the cores -50 mV becomes index 949. An offset below the domain's range, such as any negative
// one on the system agent, reads as index 0 instead of wrapping to a huge unsigned value.
uint32_t OffsetIndex(int16_t offset, uint8_t domain) {
  const int32_t index = offset + OffsetBias(domain);
  return index > 0 ? static_cast<uint32_t>(index) : 0;
}
// A target at or below the base, including 0 for no target, gives index 0, so the unsigned
// subtraction can't wrap. On the cores 1200 mV becomes 950.
uint32_t TargetIndex(uint16_t target, uint8_t domain) {
  return target > TargetBase(domain) ? target - TargetBase(domain) : 0;
}

// Host indexes back to the record's fields, clamped to what the fields and
// the conversions hold before they are narrowed.
int16_t OffsetFromIndex(uint32_t index, uint8_t domain) {
  // The index comes from the host unchecked against the table's count, so the subtraction is done
  // in 64 bits. On the cores 949 gives -50 mV, and anything from 1999 up ends at the 1000 mV
  // limit.
  int64_t millivolts = static_cast<int64_t>(index) - OffsetBias(domain);
  if (millivolts > OffsetLimitMillivolts) millivolts = OffsetLimitMillivolts;
  if (millivolts < -OffsetLimitMillivolts) millivolts = -OffsetLimitMillivolts;
  return static_cast<int16_t>(millivolts);
}
uint16_t TargetFromIndex(uint32_t index, uint8_t domain) {
  if (index == 0) return 0;  // no target
  // The 64-bit sum keeps an index near the 32-bit maximum from wrapping to a small voltage before
  // the limit is applied. On the cores 950 gives 1200 mV.
  const uint64_t millivolts = static_cast<uint64_t>(index) + TargetBase(domain);
  return static_cast<uint16_t>(millivolts < TargetLimitMillivolts ? millivolts : TargetLimitMillivolts);
}

// Words 0..6 of a sub-record.
void FillSubRecord(uint32_t* words, InternalVoltageSubIndex subIndex, const SubRecordRange& range) {
  words[0] = subIndex;
  // The current index, which GetInternalVoltage patches in on each read.
  words[1] = 0;
  words[2] = SubValueFlags;
  words[3] = range.defaultIndex;
  words[4] = range.minimum;
  words[5] = 1;
  words[6] = range.count;
}

uint32_t ReadWord(const void* buffer, uint32_t offset) {
  // Copying the bytes makes no assumption about the alignment of the host's buffer.
  uint32_t word;
  memcpy(&word, static_cast<const uint8_t*>(buffer) + offset, sizeof word);
  return word;
}

}  // namespace

void LogVfItem(const VfSettings& settings) {
  DebugLog("VfItem.VfSettings.VoltageTargetMode  = 0x%X\n", settings.VoltageTargetMode);
  DebugLog("VfItem.VfSettings.VoltageTarget  = 0x%X\n", settings.VoltageTarget);
  DebugLog("VfItem.VfSettings.MaxOcRatio  = 0x%X\n", settings.MaxOcRatio);
  // A negative offset prints sign-extended, so -50 mV shows as 0xFFFFFFCE.
  DebugLog("VfItem.VfSettings.VoltageOffset  = 0x%X\n", static_cast<int32_t>(settings.VoltageOffset));
}

C_GROUP3_CPU_INTERNAL_VOLTAGE::C_GROUP3_CPU_INTERNAL_VOLTAGE(const ItemDescriptor& descriptor, const Row& row)
    : C_ITEM(descriptor) {
  if (row.domain == OcDomainL2) {
    // No L2 domain without efficient cores.
    ItemStatus efficientCores{};
    SlotItem<C_ITEM>(Slot::EfficientCoreBuckets)->GetItem(&efficientCores);
    if (efficientCores.value == 0) descriptor_.flags |= ItemFlagInternal;
  }
  uint32_t words[SubValueTableWords] = {};
  FillSubRecord(&words[0], SubIndexVoltageOffset, row.offset);
  FillSubRecord(&words[SubRecordWords], SubIndexVoltageTarget, row.target);
  FillSubRecord(&words[2 * SubRecordWords], SubIndexVoltageTargetMode, row.mode);
  words[SubValueTableWords - 1] = ItemBufferEnd;
  memcpy(table_, words, sizeof table_);
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::SetTableWord(uint32_t index, uint32_t word) {
  // The index counts 32-bit words, while the copy is addressed in bytes.
  memcpy(table_ + 4 * index, &word, sizeof word);
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem(ItemStatus* status) {
  const Row* row = BoundRow();
  if (row == nullptr) {
    status->status = ItemStatusFailed;
    return;
  }
  GetInternalVoltage(status, row->domain);
  DebugLog("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetItem case 0x%08X\n", descriptor_.id);
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem(ItemStatus* status) {
  const Row* row = BoundRow();
  if (row == nullptr) {
    status->status = ItemStatusFailed;
    return;
  }
  SetInternalVoltage(status, row->domain);
  DebugLog("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetItem case 0x%08X\n", descriptor_.id);
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage(ItemStatus* status, uint8_t domain) {
  DebugLog("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage\n");
  // The table goes to the host's buffer; without one there is nothing to do.
  if (status->buffer == nullptr) {
    status->status = ItemStatusFailed;
    return;
  }
  VfSettings settings{};
  // The domain goes in as the selector; the same structure carries the current settings back.
  settings.DomainId = domain;
  settings.Param2 = 0;
  uint32_t completion = 0;
  const Status result = GetVfSettings(&settings, &completion);
  if (!OcMailboxSucceeded(result, completion)) {
    DebugLog("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x \n", completion);
    status->status = ItemStatusFailed;
    return;
  }
  // Word 1 of each sub-record takes the live index. The member table is updated before the buffer
  // size is checked, so it changes even when the host's buffer is too small.
  SetTableWord(1, OffsetIndex(settings.VoltageOffset, domain));
  SetTableWord(SubRecordWords + 1, TargetIndex(settings.VoltageTarget, domain));
  SetTableWord(2 * SubRecordWords + 1, settings.VoltageTargetMode);

  if (status->bufferSize < SubValueTableBytes) {
    // Nothing is copied and bufferSize stays as the host passed it; on success it becomes the
    // number of bytes written.
    status->status = ItemStatusBufferTooSmall;
  } else {
    memcpy(status->buffer, table_, SubValueTableBytes);
    status->bufferSize = SubValueTableBytes;
    status->status = ItemStatusOk;
  }
  DebugLog("CurrentVfItem.VfSettings.VoltageTargetMode  = 0x%X\n", settings.VoltageTargetMode);
  DebugLog("CurrentVfItem.VfSettings.VoltageTarget  = 0x%X\n", settings.VoltageTarget);
  DebugLog("CurrentVfItem.VfSettings.MaxOcRatio  = 0x%X\n", settings.MaxOcRatio);
  DebugLog("CurrentVfItem.VfSettings.VoltageOffset  = 0x%X\n", static_cast<int32_t>(settings.VoltageOffset));
}

void C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage(ItemStatus* status, uint8_t domain) {
  DebugLog("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage\n");
  // The pairs come from the host's buffer; without one nothing is written.
  if (status->buffer == nullptr) {
    status->status = ItemStatusFailed;
    return;
  }

  // From the first read to the last write, no other command in between.
  OcMailboxSession session;
  if (!session.Held()) {
    status->status = ItemStatusFailed;
    return;
  }
  // Every voltage write first clears the second FIVR flag, keeping the
  // first; a configuration that could not be read is not written back.
  FivrConfig fivr{};
  uint32_t completion = 0;
  const Status fivrRead = GetFivrConfig(&fivr, &completion);
  if (!OcMailboxSucceeded(fivrRead, completion)) {
    DebugLog("GetFivrConfig error!!! error code:0x%x \n", completion);
  } else {
    fivr.SecondFlag = 0;
    const Status fivrWritten = SetFivrConfig(fivr, &completion);
    if (!OcMailboxSucceeded(fivrWritten, completion)) DebugLog("SetFivrConfig error!!! error code:0x%x \n", completion);
  }

  VfSettings settings{};
  settings.DomainId = domain;
  settings.Param2 = 0;
  const Status read = GetVfSettings(&settings, &completion);
  if (!OcMailboxSucceeded(read, completion)) {
    DebugLog("C_GROUP3_CPU_INTERNAL_VOLTAGE::GetInternalVoltage error!!! error code:0x%x \n", completion);
    status->status = ItemStatusFailed;
    return;
  }

  // (sub-index, index) pairs, read only inside bufferSize, up to the
  // terminator.
  for (uint32_t offset = 0; offset + 4 <= status->bufferSize; offset += 8) {
    const uint32_t subIndex = ReadWord(status->buffer, offset);
    if (subIndex == ItemBufferEnd || offset + 8 > status->bufferSize) break;
    const uint32_t index = ReadWord(status->buffer, offset + 4);
    if (domain == OcDomainSystemAgent) {
      DebugLog("*ptr  : 0x%X, *(ptr + 1) : 0x%X\n", subIndex, index);
    } else {
      DebugLog("*ptr  : 0x%X, *(ptr + 1)  : 0x%X\n", subIndex, index);
    }
    switch (subIndex) {
      case SubIndexVoltageOffset: settings.VoltageOffset = OffsetFromIndex(index, domain); break;
      case SubIndexVoltageTarget: settings.VoltageTarget = TargetFromIndex(index, domain); break;
      case SubIndexVoltageTargetMode: settings.VoltageTargetMode = static_cast<uint8_t>(index); break;
      default: break;
    }
  }
  LogVfItem(settings);

  // A part that is not unlocked takes no target in adaptive mode.
  if (!FlexRatioUnlocked(ReadMsrOrZero<FlexRatio>()) && settings.VoltageTargetMode == 0) {
    settings.VoltageTarget = 0;
  }
  const Status written = SetVfSettings(settings, &completion);
  if (!OcMailboxSucceeded(written, completion)) {
    DebugLog("C_GROUP3_CPU_INTERNAL_VOLTAGE::SetInternalVoltage error!!! error code:0x%x \n", completion);
    status->status = ItemStatusFailed;
  } else {
    status->status = ItemStatusOk;
  }
}
