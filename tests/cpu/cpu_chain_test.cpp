// The group 0x03 chain (its objects and internal fields
// are in the table of chains, tests/platform/setting_chains_test.cpp): the
// exact log of the registration steps and constructors, the descriptors the
// host gets, and the items that hide themselves on the board's other
// profiles.
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cpu_fixture.h"
#include "itemcore/library_state.h"
#include "itemcore/variable_item.h"
#include "items/cpu/internal_voltage.h"
#include "items/cpu/ratio_items.h"
#include "platform/pci.h"
#include "sim/firmware/variable_service.h"

namespace {

// Eight upper-case digits with leading zeros, as the log prints item ids: 0x030600A0 becomes
// 030600A0. The buffer has room for these and the terminator.
std::string Hex(uint32_t id) {
  char text[16];
  snprintf(text, sizeof text, "%08X", id);
  return text;
}

using CpuChainTest = CpuTest;

// The expected log is built in chain order from fixed lines and from loops over items that log
// just their two registration lines. The whole vectors are compared, so an extra, absent or moved
// line fails the test. A new item in the chain needs its lines here, a descriptor in the next test
// and a higher count in both this test and the last one.
TEST_F(CpuChainTest, LogsEachRegistrationAndTheConstructorsLines) {
  RunChain(FirstLinkCpu());
  std::vector<std::string> expected = {"to initialize item 030600A0", "register item 030600A0",
                                       "to initialize item 03010011", "C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK",
                                       "register item 03010011",      "to initialize item 03010060", "GT_RATIO_ITEM::Constructor Start...",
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
  // The regulator items log their mode registers (offset mode on this
  // board) and ask for the graphics device; the trim and rail items log
  // nothing of their own.
  const auto regulator = [&expected](uint32_t id, const char* commands, const char* modes) {
    // A regulator item logs seven lines: its start, the two mode registers, their values, three
    // lines about the graphics device, and its registration.
    for (const std::string& line :
         {"to initialize item " + Hex(id), std::string(commands), std::string(modes), std::string("Reg50 = 0x1C0."),
          std::string("Reg54 = 0xB9."), std::string("IGD Present = 0x8086."), "register item " + Hex(id)}) {
      expected.push_back(line);
    }
  };
  // Mode value 0x20 in register 0x1E is the offset enable bit, and 0x0 in 0x1D means VID mode is
  // not selected. The graphics regulator below has the same pair at 0x39 and 0x3A. The ids in
  // these literals have no leading zero, so Hex cannot supply them.
  regulator(0x03020027, "tarn90+ _smb_mod_cmd1  : 0x1D, _smb_mod_cmd2  : 0x1E",
            "tarn91+ ModeValue1  : 0x0, ModeValue2  : 0x20, dID  : 0x3020027");
  for (uint32_t id : {0x0302001Bu, 0x03020034u, 0x03020035u, 0x03020036u, 0x03020037u, 0x03020038u, 0x03020039u}) {
    expected.push_back("to initialize item " + Hex(id));
    expected.push_back("register item " + Hex(id));
  }
  regulator(0x03020061, "tarn90+ _smb_mod_cmd1  : 0x39, _smb_mod_cmd2  : 0x3A",
            "tarn91+ ModeValue1  : 0x0, ModeValue2  : 0x20, dID  : 0x3020061");
  EXPECT_EQ(Lines(), expected);
  EXPECT_EQ(ItemhubCount(), 23u);
}

// For items with a range the default is an index, not a value. DRAM starts at 0x0186A0 = 100000,
// which is 1.0 V, and steps by 500, so index 40 is 120000, or 1.20 V. The regulator items start at
// 0xFFFD85, -635 as a signed 24-bit number, and step by 5, so index 127 is an offset of 0.
// Graphics frequency index 32 from a minimum of 1 gives ratio 33.
TEST_F(CpuChainTest, HostSeesTheDescriptorsAsTheConstructorsLeftThem) {
  RunChain(FirstLinkCpu());
  struct Expected {
    uint32_t id;
    const char* name;
    uint32_t flags, defaultValue, minimum, step, count;
  } items[] = {
      {0x030600A0, nullptr, 0x40000000, 0, 0, 0, 0},
      {0x03010011, "BCLK Frequency", 0x40000000, 0x1770, 0xFF009C40, 0x0A, 0xC289},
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
      // The regulator is in offset mode on this board: -635..+635 mV.
      {0x03020027, "Actual VRM Core Voltage", 0x08000000, 0x7F, 0xFFFD85, 5, 0xFF},
      {0x0302001B, "DRAM Voltage", 0x08000000, 0x28, 0xFE0186A0, 0x1F4, 0xA1},
      {0x03020034, "CPU Input Voltage", 0x08000000, 0x1E, 0xFE0249F0, 0x3E8, 0x3D},
      {0x03020035, "CPU 1.8V Small Rail", 0x08000000, 0, 0xFE02BF20, 0x2710, 2},
      {0x03020036, "PLL Termination Voltage", 0x08000000, 0x19, 0xFE013880, 0x3E8, 0x65},
      {0x03020037, "PCH Core Voltage", 0x08000000, 0, 0xFE014050, 0x2710, 2},
      {0x03020038, "PCH 1.05V Primary Voltage", 0x08000000, 0, 0xFE019A28, 0x2710, 2},
      {0x03020039, "PCH 1.8V Primary Voltage", 0x08000000, 0, 0xFE02BF20, 0x2710, 2},
      {0x03020061, "CPU Graphics Voltage", 0x08000000, 0x7F, 0xFFFD85, 5, 0xFF},
  };
  // The sizes must match before the loop, which indexes the table by hub position.
  ASSERT_EQ(ItemhubCount(), sizeof items / sizeof items[0]);
  for (uint32_t index = 0; index < ItemhubCount(); ++index) {
    const auto& e = items[index];
    SCOPED_TRACE(Hex(e.id));
    ItemhubCallbacks entry{};
    ItemhubEntry(index, &entry);
    // Zeroed first, so a field the callback leaves alone compares as 0 or null rather than as
    // leftover memory.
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
    // The OR is zero only if both limits are.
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
      {"no integrated graphics", {{"igd", "absent"}}, {0x03010060, 0x03020061}, {"IGD Present = 0xFFFF."}},
      {"a locked part", {{"cpu.locked", "true"}}, {0x030600FD}, {}},
      {"no ring overclocking", {{"cpu.ring_overclocking", "unsupported"}}, {0x030600FD}, {}},
      {"no efficient cores", {{"cpu.efficient_cores", "0"}}, {0x030D0026}, {}},
      {"all three", {{"igd", "absent"}, {"cpu.locked", "true"}, {"cpu.efficient_cores", "0"}},
       {0x03010060, 0x030600FD, 0x030D0026, 0x03020061}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.options);
    RunChain(FirstLinkCpu());
    EXPECT_EQ(ItemhubCount(), 23u - c.hidden.size());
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
    EXPECT_EQ(ItemLibrary.IGD_OR_OGD, c.options.empty() || c.options[0].first != "igd" ? 1 : 0);
    TearDown();
  }
}

}  // namespace
