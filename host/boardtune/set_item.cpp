// The set path after its checks: the call, the read-back of what it left,
// and the result and its exit status (see set_item.h). The checks are in
// set_checks.cpp.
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

// The MSRs of the turbo ratio limits, by core type.
constexpr uint32_t TurboRatioMsr[2] = {0x1AD, 0x650};
const char* const TurboRatioMsrName[2] = {"MSR_TURBO_RATIO_LIMIT (0x1AD)", "the efficient-core ratio limit MSR (0x650)"};
// The overclocking settings' fields of the stored ratios and the ratio mode.
constexpr uint32_t StoredRatioOffset[2] = {0x38, 0x4A};
// Each mode byte lies just before the eight ratio bytes of its core type: 0x37 before 0x38..0x3F,
// and 0x49 before 0x4A..0x51.
constexpr uint32_t RatioModeOffset[2] = {0x37, 0x49};
constexpr uint8_t RatioModeCustom = 2;

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// A field of a firmware variable as the board holds it now.
bool ReadField(const VariableField& field, uint32_t* value) {
  // The lock is held for the whole read, since the variable pointer belongs to the board. The end
  // of the field is computed in 64 bits so that a large offset cannot wrap past the size test. A
  // missing or too short variable gives false and leaves *value alone.
  boardsim::Board& board = boardsim::Current();
  std::lock_guard<boardsim::BoardLock> guard(board.Lock());
  const boardsim::Variable* variable = board.FindVariable(field.guid, field.name);
  if (variable == nullptr || static_cast<uint64_t>(field.offset) + field.size > variable->data.size()) return false;
  *value = 0;
  // The lowest byte comes first: the bytes 0x34 0x12 give 0x1234. The field may be at most 4
  // bytes, the width of the result.
  for (uint32_t at = 0; at < field.size; ++at) {
    *value |= static_cast<uint32_t>(variable->data[field.offset + at]) << (8 * at);
  }
  return true;
}

std::string FieldText(const VariableField& field) {
  char text[160];
  std::snprintf(text, sizeof text, "%s byte 0x%03X", field.name, field.offset);
  return text;
}

// Shifting a 32-bit value by 32 is undefined, so 4-byte fields get their mask directly. A size of
// 1 gives 0xFF and 2 gives 0xFFFF.
uint32_t FieldMask(const VariableField& field) {
  return field.size >= 4 ? 0xFFFFFFFFu : (1u << (8 * field.size)) - 1;
}

// The switch value a state byte of a lighting switch stands for.
int LedSwitchValue(uint32_t state) {
  // Two states stand for each switch value, so a stored state has to be mapped before it is
  // compared. An unknown state gives -1, which equals neither 0 nor 1.
  switch (state) {
    case 0: return 1;
    case 1: return 0;
    case 2: return 1;
    case 3: return 0;
    default: return -1;
  }
}

std::string Watts(double watts) {
  char text[32];
  std::snprintf(text, sizeof text, "%g W", watts);
  return text;
}

// Notes, causes and nowText gathered so far are kept; only the verdict and the error change.
void Fail(SetResult* result, const std::string& error) {
  result->verdict = SetVerdict::Failed;
  result->error = error;
}

