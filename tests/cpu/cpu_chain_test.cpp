// The group 0x03 chain as far as it goes: its objects in creation order
// (internal fields first, then the ratio and voltage items), the exact log
// of the registration steps and constructors, the descriptors the host
// gets, the internal items' variable fields, and the items that hide
// themselves on the board's other profiles.
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cpu_fixture.h"
#include "itemcore/variable_item.h"
#include "items/cpu/internal_voltage.h"
#include "items/cpu/ratio_items.h"
#include "platform/pci.h"
#include "sim/firmware/variable_service.h"

namespace {

std::string Hex(uint32_t id) {
  char text[16];
  snprintf(text, sizeof text, "%08X", id);
  return text;
}

enum class Store { None, Ocmr, OcmrAp };

// One object of the chain, in creation order.
struct Row {
  ItemSlotIndex slot;
  uint32_t id;
  uint32_t size;  // object bytes
  Store store;    // internal fields: their variable
  uint32_t offset, fieldSize;
};

Row Field(ItemSlotIndex slot, uint32_t id, Store store, uint32_t offset, uint32_t fieldSize = 1) {
  return {slot, id, sizeof(C_VARIABLE_ITEM), store, offset, fieldSize};
}
Row Registered(ItemSlotIndex slot, uint32_t id, uint32_t size) { return {slot, id, size, Store::None, 0, 0}; }

const std::vector<Row>& ChainRows() {
  static const std::vector<Row> rows = {
      Registered(SLOT_030600A0, 0x030600A0, sizeof(C_CONST_ITEM)),
      Field(SLOT_0300FF13, 0x0300FF13, Store::OcmrAp, 0x02),
      Field(SLOT_0300FF14, 0x0300FF14, Store::OcmrAp, 0x03),
      Field(SLOT_0300FF15, 0x0300FF15, Store::OcmrAp, 0x04),
      Field(SLOT_0300FF16, 0x0300FF16, Store::OcmrAp, 0x05),
      Field(SLOT_0300FF17, 0x0300FF17, Store::OcmrAp, 0x06),
      Field(SLOT_0300FF19, 0x0300FF19, Store::OcmrAp, 0x07),
      Field(SLOT_0300FF1A, 0x0300FF1A, Store::OcmrAp, 0x08),
      Field(SLOT_0300FF1B, 0x0300FF1B, Store::OcmrAp, 0x09),
      Field(SLOT_0300FF20, 0x0300FF20, Store::OcmrAp, 0x00),
      Field(SLOT_0300FF21, 0x0300FF21, Store::OcmrAp, 0x01),
      Field(SLOT_0300FF22, 0x0300FF22, Store::OcmrAp, 0x0A),
      Field(SLOT_0300FF23, 0x0300FF23, Store::OcmrAp, 0x0B),
      Field(SLOT_03FF0001, 0x03FF0001, Store::Ocmr, 0x37),
      Field(SLOT_03FF0002, 0x03FF0002, Store::Ocmr, 0x38),
      Field(SLOT_03FF0003, 0x03FF0003, Store::Ocmr, 0x39),
      Field(SLOT_03FF0004, 0x03FF0004, Store::Ocmr, 0x3A),
      Field(SLOT_03FF0005, 0x03FF0005, Store::Ocmr, 0x3B),
      Field(SLOT_03FF0006, 0x03FF0006, Store::Ocmr, 0x3C),
      Field(SLOT_03FF0007, 0x03FF0007, Store::Ocmr, 0x3D),
      Field(SLOT_03FF0008, 0x03FF0008, Store::Ocmr, 0x3E),
      Field(SLOT_03FF0009, 0x03FF0009, Store::Ocmr, 0x3F),
      Field(SLOT_03FF0011, 0x03FF0011, Store::Ocmr, 0x49),
      Field(SLOT_03FF0012, 0x03FF0012, Store::Ocmr, 0x4A),
      Field(SLOT_03FF0013, 0x03FF0013, Store::Ocmr, 0x4B),
      Field(SLOT_03FF0014, 0x03FF0014, Store::Ocmr, 0x4C),
      Field(SLOT_03FF0015, 0x03FF0015, Store::Ocmr, 0x4D),
      Field(SLOT_03FF0016, 0x03FF0016, Store::Ocmr, 0x4E),
      Field(SLOT_03FF0017, 0x03FF0017, Store::Ocmr, 0x4F),
      Field(SLOT_03FF0018, 0x03FF0018, Store::Ocmr, 0x50),
      Field(SLOT_03FF0019, 0x03FF0019, Store::Ocmr, 0x51),
      Field(SLOT_03FF0050, 0x03FF0050, Store::Ocmr, 0x35),
      Field(SLOT_03FF0090, 0x03FF0090, Store::Ocmr, 0x162),
      Field(SLOT_03FF0020, 0x03FF0020, Store::Ocmr, 0x1B2),
      Field(SLOT_03FF0062, 0x03FF0062, Store::Ocmr, 0x15C),
      Field(SLOT_03FF0063, 0x03FF0063, Store::Ocmr, 0x63),
      Field(SLOT_03FF0064, 0x03FF0064, Store::Ocmr, 0x61),
      Field(SLOT_03FF0065, 0x03FF0065, Store::Ocmr, 0x227),
      Field(SLOT_03FF0066, 0x03FF0066, Store::Ocmr, 0x40D),
      Field(SLOT_03FF0067, 0x03FF0067, Store::Ocmr, 0x40E),
      Field(SLOT_03FF0068, 0x03FF0068, Store::Ocmr, 0x40F),
      Field(SLOT_03FF0069, 0x03FF0069, Store::Ocmr, 0x2E),
      Field(SLOT_03FF006A, 0x03FF006A, Store::Ocmr, 0x2D),
      Field(SLOT_03FF006B, 0x03FF006B, Store::Ocmr, 0x157),
      Field(SLOT_03FF006C, 0x03FF006C, Store::Ocmr, 0x158),
      Field(SLOT_03FF006D, 0x03FF006D, Store::Ocmr, 0x3F4, 2),
      Field(SLOT_03FF006E, 0x03FF006E, Store::Ocmr, 0x3F6, 2),
      Field(SLOT_03FF006F, 0x03FF006F, Store::Ocmr, 0x4B7),
      Field(SLOT_03FF0070, 0x03FF0070, Store::Ocmr, 0x4B6),
      Registered(SLOT_03010060, 0x03010060, sizeof(GT_RATIO_ITEM)),
      Registered(SLOT_030600F0, 0x030600F0, sizeof(C_CORE_SELECT_ITEM)),
      Registered(SLOT_030600F5, 0x030600F5, sizeof(C_CORE_SELECT_ITEM)),
      Registered(SLOT_030600F9, 0x030600F9, sizeof(C_TURBO_RATIO_ITEM)),
      Registered(SLOT_03060013, 0x03060013, sizeof(C_TURBO_RATIO_ITEM)),
      Registered(SLOT_03060015, 0x03060015, sizeof(C_TURBO_RATIO_ITEM)),
      Registered(SLOT_030600FD, 0x030600FD, sizeof(C_RING_RATIO_ITEM)),
      Registered(SLOT_03060F0A, 0x03060F0A, sizeof(C_AVX_OFFSET_ITEM)),
      Registered(SLOT_030D0012, 0x030D0012, sizeof(C_GROUP3_CPU_INTERNAL_VOLTAGE)),
      Registered(SLOT_030D0022, 0x030D0022, sizeof(C_GROUP3_CPU_INTERNAL_VOLTAGE)),
      Registered(SLOT_030D0026, 0x030D0026, sizeof(C_GROUP3_CPU_INTERNAL_VOLTAGE)),
      Registered(SLOT_030D0028, 0x030D0028, sizeof(C_GROUP3_CPU_INTERNAL_VOLTAGE)),
  };
  return rows;
}

using CpuChainTest = CpuTest;

TEST_F(CpuChainTest, CreatesItsObjectsBackToBackInChainOrder) {
  const uint32_t before = ObjectPool.used;
  RunChain(FirstLinkCpu());
  uint32_t offset = before;
  for (const Row& row : ChainRows()) {
    SCOPED_TRACE(Hex(row.id));
    ASSERT_NE(Item(row.slot), nullptr);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(Item(row.slot)), ObjectPool.bytes + offset) << "created out of order";
    EXPECT_EQ(Info(row.slot).id, row.id);
    offset += row.size;
  }
  EXPECT_EQ(ObjectPool.used, offset) << "the chain created other objects";
  EXPECT_EQ(sizeof(C_TURBO_RATIO_ITEM), 45u);
  EXPECT_EQ(sizeof(C_GROUP3_CPU_INTERNAL_VOLTAGE), 132u);
}

