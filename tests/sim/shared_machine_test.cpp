// One machine for every process on a state directory: hardware a tool sets
// is seen by the next tool and by one running beside it, kept until a power
// cycle; variables written by several processes at once are all kept; a
// process killed while it holds the machine's lock does not wedge the
// others; the machine's timers run in whichever process lets their time
// pass; a directory of the first format, or a machine file of the first
// layout, is upgraded in place; the flash write enable lasts until a power
// cycle.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/devices/acpi_board.h"
#include "sim/devices/watchdog_board.h"
#include "tests/firmware/firmware_driver.h"

namespace {

namespace fs = std::filesystem;

const char* TestGuid = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SharedMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    boardsim::OpenEphemeral(boardsim::BoardOptions());
    char name[] = "/tmp/boardsim-machine-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    state_ = root_ / "board";
  }
  void TearDown() override {
    boardsim::OpenEphemeral(boardsim::BoardOptions());
    fs::remove_all(root_);
  }
  // One boardtune process; its standard output.
  std::string Tool(const std::string& arguments, int* status = nullptr) {
    const std::string command = "BOARDSIM_STATE='" + state_.string() + "' '" BOARDTUNE_PATH "' " + arguments +
                                " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t got;
    while (pipe && (got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    const int code = pipe ? pclose(pipe) : -1;
    if (status) *status = code;
    return out;
  }
  fs::path root_, state_;
};

// Each step its own process: the setting shows in the next process, stays
// across further runs, and a power cycle (or a removed machine file) brings
// the reset value back. The fan mode is the one the default board's
// low-speed switches drive on the AUX1 header (chassis fan 2, a DC fan).
TEST_F(SharedMachine, HardwareIsKeptUntilAPowerCycle) {
  struct Case {
    const char* set;
    const char* read;
    std::vector<const char*> afterSet;
    std::vector<const char*> afterReset;
  } cases[] = {
      {"set 'PPT Limit[W]' 200", "power",
       {"PL1:             200.000 W", "PL2:             200.000 W"},
       {"PL1:             125.000 W", "PL2:             253.000 W"}},
      {"set 'Global Core SVID Voltage' offset=+50mV", "board mailbox 0", {"offset 50 mV"}, {"offset 0 mV"}},
      {"set 'CPU Load-line Calibration' 'Level 7'", "get 'CPU Load-line Calibration'", {"value:    Level 7 (6)"},
       {"value:    Level 4 (3)"}},
      // The header in PWM mode: the 3-wire fan on it runs flat out (ten
      // board seconds let its speed settle); at reset the header's pins
      // are inputs and the fan follows its duty.
      {"set 'AUX1 Fan Low Speed Control Switch' 0 --buffer 0,1", "sensors --watch 10 --frames 2",
       {"Chassis Fan 2:         1200 rpm"}, {"Chassis Fan 2:          484 rpm"}},
  };
  for (const Case& c : cases) {
    for (const char* reset : {"board power-cycle", "rm"}) {
      SCOPED_TRACE(std::string(c.set) + ", then " + reset);
      int status = 0;
      Tool(c.set, &status);
      ASSERT_EQ(status, 0);
      for (int run = 0; run < 2; ++run) {
        const std::string out = Tool(c.read);
        for (const char* expected : c.afterSet) EXPECT_NE(out.find(expected), std::string::npos) << out;
      }
      if (std::string(reset) == "rm") {
        // An outside tool removes the machine file while no process runs.
        ASSERT_TRUE(fs::remove(state_ / "machine.bin"));
      } else {
        Tool(reset, &status);
        ASSERT_EQ(status, 0);
      }
      const std::string out = Tool(c.read);
      for (const char* expected : c.afterReset) EXPECT_NE(out.find(expected), std::string::npos) << out;
    }
  }
}

// A monitor runs while another boardtune process points chassis fan 1 at a
// software temperature of 90 C: the monitor's later frames show the fan
// speeding up. (With --frames the monitor does not wait between frames;
// without, it waits the real time, so that the other process acts while it
// runs.)
TEST_F(SharedMachine, AWatchingMonitorSeesAFanDutyAnotherProcessSets) {
  Tool("board");  // creates the state directory
  const std::string command = "BOARDSIM_STATE='" + state_.string() + "' timeout -s INT 3 '" BOARDTUNE_PATH
                              "' sensors --watch 0.1 2>&1";
  FILE* watcher = popen(command.c_str(), "r");
  ASSERT_NE(watcher, nullptr);
  std::vector<double> rpm;
  char line[512];
  while (fgets(line, sizeof line, watcher)) {
    double value = 0;
    if (sscanf(line, "Chassis Fan 1: %lf rpm", &value) != 1) continue;
    rpm.push_back(value);
    if (rpm.size() == 2) {
      int status = 0;
      const std::string out = Tool("set 'SIO Fan Source' --buffer 1,90", &status);
      EXPECT_EQ(status, 0) << out;
    }
  }
  pclose(watcher);
  ASSERT_GE(rpm.size(), 10u);
  EXPECT_GT(rpm.back(), rpm.front() + 500) << "the fan follows 90 C";
}

// Four processes write a variable each and four read them, 1,000 operations
// each, all at once: every write is there afterwards, no reader saw a value
// go back, and variables.txt parses.
TEST_F(SharedMachine, ConcurrentVariableWritersLoseNothing) {
  std::string error;
  ASSERT_TRUE(boardsim::OpenState(state_.string(), &error)) << error;
  boardsim::OpenEphemeral(boardsim::BoardOptions());
  constexpr int Writers = 4, Readers = 4, Operations = 1000;
  std::vector<pid_t> children;
  for (int child = 0; child < Writers + Readers; ++child) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid > 0) {
      children.push_back(pid);
      continue;
    }
    std::string failure;
    if (!boardsim::OpenState(state_.string(), &failure)) _exit(10);
    boardsim::Board& board = boardsim::Current();
    uint32_t seen[Writers] = {0, 0, 0, 0};
    for (uint32_t n = 1; n <= Operations; ++n) {
      std::lock_guard<boardsim::BoardLock> hold(board.Lock());
      if (child < Writers) {
        boardsim::Variable variable;
        variable.attributes = 7;
        for (int i = 0; i < 4; ++i) variable.data.push_back(static_cast<uint8_t>(n >> (8 * i)));
        board.SetVariable(TestGuid, "Writer" + std::to_string(child), variable);
        board.SaveVariables();
      } else {
        for (int writer = 0; writer < Writers; ++writer) {
          const boardsim::Variable* variable = board.FindVariable(TestGuid, "Writer" + std::to_string(writer));
          if (!variable) continue;
          if (variable->data.size() != 4) _exit(11);
          const uint32_t value = variable->data[0] | variable->data[1] << 8 | variable->data[2] << 16 |
                                 static_cast<uint32_t>(variable->data[3]) << 24;
          if (value < seen[writer]) _exit(12);  // a write was lost
          seen[writer] = value;
        }
      }
    }
    _exit(0);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  ASSERT_TRUE(boardsim::OpenState(state_.string(), &error)) << error;  // variables.txt parses
  for (int writer = 0; writer < Writers; ++writer) {
    const boardsim::Variable* variable = boardsim::Current().FindVariable(TestGuid, "Writer" + std::to_string(writer));
    ASSERT_NE(variable, nullptr) << writer;
    EXPECT_EQ(variable->data, (std::vector<uint8_t>{0xE8, 0x03, 0, 0})) << writer;
  }
  EXPECT_FALSE(fs::exists(state_ / "variables.txt.tmp"));
}

