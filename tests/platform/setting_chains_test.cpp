// The group chains: each chain creates exactly its header, setting items
// and items of their own classes, in its order, back to back, registering
// only the named ones; the setting items carry their descriptors and read
// their own variable field (store, offset, size) on first use, or at load
// when a constructor reads them; constructors read only the variable fields
// they name. Items of their own classes are checked for place, size and
// name, and, where the row gives it, their descriptor (after what the
// constructors change); their behaviour is tested with their group.
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/itemhub/itemhub_registry.h"
#include "itemcore/item_init.h"
#include "itemcore/library_state.h"
#include "itemcore/variable_item.h"
#include "items/fan/fan_control.h"
#include "items/fan/sensor_items.h"
#include "platform/pci.h"
#include "platform_fixture.h"
#include "sim/firmware/variable_service.h"

namespace {

// The variable a row's field lives in. None marks a row without a field to check, such as a group
// header or most items of their own classes.
enum class Store { None, Setup, CpuSetup, PchSetup, SaSetup, Ocmr, OcmrAp, Fan };

struct StoreText {
  const char* variable;
  const char* guid;
};

// Some stores share a GUID (Setup with Fan, Ocmr with OcmrAp), so neither the name nor the GUID
// alone is enough and CheckItem compares both.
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
    // None is listed instead of a default case, so a compiler can warn when a new store is added
    // without its text.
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
  // Compared one by one with what GetInfo returns, unless checkDescriptor is false.
  uint32_t flags, defaultValue, step, count;
  std::vector<std::string> options;  // empty: no option list
  Store store;
  uint32_t offset, size;
  // An internal row adds no lines to the expected log and nothing to the expected hub count, but
  // still takes its place in the pool.
  bool internal;
  bool readAtLoad = false;  // a later constructor reads the field
  // Left at 0, CheckChain derives the size from the store: C_CONST_ITEM without one,
  // C_VARIABLE_ITEM with one. A non-zero size also ends CheckItem before it calls GetItem, except
  // for a writeOnly row.
  uint32_t objectBytes = 0;  // an item of its own class: its size
  // When false, CheckItem stops after the ID and the name.
  bool checkDescriptor = true;  // false: an own class whose descriptor is tested with its group
  uint32_t minimum = 0, lowLimit = 0, highLimit = 0;
  // Such rows leave objectBytes at 0 and have no store, so the object is expected to be as long as
  // a C_CONST_ITEM.
  bool writeOnly = false;  // an item of its own class that only writes (GetItem answers 2)
};

// A header is a constant: CheckItem expects GetItem to answer defaultValue without any variable
// request.
Row Header(ItemSlotIndex slot, uint32_t id, uint32_t defaultValue) {
  return {slot, id, nullptr, 0x40000000, defaultValue, 0, 0, {}, Store::None, 0, 0, false};
}
// Most fields are one byte; a wider one passes its size, as HeldOcmr3F4 does with 2, and CheckItem
// expects the request to ask for exactly that many.
Row Internal(ItemSlotIndex slot, uint32_t id, Store store, uint32_t offset, uint32_t size = 1) {
  return {slot, id, nullptr, 0, 0, 0, 0, {}, store, offset, size, true};
}
// Takes and returns the row by value, so it can wrap another builder inside a chain's list.
Row ReadAtLoad(Row row) {
  row.readAtLoad = true;
  return row;
}
// When options are given, count must equal their number, because CheckItem asserts it. The fan
// settings give step 1 and count 2 without any option texts.
Row Setting(ItemSlotIndex slot, uint32_t id, const char* name, Store store, uint32_t offset,
            uint32_t step = 0, uint32_t count = 0, std::vector<std::string> options = {}) {
  return {slot, id, name, 0, 0, step, count, options, store, offset, 1, false};
}
// A registered item of its own class, `bytes` long, whose descriptor is
// tested with its group.
Row OwnClass(ItemSlotIndex slot, uint32_t id, const char* name, uint32_t bytes) {
  Row row{slot, id, name, 0, 0, 0, 0, {}, Store::None, 0, 0, false};
  row.objectBytes = bytes;
  row.checkDescriptor = false;
  return row;
}
// An object of its own class with a plain descriptor.
Row Object(ItemSlotIndex slot, uint32_t id, const char* name, uint32_t flags, uint32_t bytes) {
  Row row{slot, id, name, flags, 0, 0, 0, {}, Store::None, 0, 0, false};
  row.objectBytes = bytes;
  return row;
}
// A sensor: values from `minimum` in steps of 1, with its normal range.
Row Sensor(ItemSlotIndex slot, uint32_t id, const char* name, uint32_t flags, uint32_t bytes,
           uint32_t defaultValue, uint32_t minimum, uint32_t count, uint32_t lowLimit, uint32_t highLimit) {
  // The count includes both ends of the range: a minimum of 350 with count 651 reaches 350 + 651 -
  // 1 = 1000.
  Row row{slot, id, name, flags, defaultValue, 1, count, {}, Store::None, 0, 0, false};
  row.minimum = minimum;
  row.lowLimit = lowLimit;
  row.highLimit = highLimit;
  row.objectBytes = bytes;
  return row;
}
// A write-only item of its own class (its GetItem answers 2).
Row WriteOnly(ItemSlotIndex slot, uint32_t id, const char* name, uint32_t flags, uint32_t step, uint32_t count) {
  Row row{slot, id, name, flags, 0, step, count, {}, Store::None, 0, 0, false};
  row.writeOnly = true;
  return row;
}

