// The devices' two steps and their order: a power-on wires and resets every
// device, an open of a powered machine only wires (nothing it finds in the
// machine is put back or reset), a device whose state the machine lacks is
// reset alone; the order follows the named dependencies, ties by name.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/devices/acpi_board.h"
#include "sim/devices/smbus_board.h"
#include "sim/devices/smbus_layout.h"
#include "tests/sim/board_fixture.h"

namespace {

namespace fs = std::filesystem;
using boardsim::DeviceEntry;

// The voltage regulator's core VID at power-on (1.20 V).
constexpr uint8_t CoreVidAtReset = 71 + (1200 - 600) / 5;

// A device of this test: while armed, its Wire changes the regulator's
// state in the machine as another process on it would in the middle of the
// open.
struct Probe {
  bool armed = false;
  uint8_t value = 0;
  int wires = 0;
};
Probe probe;

void ProbeWire(boardsim::DeviceContext& board, const boardsim::BoardOptions&) {
  ++probe.wires;
  if (probe.armed) boardsim::smbus::SetRegulatorRegister(board, boardsim::smbus::RegulatorCoreVid, probe.value);
}
void ProbeReset(boardsim::DeviceContext&, const boardsim::BoardOptions&) {}

boardsim::DeviceRegistration probeRegistration{"test-open-probe", {"voltage-regulator"}, ProbeWire, ProbeReset};

class DeviceStepsTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    char name[] = "/tmp/boardsim-steps-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    dir_ = root_ / "state";
    probe = Probe();
  }
  void TearDown() override {
    probe = Probe();
    boardsim::OpenEphemeral(boardsim::BoardOptions());
    fs::remove_all(root_);
  }
  void Open() {
    std::string error;
    ASSERT_TRUE(boardsim::OpenState(dir_.string(), &error)) << error;
  }
  // Another process's open: the machine as the file holds it.
  void Reopen() {
    boardsim::OpenEphemeral(boardsim::BoardOptions());
    Open();
  }
  static uint8_t CoreVid() {
    return boardsim::smbus::RegulatorRegister(board(), boardsim::smbus::RegulatorCoreVid);
  }
  fs::path root_, dir_;
};

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(DeviceStepsTest, APowerOnResetsEveryDeviceAndAnOpenOfThePoweredMachineNone) {
  Open();  // a new machine
  const std::vector<std::string> poweredOn = board().ResetsRun();
  for (const char* device : {"super-io", "voltage-regulator", "processor-mailbox", "acpi-tables", "test-open-probe"})
    EXPECT_TRUE(Has(poweredOn, device)) << device;
  EXPECT_FALSE(Has(poweredOn, "cmos")) << "a device without reset values has no Reset step";

  boardsim::smbus::SetRegulatorRegister(board(), boardsim::smbus::RegulatorCoreVid, 0x42);
  boardsim::OpenEphemeral(boardsim::BoardOptions());
  const int wiresBefore = probe.wires;
  Open();
  EXPECT_TRUE(board().ResetsRun().empty());
  EXPECT_EQ(probe.wires, wiresBefore + 1) << "every open wires";
  EXPECT_EQ(CoreVid(), 0x42);
  EXPECT_TRUE(board().Unmodelled().empty());

  board().PowerCycle();
  EXPECT_EQ(board().ResetsRun(), poweredOn);
  EXPECT_EQ(CoreVid(), CoreVidAtReset);
}

// What another process writes into the machine while this one opens it
// stays: the open puts nothing back from before.
TEST_F(DeviceStepsTest, AnOpenUndoesNothingAnotherProcessChangedMeanwhile) {
  Open();
  probe.armed = true;
  probe.value = 0x77;
  Reopen();
  probe.armed = false;
  EXPECT_EQ(CoreVid(), 0x77);
}

