// The kernel32 shim: the debug channel (recorded, listener, BOARDSIM_DEBUG
// file), LoadLibraryA and GetProcAddress with the firmware-table modes.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/sim/board_fixture.h"

namespace {

using boardsim::FirmwareTableMode;

// Debug strings, module lookup and the firmware-table function are exercised through the kernel32
// calls, with the board supplying the recorded results and the settings. The debug tests send
// strings and compare what the board, a listener or a file received. The firmware test runs once
// per mode, and sets the handler and the mode before it looks the function up, because the lookup
// result itself depends on the mode.
class Kernel32Test : public BoardTest {};

TEST_F(Kernel32Test, DebugStringsAreRecordedAndHandedToTheListener) {
  board().ClearDebug();
  std::vector<std::string> heard;
  board().SetDebugListener([&heard](const char* text) { heard.push_back(text); });
  OutputDebugStringA("to initialize item 03000001\n");
  OutputDebugStringA("register item 03000001\n");
  OutputDebugStringA(nullptr);
  // Detaching the listener stops delivery but not recording, so "after" is in the board's list
  // while heard stays at two. The null string sent before it appears in neither.
  board().SetDebugListener(nullptr);
  OutputDebugStringA("after\n");
  EXPECT_EQ(board().DebugStrings(),
            (std::vector<std::string>{"to initialize item 03000001\n", "register item 03000001\n",
                                      "after\n"}));
  EXPECT_EQ(board().DebugText(),
            "to initialize item 03000001\nregister item 03000001\nafter\n");
  EXPECT_EQ(heard.size(), 2u);
}

// BOARDSIM_DEBUG names a file, or "-" for standard error; a child process
// checks each, since a host sets the variable before it starts.
TEST_F(Kernel32Test, DebugFileNamedByTheEnvironment) {
  for (bool toStderr : {false, true}) {
    char path[] = "/tmp/boardsim-debug-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // With "-" the child's standard error is redirected into the temporary file, so the parent
      // reads both cases back through the same path.
      if (toStderr) dup2(fd, 2);
      setenv("BOARDSIM_DEBUG", toStderr ? "-" : path, 1);
      // The board is reopened after setenv because the one inherited from the parent was set up
      // without the variable.
      boardsim::OpenEphemeral(boardsim::BoardOptions());
      OutputDebugStringA("first line\n");
      OutputDebugStringA("second line\n");
      // _exit skips exit handlers and the flushing of stdio buffers, so test output inherited from
      // the parent is not printed twice. The debug lines must therefore reach the file without any
      // flush at exit.
      _exit(0);
    }
    close(fd);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "first line\nsecond line\n") << (toStderr ? "-" : "file");
    unlink(path);
  }
}

TEST_F(Kernel32Test, LoadLibraryKnowsOnlyKernel32) {
  EXPECT_NE(LoadLibraryA("kernel32.dll"), nullptr);
  // Letter case is ignored and both spellings give the same module, but the extension is required,
  // as the bare name fails below.
  EXPECT_EQ(LoadLibraryA("KERNEL32.DLL"), LoadLibraryA("kernel32.dll"));
  EXPECT_EQ(LoadLibraryA("user32.dll"), nullptr);
  EXPECT_EQ(LoadLibraryA("kernel32"), nullptr);
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  SeamModule kernel32 = LoadLibraryA("kernel32.dll");
  EXPECT_EQ(GetProcAddress(kernel32, "CreateFileA"), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "GetSystemFirmwareTable"), nullptr);
}

struct TableCall {
  uint32_t provider, id, size;
  void* buffer;
};

class FirmwareTableTest : public Kernel32Test,
                          public ::testing::WithParamInterface<FirmwareTableMode> {};

TEST_P(FirmwareTableTest, GetSystemFirmwareTableFollowsTheMode) {
  std::vector<TableCall> calls;
  board().SetFirmwareTableHandler([&calls](uint32_t provider, uint32_t id, void* buffer, uint32_t size) {
    calls.push_back({provider, id, size, buffer});
    // The fill is limited by the caller's size: with the 16-byte buffer used here, 8 bytes become
    // 0xAB.
    memset(buffer, 0xAB, size < 8 ? size : 8);
    return 0x74u;
  });
  board().SetFirmwareTableMode(GetParam());
  SeamProc proc = GetProcAddress(LoadLibraryA("kernel32.dll"), "GetSystemFirmwareTable");
  if (GetParam() == FirmwareTableMode::Absent) {
    EXPECT_EQ(proc, nullptr);
    return;
  }
  ASSERT_NE(proc, nullptr);
  auto call = reinterpret_cast<SeamGetSystemFirmwareTable>(proc);
  uint8_t buffer[16] = {};
  uint32_t result = call(0x41435049, 0x50434146, buffer, sizeof buffer);
  if (GetParam() == FirmwareTableMode::Working) {
    EXPECT_EQ(result, 0x74u);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].provider, 0x41435049u);
    EXPECT_EQ(calls[0].id, 0x50434146u);
    EXPECT_EQ(calls[0].size, 16u);
    EXPECT_EQ(buffer[0], 0xAB);
  } else {
    // In Failing mode the function is found, yet it returns 0 without reaching the handler and
    // leaves the buffer as it was.
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(buffer[0], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, FirmwareTableTest,
                         ::testing::Values(FirmwareTableMode::Absent, FirmwareTableMode::Working,
                                           FirmwareTableMode::Failing),
                         [](const ::testing::TestParamInfo<FirmwareTableMode>& info) {
                           // The returned names become part of the test names, which may hold only
                           // letters, digits and underscores.
                           switch (info.param) {
                             case FirmwareTableMode::Absent: return std::string("Absent");
                             case FirmwareTableMode::Working: return std::string("Working");
                             default: return std::string("Failing");
                           }
                         });

}  // namespace