// A variable field a constructor reads that belongs to no row.
struct ConstructorRead {
  // One entry stands for one read, so a field read twice during the load must be listed twice.
  std::string name;
  uint32_t offset;
};

// An item of its own class on a variable field.
Row OwnClassAt(ItemSlotIndex slot, uint32_t id, const char* name, uint32_t bytes, Store store, uint32_t offset) {
  // The field is recorded so that ReadAtLoad can tell which read to expect. GetItem is still not
  // tried on the row, because OwnClass switches the descriptor check off and CheckItem returns
  // there.
  Row row = OwnClass(slot, id, name, bytes);
  row.store = store;
  row.offset = offset;
  row.size = 1;
  return row;
}

bool IsRegistrationLine(const std::string& line) {
  // 19 and 9 are the lengths of the two prefixes. The second also matches "register internal
  // item", so an item that unexpectedly hid itself stays in the filtered log and fails the
  // comparison.
  return line.compare(0, 19, "to initialize item ") == 0 || line.compare(0, 9, "register ") == 0;
}

// Eight upper-case digits with leading zeros, the form the registration log uses for IDs:
// 0x040600A0 becomes "040600A0". The variable read keys use it for offsets too.
std::string Hex(uint32_t id) {
  char text[16];
  snprintf(text, sizeof text, "%08X", id);
  return text;
}

