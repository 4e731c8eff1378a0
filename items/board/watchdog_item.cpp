// The watchdog item over the Super I/O configuration space.
#include "items/board/watchdog_item.h"

#include "items/fan/super_io.h"
#include "platform/register_field.h"

namespace {

// Device 0x0D register 0xF0: bit 3 set while the watchdog is armed; bit 4
// is always cleared by this item.
struct WatchdogModeRegister : RegisterAt<WatchdogModeRegister, SioConfigSpace, 0xF0> {
  using RegisterAt::RegisterAt;
};
using WatchdogArmed = RegisterBit<WatchdogModeRegister, 3>;
using WatchdogModeBits = RegisterField<WatchdogModeRegister, 4, 3>;
// Device 0x08 register 0x30 bit 4 activates the watchdog; the register's
// other bits enable GPIO groups 0 and 1 and are kept.
using WatchdogActive = RegisterBit<SioActivateRegister, 4>;
// Device 0x08 register 0xF9: the count.
struct WatchdogCountRegister : RegisterAt<WatchdogCountRegister, SioConfigSpace, 0xF9> {
  using RegisterAt::RegisterAt;
};

}  // namespace

C_WATCHDOG_ITEM::C_WATCHDOG_ITEM(const ItemDescriptor& descriptor) : C_ITEM(descriptor) {}

void C_WATCHDOG_ITEM::SetItem(ItemStatus* status) {
  const uint8_t count = static_cast<uint8_t>(status->value);
  const uint8_t armed = count != 0 ? 1 : 0;

  SioBusHold bus;
  if (!bus.Held()) return;
  // The order matters to the chip: the mode bit first, then the
  // activation, and the count last.
  WatchdogModeRegister mode = SioRead<WatchdogModeRegister>(SioDeviceFanControl);
  mode = WatchdogModeBits::Set(mode, 0);
  mode = WatchdogArmed::Set(mode, armed);
  SioWrite(SioDeviceFanControl, mode);

  const SioActivateRegister activate = SioRead<SioActivateRegister>(SioDeviceGpio0To1Watchdog);
  SioWrite(SioDeviceGpio0To1Watchdog, WatchdogActive::Set(activate, armed));

  SioWrite(SioDeviceGpio0To1Watchdog, WatchdogCountRegister(count));
  status->status = ItemStatusOk;
}