TEST_F(CpuChainTest, InternalItemsReadTheirOwnVariableFields) {
  LoadCpuGroup();
  boardsim::ClearVariableServiceRequests();
  for (const Row& row : ChainRows()) {
    if (row.store == Store::None) continue;
    SCOPED_TRACE(Hex(row.id));
    const ItemDescriptor d = Info(row.slot);
    EXPECT_EQ(d.name, nullptr);
    EXPECT_EQ(d.flags | d.defaultValue | d.minimum | d.step | d.count | d.lowLimit | d.highLimit, 0u);
    boardsim::ClearVariableServiceRequests();
    Get(row.slot);
    const auto requests = boardsim::VariableServiceRequests();
    // The core selects read the bucket counts and the efficient-core ratio
    // its base while the chain ran: those three are cached.
    if (row.slot == SLOT_0300FF20 || row.slot == SLOT_0300FF21 || row.slot == SLOT_0300FF23) {
      EXPECT_TRUE(requests.empty()) << "already read by a constructor";
      continue;
    }
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].name, row.store == Store::Ocmr ? "VARSTORE_OCMR_SETTINGS_NAME"
                                                         : "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME");
    EXPECT_EQ(requests[0].guid, "A3A3B874-7636-4182-BA1E-F52C584494E3");
    EXPECT_EQ(requests[0].offset, row.offset);
    EXPECT_EQ(requests[0].size, row.fieldSize);
  }
}