// Adds the chain checks to the fresh board and reset library of PlatformTest. A test describes its
// chain as rows in creation order; CheckChain compares the load as a whole and then passes each
// row to CheckItem.
class SettingChainsTest : public PlatformTest {
 protected:
  // Runs the chain and checks what it created against `rows`.
  void CheckChain(ItemLink first, const std::vector<Row>& rows,
                  const std::vector<ConstructorRead>& constructorReads = {}) {
    // The base fixture does not clear the hub, and the count below must cover this chain alone.
    // The debug log is also read whole after the run, so a test that causes registration lines
    // beforehand must clear it first.
    ItemhubClear();
    // Emptied so that a pointer from before the run cannot pass for an object this chain created.
    for (const Row& row : rows) ItemLibrary.ItemSlots[row.slot] = nullptr;
    // Object addresses and the final size are measured from here, so the pool need not be empty
    // when the chain starts.
    const uint32_t poolBefore = ItemLibrary.ObjectPool.used;
    RunChain(first);

    // Exactly these objects, back to back in creation order.
    uint32_t expectedBytes = 0;
    const uint8_t* previous = nullptr;
    std::vector<std::string> expectedLog;
    uint32_t registered = 0;
    for (const Row& row : rows) {
      SCOPED_TRACE(Hex(row.id));
      const uint8_t* object = reinterpret_cast<const uint8_t*>(ItemLibrary.ItemSlots[row.slot]);
      // Fatal: a missing object leaves CheckChain at once, before CheckItem could call through the
      // null slot.
      ASSERT_NE(object, nullptr);
      // Each object must start where the rows before it end. In the load-line chain the third row
      // is expected at sizeof(C_CONST_ITEM) + 68 bytes past poolBefore. A swapped, missing or
      // extra object shifts the addresses, as does one of another size.
      EXPECT_EQ(object, ItemLibrary.ObjectPool.bytes + poolBefore + expectedBytes) << "created out of order";
      if (row.objectBytes != 0) {
        expectedBytes += row.objectBytes;
      } else {
        // Internal items and settings share C_VARIABLE_ITEM; the row's store alone decides between
        // the two sizes.
        expectedBytes += row.store == Store::None ? sizeof(C_CONST_ITEM) : sizeof(C_VARIABLE_ITEM);
      }
      EXPECT_GT(object, previous);
      previous = object;
      // Each registered item must log exactly these two lines in creation order, with no other
      // registration line between them.
      if (!row.internal) {
        expectedLog.push_back("to initialize item " + Hex(row.id) + "\r\n");
        expectedLog.push_back("register item " + Hex(row.id) + "\r\n");
        ++registered;
      }
    }
    // The address checks see only where objects start. This one also catches a last object of the
    // wrong size and objects created after the last row.
    EXPECT_EQ(ItemLibrary.ObjectPool.used - poolBefore, expectedBytes) << "the chain created other objects";
    // Constructors of their own classes log lines of their own between.
    std::vector<std::string> registrationLog;
    for (const std::string& line : Board().DebugStrings()) {
      if (IsRegistrationLine(line)) registrationLog.push_back(line);
    }
    // Whole lists are compared, so a registration line from an internal item fails here as well.
    EXPECT_EQ(registrationLog, expectedLog);
    EXPECT_EQ(ItemhubCount(), registered);

    // Only the fields read at load were read, each once.
    std::vector<std::string> expectedReads, reads;
    for (const Row& row : rows) {
      // The key is the variable's name and the field's offset, such as "CpuSetup+00000010" for
      // offset 0x10. Size and GUID are left to CheckItem, which looks at them for fields read on
      // first use.
      if (row.readAtLoad) expectedReads.push_back(std::string(TextOf(row.store).variable) + "+" + Hex(row.offset));
    }
    for (const ConstructorRead& read : constructorReads) expectedReads.push_back(read.name + "+" + Hex(read.offset));
    for (const auto& request : boardsim::VariableServiceRequests()) {
      EXPECT_EQ(request.command, VariableCommandGet) << "a constructor wrote a variable";
      reads.push_back(request.name + "+" + Hex(request.offset));
    }
    // Sorting makes the order of the reads irrelevant but keeps duplicates, so a field read once
    // too often still fails.
    std::sort(expectedReads.begin(), expectedReads.end());
    std::sort(reads.begin(), reads.end());
    EXPECT_EQ(reads, expectedReads) << "variable fields the constructors read";

    // Runs last because CheckItem clears the request record and its GetItem calls cause new reads,
    // either of which would spoil the comparison above.
    for (const Row& row : rows) CheckItem(row);
  }

