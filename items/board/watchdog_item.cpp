// The watchdog item over the Super I/O configuration space.
#include "items/board/watchdog_item.h"

#include "items/fan/super_io.h"
#include "platform/register_field.h"

namespace {

// Device 0x0D register 0xF0: bit 3 set while the watchdog is armed; bit 4
// is always cleared by this item.
constexpr uint8_t WatchdogModeRegister = 0xF0;
using WatchdogArmed = RegisterBit<uint8_t, 3>;
using WatchdogModeBits = RegisterField<uint8_t, 4, 3>;
// Device 0x08 register 0x30 bit 4 activates the watchdog; the register's
// other bits enable GPIO groups 0 and 1 and are kept.
using WatchdogActive = RegisterBit<uint8_t, 4>;
// Device 0x08 register 0xF9: the count.
constexpr uint8_t WatchdogCountRegister = 0xF9;

}  // namespace

C_WATCHDOG_ITEM::C_WATCHDOG_ITEM(const ItemDescriptor& descriptor) : C_ITEM(descriptor) {}

void C_WATCHDOG_ITEM::SetItem(ItemStatus* status) {
  const uint8_t count = static_cast<uint8_t>(status->value);
  const uint8_t armed = count != 0 ? 1 : 0;

  // The order matters to the chip: the mode bit first, then the
  // activation, and the count last.
  uint8_t mode = SioReadConfig(SioDeviceFanControl, WatchdogModeRegister);
  mode = WatchdogModeBits::Set(mode, 0);
  mode = WatchdogArmed::Set(mode, armed);
  SioWriteConfig(SioDeviceFanControl, WatchdogModeRegister, mode);

  const uint8_t activate = SioReadConfig(SioDeviceGpio0To1Watchdog, SioDeviceActivate);
  SioWriteConfig(SioDeviceGpio0To1Watchdog, SioDeviceActivate, WatchdogActive::Set(activate, armed));

  SioWriteConfig(SioDeviceGpio0To1Watchdog, WatchdogCountRegister, count);
  status->status = ItemStatusOk;
}