// What a ratio edit left: pending, or committed into the MSR or the
// overclocking settings.
void ReadBackRatio(const CheckedSet& c, SetResult* r) {
  // The tables come from the state this set leaves, so they hold the edits of earlier sets in the
  // run too.
  const CoreEdits& core = c.after.cores[c.core];
  const bool applyPath = (c.operation & ItemOpApply) != 0;
  auto ratioText = [&](uint8_t raw) { return std::to_string(raw) + "x"; };
  // An uncommitted edit has reached neither the MSR nor the settings, so there is nothing to
  // compare yet. The note names the commit for the path the edit took: --apply if it was applied,
  // --store if it was only stored.
  if (!c.commit) {
    r->verdict = SetVerdict::Pending;
    const uint8_t bucket = c.after.cores[c.core].bucket;
    r->nowText = "pending";
    r->notes.push_back("pending: bucket " + std::to_string(bucket) + " of \"" + RatioName[c.core] + "\" becomes " +
                       r->valueText + " once committed; commit with `" + CommitCommand(c.core, !applyPath) +
                       "` in the same run");
    return;
  }
  // The commit: written from the apply table into the MSR, or from the
  // store table into the overclocking settings.
  const bool fromStore = c.commitFromStore;
  std::string landed;
  if (!fromStore) {
    // The MSR packs one byte per bucket, bucket 0 lowest. For bucket 2 the value is shifted right
    // by 16, and a low byte of 0x2A then reads as 42x.
    const uint64_t msr = boardsim::Current().MsrRead(TurboRatioMsr[c.core]);
    for (int bucket = 0; bucket < 8; ++bucket) {
      const uint8_t want = core.applyTable[bucket];
      // Buckets without an edit in this run are not compared; they may hold any ratio.
      if (want == 0) continue;
      const uint8_t held = static_cast<uint8_t>(msr >> (8 * bucket));
      if (held != want) {
        Fail(r, std::string(TurboRatioMsrName[c.core]) + " holds " + ratioText(held) + " for bucket " +
                    std::to_string(bucket) + ", not " + ratioText(want) + ": the commit did not take");
        return;
      }
      landed += (landed.empty() ? "" : ", ") + std::string("bucket ") + std::to_string(bucket) + " " + ratioText(want);
    }
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(msr));
    r->nowText = "committed";
    r->notes.push_back("committed: " + std::string(TurboRatioMsrName[c.core]) + " = " + text + " (" + landed + ")");
    return;
  }
  // The stored ratios take one byte per bucket, so bucket 3 of core type 0 is at 0x38 + 3 = 0x3B.
  for (int bucket = 0; bucket < 8; ++bucket) {
    const uint8_t want = core.storeTable[bucket];
    if (want == 0) continue;
    const VariableField field{OverclockingName, OverclockingGuid, StoredRatioOffset[c.core] + bucket, 1, 0};
    uint32_t held = 0;
    // held stays 0 when the field cannot be read, so the message then shows 0x0.
    if (!ReadField(field, &held) || held != want) {
      Fail(r, FieldText(field) + " holds " + Hex(held) + ", not " + ratioText(want) + " for bucket " +
                  std::to_string(bucket) + ": the commit was not kept");
      return;
    }
    landed += (landed.empty() ? "" : ", ") + std::string("bucket ") + std::to_string(bucket) + " " + ratioText(want);
  }
  // The ratio mode is checked only after a commit by --store alone. An --apply commit that wrote
  // the store table is judged by its ratios.
  if (!applyPath) {
    const VariableField mode{OverclockingName, OverclockingGuid, RatioModeOffset[c.core], 1, 0};
    uint32_t held = 0;
    if (!ReadField(mode, &held) || held != RatioModeCustom) {
      Fail(r, FieldText(mode) + " (the ratio mode) holds " + Hex(held) + ", not 2: the commit was not kept");
      return;
    }
    landed += ", ratio mode 2";
  }
  r->nowText = "committed";
  r->notes.push_back("committed to the firmware's overclocking settings (" + std::string(OverclockingName) +
                     "), taken at the next start: " + landed);
}

}  // namespace

// 2 means the request was turned away before the library was called, and 1 that the call or its
// read-back failed. Done, Pending and Held all count as success with 0.
int ExitStatusOf(const SetResult& result) {
  switch (result.verdict) {
    case SetVerdict::Unknown:
    case SetVerdict::Refused: return 2;
    case SetVerdict::Failed: return 1;
    default: return 0;
  }
}

const char* VerdictName(SetVerdict verdict) {
  switch (verdict) {
    case SetVerdict::Unknown: return "unknown";
    case SetVerdict::Refused: return "refused";
    case SetVerdict::Done: return "done";
    case SetVerdict::Pending: return "pending";
    case SetVerdict::Held: return "held";
    case SetVerdict::Failed: return "failed";
  }
  return "?";
}