  // Checks one created item in stages: ID and name, then the descriptor words, then what GetItem
  // answers and which variable requests it makes. Each early return ends the checks for a kind of
  // row that the later stages do not fit.
  void CheckItem(const Row& row) {
    SCOPED_TRACE(Hex(row.id));
    C_ITEM* item = ItemLibrary.ItemSlots[row.slot];
    ItemDescriptor d{};
    item->GetInfo(&d);
    EXPECT_EQ(d.id, row.id);
    if (row.name == nullptr) {
      EXPECT_EQ(d.name, nullptr);
    } else {
      EXPECT_STREQ(d.name, row.name);
    }
    if (!row.checkDescriptor) return;
    EXPECT_EQ(d.flags, row.flags);
    EXPECT_EQ(d.defaultValue, row.defaultValue);
    EXPECT_EQ(d.minimum, row.minimum);
    EXPECT_EQ(d.step, row.step);
    EXPECT_EQ(d.count, row.count);
    if (row.options.empty()) {
      EXPECT_EQ(d.options, nullptr);
    } else {
      ASSERT_NE(d.options, nullptr);
      // Fatal, because the loop below indexes the item's list by the row's size and must not run
      // past its end.
      ASSERT_EQ(d.count, row.options.size());
      for (size_t index = 0; index < row.options.size(); ++index) {
        EXPECT_STREQ(d.options[index], row.options[index].c_str()) << "option " << index;
      }
    }
    EXPECT_EQ(d.lowLimit, row.lowLimit);
    EXPECT_EQ(d.highLimit, row.highLimit);

    // Drops the requests of the load and of rows checked earlier, so what is counted below comes
    // from this item's GetItem alone.
    boardsim::ClearVariableServiceRequests();
    ItemStatus status{};
    // Preset to a status that no branch below expects, so a GetItem that leaves it untouched is
    // noticed.
    status.status = ItemStatusInvalid;
    if (row.writeOnly) {
      item->GetItem(&status);
      EXPECT_EQ(status.status, ItemStatusUnsupported);
      EXPECT_TRUE(boardsim::VariableServiceRequests().empty());
      return;
    }
    if (row.objectBytes != 0) return;
    item->GetItem(&status);
    const auto requests = boardsim::VariableServiceRequests();
    if (row.store == Store::None) {
      EXPECT_EQ(status.status, ItemStatusOk);
      EXPECT_EQ(status.value, row.defaultValue);
      EXPECT_TRUE(requests.empty());
      return;
    }
    // A constructor has already fetched this field, so GetItem must answer from the kept value.
    if (row.readAtLoad) {
      EXPECT_TRUE(requests.empty()) << "the value read at load is kept";
      EXPECT_EQ(status.status, status.value == 0 ? ItemStatusOkDefault : ItemStatusOk);
      return;
    }
    const StoreText text = TextOf(row.store);
    // Fatal, since the only request is indexed next. Two requests would mean the field was read
    // more than once or in pieces.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, VariableCommandGet);
    EXPECT_EQ(requests[0].name, text.variable);
    EXPECT_EQ(requests[0].guid, text.guid);
    EXPECT_EQ(requests[0].offset, row.offset);
    EXPECT_EQ(requests[0].size, row.size);
    // The rows that get here have default 0, and a stored 0 must be answered as
    // ItemStatusOkDefault, any other value as ItemStatusOk.
    EXPECT_EQ(status.status, status.value == 0 ? ItemStatusOkDefault : ItemStatusOk);
  }
};

