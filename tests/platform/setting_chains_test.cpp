// The group chains: each chain creates exactly its header, setting items
// and items of their own classes, in its order, back to back, registering
// only the named ones; the setting items carry their descriptors and read
// their own variable field (store, offset, size) on first use, or at load
// when a constructor reads them. Items of their own classes (the CPU ratio
// and voltage items) are checked here for place, size and name; their
// descriptors and behaviour are tested with their group (tests/cpu).
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/itemhub/itemhub_registry.h"
#include "itemcore/item_init.h"
#include "itemcore/variable_item.h"
#include "items/fan/fan_control.h"
#include "items/fan/sensor_items.h"
#include "platform/pci.h"
#include "platform_fixture.h"
#include "sim/firmware/variable_service.h"

namespace {

enum class Store { None, Setup, CpuSetup, PchSetup, SaSetup, Ocmr, OcmrAp, Fan };

struct StoreText {
  const char* variable;
  const char* guid;
};

StoreText TextOf(Store store) {
  switch (store) {
    case Store::Setup: return {"Setup", "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"};
    case Store::CpuSetup: return {"CpuSetup", "B08F97FF-E6E8-4193-A997-5E9E9B0ADB32"};
    case Store::PchSetup: return {"PchSetup", "4570B7F1-ADE8-4943-8DC3-406472842384"};
    case Store::SaSetup: return {"SaSetup", "72C5E28C-7783-43A1-8767-FAD73FCCAFA4"};
    case Store::Ocmr: return {"VARSTORE_OCMR_SETTINGS_NAME", "A3A3B874-7636-4182-BA1E-F52C584494E3"};
    case Store::OcmrAp:
      return {"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME", "A3A3B874-7636-4182-BA1E-F52C584494E3"};
    case Store::Fan: return {"OrloVentraSetupData", "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"};
    case Store::None: break;
  }
  return {nullptr, nullptr};
}

// One item of a chain as it must be created. Internal items have no name and
// all descriptor words 0; group headers have no store.
struct Row {
  ItemSlotIndex slot;
  uint32_t id;
  const char* name;
  uint32_t flags, defaultValue, step, count;
  std::vector<std::string> options;  // empty: no option list
  Store store;
  uint32_t offset, size;
  bool internal;
  bool readAtLoad = false;  // a later constructor reads the field
  uint32_t objectBytes = 0;  // an item of its own class: its size
};

Row Header(ItemSlotIndex slot, uint32_t id, uint32_t defaultValue) {
  return {slot, id, nullptr, 0x40000000, defaultValue, 0, 0, {}, Store::None, 0, 0, false};
}
Row Internal(ItemSlotIndex slot, uint32_t id, Store store, uint32_t offset, uint32_t size = 1) {
  return {slot, id, nullptr, 0, 0, 0, 0, {}, store, offset, size, true};
}
Row ReadAtLoad(Row row) {
  row.readAtLoad = true;
  return row;
}
Row Setting(ItemSlotIndex slot, uint32_t id, const char* name, Store store, uint32_t offset,
            uint32_t step = 0, uint32_t count = 0, std::vector<std::string> options = {}) {
  return {slot, id, name, 0, 0, step, count, options, store, offset, 1, false};
}
// A registered item of its own class, `bytes` long.
Row OwnClass(ItemSlotIndex slot, uint32_t id, const char* name, uint32_t bytes) {
  Row row{slot, id, name, 0, 0, 0, 0, {}, Store::None, 0, 0, false};
  row.objectBytes = bytes;
  return row;
}

// An item of its own class on a variable field.
Row OwnClassAt(ItemSlotIndex slot, uint32_t id, const char* name, uint32_t bytes, Store store, uint32_t offset) {
  Row row = OwnClass(slot, id, name, bytes);
  row.store = store;
  row.offset = offset;
  row.size = 1;
  return row;
}

bool IsRegistrationLine(const std::string& line) {
  return line.compare(0, 19, "to initialize item ") == 0 || line.compare(0, 9, "register ") == 0;
}

std::string Hex(uint32_t id) {
  char text[16];
  snprintf(text, sizeof text, "%08X", id);
  return text;
}

class SettingChainsTest : public PlatformTest {
 protected:
  // Runs the chain and checks what it created against `rows`.
  void CheckChain(ItemLink first, const std::vector<Row>& rows) {
    ItemhubClear();
    for (const Row& row : rows) ItemSlots[row.slot] = nullptr;
    const uint32_t poolBefore = ObjectPool.used;
    RunChain(first);

    // Exactly these objects, back to back in creation order.
    uint32_t expectedBytes = 0;
    const uint8_t* previous = nullptr;
    std::vector<std::string> expectedLog;
    uint32_t registered = 0;
    for (const Row& row : rows) {
      SCOPED_TRACE(Hex(row.id));
      const uint8_t* object = reinterpret_cast<const uint8_t*>(ItemSlots[row.slot]);
      ASSERT_NE(object, nullptr);
      EXPECT_EQ(object, ObjectPool.bytes + poolBefore + expectedBytes) << "created out of order";
      if (row.objectBytes != 0) {
        expectedBytes += row.objectBytes;
      } else {
        expectedBytes += row.store == Store::None ? sizeof(C_CONST_ITEM) : sizeof(C_VARIABLE_ITEM);
      }
      EXPECT_GT(object, previous);
      previous = object;
      if (!row.internal) {
        expectedLog.push_back("to initialize item " + Hex(row.id) + "\r\n");
        expectedLog.push_back("register item " + Hex(row.id) + "\r\n");
        ++registered;
      }
    }
    EXPECT_EQ(ObjectPool.used - poolBefore, expectedBytes) << "the chain created other objects";
    // Constructors of their own classes log lines of their own between.
    std::vector<std::string> registrationLog;
    for (const std::string& line : Board().DebugStrings()) {
      if (IsRegistrationLine(line)) registrationLog.push_back(line);
    }
    EXPECT_EQ(registrationLog, expectedLog);
    EXPECT_EQ(ItemhubCount(), registered);

    // Only the fields read at load were read, each once.
    std::vector<std::string> expectedReads, reads;
    for (const Row& row : rows) {
      if (row.readAtLoad) expectedReads.push_back(std::string(TextOf(row.store).variable) + "+" + Hex(row.offset));
    }
    for (const auto& request : boardsim::VariableServiceRequests()) {
      EXPECT_EQ(request.command, VariableCommandGet) << "a constructor wrote a variable";
      reads.push_back(request.name + "+" + Hex(request.offset));
    }
    std::sort(expectedReads.begin(), expectedReads.end());
    std::sort(reads.begin(), reads.end());
    EXPECT_EQ(reads, expectedReads) << "variable fields the constructors read";

    for (const Row& row : rows) CheckItem(row);
  }

