// The fan control items of group 0x04 and what they share: the table of
// the three fan headers, the mapping of temperature-source items to the
// monitor's source selectors, the resolution of a fan's PWM/DC mode from
// the firmware variables, and the programming of a fan's temperature
// sources. Items that touch the chip hold the ACPI global lock for the whole
// sequence (3000 tries; SetFanTemperatureSources 1000) and bracket their
// fan-register changes with clearing and setting bit 0x10 of global
// register 0x28 inside the lock.
#ifndef ITEMS_FAN_FAN_CONTROL_H
#define ITEMS_FAN_FAN_CONTROL_H

#include <stdint.h>

#include "itemcore/item.h"
#include "platform/gpio.h"

// A signal of a fan header.
enum class FanSignalKind : uint8_t {
  ChipsetPad = 0,  // a chipset GPIO pad (platform/gpio.h)
  SioPin = 2,      // a Super I/O GPIO pin (super_io_gpio.h)
  None = 3,        // not wired / cannot be read
};
struct FanSignal {
  FanSignalKind kind;
  GpioPad pad;
  uint8_t pin;
};

struct FanControlRow {
  uint8_t controlBank;      // monitor bank of the fan's registers; 0 marks an empty row
  uint8_t fanId;            // how the low-speed items find the row
  FanSignal modeSelect;     // driven high for PWM, low for DC
  FanSignal modeSense;      // reads PWM (1) or DC (0)
  uint8_t modeSensePresent; // 0: the row has no mode-sense signal
  FanSignal lowSpeedPin;    // driven low in DC mode, an input in PWM mode
};

constexpr uint32_t FanControlRows = 3;
extern const FanControlRow FanControlTable[FanControlRows];

// The row of a fan index from a host buffer, or null for an index of 3 or
// more.
const FanControlRow* FanRowByIndex(uint32_t fanIndex);

// Source selector of a temperature item: 0x0B (software temperature) for
// "GPU Temperature" and the second software temperature, 0x1C for "CPU",
// 0x10 for "CPU Package", 0x01 for "Motherboard", 0xFF (none) for every
// other ID.
constexpr uint8_t FanSourceNone = 0xFF;
uint8_t MapTemperatureSource(uint32_t sourceItem);

// Reads the fan's detected mode (`featuresSize` bytes at `featuresOffset`
// of "OrloFanSetupFeatures") and its control byte (of "OrloVentraSetupData";
// a size of 0 skips a read and uses 0) and resolves them into *mode: control
// 0 follows the detection (1 when it says 1, else 2), 1 and 2 are fixed
// modes, and anything above 2 is taken as 2.
void GetFanModeFromNVRAM(uint32_t featuresOffset, uint32_t featuresSize, uint32_t controlOffset,
                         uint32_t controlSize, uint8_t* mode);

// A fan as the host numbers it: the index of its FanControlTable row.
struct FanIndex {
  constexpr explicit FanIndex(uint32_t index) : value(index) {}
  uint32_t value;
};

// The temperature-source items (by item ID) that a fan follows: one alone,
// or two or three together (the multi form; a third of 0 is none).
enum class FanSourceForm : uint8_t { Single, Multi };
struct FanTemperatureSources {
  static constexpr FanTemperatureSources Single(uint32_t source) {
    return FanTemperatureSources{FanSourceForm::Single, source, 0, 0};
  }
  static constexpr FanTemperatureSources Multi(uint32_t first, uint32_t second, uint32_t third) {
    return FanTemperatureSources{FanSourceForm::Multi, first, second, third};
  }

  FanSourceForm form;
  uint32_t first;
  uint32_t second;  // multi form only
  uint32_t third;   // multi form only
};

// Programs the temperature sources of `fan` under the global lock (1000
// tries). Unmapped sources select 0x1F (none). True when the lock was had
// (also for a fan index without a row, which programs no fan register).
[[nodiscard]] bool SetFanTemperatureSources(FanIndex fan, const FanTemperatureSources& sources);

// Number of 32-bit entries in a host buffer: up to the terminator 0xFFFFFFFF,
// never past bufferSize (no partial trailing entry) and at most 255; a null
// buffer has none.
uint32_t CountBufferEntries(const ItemStatus* status);
// Entry `index` (< CountBufferEntries) of the buffer.
uint32_t BufferEntry(const ItemStatus* status, uint32_t index);