// Offsets run with the bucket number but IDs do not always: default performance bucket n lies at n
// + 2, so bucket 5 is at 0x07, while the IDs step from 0x0300FF17 to 0x0300FF19 between buckets 4
// and 5. Each row therefore spells out both.
TEST_F(SettingChainsTest, CpuGroupHoldsHeaderOverclockingFieldsThenRatioAndVoltageItems) {
  // No separate constructor reads are passed, so the load may read just the three ReadAtLoad
  // fields, at offsets 0x00, 0x01 and 0x0B of the same variable. A further variable read in a
  // ratio or voltage constructor fails this test until it is listed.
  CheckChain(FirstLinkCpu(),
             {
                 Header(Slot::CpuHeader, 0x030600A0, 0),
                 Internal(Slot::DefaultPerformanceRatioBucket0, 0x0300FF13, Store::OcmrAp, 0x02),
                 Internal(Slot::DefaultPerformanceRatioBucket1, 0x0300FF14, Store::OcmrAp, 0x03),
                 Internal(Slot::DefaultPerformanceRatioBucket2, 0x0300FF15, Store::OcmrAp, 0x04),
                 Internal(Slot::DefaultPerformanceRatioBucket3, 0x0300FF16, Store::OcmrAp, 0x05),
                 Internal(Slot::DefaultPerformanceRatioBucket4, 0x0300FF17, Store::OcmrAp, 0x06),
                 Internal(Slot::DefaultPerformanceRatioBucket5, 0x0300FF19, Store::OcmrAp, 0x07),
                 Internal(Slot::DefaultPerformanceRatioBucket6, 0x0300FF1A, Store::OcmrAp, 0x08),
                 Internal(Slot::DefaultPerformanceRatioBucket7, 0x0300FF1B, Store::OcmrAp, 0x09),
                 ReadAtLoad(Internal(Slot::PerformanceCoreBuckets, 0x0300FF20, Store::OcmrAp, 0x00)),
                 ReadAtLoad(Internal(Slot::EfficientCoreBuckets, 0x0300FF21, Store::OcmrAp, 0x01)),
                 Internal(Slot::ApDataUnused0A, 0x0300FF22, Store::OcmrAp, 0x0A),
                 ReadAtLoad(Internal(Slot::EfficientCoreBaseRatio, 0x0300FF23, Store::OcmrAp, 0x0B)),
                 Internal(Slot::PerformanceRatioMode, 0x03FF0001, Store::Ocmr, 0x37),
                 Internal(Slot::StoredPerformanceRatioBucket0, 0x03FF0002, Store::Ocmr, 0x38),
                 Internal(Slot::StoredPerformanceRatioBucket1, 0x03FF0003, Store::Ocmr, 0x39),
                 Internal(Slot::StoredPerformanceRatioBucket2, 0x03FF0004, Store::Ocmr, 0x3A),
                 Internal(Slot::StoredPerformanceRatioBucket3, 0x03FF0005, Store::Ocmr, 0x3B),
                 Internal(Slot::StoredPerformanceRatioBucket4, 0x03FF0006, Store::Ocmr, 0x3C),
                 Internal(Slot::StoredPerformanceRatioBucket5, 0x03FF0007, Store::Ocmr, 0x3D),
                 Internal(Slot::StoredPerformanceRatioBucket6, 0x03FF0008, Store::Ocmr, 0x3E),
                 Internal(Slot::StoredPerformanceRatioBucket7, 0x03FF0009, Store::Ocmr, 0x3F),
                 Internal(Slot::EfficientRatioMode, 0x03FF0011, Store::Ocmr, 0x49),
                 Internal(Slot::StoredEfficientRatioBucket0, 0x03FF0012, Store::Ocmr, 0x4A),
                 Internal(Slot::StoredEfficientRatioBucket1, 0x03FF0013, Store::Ocmr, 0x4B),
                 Internal(Slot::StoredEfficientRatioBucket2, 0x03FF0014, Store::Ocmr, 0x4C),
                 Internal(Slot::StoredEfficientRatioBucket3, 0x03FF0015, Store::Ocmr, 0x4D),
                 Internal(Slot::StoredEfficientRatioBucket4, 0x03FF0016, Store::Ocmr, 0x4E),
                 Internal(Slot::StoredEfficientRatioBucket5, 0x03FF0017, Store::Ocmr, 0x4F),
                 Internal(Slot::StoredEfficientRatioBucket6, 0x03FF0018, Store::Ocmr, 0x50),
                 Internal(Slot::StoredEfficientRatioBucket7, 0x03FF0019, Store::Ocmr, 0x51),
                 Internal(Slot::StoredGraphicsRatio, 0x03FF0050, Store::Ocmr, 0x35),
                 Internal(Slot::HeldOcmr162, 0x03FF0090, Store::Ocmr, 0x162),
                 Internal(Slot::HeldOcmr1B2, 0x03FF0020, Store::Ocmr, 0x1B2),
                 Internal(Slot::HeldOcmr15C, 0x03FF0062, Store::Ocmr, 0x15C),
                 Internal(Slot::HeldOcmr063, 0x03FF0063, Store::Ocmr, 0x63),
                 Internal(Slot::HeldOcmr061, 0x03FF0064, Store::Ocmr, 0x61),
                 Internal(Slot::HeldOcmr227, 0x03FF0065, Store::Ocmr, 0x227),
                 Internal(Slot::HeldOcmr40D, 0x03FF0066, Store::Ocmr, 0x40D),
                 Internal(Slot::HeldOcmr40E, 0x03FF0067, Store::Ocmr, 0x40E),
                 Internal(Slot::HeldOcmr40F, 0x03FF0068, Store::Ocmr, 0x40F),
                 Internal(Slot::HeldOcmr02E, 0x03FF0069, Store::Ocmr, 0x2E),
                 Internal(Slot::HeldOcmr02D, 0x03FF006A, Store::Ocmr, 0x2D),
                 Internal(Slot::HeldOcmr157, 0x03FF006B, Store::Ocmr, 0x157),
                 Internal(Slot::HeldOcmr158, 0x03FF006C, Store::Ocmr, 0x158),
                 Internal(Slot::HeldOcmr3F4, 0x03FF006D, Store::Ocmr, 0x3F4, 2),
                 Internal(Slot::HeldOcmr3F6, 0x03FF006E, Store::Ocmr, 0x3F6, 2),
                 Internal(Slot::HeldOcmr4B7, 0x03FF006F, Store::Ocmr, 0x4B7),
                 Internal(Slot::HeldOcmr4B6, 0x03FF0070, Store::Ocmr, 0x4B6),
                 OwnClass(Slot::BclkFrequency, 0x03010011, "BCLK Frequency", 64),
                 OwnClass(Slot::CpuGraphicsFrequency, 0x03010060, "CPU Graphics Frequency", 44),
                 OwnClass(Slot::PerformanceCoreSelect, 0x030600F0, "Physical performance core select", 45),
                 OwnClass(Slot::EfficientCoreSelect, 0x030600F5, "Physical efficient core select", 45),
                 OwnClass(Slot::DefaultPerformanceCoreRatio, 0x030600F9, "Default Performance Core Ratio", 45),
                 OwnClass(Slot::PerformanceCoreRatio, 0x03060013, "Performance Core Ratio", 45),
                 OwnClass(Slot::EfficientCoreRatio, 0x03060015, "Efficient Core Ratio", 45),
                 OwnClass(Slot::CpuCacheRatio, 0x030600FD, "CPU Cache Ratio", 44),
                 OwnClass(Slot::AvxOffset, 0x03060F0A, "AVX Offset", 44),
                 OwnClass(Slot::GlobalCoreSvidVoltage, 0x030D0012, "Global Core SVID Voltage", 44 + 88),
                 OwnClass(Slot::CpuSystemAgentVoltage, 0x030D0022, "CPU System Agent Voltage", 44 + 88),
                 OwnClass(Slot::CpuL2Voltage, 0x030D0026, "CPU L2 Voltage", 44 + 88),
                 OwnClass(Slot::CacheSvidVoltage, 0x030D0028, "Cache SVID Voltage", 44 + 88),
                 OwnClass(Slot::ActualVrmCoreVoltage, 0x03020027, "Actual VRM Core Voltage", 77),
                 OwnClass(Slot::CpuDramVoltage, 0x0302001B, "DRAM Voltage", 70),
                 OwnClass(Slot::CpuInputVoltage, 0x03020034, "CPU Input Voltage", 70),
                 OwnClass(Slot::Cpu1V8SmallRail, 0x03020035, "CPU 1.8V Small Rail", 64),
                 OwnClass(Slot::PllTerminationVoltage, 0x03020036, "PLL Termination Voltage", 70),
                 OwnClass(Slot::PchCoreVoltage, 0x03020037, "PCH Core Voltage", 64),
                 OwnClass(Slot::Pch1V05PrimaryVoltage, 0x03020038, "PCH 1.05V Primary Voltage", 64),
                 OwnClass(Slot::Pch1V8PrimaryVoltage, 0x03020039, "PCH 1.8V Primary Voltage", 64),
                 OwnClass(Slot::CpuGraphicsVoltage, 0x03020061, "CPU Graphics Voltage", 77),
             });
}

