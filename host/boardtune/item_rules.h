// What setting each item really does, as the item library's classes define
// it, beyond what its descriptor says: the items whose set changes nothing
// (constants, readings, records of the firmware), those that take their
// data in a buffer, the values that fit a field the descriptor gives no
// range for, which operation bits count, and where a value lands so that it
// can be read back from the board: a field of a firmware variable, the
// item's own read of the hardware, the watchdog, the setup request. The set
// path (set_item.h) and the profiles (profile.h) decide with this table; an
// item it does not name (none of the default board's) is set as its
// descriptor says and read back through the item.
#ifndef HOST_BOARDTUNE_ITEM_RULES_H
#define HOST_BOARDTUNE_ITEM_RULES_H

#include <stdint.h>

#include <string>

#include "seam/itemhub.h"

namespace boardtune {

enum class SetEffect {
  Normal,      // changes the hardware or a setting; read back as `readBack` says
  Refused,     // its set changes nothing: a constant, a reading, a record
  Buffer,      // takes its data in --buffer and cannot be read back
  Ratio,       // a turbo ratio: pending per bucket until a commit (bucket 0xFF)
  CoreSelect,  // the library's bucket selection, for this load only
  Held,        // kept by the library for this load only; nothing else acts on it
};

// Which operation bits the item honours.
enum class Operations {
  Ignored,       // none: any set does the same
  StoreOnly,     // a firmware setting: only ItemOpStore keeps it (for the next start)
  ApplyOnly,     // only ItemOpApply changes the hardware; a store alone does nothing
  StoreAndApply, // ItemOpStore keeps it for the firmware, ItemOpApply sets the hardware now
};

// How the value that resulted is read back.
enum class ReadBack {
  Item,          // the item's get reads the hardware (or its own state) again
  Variable,      // the firmware variable field below holds it
  LedSwitch,     // the variable field below holds the switch's state byte
  PowerSave,     // the sixteen power settings' fields
  Watchdog,      // the Super I/O watchdog runs or stops
  SetupRequest,  // OsIndications bit 0x01
  None,          // nothing of it can be read
};

// A field of a firmware variable, little-endian.
struct VariableField {
  const char* name = nullptr;  // null: none
  const char* guid = nullptr;
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t plus = 0;  // the field holds value + plus (0 there means "never stored")
};

// What a profile does with the item.
enum class Profiled {
  Value,    // saved and loaded by its value
  Special,  // saved by profile.cpp's own rules (ratios, power limits)
  No,       // not part of a profile; `skipReason` says why
};

struct ItemRule {
  SetEffect effect = SetEffect::Normal;
  // Refused: why a set is refused; Held, CoreSelect: what the value is for.
  const char* why = nullptr;
  Operations operations = Operations::Ignored;
  // For an item whose descriptor advertises no range: the largest value its
  // field holds (0: any 32-bit value) and how that is said.
  uint32_t fieldMaximum = 0;
  const char* fieldText = nullptr;
  // Where ItemOpStore keeps the value (for ReadBack::Variable and
  // ReadBack::LedSwitch the field read back).
  VariableField stored;
  ReadBack readBack = ReadBack::Item;
  Profiled profiled = Profiled::Value;
  const char* skipReason = nullptr;
};

// The rule of the item that `descriptor` describes.
ItemRule RuleOf(const ItemDescriptor& descriptor);

// The items the rules single out (IDs beyond seam/item_catalogue.h).
constexpr uint32_t ItemIdPptCtrl = 0x0B060080;
constexpr uint32_t ItemIdPptPsFlag = 0x0B060083;
constexpr uint32_t ItemIdPowerSaveCState = 0x0B060055;
constexpr uint32_t ItemIdGlimtWdl = 0x13060056;
constexpr uint32_t ItemIdLedS0Switch = 0x13060040;
constexpr uint32_t ItemIdLedS5Switch = 0x13060044;

// The firmware variables the tool reads back.
extern const char* const SetupGuid;           // "Setup", the fan store, "SetupLedData"
extern const char* const OverclockingGuid;    // VARSTORE_OCMR_SETTINGS_NAME and its AP data
extern const char* const GlobalVariableGuid;  // OsIndications
extern const char* const OverclockingName;
extern const char* const OverclockingApName;

// The sixteen settings "Set Power Save C-state" stores, with the value of
// each for power saving on and off.
struct PowerSaveSetting {
  uint32_t id;
  uint8_t on, off;
};
extern const PowerSaveSetting PowerSaveSettings[16];

}  // namespace boardtune

#endif  // HOST_BOARDTUNE_ITEM_RULES_H