// A process killed while it holds the machine's lock: the next one takes the
// lock over within a second and the machine works.
TEST_F(SharedMachine, AHolderKilledWithTheLockDoesNotWedgeTheMachine) {
  Tool("set 'PPT Limit[W]' 150");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    std::string failure;
    if (!boardsim::OpenState(state_.string(), &failure)) _exit(10);
    boardsim::Current().Lock().lock();
    if (write(ready[1], "x", 1) != 1) _exit(11);
    for (;;) pause();
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  close(ready[1]);
  ASSERT_EQ(kill(holder, SIGKILL), 0);
  ASSERT_EQ(waitpid(holder, nullptr, 0), holder);

  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  const std::string out = Tool("power", &status);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(status, 0) << out;
  EXPECT_LT(seconds, 1.0);
  EXPECT_NE(out.find("PL1:             150.000 W"), std::string::npos) << "the machine kept its state\n" << out;
  std::string error;
  ASSERT_TRUE(boardsim::OpenState(state_.string(), &error)) << error;
  EXPECT_EQ(boardsim::Current().LockRecoveries(), 1u);
}

// A timer one process sets runs in another that lets board time pass after
// the first has gone: a board timer of the test's own, and the watchdog a
// tool arms, that runs out in a monitor and whose reset the power cycle's
// boot reports (the record is kept on standby across the power cycle).
TEST_F(SharedMachine, TimersRunInTheProcessThatLetsTheirTimePass) {
  std::string error;
  ASSERT_TRUE(boardsim::OpenState(state_.string(), &error)) << error;
  boardsim::OpenEphemeral(boardsim::BoardOptions());
  const pid_t setter = fork();
  ASSERT_GE(setter, 0);
  if (setter == 0) {
    std::string failure;
    if (!boardsim::OpenState(state_.string(), &failure)) _exit(10);
    boardsim::Board& board = boardsim::Current();
    board.At(board.NowUs() + 5000, "test.second", 2);
    board.At(board.NowUs() + 1000, "test.first", 1);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(setter, &status, 0), setter);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(boardsim::OpenState(state_.string(), &error)) << error;
  boardsim::Board& board = boardsim::Current();
  std::vector<uint64_t> ran;
  for (const char* name : {"test.first", "test.second"})
    board.SetTimerHandler(name, [&ran](uint64_t argument) { ran.push_back(argument); });
  board.AdvanceUs(500);
  EXPECT_TRUE(ran.empty());
  board.AdvanceUs(10000);
  EXPECT_EQ(ran, (std::vector<uint64_t>{1, 2}));
  board.AdvanceUs(10000);
  EXPECT_EQ(ran.size(), 2u) << "each runs once";
  boardsim::OpenEphemeral(boardsim::BoardOptions());

  struct Step {
    const char* run;
    const char* expected;
  } steps[] = {
      {"set 'Watch Dog Timer' 1", "status 1 ok"},
      {"board watchdog", "watchdog: running, 1 s left"},
      {"sensors --watch 1 --frames 3", "Chassis Fan 1:"},  // two board seconds pass here
      {"board watchdog", "reset by the watchdog: recorded, not yet seen by a boot (1 so far)"},
      {"board power-cycle", "watchdog: the board was reset by the watchdog at "},
      {"board watchdog", "reset by the watchdog: none pending (1 so far)"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.run);
    const std::string out = Tool(step.run, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find(step.expected), std::string::npos) << out;
  }
}

