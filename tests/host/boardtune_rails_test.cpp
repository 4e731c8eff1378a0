// The host tool on the regulator items: a DRAM voltage or load-line level
// set in a run of commands shows in the sensors listing of the same run.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

class BoardtuneRails : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/boardtune-rails.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    temp_ = pattern;
  }
  void TearDown() override { system(("rm -rf '" + temp_ + "'").c_str()); }

  // Runs the tool once to create the board, then sets a board option; the
  // power cycle puts the hardware option in effect.
  void Option(const std::string& line) {
    const std::string tool = "BOARDSIM_STATE='" + temp_ + "/board' '" BOARDTUNE_PATH "' ";
    ASSERT_EQ(system((tool + "sensors >/dev/null 2>&1").c_str()), 0);
    std::ofstream(temp_ + "/board/board.conf", std::ios::app) << line << "\n";
    ASSERT_EQ(system((tool + "board power-cycle >/dev/null 2>&1").c_str()), 0);
  }

  // Runs `script` in one load of the library; the readings of `sensor` of
  // every listing, in volts.
  std::vector<double> Readings(const std::string& script, const std::string& sensor) {
    std::ofstream(temp_ + "/script") << script;
    const std::string command = "BOARDSIM_STATE='" + temp_ + "/board' '" BOARDTUNE_PATH "' run '" + temp_ +
                                "/script' >'" + temp_ + "/out' 2>&1";
    const int status = system(command.c_str());
    std::ifstream out(temp_ + "/out");
    std::vector<double> volts;
    for (std::string line; std::getline(out, line);) {
      output_ += line + "\n";
      if (line.compare(0, sensor.size() + 1, sensor + ":") == 0) {
        volts.push_back(std::stod(line.substr(sensor.size() + 1)) / 1000);  // mV
      }
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output_;
    return volts;
  }

  std::string temp_, output_;
};

TEST_F(BoardtuneRails, ChangedDramVoltageShowsInTheSensors) {
  // 20 steps of 5 mV above the default 1.20 V.
  const std::vector<double> dram = Readings("sensors\nset 0x0302001B 1.3V\nsensors\n", "DRAM Voltage");
  ASSERT_EQ(dram.size(), 2u) << output_;
  EXPECT_NEAR(dram[0], 1.20, 0.017);
  EXPECT_NEAR(dram[1], 1.30, 0.017);
}

TEST_F(BoardtuneRails, FlatLoadLineRaisesTheCoreVoltageUnderLoad) {
  Option("sensors.cpu_load = 100");
  const std::vector<double> core =
      Readings("sensors\nset 'CPU Load-line Calibration' 'Level 7'\nsensors\nset 'CPU Load-line Calibration' 'Level 1'\nsensors\n",
               "CPU Core Voltage");
  ASSERT_EQ(core.size(), 3u) << output_;
  // At full load the power-on level droops 110 mV, "Level 7" (the flattest
  // the item advertises) about 30 mV, "Level 1" about 190 mV.
  EXPECT_NEAR(core[1] - core[0], 0.080, 0.025) << "level 7 droops least";
  EXPECT_NEAR(core[0] - core[2], 0.083, 0.025) << "level 1 droops most";
}

}  // namespace