  void CheckItem(const Row& row) {
    SCOPED_TRACE(Hex(row.id));
    C_ITEM* item = ItemSlots[row.slot];
    ItemDescriptor d{};
    item->GetInfo(&d);
    EXPECT_EQ(d.id, row.id);
    if (row.name == nullptr) {
      EXPECT_EQ(d.name, nullptr);
    } else {
      EXPECT_STREQ(d.name, row.name);
    }
    if (row.objectBytes != 0) return;
    EXPECT_EQ(d.flags, row.flags);
    EXPECT_EQ(d.defaultValue, row.defaultValue);
    EXPECT_EQ(d.minimum, 0u);
    EXPECT_EQ(d.step, row.step);
    EXPECT_EQ(d.count, row.count);
    if (row.options.empty()) {
      EXPECT_EQ(d.options, nullptr);
    } else {
      ASSERT_NE(d.options, nullptr);
      ASSERT_EQ(d.count, row.options.size());
      for (size_t index = 0; index < row.options.size(); ++index) {
        EXPECT_STREQ(d.options[index], row.options[index].c_str()) << "option " << index;
      }
    }
    EXPECT_EQ(d.lowLimit, 0u);
    EXPECT_EQ(d.highLimit, 0u);

    boardsim::ClearVariableServiceRequests();
    ItemStatus status{};
    status.status = ItemStatusInvalid;
    item->GetItem(&status);
    const auto requests = boardsim::VariableServiceRequests();
    if (row.store == Store::None) {
      EXPECT_EQ(status.status, ItemStatusOk);
      EXPECT_EQ(status.value, row.defaultValue);
      EXPECT_TRUE(requests.empty());
      return;
    }
    if (row.readAtLoad) {
      EXPECT_TRUE(requests.empty()) << "the value read at load is kept";
      EXPECT_EQ(status.status, status.value == 0 ? ItemStatusOkDefault : ItemStatusOk);
      return;
    }
    const StoreText text = TextOf(row.store);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, VariableCommandGet);
    EXPECT_EQ(requests[0].name, text.variable);
    EXPECT_EQ(requests[0].guid, text.guid);
    EXPECT_EQ(requests[0].offset, row.offset);
    EXPECT_EQ(requests[0].size, row.size);
    EXPECT_EQ(status.status, status.value == 0 ? ItemStatusOkDefault : ItemStatusOk);
  }
};

