// Configuration-space, banked and direct access to the Super I/O chip.
#include "items/fan/super_io.h"

#include "platform/hwac.h"

namespace {

// One configuration transaction on one logical device: entered and the
// device selected on construction, left on destruction, so that no path
// leaves the chip in configuration mode.
class ConfigTransaction {
 public:
  explicit ConfigTransaction(uint8_t device) {
    SioConfigEnter();
    SioSelectDevice(device);
  }
  ~ConfigTransaction() { SioConfigExit(); }
  ConfigTransaction(const ConfigTransaction&) = delete;
  ConfigTransaction& operator=(const ConfigTransaction&) = delete;

  uint8_t Read(uint8_t index) {
    PortWrite8(SioIndexPort, index);
    return PortRead8(SioDataPort);
  }
  void Write(uint8_t index, uint8_t value) {
    PortWrite8(SioIndexPort, index);
    PortWrite8(SioDataPort, value);
  }
  // Read, then write the data port again without a second index write.
  void Update(uint8_t index, uint8_t clear, uint8_t set) {
    const uint8_t value = Read(index);
    PortWrite8(SioDataPort, static_cast<uint8_t>((value & ~clear) | set));
  }
};

}  // namespace

void SioConfigEnter() {
  PortWrite8(SioIndexPort, SioEnterKey);
  PortWrite8(SioIndexPort, SioEnterKey);
}

void SioConfigExit() { PortWrite8(SioIndexPort, SioExitKey); }

void SioSelectDevice(uint8_t device) {
  PortWrite8(SioIndexPort, SioLogicalDeviceSelect);
  PortWrite8(SioDataPort, device);
}

uint8_t SioReadConfig(uint8_t device, uint8_t index) { return ConfigTransaction(device).Read(index); }

void SioWriteConfig(uint8_t device, uint8_t index, uint8_t value) {
  ConfigTransaction(device).Write(index, value);
}

void SioSetConfigBits(uint8_t device, uint8_t index, uint8_t mask) {
  ConfigTransaction(device).Update(index, 0, mask);
}

void SioClearConfigBits(uint8_t device, uint8_t index, uint8_t mask) {
  ConfigTransaction(device).Update(index, mask, 0);
}

void SioActivateDevice(uint8_t device, uint8_t mask) {
  const uint8_t value = SioReadConfig(device, SioDeviceActivate);
  SioWriteConfig(device, SioDeviceActivate, static_cast<uint8_t>(value | mask));
}

void SioWriteConfigBit(uint8_t device, uint8_t index, uint8_t bit, uint8_t value) {
  const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
  const uint8_t current = SioReadConfig(device, index);
  // Any non-zero value sets the bit: a value above 1 shifted into place
  // would spill into the neighbouring bits.
  SioWriteConfig(device, index,
                 static_cast<uint8_t>(value != 0 ? current | mask : current & ~mask));
}

void HwmSelectBank(uint8_t bank) {
  PortWrite8(HwmIndexPort, static_cast<uint8_t>(HwmBankSelectRegister::Index));
  const HwmBankSelectRegister current(PortRead8(HwmDataPort));
  PortWrite8(HwmIndexPort, static_cast<uint8_t>(HwmBankSelectRegister::Index));
  PortWrite8(HwmDataPort, HwmBankField::Set(current, bank).value());
}

uint8_t HwmReadRegister(uint8_t bank, uint8_t index) {
  HwmSelectBank(bank);
  PortWrite8(HwmIndexPort, index);
  return PortRead8(HwmDataPort);
}

void HwmWriteRegister(uint8_t bank, uint8_t index, uint8_t value) {
  HwmSelectBank(bank);
  PortWrite8(HwmIndexPort, index);
  PortWrite8(HwmDataPort, value);
}

uint8_t HwmReadDirect(uint8_t offset) {
  return PortRead8(static_cast<uint16_t>(HwmDirectWindowBase + offset));
}
