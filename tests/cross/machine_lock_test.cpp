// The machine's one lock word as files left behind hold it: a holder that
// is gone (a Linux process that ended, a Windows process's marked id in a
// file from Windows) is taken over at the next open, counted once; a file
// of an older layout (2 without the mutexes' table, 3 with a second lock
// word) is upgraded in place and keeps its hardware.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim/board.h"
#include "sim/devices/acpi_board.h"

namespace {

namespace fs = std::filesystem;

// The header's fields, at their offsets in the file.
constexpr std::streamoff VersionAt = 8, LockOwnerAt = 24, RetiredLockAt = 28, RecoveriesAt = 32;
constexpr uint16_t Pm1Status = 0x1800;

class MachineLock : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/boardsim-machine-lock-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    state_ = root_ / "board";
  }
  void TearDown() override {
    boardsim::OpenEphemeral(boardsim::BoardOptions());
    fs::remove_all(root_);
  }
  void Open() {
    std::string error;
    ASSERT_TRUE(boardsim::OpenState(state_.string(), &error)) << error;
  }
  void Close() { boardsim::OpenEphemeral(boardsim::BoardOptions()); }
  template <typename T>
  T Field(std::streamoff at) {
    T value{};
    std::ifstream file(state_ / "machine.bin", std::ios::binary);
    file.seekg(at);
    file.read(reinterpret_cast<char*>(&value), sizeof value);
    return value;
  }
  template <typename T>
  void SetField(std::streamoff at, T value) {
    std::fstream file(state_ / "machine.bin", std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(at);
    file.write(reinterpret_cast<const char*>(&value), sizeof value);
  }
  fs::path root_, state_;
};

// A process id that no process has now: a child's, once it has ended.
uint32_t EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return static_cast<uint32_t>(child);
}

TEST_F(MachineLock, AHolderThatIsGoneIsTakenOverAtTheNextOpen) {
  struct Case {
    const char* what;
    uint32_t owner;
  } cases[] = {
      {"a Linux process that ended", EndedProcess()},
      {"a Windows process's id, in a file from Windows", 0x80000000u | 0x1F4},
  };
  Open();
  Close();
  uint64_t recoveries = Field<uint64_t>(RecoveriesAt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetField<uint32_t>(LockOwnerAt, c.owner);
    const auto start = std::chrono::steady_clock::now();
    Open();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    EXPECT_EQ(boardsim::Current().LockRecoveries(), recoveries + 1);
    {
      std::lock_guard<boardsim::BoardLock> hold(boardsim::Current().Lock());
      EXPECT_EQ(Field<uint32_t>(LockOwnerAt), static_cast<uint32_t>(getpid())) << "named by its process id";
    }
    Close();
    EXPECT_EQ(Field<uint32_t>(LockOwnerAt), 0u) << "free once closed";
    recoveries = Field<uint64_t>(RecoveriesAt);
  }
}

TEST_F(MachineLock, OlderLayoutsAreUpgradedInPlace) {
  for (uint32_t layout : {2u, 3u}) {
    SCOPED_TRACE("layout " + std::to_string(layout));
    fs::remove_all(state_);
    Open();
    boardsim::Current().PortWrite(Pm1Status, 0x20, 2);
    Close();
    SetField<uint32_t>(VersionAt, layout);
    // Layout 3's lock word of Windows processes, as a Wine process that
    // died holding it left it: no longer a lock.
    if (layout == 3) SetField<uint32_t>(RetiredLockAt, 0x124);
    const auto start = std::chrono::steady_clock::now();
    Open();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    EXPECT_EQ(boardsim::acpi::Pm1().status, 0x20) << "the hardware is kept";
    EXPECT_EQ(boardsim::Current().LockRecoveries(), 0u);
    Close();
    EXPECT_EQ(Field<uint32_t>(VersionAt), 4u);
    EXPECT_EQ(Field<uint32_t>(RetiredLockAt), 0u);
  }
}

}  // namespace
