// The board's SPI flash and the firmware's flash functions: NOR semantics,
// the window showing the contents at once, erase counts and times, the
// part's and the firmware's faults, a power cut that leaves the state
// directory as the part holds it, and the progress-code ports and CMOS.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "seam/seam.h"
#include "sim/board.h"
#include "sim/devices/cmos.h"
#include "sim/devices/debug_ports.h"
#include "sim/devices/spi_flash.h"
#include "sim/firmware/flash_functions.h"
#include "tests/firmware/firmware_driver.h"

namespace {

namespace fs = std::filesystem;
namespace spi = boardsim::spi_flash;
namespace layout = boardsim::flash_request;
using firmware_driver::FlashRequest;

class FlashFirmwareTest : public ::testing::Test {
 protected:
  void SetUp() override { Build({}); }
  static void Build(const std::vector<std::pair<std::string, std::string>>& options) {
    boardsim::BoardOptions board;
    for (const auto& option : options) board.Set(option.first, option.second);
    boardsim::OpenEphemeral(board);
  }
  static boardsim::Board& Board() { return boardsim::Current(); }
  static void Enable() { ASSERT_EQ(FlashRequest(Board(), layout::Enable, 0, 0), 0); }
  static std::vector<uint8_t> Bytes(size_t count, uint8_t value) { return std::vector<uint8_t>(count, value); }
};

TEST_F(FlashFirmwareTest, WritesOnlyClearBitsAndTheWindowShowsThemAtOnce) {
  HwacHandle handle = nullptr;
  const uint8_t* window = static_cast<const uint8_t*>(MapPhysToLin(0xFF000000, 0x1000000, &handle));
  ASSERT_NE(window, nullptr);
  Enable();
  const std::vector<uint8_t> first = Bytes(0x1000, 0xF0), second = Bytes(0x1000, 0x0F);
  ASSERT_EQ(FlashRequest(Board(), layout::Erase, 0x6A0000, 0x1000), 0);
  EXPECT_EQ(window[0x6A0000], 0xFF);
  ASSERT_EQ(FlashRequest(Board(), layout::Write, 0x6A0000, 0x1000, first.data()), 0);
  EXPECT_EQ(window[0x6A0FFF], 0xF0) << "the window shows the write";
  // A write without an erase leaves the AND of old and new: it is caught.
  ASSERT_EQ(FlashRequest(Board(), layout::Write, 0x6A0000, 0x1000, second.data()), 0);
  EXPECT_EQ(window[0x6A0000], 0x00);
  EXPECT_EQ(spi::Stats(Board()).unerasedPrograms, 1u);
  ASSERT_EQ(FlashRequest(Board(), layout::Erase, 0x6A0000, 0x1000), 0);
  EXPECT_EQ(window[0x6A0000], 0xFF);
  EXPECT_EQ(Board().Flash()[0x6A0000], 0xFF);
  UnmapPhysicalMemory(handle, const_cast<uint8_t*>(window));

  const spi::Statistics stats = spi::Stats(Board());
  EXPECT_EQ(stats.eraseCounts[0x6A0], 2u);
  EXPECT_EQ(stats.eraseCounts[0x6A1], 0u);
  EXPECT_EQ(stats.sectorErases, 2u);
  EXPECT_EQ(stats.pagePrograms, 32u);
}

TEST_F(FlashFirmwareTest, EraseTakesEverySectorTheRangeTouches) {
  Enable();
  const std::vector<uint8_t> zeros = Bytes(0x3000, 0);
  ASSERT_EQ(FlashRequest(Board(), layout::Write, 0x100000, 0x3000, zeros.data()), 0);
  ASSERT_EQ(FlashRequest(Board(), layout::Erase, 0x100FFF, 2), 0);
  EXPECT_EQ(Board().Flash()[0x100000], 0xFF);
  EXPECT_EQ(Board().Flash()[0x101FFF], 0xFF);
  EXPECT_EQ(Board().Flash()[0x102000], 0x00);
}

TEST_F(FlashFirmwareTest, RequestsOutsideThePartOrWhileDisabledAreRefused) {
  const std::vector<uint8_t> zeros = Bytes(0x100, 0);
  struct Case {
    const char* what;
    bool enable;
    uint8_t function;
    uint32_t offset, count;
  } cases[] = {
      {"erase while disabled", false, layout::Erase, 0, 0x1000},
      {"write while disabled", false, layout::Write, 0, 0x100},
      {"erase past the end", true, layout::Erase, 0xFFF000, 0x2000},
      {"write past the end", true, layout::Write, 0xFFFFF0, 0x100},
      {"read past the end", true, layout::Read, 0xFFFFF0, 0x100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build({});
    if (c.enable) Enable();
    EXPECT_EQ(FlashRequest(Board(), c.function, c.offset, c.count, c.function == layout::Write ? zeros.data() : nullptr), 1);
    EXPECT_EQ(spi::Stats(Board()).sectorErases + spi::Stats(Board()).pagePrograms, 0u);
  }
  // Reads need no enable, and a disable ends writing.
  Build({});
  EXPECT_EQ(FlashRequest(Board(), layout::Read, 0, 0x100), 0);
  Enable();
  ASSERT_EQ(FlashRequest(Board(), layout::Disable, 0, 0), 0);
  EXPECT_EQ(FlashRequest(Board(), layout::Write, 0, 0x100, zeros.data()), 1);
}

TEST_F(FlashFirmwareTest, EraseAndProgramTakeBoardTimeOnlyWhenAskedFor) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> options;
    uint64_t busyUs;
  } cases[] = {
      {"no timing", {}, 0},
      // Two sectors and 0x2000 bytes = 32 pages.
      {"default times", {{"flash.timing", "on"}}, 2 * 45000 + 32 * 500},
      {"set times", {{"flash.timing", "on"}, {"flash.erase_us", "1000"}, {"flash.page_program_us", "10"}},
       2 * 1000 + 32 * 10},
  };
  const std::vector<uint8_t> data = Bytes(0x2000, 0x11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build(c.options);
    Enable();
    const uint64_t start = Board().NowUs();
    ASSERT_EQ(FlashRequest(Board(), layout::Erase, 0x200000, 0x2000), 0);
    ASSERT_EQ(FlashRequest(Board(), layout::Write, 0x200000, 0x2000, data.data()), 0);
    EXPECT_EQ(spi::Stats(Board()).busyUs, c.busyUs);
    EXPECT_GE(Board().NowUs() - start, c.busyUs);
    EXPECT_LT(Board().NowUs() - start, c.busyUs + 1000) << "little else costs time";
  }
}