TEST_F(SettingChainsTest, CpuGroupHoldsHeaderOverclockingFieldsThenRatioAndVoltageItems) {
  CheckChain(FirstLinkCpu(), {
      Header(SLOT_030600A0, 0x030600A0, 0),
      Internal(SLOT_0300FF13, 0x0300FF13, Store::OcmrAp, 0x02),
      Internal(SLOT_0300FF14, 0x0300FF14, Store::OcmrAp, 0x03),
      Internal(SLOT_0300FF15, 0x0300FF15, Store::OcmrAp, 0x04),
      Internal(SLOT_0300FF16, 0x0300FF16, Store::OcmrAp, 0x05),
      Internal(SLOT_0300FF17, 0x0300FF17, Store::OcmrAp, 0x06),
      Internal(SLOT_0300FF19, 0x0300FF19, Store::OcmrAp, 0x07),
      Internal(SLOT_0300FF1A, 0x0300FF1A, Store::OcmrAp, 0x08),
      Internal(SLOT_0300FF1B, 0x0300FF1B, Store::OcmrAp, 0x09),
      ReadAtLoad(Internal(SLOT_0300FF20, 0x0300FF20, Store::OcmrAp, 0x00)),
      ReadAtLoad(Internal(SLOT_0300FF21, 0x0300FF21, Store::OcmrAp, 0x01)),
      Internal(SLOT_0300FF22, 0x0300FF22, Store::OcmrAp, 0x0A),
      ReadAtLoad(Internal(SLOT_0300FF23, 0x0300FF23, Store::OcmrAp, 0x0B)),
      Internal(SLOT_03FF0001, 0x03FF0001, Store::Ocmr, 0x37),
      Internal(SLOT_03FF0002, 0x03FF0002, Store::Ocmr, 0x38),
      Internal(SLOT_03FF0003, 0x03FF0003, Store::Ocmr, 0x39),
      Internal(SLOT_03FF0004, 0x03FF0004, Store::Ocmr, 0x3A),
      Internal(SLOT_03FF0005, 0x03FF0005, Store::Ocmr, 0x3B),
      Internal(SLOT_03FF0006, 0x03FF0006, Store::Ocmr, 0x3C),
      Internal(SLOT_03FF0007, 0x03FF0007, Store::Ocmr, 0x3D),
      Internal(SLOT_03FF0008, 0x03FF0008, Store::Ocmr, 0x3E),
      Internal(SLOT_03FF0009, 0x03FF0009, Store::Ocmr, 0x3F),
      Internal(SLOT_03FF0011, 0x03FF0011, Store::Ocmr, 0x49),
      Internal(SLOT_03FF0012, 0x03FF0012, Store::Ocmr, 0x4A),
      Internal(SLOT_03FF0013, 0x03FF0013, Store::Ocmr, 0x4B),
      Internal(SLOT_03FF0014, 0x03FF0014, Store::Ocmr, 0x4C),
      Internal(SLOT_03FF0015, 0x03FF0015, Store::Ocmr, 0x4D),
      Internal(SLOT_03FF0016, 0x03FF0016, Store::Ocmr, 0x4E),
      Internal(SLOT_03FF0017, 0x03FF0017, Store::Ocmr, 0x4F),
      Internal(SLOT_03FF0018, 0x03FF0018, Store::Ocmr, 0x50),
      Internal(SLOT_03FF0019, 0x03FF0019, Store::Ocmr, 0x51),
      Internal(SLOT_03FF0050, 0x03FF0050, Store::Ocmr, 0x35),
      Internal(SLOT_03FF0090, 0x03FF0090, Store::Ocmr, 0x162),
      Internal(SLOT_03FF0020, 0x03FF0020, Store::Ocmr, 0x1B2),
      Internal(SLOT_03FF0062, 0x03FF0062, Store::Ocmr, 0x15C),
      Internal(SLOT_03FF0063, 0x03FF0063, Store::Ocmr, 0x63),
      Internal(SLOT_03FF0064, 0x03FF0064, Store::Ocmr, 0x61),
      Internal(SLOT_03FF0065, 0x03FF0065, Store::Ocmr, 0x227),
      Internal(SLOT_03FF0066, 0x03FF0066, Store::Ocmr, 0x40D),
      Internal(SLOT_03FF0067, 0x03FF0067, Store::Ocmr, 0x40E),
      Internal(SLOT_03FF0068, 0x03FF0068, Store::Ocmr, 0x40F),
      Internal(SLOT_03FF0069, 0x03FF0069, Store::Ocmr, 0x2E),
      Internal(SLOT_03FF006A, 0x03FF006A, Store::Ocmr, 0x2D),
      Internal(SLOT_03FF006B, 0x03FF006B, Store::Ocmr, 0x157),
      Internal(SLOT_03FF006C, 0x03FF006C, Store::Ocmr, 0x158),
      Internal(SLOT_03FF006D, 0x03FF006D, Store::Ocmr, 0x3F4, 2),
      Internal(SLOT_03FF006E, 0x03FF006E, Store::Ocmr, 0x3F6, 2),
      Internal(SLOT_03FF006F, 0x03FF006F, Store::Ocmr, 0x4B7),
      Internal(SLOT_03FF0070, 0x03FF0070, Store::Ocmr, 0x4B6),
      OwnClass(SLOT_03010011, 0x03010011, "BCLK Frequency", 64),
      OwnClass(SLOT_03010060, 0x03010060, "CPU Graphics Frequency", 44),
      OwnClass(SLOT_030600F0, 0x030600F0, "Physical performance core select", 45),
      OwnClass(SLOT_030600F5, 0x030600F5, "Physical efficient core select", 45),
      OwnClass(SLOT_030600F9, 0x030600F9, "Default Performance Core Ratio", 45),
      OwnClass(SLOT_03060013, 0x03060013, "Performance Core Ratio", 45),
      OwnClass(SLOT_03060015, 0x03060015, "Efficient Core Ratio", 45),
      OwnClass(SLOT_030600FD, 0x030600FD, "CPU Cache Ratio", 44),
      OwnClass(SLOT_03060F0A, 0x03060F0A, "AVX Offset", 44),
      OwnClass(SLOT_030D0012, 0x030D0012, "Global Core SVID Voltage", 44 + 88),
      OwnClass(SLOT_030D0022, 0x030D0022, "CPU System Agent Voltage", 44 + 88),
      OwnClass(SLOT_030D0026, 0x030D0026, "CPU L2 Voltage", 44 + 88),
      OwnClass(SLOT_030D0028, 0x030D0028, "Cache SVID Voltage", 44 + 88),
      OwnClass(SLOT_03020027, 0x03020027, "Actual VRM Core Voltage", 77),
      OwnClass(SLOT_0302001B, 0x0302001B, "DRAM Voltage", 70),
      OwnClass(SLOT_03020034, 0x03020034, "CPU Input Voltage", 70),
      OwnClass(SLOT_03020035, 0x03020035, "CPU 1.8V Small Rail", 64),
      OwnClass(SLOT_03020036, 0x03020036, "PLL Termination Voltage", 70),
      OwnClass(SLOT_03020037, 0x03020037, "PCH Core Voltage", 64),
      OwnClass(SLOT_03020038, 0x03020038, "PCH 1.05V Primary Voltage", 64),
      OwnClass(SLOT_03020039, 0x03020039, "PCH 1.8V Primary Voltage", 64),
      OwnClass(SLOT_03020061, 0x03020061, "CPU Graphics Voltage", 77),
  });
}