// Every key is written whatever the verdict, with an empty Json where there is nothing to tell.
// The sent value, operation and status depend on called, so a refusal does not show zeros that
// look like an answer.
Json SetResultJson(const SetResult& r) {
  Json json;
  json["id"] = r.id != 0 ? Json(Hex32(r.id)) : Json();
  json["name"] = r.name.empty() ? Json() : Json(r.name);
  json["verdict"] = VerdictName(r.verdict);
  json["value"] = r.valueText.empty() ? Json() : Json(r.valueText);
  json["sentValue"] = r.called ? Json(r.sentValue) : Json();
  json["operation"] = r.called ? Json(r.operation) : Json();
  json["status"] = r.called ? Json(r.status) : Json();
  json["now"] = r.nowText.empty() ? Json() : Json(r.nowText);
  json["notes"] = r.notes;
  json["error"] = r.error.empty() ? Json() : Json(r.error);
  json["causes"] = r.causes;
  return json;
}

// Check works on a copy of state_, so a refused request changes nothing; state_ itself moves on in
// Apply.
SetResult ItemEditor::Set(const SetRequest& request) {
  EditState plan = state_;
  CheckedSet checked;
  SetResult refusal;
  if (!Check(request, &plan, &checked, &refusal)) return refusal;
  return Apply(checked);
}