// The three settings lie 0x1C bytes apart in one variable, at 0x00, 0x1C and 0x38. No row is
// marked as read at load, so building the whole group must make no variable request.
TEST_F(SettingChainsTest, FanGroupHoldsHeaderFanSettingsThenFanControlItems) {
  // The flags word expected of the group's own-class items; the three settings above them have
  // flags 0.
  constexpr uint32_t Fan = 0x08000000;
  CheckChain(FirstLinkFanControl(),
             {
                 Header(Slot::FanHeader, 0x040600A0, 0x17),
                 Setting(Slot::CpuFanSetting, 0x04070010, "CPU Fan", Store::Fan, 0x00, 1, 2),
                 Setting(Slot::SysFanSetting, 0x04070070, "SYS Fan", Store::Fan, 0x1C, 1, 2),
                 Setting(Slot::Aux1FanSetting, 0x04070060, "AUX1 Fan", Store::Fan, 0x38, 1, 2),
                 Object(Slot::CpuFanPwmDc, 0x04060018, "CPU fan PWM-DC", Fan, sizeof(C_FAN_AUTO_DETECT_ITEM)),
                 Object(Slot::SysFanPwmDc, 0x04070078, "SYS fan PWM-DC", Fan, sizeof(C_FAN_AUTO_DETECT_ITEM)),
                 Object(Slot::Aux1FanPwmDc, 0x04070068, "AUX1 fan PWM-DC", Fan, sizeof(C_FAN_AUTO_DETECT_ITEM)),
                 Object(Slot::SysFanLowSpeedSwitch, 0x040D007D, "SYS Fan Low Speed Control Switch", Fan,
                        sizeof(C_FAN_EQ_MODE_ITEM)),
                 Object(Slot::Aux1FanLowSpeedSwitch, 0x040D006D, "AUX1 Fan Low Speed Control Switch", Fan,
                        sizeof(C_FAN_EQ_MODE_ITEM)),
                 Object(Slot::SioFanSource, 0x04060022, "SIO Fan Source", Fan, sizeof(C_FAN_SW_SOURCE_ITEM)),
                 Object(Slot::MultiSourceSwitch, 0x040D002B, "VENTRA Multi Source Switch", Fan,
                        sizeof(C_FAN_MULTI_SOURCE_ITEM)),
                 Object(Slot::GpuTemperature, 0x0406002C, "GPU Temperature", Fan, sizeof(C_STORED_VALUE_ITEM)),
             });
}