TEST_F(SettingChainsTest, FanGroupHoldsHeaderFanSettingsThenFanControlItems) {
  CheckChain(FirstLinkFanControl(), {
      Header(SLOT_040600A0, 0x040600A0, 0x17),
      Setting(SLOT_04070010, 0x04070010, "CPU Fan", Store::Fan, 0x00, 1, 2),
      Setting(SLOT_04070070, 0x04070070, "SYS Fan", Store::Fan, 0x1C, 1, 2),
      Setting(SLOT_04070060, 0x04070060, "AUX1 Fan", Store::Fan, 0x38, 1, 2),
      OwnClass(SLOT_04060018, 0x04060018, "CPU fan PWM-DC", sizeof(C_FAN_AUTO_DETECT_ITEM)),
      OwnClass(SLOT_04070078, 0x04070078, "SYS fan PWM-DC", sizeof(C_FAN_AUTO_DETECT_ITEM)),
      OwnClass(SLOT_04070068, 0x04070068, "AUX1 fan PWM-DC", sizeof(C_FAN_AUTO_DETECT_ITEM)),
      OwnClass(SLOT_040D007D, 0x040D007D, "SYS Fan Low Speed Control Switch", sizeof(C_FAN_EQ_MODE_ITEM)),
      OwnClass(SLOT_040D006D, 0x040D006D, "AUX1 Fan Low Speed Control Switch", sizeof(C_FAN_EQ_MODE_ITEM)),
      OwnClass(SLOT_04060022, 0x04060022, "SIO Fan Source", sizeof(C_FAN_SW_SOURCE_ITEM)),
      OwnClass(SLOT_040D002B, 0x040D002B, "VENTRA Multi Source Switch", sizeof(C_FAN_MULTI_SOURCE_ITEM)),
      OwnClass(SLOT_0406002C, 0x0406002C, "GPU Temperature", sizeof(C_STORED_VALUE_ITEM)),
  });
}

