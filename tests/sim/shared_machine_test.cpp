// One machine for every process on a state directory: hardware a tool sets
// is seen by the next tool and by one running beside it, kept until a power
// cycle; variables written by several processes at once are all kept; a
// process killed while it holds the machine's lock does not wedge the
// others; a directory of the first format is upgraded in place.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/board.h"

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

// A directory of the first format (no machine file) is upgraded in place:
// flash and variables as they were, the hardware at its reset values.
TEST_F(SharedMachine, AFirstFormatDirectoryIsUpgradedInPlace) {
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
  std::ofstream(state_ / "format", std::ios::trunc) << "boardsim-state 1\n";

  ASSERT_TRUE(boardsim::OpenState(state_.string(), &error)) << error;
  EXPECT_EQ(ReadFile(state_ / "format"), "boardsim-state 2\n");
  EXPECT_TRUE(fs::exists(state_ / "machine.bin"));
  ASSERT_NE(boardsim::Current().FindVariable(TestGuid, "Kept"), nullptr);
  EXPECT_EQ(boardsim::Current().FindVariable(TestGuid, "Kept")->data, variable.data);
  EXPECT_EQ(boardsim::Current().Flash()[0x200000], 0x5A);
}

}  // namespace