// On the default board: "CpuTempMaxLimit" 100, lower-limit codes 2 (CPU) and
// 1 (chassis), chassis fan 1 connected (device status 2).
TEST_F(SettingChainsTest, SensorGroupHoldsHeaderThenTemperaturesFansAndVoltages) {
  // The trailing underscore keeps the constant apart from the Sensor function, which the rows
  // below call.
  constexpr uint32_t Sensor_ = 0x20000000;
  constexpr uint32_t Temperature = sizeof(C_TEMPERATURE_SENSOR_ITEM);
  constexpr uint32_t FanSpeed = sizeof(C_FAN_SPEED_SENSOR_ITEM);
  constexpr uint32_t Voltage = sizeof(C_VOLTAGE_SENSOR_ITEM);
  // The rows depend on the board's defaults. The CPU range ends at 350 + 651 - 1 = 1000, ten times
  // the limit of 100, and the connected chassis fan 1 carries 0x40000000 on top of the sensor flag
  // while fan 2 does not. Offset 0x07 of "OrloVentraSetupData" is listed twice because the load
  // reads it twice; merging the entries would fail the comparison.
  CheckChain(
      FirstLinkSensors(),
      {
          Header(Slot::SensorHeader, 0x060600A0, 3),
          Sensor(Slot::CpuTemperature, 0x06030012, "CPU", Sensor_, Temperature, 1000, 350, 651, 350, 1300),
          Sensor(Slot::CpuPackageTemperature, 0x06030015, "CPU Package", Sensor_, Temperature, 1500, 350, 1451, 350,
                 1800),
          Sensor(Slot::MotherboardTemperature, 0x06030020, "Motherboard", Sensor_, Temperature, 600, 350, 551, 350,
                 900),
          Sensor(Slot::CpuFanSpeed, 0x06040013, "CPU Fan", Sensor_, FanSpeed, 0, 300, 7001, 200, 7200),
          Sensor(Slot::CpuOptFanSpeed, 0x06040050, "CPU OPT Fan", Sensor_, FanSpeed, 0, 300, 7001, 200, 7200),
          Sensor(Slot::ChassisFan1Speed, 0x06040051, "Chassis Fan 1", 0x60000000, FanSpeed, 0, 200, 7001, 200, 7200),
          Sensor(Slot::ChassisFan2Speed, 0x06040059, "Chassis Fan 2", Sensor_, FanSpeed, 0, 200, 7001, 200, 7200),
          Sensor(Slot::CpuCoreVoltageReading, 0x06020011, "CPU Core Voltage", Sensor_, Voltage, 0, 0, 1701, 0, 1700),
          Sensor(Slot::Rail12VReading, 0x06020080, "+12V", Sensor_, Voltage, 0, 10800, 2401, 10800, 13200),
          Sensor(Slot::Rail5VReading, 0x06020081, "+5V", Sensor_, Voltage, 0, 4500, 1001, 4500, 5500),
          Sensor(Slot::Rail3V3Reading, 0x06020082, "+3.3V", Sensor_, Voltage, 0, 2970, 661, 2970, 3630),
          Sensor(Slot::DramVoltageReading, 0x06020083, "DRAM Voltage", Sensor_, Voltage, 0, 1000, 1001, 1000, 2000),
      },
      {
          {"CpuTempMaxLimit", 0x00},
          {"OrloVentraSetupData", 0x07},
          {"OrloVentraSetupData", 0x07},
          {"OrloVentraSetupData", 0x23},
          {"OrloHwmDeviceStatus", 0x0E},
          {"OrloVentraSetupData", 0x3F},
          {"OrloHwmDeviceStatus", 0x16},
      });
}