// Renames a slot of the machine file (a machine made by a board that did
// not have it, or had it in another layout).
void ForgetSlot(const fs::path& machine, const std::string& slot) {
  std::fstream file(machine, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(file.good());
  std::vector<char> head(65536);
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  const std::string name(slot.c_str(), slot.size() + 1);  // with its NUL
  auto at = std::search(head.begin(), head.end(), name.begin(), name.end());
  ASSERT_NE(at, head.end()) << slot;
  file.clear();
  file.seekp(std::distance(head.begin(), at) + static_cast<std::streamoff>(slot.size() - 1));
  file.put('X');
}

// A machine without a device's slot: that device's Reset runs at the open,
// and the Resets of the devices that come after it, and only those.
TEST_F(DeviceStepsTest, ADeviceWhoseStateComesFreshOnAKeptMachineIsReset) {
  Open();
  boardsim::smbus::SetTrimRegister(board(), 1, 0x05);
  boardsim::OpenEphemeral(boardsim::BoardOptions());
  ForgetSlot(dir_ / "machine.bin", "voltage-regulator");

  Open();
  EXPECT_EQ(board().ResetsRun(), (std::vector<std::string>{"voltage-regulator", "test-open-probe"}))
      << "the probe comes after the regulator";
  EXPECT_EQ(CoreVid(), CoreVidAtReset);
  EXPECT_EQ(boardsim::smbus::TrimRegister(board(), 1), 0x05) << "the other devices keep the machine's state";
}

// RAM one device adds and another fills at power-on (the firmware's
// secure-flash block in the tables' RAM): when it comes fresh on a kept
// machine, the device that fills it fills it again.
TEST_F(DeviceStepsTest, FreshRamOfOneDeviceIsFilledAgainByTheDevicesAfterIt) {
  Open();
  std::vector<uint8_t> block(boardsim::acpi::SecureFlashBlockSize);
  ASSERT_TRUE(board().Peek(boardsim::acpi::SecureFlashBlockBase, block.data(), block.size()));
  ASSERT_NE(std::count(block.begin(), block.end(), 0), static_cast<long>(block.size())) << "filled at power-on";
  boardsim::OpenEphemeral(boardsim::BoardOptions());
  ForgetSlot(dir_ / "machine.bin", "ram firmware-secure-flash-block");

  Open();
  const std::vector<std::string> resets = board().ResetsRun();
  EXPECT_TRUE(Has(resets, "acpi-tables"));
  EXPECT_TRUE(Has(resets, "secure-flash"));
  EXPECT_FALSE(Has(resets, "voltage-regulator")) << "not after the tables";
  std::vector<uint8_t> again(block.size());
  ASSERT_TRUE(board().Peek(boardsim::acpi::SecureFlashBlockBase, again.data(), again.size()));
  EXPECT_EQ(again, block);
}

DeviceEntry Entry(const char* name, std::vector<std::string> after) {
  DeviceEntry entry;
  entry.name = name;
  entry.after = std::move(after);
  return entry;
}

std::vector<std::string> Names(const std::vector<DeviceEntry>& entries) {
  std::vector<std::string> names;
  for (const DeviceEntry& entry : entries) names.push_back(entry.name);
  return names;
}

// Of the devices free to run, the first by name runs next.
TEST(DeviceOrder, FollowsTheNamedDependenciesWithTiesByName) {
  const std::vector<DeviceEntry> devices = {
      Entry("zeta", {}),
      Entry("last", {boardsim::DeviceRegistration::AfterAll}),
      Entry("watchdog", {"chip"}),
      Entry("chip", {"tables"}),
      Entry("alpha", {}),
      Entry("beta", {"zeta"}),
      Entry("tables", {}),
  };
  std::vector<DeviceEntry> ordered;
  std::string error;
  ASSERT_TRUE(boardsim::OrderDevices(devices, &ordered, &error)) << error;
  EXPECT_EQ(Names(ordered), (std::vector<std::string>{"alpha", "tables", "chip", "watchdog", "zeta", "beta", "last"}));

  // Registration order does not matter.
  std::vector<DeviceEntry> reversed(devices.rbegin(), devices.rend());
  ASSERT_TRUE(boardsim::OrderDevices(reversed, &ordered, &error)) << error;
  EXPECT_EQ(Names(ordered), (std::vector<std::string>{"alpha", "tables", "chip", "watchdog", "zeta", "beta", "last"}));
}

TEST(DeviceOrder, AMissingNameACycleOrATwiceRegisteredDeviceIsRefusedByName) {
  struct Case {
    const char* what;
    std::vector<DeviceEntry> devices;
    const char* message;
  };
  const Case cases[] = {
      {"missing", {Entry("chip", {}), Entry("watchdog", {"chip", "timer"})},
       "device \"watchdog\" comes after \"timer\", which no device registers"},
      {"cycle", {Entry("a", {"c"}), Entry("b", {"a"}), Entry("c", {"b"}), Entry("d", {})},
       "the devices' order has a cycle: a -> c -> b -> a"},
      {"itself", {Entry("a", {"a"})}, "the devices' order has a cycle: a -> a"},
      {"twice", {Entry("a", {}), Entry("a", {})}, "device \"a\" is registered twice"},
  };
  for (const Case& c : cases) {
    std::vector<DeviceEntry> ordered;
    std::string error;
    EXPECT_FALSE(boardsim::OrderDevices(c.devices, &ordered, &error)) << c.what;
    EXPECT_EQ(error, c.message) << c.what;
  }
}

// The board's first build stops the process: run in a child that has not
// built one yet.
void BuildWith(const char* name, std::initializer_list<const char*> after) {
  boardsim::DeviceRegistration late{name, after, ProbeWire, nullptr};
  boardsim::OpenEphemeral(boardsim::BoardOptions());
}

TEST(DeviceOrderDeathTest, AMissingNameOrACycleStopsTheProcessSayingWhy) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(BuildWith("needs-a-timer", {"no-such-timer"}), ::testing::ExitedWithCode(4),
              "boardsim: device \"needs-a-timer\" comes after \"no-such-timer\", which no device registers");
  EXPECT_EXIT(BuildWith("board-core-follower", {"test-open-probe", "board-core-follower"}),
              ::testing::ExitedWithCode(4),
              "boardsim: the devices' order has a cycle: board-core-follower -> board-core-follower");
}

}  // namespace