TEST_F(CpuChainTest, LogsEachRegistrationAndTheConstructorsLines) {
  RunChain(FirstLinkCpu());
  std::vector<std::string> expected = {"to initialize item 030600A0", "register item 030600A0",
                                       "to initialize item 03010060", "GT_RATIO_ITEM::Constructor Start...",
                                       "Reg50 = 0x1C0.",              "Reg54 = 0xB9.",
                                       "IGD Present = 0x8086.",       "GT_RATIO_ITEM::Constructor End...",
                                       "register item 03010060"};
  for (uint32_t id : {0x030600F0u, 0x030600F5u, 0x030600F9u, 0x03060013u, 0x03060015u}) {
    expected.push_back("to initialize item " + Hex(id));
    expected.push_back("register item " + Hex(id));
  }
  for (const char* line : {"to initialize item 030600FD", "C_RING_RATIO_ITEM::Constructor Start...",
                           "C_RING_RATIO_ITEM::Constructor End...", "register item 030600FD"}) {
    expected.push_back(line);
  }
  for (uint32_t id : {0x03060F0Au, 0x030D0012u, 0x030D0022u, 0x030D0026u, 0x030D0028u}) {
    expected.push_back("to initialize item " + Hex(id));
    expected.push_back("register item " + Hex(id));
  }
  EXPECT_EQ(Lines(), expected);
  EXPECT_EQ(ItemhubCount(), 13u);
}

