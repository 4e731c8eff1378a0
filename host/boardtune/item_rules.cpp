// The set rules of the items (see item_rules.h): one row per item that is
// not set plainly as its descriptor says.
#include "host/boardtune/item_rules.h"

#include "seam/item_catalogue.h"

namespace boardtune {

const char* const SetupGuid = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";
const char* const OverclockingGuid = "A3A3B874-7636-4182-BA1E-F52C584494E3";
const char* const GlobalVariableGuid = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C";
const char* const OverclockingName = "VARSTORE_OCMR_SETTINGS_NAME";
const char* const OverclockingApName = "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME";

namespace {

const char* const CpuSetupGuid = "B08F97FF-E6E8-4193-A997-5E9E9B0ADB32";
const char* const PchSetupGuid = "4570B7F1-ADE8-4943-8DC3-406472842384";
const char* const SaSetupGuid = "72C5E28C-7783-43A1-8767-FAD73FCCAFA4";

constexpr const char* OneByte = "one byte: 0..255";

struct Row {
  uint32_t id;
  ItemRule rule;
};

ItemRule Refused(const char* why, const char* skip = nullptr) {
  ItemRule rule;
  rule.effect = SetEffect::Refused;
  rule.why = why;
  rule.readBack = ReadBack::None;
  rule.profiled = Profiled::No;
  rule.skipReason = skip != nullptr ? skip : why;
  return rule;
}

// A one-byte field of a firmware variable, kept for the next start.
ItemRule Setting(const char* name, const char* guid, uint32_t offset) {
  ItemRule rule;
  rule.operations = Operations::StoreOnly;
  rule.fieldMaximum = 0xFF;
  rule.fieldText = OneByte;
  rule.stored = VariableField{name, guid, offset, 1, 0};
  rule.readBack = ReadBack::Variable;
  return rule;
}

// A regulator or rail voltage that keeps value + 1 in a two-byte field of
// the overclocking settings and programs the hardware on apply.
ItemRule StoredVoltage(uint32_t offset) {
  ItemRule rule;
  rule.operations = Operations::StoreAndApply;
  rule.stored = VariableField{OverclockingName, OverclockingGuid, offset, 2, 1};
  return rule;
}

ItemRule ApplyOnly() {
  ItemRule rule;
  rule.operations = Operations::ApplyOnly;
  return rule;
}

ItemRule Buffer(const char* shape) {
  ItemRule rule;
  rule.effect = SetEffect::Buffer;
  rule.why = shape;
  rule.readBack = ReadBack::None;
  rule.profiled = Profiled::No;
  rule.skipReason = "takes its data in a buffer and cannot be read back";
  return rule;
}

ItemRule Held(const char* why, uint32_t fieldMaximum, const char* fieldText) {
  ItemRule rule;
  rule.effect = SetEffect::Held;
  rule.why = why;
  rule.fieldMaximum = fieldMaximum;
  rule.fieldText = fieldText;
  rule.profiled = Profiled::No;
  rule.skipReason = "kept by the library for one load only";
  return rule;
}

ItemRule Special(ItemRule rule) {
  rule.profiled = Profiled::Special;
  return rule;
}

ItemRule NotProfiled(ItemRule rule, const char* reason) {
  rule.profiled = Profiled::No;
  rule.skipReason = reason;
  return rule;
}

ItemRule WithReadBack(ItemRule rule, ReadBack readBack) {
  rule.readBack = readBack;
  return rule;
}

ItemRule Field(ItemRule rule, uint32_t maximum, const char* text) {
  rule.fieldMaximum = maximum;
  rule.fieldText = text;
  return rule;
}

ItemRule LedSwitch(uint32_t offset) {
  ItemRule rule;
  rule.stored = VariableField{"SetupLedData", SetupGuid, offset, 1, 0};
  rule.readBack = ReadBack::LedSwitch;
  return rule;
}

ItemRule Ratio() {
  ItemRule rule;
  rule.effect = SetEffect::Ratio;
  rule.profiled = Profiled::Special;
  return rule;
}

ItemRule Select() {
  ItemRule rule;
  rule.effect = SetEffect::CoreSelect;
  rule.why = "the bucket the ratio items work on, for the rest of this load";
  rule.profiled = Profiled::Special;
  return rule;
}

const Row* Rows() {
  static const Row rows[] = {
      {ItemIdBclkFrequency, Refused("the library answers whatever value it is given and keeps nothing: the base "
                                    "clock is not changed through this item")},
      {ItemIdPerformanceCoreSelect, Select()},
      {ItemIdEfficientCoreSelect, Select()},
      {ItemIdDefaultPerformanceRatio, Refused("the default ratios are the firmware's record and read-only")},
      {ItemIdPerformanceCoreRatio, Ratio()},
      {ItemIdEfficientCoreRatio, Ratio()},
      {0x03020027, ApplyOnly()},  // "Actual VRM Core Voltage"
      {0x03020061, ApplyOnly()},  // "CPU Graphics Voltage"
      {0x0302001B, StoredVoltage(0x1A6)},
      {0x03020034, StoredVoltage(0x192)},
      {0x03020036, StoredVoltage(0x19E)},
      {0x03020035, StoredVoltage(0x19C)},
      {0x03020037, StoredVoltage(0x21D)},
      {0x03020038, StoredVoltage(0x21B)},
      {0x03020039, StoredVoltage(0x21F)},
      {0x04070010, Setting("OrloVentraSetupData", SetupGuid, 0x00)},  // "CPU Fan"
      {0x04070070, Setting("OrloVentraSetupData", SetupGuid, 0x1C)},  // "SYS Fan"
      {0x04070060, Setting("OrloVentraSetupData", SetupGuid, 0x38)},  // "AUX1 Fan"
      {0x04060018, Refused("it reports the fan's PWM/DC mode as the firmware's settings resolve it")},
      {0x04070078, Refused("it reports the fan's PWM/DC mode as the firmware's settings resolve it")},
      {0x04070068, Refused("it reports the fan's PWM/DC mode as the firmware's settings resolve it")},
      {ItemIdSysLowSpeedSwitch, Buffer("--buffer SWITCH,MODE (two bytes, each 0 or 1; mode 1 = PWM, 0 = DC)")},
      {ItemIdAux1LowSpeedSwitch, Buffer("--buffer SWITCH,MODE (two bytes, each 0 or 1; mode 1 = PWM, 0 = DC)")},
      {ItemIdSioFanSource, Buffer("--buffer FAN,TEMPERATURE[,FAN,TEMPERATURE...] (fan 0 to 2, -128 to 127 C)")},
      {ItemIdMultiSourceSwitch, Buffer("--buffer FAN,SOURCE[,SOURCE[,SOURCE]] (sources are temperature item IDs)")},
      {ItemIdGpuTemperature, Held("the library keeps the value for this load only; the fans follow a software "
                                  "temperature only through \"SIO Fan Source\"",
                                  0, nullptr)},
      {ItemIdCustomizedRatioSetting,
       NotProfiled(Setting(OverclockingName, OverclockingGuid, 0x37),
                   "reads 2 whatever its field holds (the ratio commits write that field)")},
      {0x09080000, Setting(OverclockingName, OverclockingGuid, 0x00)},  // "Vanta Overclocking"
      {0x0B060001, Held("the library keeps the choice for this load only; nothing acts on it", 0xFF, OneByte)},
      {0x0B070060, Setting("CpuSetup", CpuSetupGuid, 0x0A)},
      {0x0B070061, Setting("CpuSetup", CpuSetupGuid, 0x15)},
      {0x0B070062, Setting("CpuSetup", CpuSetupGuid, 0x4C)},
      {0x0B070063, Setting("Setup", SetupGuid, 0x53)},
      {0x0B070064, Setting("Setup", SetupGuid, 0x54)},
      {0x0B070065, Setting("PchSetup", PchSetupGuid, 0x518)},
      {0x0B070066, Setting("PchSetup", PchSetupGuid, 0x11C)},
      {0x0B070067, Setting("SaSetup", SaSetupGuid, 0xAE)},
      {0x0B070068, Setting("SaSetup", SaSetupGuid, 0xAD)},
      {0x0B070069, Setting("SaSetup", SaSetupGuid, 0x37B)},
      {0x0B070070, Setting("PchSetup", PchSetupGuid, 0x53)},
      {0x0B070071, Setting("PchSetup", PchSetupGuid, 0x54)},
      {0x0B070072, Setting("PchSetup", PchSetupGuid, 0x55)},
      {0x0B070073, Setting("PchSetup", PchSetupGuid, 0x56)},
      {0x0B070074, Setting("PchSetup", PchSetupGuid, 0x57)},
      {0x0B070075, Setting("PchSetup", PchSetupGuid, 0x58)},
      {ItemIdPowerSaveCState,
       NotProfiled(Field(WithReadBack(ItemRule(), ReadBack::PowerSave), 1, "0 (off) or 1 (on)"),
                   "stands for the sixteen power settings the profile holds one by one")},
      {ItemIdPptCtrl, Special(ItemRule())},
      {ItemIdPptLimit, Special(ItemRule())},
      {ItemIdPptPsFlag, Refused("it reports whether the package's limits are the power-saving ones; setting it "
                                "changes nothing")},
      {ItemIdEnterBiosSetting, NotProfiled(WithReadBack(Field(ItemRule(), 1, "1"), ReadBack::SetupRequest),
                                           "a request for the next start, not a setting")},
      {0x10080003, Setting("Setup", SetupGuid, 0x002)},  // "Fast Boot"
      {0x10080004, Setting("Setup", SetupGuid, 0xD2C)},  // "Boot mode afer G3"
      {ItemIdWatchdogTimer, NotProfiled(WithReadBack(Field(ItemRule(), 0xFF, "0 (stop) or 1..255 seconds"),
                                                     ReadBack::Watchdog),
                                        "write-only: its count cannot be read")},
      {ItemIdGlimtWdl, Refused("it is a firmware setting this library reads at load but cannot change")},
      {ItemIdLedS0Switch, LedSwitch(0x04)},
      {ItemIdLedS5Switch, LedSwitch(0x05)},
      {0, ItemRule()},
  };
  return rows;
}

}  // namespace

const PowerSaveSetting PowerSaveSettings[16] = {
    {0x0B070060, 1, 1},    {0x0B070061, 1, 0xFF}, {0x0B070062, 6, 0xFF}, {0x0B070063, 1, 1},
    {0x0B070064, 1, 0},    {0x0B070065, 2, 0},    {0x0B070066, 2, 4},    {0x0B070067, 2, 0},
    {0x0B070068, 2, 0},    {0x0B070069, 3, 0},    {0x0B070070, 0, 0},    {0x0B070071, 0, 0},
    {0x0B070072, 0, 0},    {0x0B070073, 0, 0},    {0x0B070074, 0, 0},    {0x0B070075, 0, 0},
};

ItemRule RuleOf(const ItemDescriptor& d) {
  for (const Row* row = Rows(); row->id != 0; ++row) {
    if (row->id == d.id) return row->rule;
  }
  // The general items and the group headers are constants of the library.
  if ((d.id >> 24) == 0x00 || (d.id & 0x00FFFFFF) == 0x000600A0) {
    return Refused("it is a constant of the library");
  }
  // The sensors group's readings.
  if ((d.id >> 24) == 0x06 && (d.flags & ItemFlagSensor) != 0) {
    return Refused("it is a reading");
  }
  return ItemRule();
}

}  // namespace boardtune