// Older state is upgraded in place: a directory of the first format (no
// machine file), and one whose machine file has the first layout (the
// watchdog still in watchdog.txt). Flash and variables stay as they were,
// the hardware starts at its reset values, and a running watchdog of the
// old record carries on in the machine, the file removed.
TEST_F(SharedMachine, OlderStateIsUpgradedInPlace) {
  struct Case {
    const char* what;
    const char* format;
    bool firstLayoutMachine;
  } cases[] = {
      {"format 1", "boardsim-state 1\n", false},
      {"a machine file of layout 1", "boardsim-state 2\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(state_);
    std::string error;
    ASSERT_TRUE(boardsim::OpenState(state_.string(), &error)) << error;
    boardsim::Board& board = boardsim::Current();
    boardsim::Variable variable;
    variable.data = {1, 2, 3};
    board.SetVariable(TestGuid, "Kept", variable);
    board.SaveVariables();
    board.Flash()[0x200000] = 0x5A;
    boardsim::OpenEphemeral(boardsim::BoardOptions());
    fs::remove(state_ / "machine.bin");
    if (c.firstLayoutMachine) {
      // Only the header matters: its version says the layout.
      std::vector<char> machine(4u << 20, 0);
      memcpy(machine.data(), "BSMACHIN", 8);
      machine[8] = 1;
      std::ofstream(state_ / "machine.bin", std::ios::binary).write(machine.data(), machine.size());
    }
    std::ofstream(state_ / "format", std::ios::trunc) << c.format;
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    std::ofstream(state_ / "watchdog.txt")
        << "running = 1\nremaining_us = 30000000\nsaved_wall_ms = " << now - 5000
        << "\nresets_board = 1\nminutes = 0\nreset_recorded = 0\nreset_wall_ms = 0\nresets = 2\n";

    ASSERT_TRUE(boardsim::OpenState(state_.string(), &error)) << error;
    EXPECT_EQ(ReadFile(state_ / "format"), "boardsim-state 2\n");
    EXPECT_TRUE(fs::exists(state_ / "machine.bin"));
    ASSERT_NE(boardsim::Current().FindVariable(TestGuid, "Kept"), nullptr);
    EXPECT_EQ(boardsim::Current().FindVariable(TestGuid, "Kept")->data, variable.data);
    EXPECT_EQ(boardsim::Current().Flash()[0x200000], 0x5A);
    const boardsim::watchdog::Status watchdog = boardsim::watchdog::Current(boardsim::Current());
    EXPECT_TRUE(watchdog.running);
    EXPECT_TRUE(watchdog.resetsBoard);
    EXPECT_LE(watchdog.remainingUs, 25000000u) << "the five seconds since the record count";
    EXPECT_GT(watchdog.remainingUs, 15000000u);
    EXPECT_EQ(watchdog.resets, 2u);
    EXPECT_FALSE(fs::exists(state_ / "watchdog.txt")) << "taken in once";
    boardsim::OpenEphemeral(boardsim::BoardOptions());
  }
}

// The PM1 event registers are the machine's: the status bit one process
// sets is what the next reads; a power cycle clears it.
TEST_F(SharedMachine, Pm1RegistersAreKeptUntilAPowerCycle) {
  std::string error;
  ASSERT_TRUE(boardsim::OpenState(state_.string(), &error)) << error;
  boardsim::Current().PortWrite(0x1800, 0x20, 2);
  boardsim::OpenEphemeral(boardsim::BoardOptions());
  ASSERT_TRUE(boardsim::OpenState(state_.string(), &error)) << error;
  EXPECT_EQ(boardsim::acpi::Pm1().status, 0x20);
  EXPECT_EQ(boardsim::acpi::Pm1().enable & 0x20, 0x20);
  boardsim::PowerCycle();
  EXPECT_EQ(boardsim::acpi::Pm1().status, 0);
  boardsim::OpenEphemeral(boardsim::BoardOptions());
}

// The flash functions' write enable is the machine's: a tool that ends
// between its enable and disable requests leaves the part enabled for the
// next one; a power cycle ends it. The state directory keeps the flash, so
// the erased block stays erased either way.
TEST_F(SharedMachine, TheFlashWriteEnableIsKeptUntilAPowerCycle) {
  namespace layout = boardsim::flash_request;
  using firmware_driver::FlashRequest;
  std::string error;
  ASSERT_TRUE(boardsim::OpenState(state_.string(), &error)) << error;
  EXPECT_EQ(FlashRequest(boardsim::Current(), layout::Erase, 0x6A0000, 0x1000), 1) << "not enabled yet";
  ASSERT_EQ(FlashRequest(boardsim::Current(), layout::Enable, 0, 0), 0);
  boardsim::OpenEphemeral(boardsim::BoardOptions());
  ASSERT_TRUE(boardsim::OpenState(state_.string(), &error)) << error;
  EXPECT_EQ(FlashRequest(boardsim::Current(), layout::Erase, 0x6A0000, 0x1000), 0);
  boardsim::PowerCycle();
  EXPECT_EQ(FlashRequest(boardsim::Current(), layout::Erase, 0x6A0000, 0x1000), 1);
  boardsim::OpenEphemeral(boardsim::BoardOptions());
}

}  // namespace