TEST_F(FlashFirmwareTest, FaultsOfThePartAndOfTheFirmware) {
  const std::vector<uint8_t> data = Bytes(0x1000, 0x42);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> options;
    // Status and the first and last byte of sector 0x300 after each of three erase-write rounds.
    uint8_t status[3];
    uint8_t first[3];
  } cases[] = {
      {"a sector that fails its next two writes", {{"flash.failing_sectors", "0x300800:2"}}, {0, 0, 0}, {0xFF, 0xFF, 0x42}},
      {"a sector that never takes a write", {{"flash.failing_sectors", "0x300000"}}, {0, 0, 0}, {0xFF, 0xFF, 0xFF}},
      {"the first 16 bytes of each block left unwritten", {{"flash.unwritten_prefix", "16"}}, {0, 0, 0}, {0xFF, 0xFF, 0xFF}},
      {"the second write request fails", {{"flash.failing_writes", "2"}}, {0, 1, 0}, {0x42, 0xFF, 0x42}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build(c.options);
    Enable();
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      ASSERT_EQ(FlashRequest(Board(), layout::Erase, 0x300000, 0x1000), 0);
      EXPECT_EQ(FlashRequest(Board(), layout::Write, 0x300000, 0x1000, data.data()), c.status[round]);
      EXPECT_EQ(Board().Flash()[0x300000], c.first[round]);
    }
  }
  // A prefix fault leaves only the prefix; the rest of the block is written.
  Build({{"flash.unwritten_prefix", "16"}});
  Enable();
  ASSERT_EQ(FlashRequest(Board(), layout::Write, 0x300000, 0x1000, data.data()), 0);
  EXPECT_EQ(Board().Flash()[0x30000F], 0xFF);
  EXPECT_EQ(Board().Flash()[0x300010], 0x42);
  // An erase request that fails does nothing.
  Build({{"flash.failing_erases", "1"}});
  Enable();
  ASSERT_EQ(FlashRequest(Board(), layout::Write, 0x300000, 0x1000, Bytes(0x1000, 0).data()), 0);
  EXPECT_EQ(FlashRequest(Board(), layout::Erase, 0x300000, 0x1000), 1);
  EXPECT_EQ(Board().Flash()[0x300000], 0x00);
}