TEST_F(CpuChainTest, HostSeesTheDescriptorsAsTheConstructorsLeftThem) {
  RunChain(FirstLinkCpu());
  struct Expected {
    uint32_t id;
    const char* name;
    uint32_t flags, defaultValue, minimum, step, count;
  } items[] = {
      {0x030600A0, nullptr, 0x40000000, 0, 0, 0, 0},
      {0x03010060, "CPU Graphics Frequency", 0x48000000, 32, 0x02000001, 1, 60},
      {0x030600F0, "Physical performance core select", 0x40000000, 0, 0, 0, 8},
      {0x030600F5, "Physical efficient core select", 0x40000000, 0, 0, 0, 16},
      {0x030600F9, "Default Performance Core Ratio", 0x20000000, 0, 8, 1, 76},
      {0x03060013, "Performance Core Ratio", 0x40000000, 0, 30, 1, 56},
      {0x03060015, "Efficient Core Ratio", 0x40000000, 0, 22, 1, 64},
      {0x030600FD, "CPU Cache Ratio", 0, 0, 8, 1, 63},
      {0x03060F0A, "AVX Offset", 0x08000000, 0, 0, 1, 31},
      {0x030D0012, "Global Core SVID Voltage", 0x08000000, 0, 0, 0, 0},
      {0x030D0022, "CPU System Agent Voltage", 0x08000000, 0, 0, 0, 0},
      {0x030D0026, "CPU L2 Voltage", 0x08000000, 0, 0, 0, 0},
      {0x030D0028, "Cache SVID Voltage", 0x08000000, 0, 0, 0, 0},
  };
  ASSERT_EQ(ItemhubCount(), sizeof items / sizeof items[0]);
  for (uint32_t index = 0; index < ItemhubCount(); ++index) {
    const auto& e = items[index];
    SCOPED_TRACE(Hex(e.id));
    ItemhubCallbacks entry{};
    ItemhubEntry(index, &entry);
    ItemDescriptor d{};
    entry.info(&d);
    EXPECT_EQ(d.id, e.id) << "registered in chain order";
    if (e.name == nullptr) {
      EXPECT_EQ(d.name, nullptr);
    } else {
      EXPECT_STREQ(d.name, e.name);
    }
    EXPECT_EQ(d.flags, e.flags);
    EXPECT_EQ(d.defaultValue, e.defaultValue);
    EXPECT_EQ(d.minimum, e.minimum);
    EXPECT_EQ(d.step, e.step);
    EXPECT_EQ(d.count, e.count);
    EXPECT_EQ(d.options, nullptr);
    EXPECT_EQ(d.lowLimit | d.highLimit, 0u);
  }
}

TEST_F(CpuChainTest, ItemsThePartCannotOfferHideThemselves) {
  struct Case {
    const char* name;
    Options options;
    std::vector<uint32_t> hidden;
    std::vector<std::string> lines;  // constructor lines that must be there
  } cases[] = {
      {"no integrated graphics", {{"igd", "absent"}}, {0x03010060}, {"IGD Present = 0xFFFF."}},
      {"a locked part", {{"cpu.locked", "true"}}, {0x030600FD}, {}},
      {"no ring overclocking", {{"cpu.ring_overclocking", "unsupported"}}, {0x030600FD}, {}},
      {"no efficient cores", {{"cpu.efficient_cores", "0"}}, {0x030D0026}, {}},
      {"all three", {{"igd", "absent"}, {"cpu.locked", "true"}, {"cpu.efficient_cores", "0"}},
       {0x03010060, 0x030600FD, 0x030D0026}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.options);
    RunChain(FirstLinkCpu());
    EXPECT_EQ(ItemhubCount(), 13u - c.hidden.size());
    for (uint32_t id : c.hidden) {
      EXPECT_TRUE(Logged("register internal item " + Hex(id)));
      EXPECT_FALSE(Logged("register item " + Hex(id)));
    }
    for (const std::string& line : c.lines) EXPECT_TRUE(Logged(line)) << line;
    for (uint32_t index = 0; index < ItemhubCount(); ++index) {
      ItemhubCallbacks entry{};
      ItemhubEntry(index, &entry);
      ItemDescriptor d{};
      entry.info(&d);
      for (uint32_t id : c.hidden) EXPECT_NE(d.id, id);
    }
    // A hidden ring item logs only its first constructor line.
    const bool ringHidden = std::find(c.hidden.begin(), c.hidden.end(), 0x030600FDu) != c.hidden.end();
    EXPECT_EQ(Logged("C_RING_RATIO_ITEM::Constructor End..."), !ringHidden);
    EXPECT_TRUE(Logged("C_RING_RATIO_ITEM::Constructor Start..."));
    EXPECT_EQ(IGD_OR_OGD, c.options.empty() || c.options[0].first != "igd" ? 1 : 0);
    TearDown();
  }
}

}  // namespace
