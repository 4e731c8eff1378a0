// The group 0x09 and 0x0B chains: their objects in creation order, the
// exact log of the registration steps and constructors, the descriptors
// the host gets after the constructors' changes, each variable-backed
// item's field, and the items that hide themselves.
#include <stdio.h>

#include <string>
#include <vector>

#include "itemcore/library_state.h"
#include "itemcore/variable_item.h"
#include "items/power/package_power.h"
#include "items/power/power_save.h"
#include "items/power/turbo_profile.h"
#include "power_fixture.h"

namespace {

using namespace power_testing;

// Zero-padded upper-case digits, because the result is compared verbatim with the log: 0x09060001
// must give "09060001", leading zero included. Eight digits and the terminator fit the buffer for
// any 32-bit id.
std::string Hex(uint32_t id) {
  char text[16];
  snprintf(text, sizeof text, "%08X", id);
  return text;
}

// The variable that backs a row's item. None marks an item without a field of its own, for which
// CheckItem compares the descriptor only.
enum class Store { None, Setup, CpuSetup, PchSetup, SaSetup, Ocmr, OcmrAp };

// None gives nullptr; CheckItem returns before it would ask for that name.
const char* VariableOf(Store store) {
  switch (store) {
    case Store::Setup: return "Setup";
    case Store::CpuSetup: return "CpuSetup";
    case Store::PchSetup: return "PchSetup";
    case Store::SaSetup: return "SaSetup";
    case Store::Ocmr: return OcmrName;
    case Store::OcmrAp: return ApDataName;
    case Store::None: break;
  }
  return nullptr;
}

// One object of a chain as it must be created and described.
struct Row {
  ItemSlotIndex slot;
  uint32_t id;
  // CheckChain adds this to the expected address of the next row, so it must be the sizeof of the
  // item's concrete class. A wrong size makes the rows after it look created out of order.
  uint32_t size;  // object bytes
  // False expects the "register internal item" log line, no entry in the host's count and, unless
  // shortForm is set, ItemFlagInternal in the flags.
  bool registered;
  const char* name;
  // The flags leave out ItemFlagInternal: CheckItem adds it from registered and shortForm, so
  // hiding an item takes only a change of registered.
  uint32_t flags, defaultValue, minimum, step, count;
  std::vector<const char*> options;  // empty: none
  Store store;
  uint32_t offset, fieldSize;
  // Such an item still takes a slot and pool space, and its flags are expected without
  // ItemFlagInternal although registered is false.
  bool shortForm = false;  // an internal item of the build-time families
};

// The trailing true is shortForm, so these rows add nothing to the expected log. The field is one
// byte unless the caller says otherwise, as the power limits do with 2.
Row Internal(ItemSlotIndex slot, uint32_t id, Store store, uint32_t offset, uint32_t fieldSize = 1) {
  return {slot, id, sizeof(C_VARIABLE_ITEM), false, nullptr, 0, 0, 0, 0, 0, {}, store, offset, fieldSize, true};
}
// A registered one-byte setting with an otherwise empty descriptor. Rows that expect flags, a
// count or option texts fill them in afterwards, as OcProfileRows does.
Row Setting(ItemSlotIndex slot, uint32_t id, const char* name, Store store, uint32_t offset) {
  return {slot, id, sizeof(C_VARIABLE_ITEM), true, name, 0, 0, 0, 0, 0, {}, store, offset, 1};
}
// Headers are constants without a name or variable; what tells one group's header from another's
// is the id and the default value, 1 for group 0x09 and 3 for group 0x0B.
Row Header(ItemSlotIndex slot, uint32_t id, uint32_t defaultValue) {
  return {slot, id, sizeof(C_CONST_ITEM), true, nullptr, 0x40000000, defaultValue, 0, 0, 0, {}, Store::None, 0, 0};
}
// For items of their own class, which is why the caller passes the size. With Store::None no
// variable request is expected of them here.
Row Described(ItemSlotIndex slot, uint32_t id, uint32_t size, const char* name, uint32_t flags, uint32_t minimum,
         uint32_t step, uint32_t count) {
  return {slot, id, size, true, name, flags, 0, minimum, step, count, {}, Store::None, 0, 0};
}

// The log lines of each package power constructor on the default board.
const std::vector<std::string> PptConstructorLines = {
    "CtdpPowerLimit1:125",      "CtdpPowerLimit2:253", "CpuGeneration:1",         "IsRplRefresh:1",
    "NumberOfSupportedCores:8", "NumberOfSupportedAtomCores:16", "PackageTdp:125", "GetCtdpOptimizeValue:125",
    "PowerSavingMode:0"};

class PowerChainTest : public PowerTest {
 protected:
  // Runs the chain and checks the objects, the log and the registrations
  // against `rows`; `constructorLines` are logged between an item's two
  // registration lines.
  void CheckChain(ItemLink first, const std::vector<Row>& rows,
                  const std::vector<std::pair<uint32_t, std::vector<std::string>>>& constructorLines) {
    const uint32_t poolBefore = ItemLibrary.ObjectPool.used;
    RunChain(first);
    uint32_t offset = 0, registered = 0;
    std::vector<std::string> log;
    for (const Row& row : rows) {
      SCOPED_TRACE(Hex(row.id));
      const uint8_t* object = reinterpret_cast<const uint8_t*>(ItemLibrary.ItemSlots[row.slot]);
      ASSERT_NE(object, nullptr);
      EXPECT_EQ(object, ItemLibrary.ObjectPool.bytes + poolBefore + offset) << "created out of order";
      offset += row.size;
      if (row.shortForm) continue;  // no log line, no registration
      log.push_back("to initialize item " + Hex(row.id));
      for (const auto& entry : constructorLines) {
        if (entry.first == row.id) log.insert(log.end(), entry.second.begin(), entry.second.end());
      }
      log.push_back((row.registered ? "register item " : "register internal item ") + Hex(row.id));
      if (row.registered) ++registered;
    }
    EXPECT_EQ(ItemLibrary.ObjectPool.used - poolBefore, offset) << "the chain created other objects";
    EXPECT_EQ(Lines(), log);
    EXPECT_EQ(ItemhubCount(), registered);
    for (const Row& row : rows) CheckItem(row);
  }