TEST_F(FlashFirmwareTest, RecordStoreMarkAndClearNvAreNoted) {
  Enable();
  const uint8_t byte = 0x12;
  FlashRequest(Board(), layout::Write, 0x564000, 1, &byte, layout::RecordStoreMark);
  Board().Poke(boardsim::asfh::FlashDataBuffer, "ClearNV", 8);
  FlashRequest(Board(), layout::Read, 0, 0);
  const boardsim::flash_functions::State state = boardsim::flash_functions::Flash(Board());
  ASSERT_EQ(state.requests.size(), 3u);
  EXPECT_TRUE(state.requests[1].recordStoreMark);
  EXPECT_TRUE(state.requests[2].clearNv);
  EXPECT_EQ(state.clearNvRequests, 1u);
}

TEST_F(FlashFirmwareTest, ProgressPortsAndCmosKeepTheirHistory) {
  for (uint32_t value : {0xF0u, 0xF1u}) SetPortVal(0x80, value, 1);
  SetPortVal(0xE0, 0x22, 1);
  SetPortVal(0x70, 0x80 | 0x6E, 1);  // bit 7 masks NMIs and is not part of the index
  SetPortVal(0x71, 0x5A, 1);
  uint32_t value = 0;
  GetPortVal(0x80, &value, 1);
  EXPECT_EQ(value, 0xF1u);
  GetPortVal(0x71, &value, 1);
  EXPECT_EQ(value, 0x5Au);
  EXPECT_EQ(boardsim::debug_ports::Values(Board(), 0x80), (std::vector<uint8_t>{0xF0, 0xF1}));
  EXPECT_EQ(boardsim::debug_ports::Values(Board(), 0xE0), std::vector<uint8_t>{0x22});
  const std::vector<boardsim::cmos::Write> cmos = boardsim::cmos::History(Board());
  ASSERT_EQ(cmos.size(), 1u);
  EXPECT_EQ(cmos[0].index, 0x6E);
  EXPECT_EQ(boardsim::cmos::Read(Board(), 0x6E), 0x5A);
}

class FlashStateTest : public FlashFirmwareTest {
 protected:
  void SetUp() override {
    char name[] = "/tmp/boardsim-flash-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    std::string error;
    ASSERT_TRUE(boardsim::OpenState(root_.string(), &error)) << error;
  }
  void TearDown() override {
    boardsim::OpenEphemeral(boardsim::BoardOptions());
    fs::remove_all(root_);
  }
  std::string FlashFile() const {
    std::ifstream in(root_ / "flash.bin", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::path root_;
};

TEST_F(FlashStateTest, WrittenFlashIsInFlashBinAndBackInTheWindowAfterReopening) {
  Enable();
  const std::vector<uint8_t> data = Bytes(0x100, 0x3C);
  ASSERT_EQ(FlashRequest(Board(), layout::Write, 0xABC000, 0x100, data.data()), 0);
  EXPECT_EQ(static_cast<uint8_t>(FlashFile()[0xABC0FF]), 0x3C);
  std::string error;
  boardsim::OpenEphemeral(boardsim::BoardOptions());
  ASSERT_TRUE(boardsim::OpenState(root_.string(), &error)) << error;
  uint8_t shown = 0;
  ASSERT_TRUE(Board().Peek(0xFF000000 + 0xABC0FF, &shown, 1));
  EXPECT_EQ(shown, 0x3C) << "the loaded image is in the window";
}

TEST_F(FlashStateTest, PowerCutLeavesWhatThePartHeldAfterTheLastRequest) {
  std::ofstream(root_ / "board.conf", std::ios::app) << "flash.power_cut_after = 3\n";
  const std::vector<uint8_t> data = Bytes(0x1000, 0x00);
  EXPECT_EXIT(
      {
        std::string error;
        if (!boardsim::OpenState(root_.string(), &error)) _Exit(1);
        FlashRequest(Board(), layout::Enable, 0, 0);
        FlashRequest(Board(), layout::Write, 0x000000, 0x1000, data.data());  // 1
        FlashRequest(Board(), layout::Write, 0x001000, 0x1000, data.data());  // 2
        FlashRequest(Board(), layout::Erase, 0x000000, 0x1000);                // 3: the power fails
        FlashRequest(Board(), layout::Write, 0x002000, 0x1000, data.data());
        _Exit(0);
      },
      ::testing::ExitedWithCode(boardsim::flash_functions::PowerCutExitStatus), "power cut after flash request 3");
  const std::string flash = FlashFile();
  EXPECT_EQ(static_cast<uint8_t>(flash[0x000000]), 0xFF) << "erased by the last request";
  EXPECT_EQ(static_cast<uint8_t>(flash[0x001000]), 0x00);
  EXPECT_EQ(static_cast<uint8_t>(flash[0x002000]), 0xFF) << "never written";
}

}  // namespace