// The load-line items read their stored level at load; the graphics one
// registers as the CPU group left the graphics answer (enabled here).
TEST_F(SettingChainsTest, LoadLineGroupHoldsHeaderThenTheRegulatorLevels) {
  // The fixture has reset the library and the CPU chain does not run in this test, so the graphics
  // answer is fetched here, before the chain's constructors run.
  QueryHostBridgeGraphics(&ItemLibrary.IGD_OR_OGD);
  Board().ClearDebug();
  // These rows combine OwnClassAt with ReadAtLoad: the store and offset serve only to predict the
  // read, and each object must be 68 bytes long. Offset 0x4B7 is also the field of HeldOcmr4B7 in
  // the CPU group, so a change to its place affects both tables.
  CheckChain(FirstLinkLoadLine(),
             {
                 Header(Slot::LoadLineHeader, 0x0E0600A0, 3),
                 ReadAtLoad(OwnClassAt(Slot::CpuLoadLineCalibration, 0x0E080020, "CPU Load-line Calibration", 68,
                                       Store::Ocmr, 0x4B7)),
                 ReadAtLoad(OwnClassAt(Slot::CpuPowerPhaseControl, 0x0E080026, "CPU Power Phase Control", 68,
                                       Store::Ocmr, 0x4C0)),
                 ReadAtLoad(OwnClassAt(Slot::CpuGraphicsLoadLineCalibration, 0x0E08002A,
                                       "CPU Graphics Load-line Calibration", 68, Store::Ocmr, 0x4C4)),
             });
}


// The two settings must read one byte each from "Setup", at 0x002 and 0xD2C, and not before their
// first GetItem. Their option texts are compared in order, since the position in the list is the
// index of the choice.
TEST_F(SettingChainsTest, BootGroupHoldsHeaderThenBootOptions) {
  CheckChain(FirstLinkBoot(),
             {
                 Header(Slot::BootHeader, 0x100600A0, 0),
                 WriteOnly(Slot::EnterBiosSetting, 0x10070002, "Enter Bios Setting", 0, 1, 2),
                 Setting(Slot::FastBoot, 0x10080003, "Fast Boot", Store::Setup, 0x002, 0, 2, {"Disabled", "Auto"}),
                 Setting(Slot::BootModeAfterG3, 0x10080004, "Boot mode afer G3", Store::Setup, 0xD2C, 0, 2,
                         {"Normal Boot", "Fast Boot"}),
             });
}

// The timer's step and count are both 0. Reading it must answer ItemStatusUnsupported and leave
// the variable service alone.
TEST_F(SettingChainsTest, WatchdogGroupHoldsHeaderThenTheTimer) {
  CheckChain(FirstLinkWatchdog(), {
                                      Header(Slot::WatchdogHeader, 0x110600A0, 0),
                                      WriteOnly(Slot::WatchDogTimer, 0x11060007, "Watch Dog Timer", 0x08000000, 0, 0),
                                  });
}

}  // namespace