// The load-line items read their stored level at load; the graphics one
// registers as the CPU group left the graphics answer (enabled here).
TEST_F(SettingChainsTest, LoadLineGroupHoldsHeaderThenTheRegulatorLevels) {
  QueryHostBridgeGraphics(&IGD_OR_OGD);
  Board().ClearDebug();
  CheckChain(FirstLinkLoadLine(), {
      Header(SLOT_0E0600A0, 0x0E0600A0, 3),
      ReadAtLoad(OwnClassAt(SLOT_0E080020, 0x0E080020, "CPU Load-line Calibration", 68, Store::Ocmr, 0x4B7)),
      ReadAtLoad(OwnClassAt(SLOT_0E080026, 0x0E080026, "CPU Power Phase Control", 68, Store::Ocmr, 0x4C0)),
      ReadAtLoad(
          OwnClassAt(SLOT_0E08002A, 0x0E08002A, "CPU Graphics Load-line Calibration", 68, Store::Ocmr, 0x4C4)),
  });
}

TEST_F(SettingChainsTest, PowerGroupHoldsSettingsAndInternalFieldsInChainOrder) {
  CheckChain(FirstLinkPower(), {
      Header(SLOT_0B0600A0, 0x0B0600A0, 3),
      Internal(SLOT_0B24FF00, 0x0B24FF00, Store::Ocmr, 0x32),
      Internal(SLOT_0B24FF16, 0x0B24FF16, Store::Ocmr, 0x33),
      Setting(SLOT_0B070060, 0x0B070060, "Intel(R) SpeedStep(tm)", Store::CpuSetup, 0x0A),
      Setting(SLOT_0B070061, 0x0B070061, "CPU C states", Store::CpuSetup, 0x15),
      Setting(SLOT_0B070062, 0x0B070062, "Package C State Limit", Store::CpuSetup, 0x4C),
      Setting(SLOT_0B070063, 0x0B070063, "PCI Express Native Power Management", Store::Setup, 0x53),
      Setting(SLOT_0B070064, 0x0B070064, "Native ASPM", Store::Setup, 0x54),
      Setting(SLOT_0B070065, 0x0B070065, "DMI Link ASPM Control", Store::PchSetup, 0x518),
      Setting(SLOT_0B070066, 0x0B070066, "ASPM", Store::PchSetup, 0x11C),
      Setting(SLOT_0B070067, 0x0B070067, "DMI ASPM", Store::SaSetup, 0xAE),
      Setting(SLOT_0B070068, 0x0B070068, "DMI Gen3 ASPM", Store::SaSetup, 0xAD),
      Setting(SLOT_0B070069, 0x0B070069, "PEG - ASPM", Store::SaSetup, 0x37B),
      Setting(SLOT_0B070070, 0x0B070070, "Hot Plug 1", Store::PchSetup, 0x53),
      Setting(SLOT_0B070071, 0x0B070071, "Hot Plug 2", Store::PchSetup, 0x54),
      Setting(SLOT_0B070072, 0x0B070072, "Hot Plug 3", Store::PchSetup, 0x55),
      Setting(SLOT_0B070073, 0x0B070073, "Hot Plug 4", Store::PchSetup, 0x56),
      Setting(SLOT_0B070074, 0x0B070074, "Hot Plug 5", Store::PchSetup, 0x57),
      Setting(SLOT_0B070075, 0x0B070075, "Hot Plug 6", Store::PchSetup, 0x58),
      Internal(SLOT_0B24FF84, 0x0B24FF84, Store::Ocmr, 0x409, 2),
      Internal(SLOT_0B24FF85, 0x0B24FF85, Store::OcmrAp, 0x0E, 2),
      Internal(SLOT_0B24FF86, 0x0B24FF86, Store::OcmrAp, 0x10),
      Internal(SLOT_0B24FF87, 0x0B24FF87, Store::OcmrAp, 0x11),
      Internal(SLOT_0B24FF88, 0x0B24FF88, Store::OcmrAp, 0x12),
      Internal(SLOT_0B24FF89, 0x0B24FF89, Store::Ocmr, 0x405, 2),
      Internal(SLOT_0B24FF8A, 0x0B24FF8A, Store::OcmrAp, 0x0C, 2),
      Internal(SLOT_0B24FF8B, 0x0B24FF8B, Store::OcmrAp, 0x13),
      Internal(SLOT_0B24FF8C, 0x0B24FF8C, Store::OcmrAp, 0x14),
      Internal(SLOT_0B24FF8D, 0x0B24FF8D, Store::CpuSetup, 0x382),
      Internal(SLOT_0B24FF8E, 0x0B24FF8E, Store::SaSetup, 0x276),
  });
}

TEST_F(SettingChainsTest, BootGroupHoldsHeaderThenBootOptions) {
  CheckChain(FirstLinkBoot(), {
      Header(SLOT_100600A0, 0x100600A0, 0),
      Setting(SLOT_10080003, 0x10080003, "Fast Boot", Store::Setup, 0x002, 0, 2, {"Disabled", "Auto"}),
      Setting(SLOT_10080004, 0x10080004, "Boot mode afer G3", Store::Setup, 0xD2C, 0, 2,
              {"Normal Boot", "Fast Boot"}),
  });
}

}  // namespace