// Makes the call for a set that Check has passed, then judges it by what can be read afterwards
// rather than by the returned status alone. The steps depend on their order: old save failures are
// dropped, the log is marked, the call is made, the state is adopted, and only then does the
// read-back begin.
SetResult ItemEditor::Apply(const CheckedSet& c) {
  const ItemDescriptor& d = c.item.descriptor;
  const ItemRule& rule = c.rule;
  SetResult r;
  r.id = d.id;
  r.name = NameOf(d);
  r.item = c.item;
  r.sentValue = c.index;
  r.operation = c.operation;
  ItemStatus shown{};
  shown.status = ItemStatusOk;
  shown.value = c.index;
  // A buffer given without a value has no text to show, and a sub-value list is repeated as typed.
  // Anything else is formatted from the index as the item would show it.
  r.valueText = c.hasBuffer && c.request.value.empty() ? "its buffer"
                : !c.subIndexes.empty()              ? c.request.value
                                                     : ValueText(d, shown);
  boardsim::Board& board = boardsim::Current();
  board.TakeSaveFailure();  // only what this call leaves counts

  ItemStatus status{};
  status.value = c.index;
  status.operation = c.operation;
  // A copy, because c is const while this buffer is attached to the status for the call and
  // printed after it.
  ItemBuffer buffer = c.buffer;
  if (c.hasBuffer) AttachItemBuffer(&buffer, &status);
  // Taken before the call, so that CausesSince can pick up what was logged during it. The
  // read-back uses the same mark when a value did not take.
  const CallMark mark = Mark();
  SetValue(c.item, &status);
  r.called = true;
  r.status = status.status;
  if (c.hasBuffer) r.bufferText = ItemBufferText(d.id, buffer, status);
  if (!HasValue(status.status)) {
    Fail(&r, FailureText(d, status, false));
    r.causes = CausesSince(mark, status);
    // An unsupported item explains itself through its status, so the placeholder is added only for
    // other failures.
    if (r.causes.empty() && status.status != ItemStatusUnsupported) {
      r.causes.push_back("none seen (the library logged no reason)");
    }
    return r;
  }
  // The state is adopted as soon as the library has taken the value, even if the save or the
  // read-back below fails. Later requests are thus checked against this edit; a call that failed
  // above leaves the old state.
  state_ = c.after;
  const std::string saveFailure = board.TakeSaveFailure();
  if (!saveFailure.empty()) {
    Fail(&r, "the board could not keep the change: its firmware variables were not saved");
    r.causes.push_back(saveFailure);
    return r;
  }
  const std::string name = Quoted(d);
  // The verdict starts as Done and the read-backs can turn it into Failed. Code below tests for
  // Done to learn whether a read-back passed.
  r.verdict = SetVerdict::Done;

  // The value as the item reads it now, compared with what was sent.
  auto readBackItem = [&]() {
    ItemBuffer table;
    const CallMark readMark = Mark();
    const ItemStatus now = ReadItem(c.item, nullptr, &table);
    if (!HasValue(now.status)) {
      // An item that supports no read is no failure: the verdict stays Done with a note. Any other
      // read error fails the set, with the causes taken from the read and not from the call.
      if (now.status == ItemStatusUnsupported) {
        r.notes.push_back("the item cannot be read back");
        return;
      }
      Fail(&r, "the item took the value but cannot be read back: " + FailureText(d, now, true));
      r.causes = CausesSince(readMark, now);
      return;
    }
    if (!c.subIndexes.empty()) {
      const std::vector<SubValue> subs = SubValuesOf(now, table);
      r.nowText = SubValueSummary(subs);
      // Only the sub-values that were sent are compared, so others may differ without failing the
      // set. The first mismatch ends the check.
      for (size_t at = 0; at < c.subIndexes.size(); ++at) {
        const auto sub = std::find_if(subs.begin(), subs.end(),
                                      [&](const SubValue& s) { return s.subIndex == c.subIndexes[at]; });
        if (sub == subs.end() || sub->value != c.subValues[at]) {
          Fail(&r, "the item now reads " + r.nowText + ": sub-value " + SubValueName(c.subIndexes[at]) +
                       " did not take");
          r.causes = CausesSince(mark, now);
          return;
        }
      }
      return;
    }
    // A raw buffer has no single index to compare, so the successful read is all that is checked.
    if (c.hasBuffer) return;
    r.nowText = ValueText(d, now);
    // The raw values are compared; the texts serve only the message.
    if (now.value != c.index) {
      Fail(&r, "the item now reads " + r.nowText + ", not " + r.valueText + ": the value did not take");
      r.causes = CausesSince(mark, now);
    }
  };
  // A field of a firmware variable against the value it should hold.
  auto checkField = [&](const VariableField& field, uint32_t expected, const std::string& what) -> bool {
    uint32_t held = 0;
    if (!ReadField(field, &held)) {
      Fail(&r, "the firmware holds no variable " + std::string(field.name) + " with " + FieldText(field) +
                   ": " + what + " was not kept");
      return false;
    }
    // The expected value is cut to the width of the field, as the variable cannot hold more: 0x1FF
    // against a 1-byte field is compared as 0xFF.
    expected &= FieldMask(field);
    if (held != expected) {
      Fail(&r, FieldText(field) + " holds " + Hex(held) + ", not " + Hex(expected) + ": " + what + " was not kept");
      return false;
    }
    return true;
  };

  // Effects that need their own judgement return from here. Normal items go on to the read-back
  // their rule names, while Refused was already turned away by Check and is listed only beside it.
  switch (rule.effect) {
    case SetEffect::CoreSelect:
      r.verdict = SetVerdict::Held;
      r.nowText = ValueText(d, shown);
      r.notes.push_back(c.index == CoreSelectCommit
                            ? std::string("the commit marker: the next set of \"") + RatioName[c.core] +
                                  "\" commits its pending buckets"
                            : "bucket " + std::to_string(c.index) + " selected: " + rule.why);
      return r;
    case SetEffect::Held:
      readBackItem();
      // Only a read-back that passed becomes Held, so a failure is not hidden by the softer
      // verdict.
      if (r.verdict == SetVerdict::Done) {
        r.verdict = SetVerdict::Held;
        r.notes.push_back(rule.why);
      }
      return r;
    case SetEffect::Buffer:
      r.notes.push_back("the item cannot be read back: " + std::string(d.id == ItemIdSioFanSource ||
                                                                     d.id == ItemIdMultiSourceSwitch
                                                                 ? "the fans' sources show in the sensors"
                                                                 : "its get reports the fan's mode signal"));
      return r;
    case SetEffect::Ratio:
      ReadBackRatio(c, &r);
      return r;
    case SetEffect::Normal:
    case SetEffect::Refused:
      break;
  }

  if (d.id == ItemIdPptLimit || d.id == ItemIdPptCtrl) {
    // Read after the call, so these are the limits the package has now, whichever of the two items
    // was set.
    const PowerReport limits = ReadPowerReport(board, 0);
    const std::string both = "PL1 " + Watts(limits.powerLimit1Watts) + ", PL2 " + Watts(limits.powerLimit2Watts);
    if (d.id == ItemIdPptCtrl) {
      readBackItem();
      if (r.verdict == SetVerdict::Done) {
        // The item's own read shows the present value; this byte shows that the choice survives to
        // the next start. Both must agree with the index before the note is added.
        VariableField mode{OverclockingApName, OverclockingGuid, 0x13, 1, 0};
        if (checkField(mode, c.index, "power saving")) {
          r.notes.push_back(std::string(c.index != 0 ? "power saving on" : "power saving off") +
                            ", kept for the next start (PowerSavingMode); the limits are now " + both);
        }
      }
      return r;
    }
    r.nowText = both;
    // 0 asks for the firmware's own limits, which are not known here, so the values are reported
    // without a comparison.
    if (c.index == 0) {
      r.notes.push_back("the firmware's limits restored: " + both);
      return r;
    }
    const double asked = static_cast<double>(c.index);
    // The limits are read as fractions of a watt, so equality is too strict. For 125 W a reading
    // of 125.05 passes, while 125.125 does not, and both PL1 and PL2 must be within the tolerance.
    if (std::fabs(limits.powerLimit1Watts - asked) < 0.0625 && std::fabs(limits.powerLimit2Watts - asked) < 0.0625) {
      r.nowText = Watts(asked) + " (PL1 and PL2)";
      return r;
    }
    Fail(&r, "the package's limits read " + both + ", not " + Watts(asked) + ": the limit did not take");
    // The lock is tested first because it keeps the limits whatever was asked. The range is blamed
    // only after that, and a maximum of 0 or less is not used as a bound.
    if (limits.limitsLocked) {
      r.causes.push_back("MSR_PKG_POWER_LIMIT (0x610) is locked (bit 63): the package keeps its limits until reset");
    } else if (limits.maximumWatts > 0 && asked > limits.maximumWatts) {
      r.causes.push_back("the package's largest limit is " + Watts(limits.maximumWatts) +
                         " (MSR_PKG_POWER_INFO): the library clamps to it");
    } else if (asked < limits.minimumWatts) {
      r.causes.push_back("the package's smallest limit is " + Watts(limits.minimumWatts) +
                         " (MSR_PKG_POWER_INFO): the library clamps to it");
    }
    return r;
  }

  switch (rule.readBack) {
    case ReadBack::Item:
      // The stored field holds the index plus the rule's offset: with a plus of 1, index 3 must be
      // found as 4. This is checked before the hardware, so a setting that was not kept ends the
      // read-back here.
      if (rule.operations == Operations::StoreAndApply && (c.operation & ItemOpStore) != 0 &&
          !checkField(rule.stored, c.index + rule.stored.plus, "the stored setting")) {
        return r;
      }
      // After a lone --store the hardware still has its old value. readBackItem would compare that
      // with the new index and report a failure, so the item is read only for the note.
      if (rule.operations == Operations::StoreAndApply && c.operation == ItemOpStore) {
        ItemBuffer table;
        const ItemStatus now = ReadItem(c.item, nullptr, &table);
        // What is true now is the stored setting; the hardware is said beside it.
        r.nowText = r.valueText + " (stored)";
        r.notes.push_back("kept in the firmware's overclocking settings (" + FieldText(rule.stored) +
                          "); the hardware still reads " + ValueText(d, now) + " (--apply sets it now)");
        return r;
      }
      readBackItem();
      if (r.verdict == SetVerdict::Done && rule.operations == Operations::StoreAndApply &&
          (c.operation & ItemOpStore) != 0) {
        r.notes.push_back("also kept in the firmware's overclocking settings (" + FieldText(rule.stored) + ")");
      }
      return r;
    case ReadBack::Variable:
      // This index asks for no change, so there is no expected value to compare the field with.
      if (d.id == ItemIdCustomizedRatioSetting && c.index == 0xFF) {
        r.notes.push_back("0xFF leaves " + FieldText(rule.stored) + " as it was");
        return r;
      }
      if (checkField(rule.stored, c.index, "the setting")) {
        r.nowText = r.valueText;
        r.notes.push_back("kept in the firmware setting " + FieldText(rule.stored) + " (" + Hex(c.index) +
                          "), taken at the next start");
      }
      return r;
    case ReadBack::LedSwitch: {
      uint32_t state = 0;
      // The comparison goes through the switch value: states 0 and 2 both satisfy switch 1, and 1
      // and 3 satisfy switch 0.
      if (!ReadField(rule.stored, &state) || LedSwitchValue(state) != static_cast<int>(c.index)) {
        Fail(&r, FieldText(rule.stored) + " holds state " + Hex(state) + ", which is not switch " +
                     std::to_string(c.index) + ": the switch was not kept");
        return r;
      }
      r.nowText = r.valueText;
      r.notes.push_back("kept in " + FieldText(rule.stored) + " (state " + std::to_string(state) +
                        "), the lighting the firmware sets at the next start");
      return r;
    }
    case ReadBack::PowerSave: {
      // One switch covers several stored settings, each with its own on and off value. The first
      // one that does not match fails the set. RuleOf gets a descriptor with only the id filled
      // in, which is all that is known of the setting here.
      for (const PowerSaveSetting& setting : PowerSaveSettings) {
        ItemDescriptor settingDescriptor{};
        settingDescriptor.id = setting.id;
        const ItemRule settingRule = RuleOf(settingDescriptor);
        if (!checkField(settingRule.stored, c.index != 0 ? setting.on : setting.off, "power saving")) return r;
      }
      r.nowText = c.index != 0 ? "on" : "off";
      r.notes.push_back("16 firmware power settings stored for power saving " + r.nowText +
                        ", taken at the next start");
      return r;
    }
    case ReadBack::Watchdog: {
      const boardsim::watchdog::Status watchdog = boardsim::watchdog::Current(board);
      // Only the low byte decides whether the watchdog should run, so an index of 0x100 expects it
      // stopped.
      const bool armed = (c.index & 0xFF) != 0;
      if (watchdog.running != armed) {
        Fail(&r, std::string("the watchdog is ") + (watchdog.running ? "running" : "stopped") + " after the set");
        return r;
      }
      if (!armed) {
        r.nowText = "stopped";
        return r;
      }
      char text[96];
      // Rounded up to whole seconds: 1 microsecond left shows as 1 s and 2000001 as 3 s, so a
      // watchdog with time left does not show 0.
      std::snprintf(text, sizeof text, "running, %llu s left",
                    static_cast<unsigned long long>((watchdog.remainingUs + 999999) / 1000000));
      r.nowText = text;
      if (watchdog.resetsBoard) r.notes.push_back("the board is reset when it runs out, unless it is set again");
      return r;
    }
    case ReadBack::SetupRequest: {
      VariableField indications{"OsIndications", GlobalVariableGuid, 0, 1, 0};
      uint32_t byte = 0;
      // Only the setup bit is tested, since the other bits of OsIndications carry other requests
      // and may be set as well.
      if (!ReadField(indications, &byte) || (byte & 0x01) == 0) {
        Fail(&r, "OsIndications bit 0x01 is not set: the setup screen was not requested");
        return r;
      }
      r.nowText = "setup requested";
      r.notes.push_back("the firmware enters its setup screen at the next start (OsIndications bit 0x01)");
      return r;
    }
    // The library accepted the value and nothing can confirm it, so the verdict stays Done and the
    // note says so.
    case ReadBack::None:
      r.notes.push_back("the item cannot be read back");
      return r;
  }
  return r;
}

}  // namespace boardtune