// How a PWM/DC item answers the resolved mode (1 PWM, 2 DC).
enum class FanModeAnswer : uint8_t {
  Mode,     // as resolved
  LessOne,  // one less: 0 PWM, 1 DC (the CPU fan)
};

// "CPU fan PWM-DC", "SYS fan PWM-DC", "AUX1 fan PWM-DC": the resolved mode
// of the fan its row names.
class __attribute__((packed)) C_FAN_AUTO_DETECT_ITEM : public C_ITEM {
 public:
  // An item's row (BoundItem, itemcore/item_rows.h): the fan's 1-byte
  // fields of "OrloFanSetupFeatures" and "OrloVentraSetupData", and how its
  // mode is answered.
  struct Row {
    uint32_t featuresOffset;
    uint32_t controlOffset;
    FanModeAnswer answer;
  };

  // An item of no fan: GetItem answers 0 and reads nothing.
  explicit C_FAN_AUTO_DETECT_ITEM(const ItemDescriptor& descriptor);
  void GetItem(ItemStatus* status) override;

  // The item's row; null for an item of no fan.
  virtual const Row* BoundRow() const { return nullptr; }

 protected:
  C_FAN_AUTO_DETECT_ITEM(const ItemDescriptor& descriptor, const Row& row);
};

// What a low-speed switch's write does to the AUX1 select bit.
enum class Aux1Select : uint8_t { Kept, Cleared };

// The chassis fans' low-speed control switches. GetItem: the level of the
// fan's mode-sense signal (PWM 1, DC 0), without the lock. SetItem: byte 0
// of the buffer is the switch, byte 1 the mode (PWM 1, DC 0).
class __attribute__((packed)) C_FAN_EQ_MODE_ITEM : public C_ITEM {
 public:
  // An item's row (BoundItem, itemcore/item_rows.h): the fan of
  // FanControlTable it switches, its bit of the low-speed enable register,
  // and what a write does to the AUX1 select bit.
  struct Row {
    uint8_t fanId;
    uint8_t enableMask;
    Aux1Select aux1Select;
  };

  // A switch of no fan: GetItem and SetItem answer 0 and touch nothing.
  explicit C_FAN_EQ_MODE_ITEM(const ItemDescriptor& descriptor);
  void GetItem(ItemStatus* status) override;
  void SetItem(ItemStatus* status) override;

  // The item's row; null for a switch of no fan.
  virtual const Row* BoundRow() const { return nullptr; }

 protected:
  C_FAN_EQ_MODE_ITEM(const ItemDescriptor& descriptor, const Row& row);
};

// "SIO Fan Source": (fan index, temperature) pairs in the buffer become the
// fans' software temperatures, and each fan follows its own.
class __attribute__((packed)) C_FAN_SW_SOURCE_ITEM : public C_ITEM {
 public:
  explicit C_FAN_SW_SOURCE_ITEM(const ItemDescriptor& descriptor);
  void SetItem(ItemStatus* status) override;
};

// "VENTRA Multi Source Switch": a fan index and one to three source items.
class __attribute__((packed)) C_FAN_MULTI_SOURCE_ITEM : public C_ITEM {
 public:
  explicit C_FAN_MULTI_SOURCE_ITEM(const ItemDescriptor& descriptor);
  void SetItem(ItemStatus* status) override;
};

// "GPU Temperature": keeps the last value set (status 0 until there is one;
// 0xFFFFFFFF counts as none). The value goes nowhere else.
class __attribute__((packed)) C_STORED_VALUE_ITEM : public C_ITEM {
 public:
  explicit C_STORED_VALUE_ITEM(const ItemDescriptor& descriptor);
  void GetItem(ItemStatus* status) override;
  void SetItem(ItemStatus* status) override;

 protected:
  uint32_t stored_;
};

#if defined(__i386__)
static_assert(sizeof(C_FAN_AUTO_DETECT_ITEM) == 44, "no members");
static_assert(sizeof(C_STORED_VALUE_ITEM) == 48, "stored value");
#endif

#endif  // ITEMS_FAN_FAN_CONTROL_H
