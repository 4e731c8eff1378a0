// The voltage items served outside the processor: the core and graphics
// rails of the voltage regulator controller (SMBus device 0x20), the DRAM,
// processor input and PLL termination rails of the trim device (0x10), and
// four rails whose higher setting a chipset GPIO pad switches on. Each is
// also a field of the overclocking variable; none takes the global lock.
//
// SMBus failures are not data: an item whose read or write failed answers
// status 0 and writes nothing further.
#ifndef ITEMS_CPU_REGULATOR_ITEMS_H
#define ITEMS_CPU_REGULATOR_ITEMS_H

#include <stdint.h>

#include "itemcore/variable_item.h"
#include "platform/gpio.h"

// "Actual VRM Core Voltage" (0x03020027) and "CPU Graphics Voltage"
// (0x03020061). The regulator's mode (bit 6 of mode register 1), read at
// load, decides what an index means:
//   VID mode:    index 0..220 = 600..1700 mV; VID code = index + 71, what
//                does not fit the VID register goes to the offset registers.
//   offset mode: index 0..254 = -635..+635 mV, 127 = 0; the offset
//                registers take a two's-complement step count.
// Only ItemOpApply is honoured; the variable field is never written.
class __attribute__((packed)) C_VRM_VOLTAGE_ITEM : public C_OCMR_ITEM {
 public:
  C_VRM_VOLTAGE_ITEM(const ItemDescriptor& descriptor, uint32_t size, uint32_t offset, uint8_t modeCommand1,
                     uint8_t modeCommand2, uint8_t voltageRegister);
  void GetItem(ItemStatus* status) override;
  void SetItem(ItemStatus* status) override;

 private:
  bool IsGraphics() const;
  // Reads both mode registers; false (nothing changed) when either fails.
  [[nodiscard]] bool ReadMode();
  // Sets the descriptor, VoltageRegister and SavedDefault for the mode read.
  void AdoptMode();
  bool ModeKnown() const { return VoltageRegister != 0; }
  bool VidMode() const;
  // Read-modify-write of `Field` in its mode register; false when the read
  // or the write failed (a failed read writes nothing).
  template <class Field>
  [[nodiscard]] bool UpdateMode(uint8_t field);
  [[nodiscard]] bool WriteOffsets(uint8_t code);
  void ApplyVid(ItemStatus* status);
  void ApplyOffset(ItemStatus* status);

  uint8_t _smb_mod_cmd1;
  uint8_t _smb_mod_cmd2;
  uint8_t VoltageRegister;  // 0 while the mode is unknown (its read failed)
  uint32_t SavedDefault;
  uint32_t dID;
  uint8_t ModeValue1;
  uint8_t ModeValue2;
};

// "DRAM Voltage" (0x0302001B), "CPU Input Voltage" (0x03020034) and "PLL
// Termination Voltage" (0x03020036): a trim register holding a
// sign-magnitude step count relative to the default index (bit 7 set:
// below it by bits 6:0). Store keeps value + 1 in the variable field.
class __attribute__((packed)) C_MISC_VOLTAGE : public C_OCMR_ITEM {
 public:
  // `address` in 8-bit form: the bus sees (address >> 1) & 0x7F.
  C_MISC_VOLTAGE(const ItemDescriptor& descriptor, uint32_t size, uint32_t offset, uint8_t address,
                 uint8_t command);
  void GetItem(ItemStatus* status) override;
  // A value whose step count does not fit bits 6:0 answers 0 and is
  // neither stored nor written.
  void SetItem(ItemStatus* status) override;

 private:
  uint8_t address_;
  uint8_t command_;
  uint32_t SavedDefault;
};

// "CPU 1.8V Small Rail", "PCH Core Voltage", "PCH 1.05V Primary Voltage"
// and "PCH 1.8V Primary Voltage" (0x03020035, 0x03020037..39): index 1
// while the rail's pad drives high, else 0. Store keeps value + 1.
class __attribute__((packed)) C_RAIL_BOOST_ITEM : public C_OCMR_ITEM {
 public:
  // An item's row (BoundItem, itemcore/item_rows.h): its field of the
  // overclocking variable and the chipset pad that switches the rail.
  struct Row {
    uint32_t size;
    uint32_t offset;
    GpioPad pad;
  };

  void GetItem(ItemStatus* status) override;
  // An odd value drives the pad high; 0 or an even value makes it an input.
  void SetItem(ItemStatus* status) override;

  // The item's row; null for an object built without one (no pad: it reads
  // 0 and switches nothing).
  virtual const Row* BoundRow() const { return nullptr; }

 protected:
  C_RAIL_BOOST_ITEM(const ItemDescriptor& descriptor, const Row& row);
};

#if defined(__i386__)
static_assert(sizeof(C_VRM_VOLTAGE_ITEM) == 77, "variable item + 13 bytes of members");
static_assert(sizeof(C_MISC_VOLTAGE) == 70, "variable item + address, register, SavedDefault");
static_assert(sizeof(C_RAIL_BOOST_ITEM) == 64, "no members");
#endif

#endif  // ITEMS_CPU_REGULATOR_ITEMS_H