  void CheckItem(const Row& row) {
    SCOPED_TRACE(Hex(row.id));
    const ItemDescriptor d = Info(row.slot);
    EXPECT_EQ(d.id, row.id);
    if (row.name == nullptr) {
      EXPECT_EQ(d.name, nullptr);
    } else {
      EXPECT_STREQ(d.name, row.name);
    }
    // A hidden ratio mode is expected with 0x40000000 | ItemFlagInternal, the registered one with
    // 0x40000000 alone, and a short-form item with its row's flags unchanged.
    EXPECT_EQ(d.flags, row.flags | (row.registered || row.shortForm ? 0 : ItemFlagInternal));
    EXPECT_EQ(d.defaultValue, row.defaultValue);
    EXPECT_EQ(d.minimum, row.minimum);
    EXPECT_EQ(d.step, row.step);
    EXPECT_EQ(d.count, row.count);
    // An item without option texts must hand the host a null pointer, not an empty list.
    if (row.options.empty()) {
      EXPECT_EQ(d.options, nullptr);
    } else {
      ASSERT_NE(d.options, nullptr);
      for (size_t index = 0; index < row.options.size(); ++index) {
        // Gaps in the list must reach the host as null entries at the same index, so that later
        // texts keep their option values: "Profile" stays at 3 although 2 has no text.
        if (row.options[index] == nullptr) {
          EXPECT_EQ(d.options[index], nullptr) << "option " << index;
        } else {
          EXPECT_STREQ(d.options[index], row.options[index]) << "option " << index;
        }
      }
    }
    EXPECT_EQ(d.lowLimit, 0u);
    EXPECT_EQ(d.highLimit, 0u);
    if (row.store == Store::None) return;

    // The item's own field: its first read when nothing read it yet, else a
    // store of the value it holds.
    boardsim::ClearVariableServiceRequests();
    const ItemStatus status = Get(row.slot);
    std::vector<boardsim::VariableServiceRequest> requests = boardsim::VariableServiceRequests();
    // A value already cached answers the read without a request, so nothing would show which field
    // the item uses. Storing that same value forces a request and leaves the setting as it was.
    if (requests.empty()) {
      Set(row.slot, status.value, ItemOpStore);
      requests = boardsim::VariableServiceRequests();
    }
    // Fatal on mismatch, since the lines below index the first request. More than one would mean
    // that the item touches another field as well.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].name, VariableOf(row.store));
    EXPECT_EQ(requests[0].offset, row.offset);
    // The width matters as much as the offset: UserPowerLimit1 must move two bytes at 0x405, where
    // a one-byte access would lose the upper half of the limit.
    EXPECT_EQ(requests[0].size, row.fieldSize);
    EXPECT_TRUE(requests[0].handled);
  }
};

// Returns a fresh list on each call, so a test can alter a row without affecting another. Row 1
// must stay the ratio mode, as the hidden case changes it by index.
std::vector<Row> OcProfileRows() {
  Row ratioMode = Setting(Slot::CustomizedRatioSetting, 0x09060001, "Customized ratio setting", Store::Ocmr, 0x37);
  ratioMode.flags = 0x40000000;
  ratioMode.count = 4;
  Row profile = Setting(Slot::VantaOverclocking, 0x09080000, "Vanta Overclocking", Store::Ocmr, 0x00);
  profile.count = 6;
  profile.options = {"Auto", "Manual", nullptr, "Profile", nullptr, "Memory EPP"};
  return {Header(Slot::OcProfileHeader, 0x090600A0, 1), ratioMode, profile};
}

TEST_F(PowerChainTest, OcProfileGroupHoldsHeaderRatioModeAndProfile) {
  CheckChain(FirstLinkOcProfile(), OcProfileRows(), {});
}

TEST_F(PowerChainTest, RatioModeIsHiddenWithoutProgrammableTurboRatioLimits) {
  // Bit 28 is cleared before the chain runs, because the item settles whether it registers while
  // the chain creates it.
  Board().SetMsr(0xCE, Board().GetMsr(0xCE) & ~(1ull << 28));
  std::vector<Row> rows = OcProfileRows();
  // The object, its place in the pool and its field stay the same. Only its registration line, its
  // internal flag and the host's count, now 2 instead of 3, differ.
  rows[1].registered = false;
  CheckChain(FirstLinkOcProfile(), rows, {});
}

TEST_F(PowerChainTest, PowerGroupHoldsEveryItemInChainOrder) {
  Row turbo = Described(Slot::SetTurboProfile, 0x0B060024, sizeof(C_TURBO_PROFILE), "Set Turbo Profile", 0, 0, 1, 3);
  // Described marks the row as registered, but this item hides itself while GtRatioFlag is 1. With
  // the 13 internal rows, that leaves 23 of the 37 for the host.
  turbo.registered = false;
  const std::vector<Row> rows = {
      Header(Slot::PowerHeader, 0x0B0600A0, 3),
      Internal(Slot::TurboProfileNumber, 0x0B24FF00, Store::Ocmr, 0x32),
      Internal(Slot::TurboProfileIsZero, 0x0B24FF16, Store::Ocmr, 0x33),
      Described(Slot::SystemPerformance, 0x0B060001, sizeof(C_SYSTEM_PERFORMANCE_ITEM), "System Performance",
                0x08000000, 0, 0, 0),
      turbo,
      Setting(Slot::SpeedStep, 0x0B070060, "Intel(R) SpeedStep(tm)", Store::CpuSetup, 0x0A),
      Setting(Slot::CpuCStates, 0x0B070061, "CPU C states", Store::CpuSetup, 0x15),
      Setting(Slot::PackageCStateLimit, 0x0B070062, "Package C State Limit", Store::CpuSetup, 0x4C),
      Setting(Slot::PciExpressNativePowerManagement, 0x0B070063, "PCI Express Native Power Management", Store::Setup,
              0x53),
      Setting(Slot::NativeAspm, 0x0B070064, "Native ASPM", Store::Setup, 0x54),
      Setting(Slot::DmiLinkAspmControl, 0x0B070065, "DMI Link ASPM Control", Store::PchSetup, 0x518),
      Setting(Slot::PchAspm, 0x0B070066, "ASPM", Store::PchSetup, 0x11C),
      Setting(Slot::DmiAspm, 0x0B070067, "DMI ASPM", Store::SaSetup, 0xAE),
      Setting(Slot::DmiGen3Aspm, 0x0B070068, "DMI Gen3 ASPM", Store::SaSetup, 0xAD),
      Setting(Slot::PegAspm, 0x0B070069, "PEG - ASPM", Store::SaSetup, 0x37B),
      Setting(Slot::HotPlug1, 0x0B070070, "Hot Plug 1", Store::PchSetup, 0x53),
      Setting(Slot::HotPlug2, 0x0B070071, "Hot Plug 2", Store::PchSetup, 0x54),
      Setting(Slot::HotPlug3, 0x0B070072, "Hot Plug 3", Store::PchSetup, 0x55),
      Setting(Slot::HotPlug4, 0x0B070073, "Hot Plug 4", Store::PchSetup, 0x56),
      Setting(Slot::HotPlug5, 0x0B070074, "Hot Plug 5", Store::PchSetup, 0x57),
      Setting(Slot::HotPlug6, 0x0B070075, "Hot Plug 6", Store::PchSetup, 0x58),
      Described(Slot::SetPowerSaveCState, 0x0B060055, sizeof(C_POWER_SAVE_C_STATE), "Set Power Save C-state",
                0x08000000, 0, 0, 0),
      Internal(Slot::UserPowerLimit2, 0x0B24FF84, Store::Ocmr, 0x409, 2),
      Internal(Slot::CtdpPowerLimit2, 0x0B24FF85, Store::OcmrAp, 0x0E, 2),
      Internal(Slot::CpuGeneration, 0x0B24FF86, Store::OcmrAp, 0x10),
      Internal(Slot::PerformanceCoreCount, 0x0B24FF87, Store::OcmrAp, 0x11),
      Internal(Slot::EfficientCoreCount, 0x0B24FF88, Store::OcmrAp, 0x12),
      Internal(Slot::UserPowerLimit1, 0x0B24FF89, Store::Ocmr, 0x405, 2),
      Internal(Slot::CtdpPowerLimit1, 0x0B24FF8A, Store::OcmrAp, 0x0C, 2),
      Internal(Slot::PowerSavingMode, 0x0B24FF8B, Store::OcmrAp, 0x13),
      Internal(Slot::IsRplRefresh, 0x0B24FF8C, Store::OcmrAp, 0x14),
      Described(Slot::PptControl, 0x0B060080, sizeof(C_PPT_ITEM), "PPT Ctrl", 0x08000000, 0, 1, 2),
      Described(Slot::PptLimit, 0x0B060081, sizeof(C_PPT_ITEM), "PPT Limit[W]", 0x08000000, 0, 1, 4096),
      Described(Slot::PptValue, 0x0B060082, sizeof(C_PPT_ITEM), "PPT Value[W]", 0, 0xFF000000, 100, 40951),
      Described(Slot::PptPowerSaveFlag, 0x0B060083, sizeof(C_PPT_ITEM), "PPT PS Flag", 0, 0, 1, 2),
      Internal(Slot::HeldCpuSetup382, 0x0B24FF8D, Store::CpuSetup, 0x382),
      Internal(Slot::HeldSaSetup276, 0x0B24FF8E, Store::SaSetup, 0x276),
  };
  // Guards the table itself, so that a row lost or added in an edit is reported as such before the
  // chain is compared with it.
  ASSERT_EQ(rows.size(), 37u);
  // The four PPT items share one class, and each construction logs the same nine lines again.
  CheckChain(FirstLinkPower(), rows,
             {{0x0B060024, {"C_TURBO_PROFILE::C_TURBO_PROFILE"}},
              {0x0B060080, PptConstructorLines},
              {0x0B060081, PptConstructorLines},
              {0x0B060082, PptConstructorLines},
              {0x0B060083, PptConstructorLines}});
}

}  // namespace
