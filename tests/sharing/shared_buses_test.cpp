// The shipped library as a host uses it from many threads at once, beside a
// second process of the tool, the firmware's Super I/O turns and another
// monitoring program: every call answers as it would alone and the chips
// count no interleaved sequence; the same program ignoring the bus mutexes
// is counted (the count can see one). A bus mutex another process holds
// for ever fails a Super I/O item within a second with the cause named;
// a killed holder of any of the mutexes does not wedge anyone.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/itemhub/itemhub_registry.h"
#include "seam/itemhub.h"
#include "seam/seam.h"
#include "sim/board.h"
#include "sim/devices/acpi_board.h"
#include "sim/devices/processor_board.h"
#include "sim/devices/shared_use.h"

namespace {

namespace fs = std::filesystem;

typedef int (*EntryFunction)(void* module, uint32_t reason, void* reserved);

constexpr uint32_t CacheRatio = 0x030600FD;
constexpr uint32_t CoreSvid = 0x030D0012;
constexpr uint32_t CacheSvid = 0x030D0028;
constexpr uint32_t VrmCoreVoltage = 0x03020027;  // SMBus, no global lock
constexpr uint32_t CpuFanPwmDc = 0x04060018;
constexpr uint32_t SioFanSource = 0x04060022;
constexpr uint32_t CpuFanSpeed = 0x06040013;
constexpr uint32_t CpuCoreVoltage = 0x06020011;
constexpr uint32_t LoadLine = 0x0E080020;

const char* const IsaBusMutex = "Global\\Access_ISABUS.HTP.Method";

std::string TailOf(const std::string& text) { return text.size() > 1500 ? text.substr(text.size() - 1500) : text; }

std::string Lines(boardsim::Board& board) {
  std::string text;
  for (const std::string& line : boardsim::SharedUseLines(board)) text += line + "\n";
  return text;
}

struct Answer {
  int32_t status = ItemStatusInvalid;
  uint32_t value = 0;
  std::vector<uint32_t> table;  // list-valued answers
};

class SharedBuses : public ::testing::Test {
 protected:
  void SetUp() override {
    boardsim::OpenEphemeral(boardsim::BoardOptions());
    char name[] = "/tmp/boardsim-sharing-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    state_ = root_ / "board";
    ItemhubClear();
  }
  void TearDown() override {
    if (library_ != nullptr) dlclose(library_);
    ItemhubClear();
    boardsim::OpenEphemeral(boardsim::BoardOptions());
    fs::remove_all(root_);
  }

  // The state directory with `options` added to its board.conf, powered on
  // with them and opened in this process.
  void OpenBoard(const std::vector<std::string>& options) {
    std::string error;
    ASSERT_TRUE(boardsim::OpenState(state_.string(), &error)) << error;
    {
      std::ofstream conf(state_ / "board.conf", std::ios::app);
      for (const std::string& line : options) conf << line << "\n";
    }
    boardsim::PowerCycle();
  }

  // The library loaded and attached; its items by ID.
  void Load() {
    library_ = dlopen(BOARDTUNE32_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    Dl_info info{};
    ASSERT_NE(dladdr(dlsym(library_, "main"), &info), 0);
    auto* header = static_cast<const ElfW(Ehdr)*>(info.dli_fbase);
    auto entry = reinterpret_cast<EntryFunction>(static_cast<const char*>(info.dli_fbase) + header->e_entry);
    ASSERT_EQ(entry(library_, 1, nullptr), 1);
    for (uint32_t index = 0; index < ItemhubCount(); ++index) {
      ItemhubCallbacks callbacks{};
      ASSERT_TRUE(ItemhubEntry(index, &callbacks));
      ItemDescriptor descriptor{};
      callbacks.info(&descriptor);
      items_[descriptor.id] = callbacks;
    }
  }

  Answer Call(uint32_t id, bool set, uint32_t value, const std::vector<uint32_t>& buffer) {
    Answer answer;
    auto found = items_.find(id);
    if (found == items_.end()) {
      ADD_FAILURE() << "item " << std::hex << id << " is not registered (" << std::dec << items_.size() << " are)";
      return answer;
    }
    std::vector<uint32_t> words = buffer;
    words.resize(64, ItemBufferEnd);
    ItemStatus status{};
    status.status = ItemStatusInvalid;
    status.value = value;
    status.operation = ItemOpStore | ItemOpApply;
    status.buffer = words.data();
    status.bufferSize = static_cast<uint32_t>(buffer.empty() ? words.size() * 4 : buffer.size() * 4);
    (set ? found->second.set : found->second.get)(&status);
    answer.status = status.status;
    answer.value = status.value;
    if (status.status == ItemStatusOk && !buffer.empty()) {
      answer.table.assign(words.begin(), words.begin() + status.bufferSize / 4);
    }
    return answer;
  }
  Answer Get(uint32_t id) { return Call(id, false, 0, {}); }
  Answer GetTable(uint32_t id) { return Call(id, false, 0, std::vector<uint32_t>(32, ItemBufferEnd)); }
  Answer Set(uint32_t id, uint32_t value, const std::vector<uint32_t>& buffer = {}) {
    return Call(id, true, value, buffer);
  }

  // A boardtune process on the state directory; its exit status and output.
  std::string Tool(const std::string& arguments, int* status) {
    const std::string command =
        "BOARDSIM_STATE='" + state_.string() + "' '" BOARDTUNE_PATH "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t got;
    while (pipe && (got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    *status = pipe ? pclose(pipe) : -1;
    return out;
  }

  // Eight host threads on mailbox, fan, sensor, variable and SMBus items,
  // each call checked against the answer it gave alone (writers write back
  // the values the board has), with a second process setting and getting
  // mailbox and fan items. Returns the failures, with the first few named.
  // Calls that answered a wrong value (none may), and calls that went
  // unanswered because a bounded wait ran out (on a loaded machine a bus's
  // holder queued for the global lock can outlast it; each such wait is
  // logged and counted by the board).
  struct Outcome {
    int wrong = 0, unanswered = 0;
  };
  Outcome RunEverybody(int rounds, std::string* first) {
    const Answer coreSvid = GetTable(CoreSvid), cacheSvid = GetTable(CacheSvid), ratio = Get(CacheRatio);
    const Answer loadLine = Get(LoadLine), vrm = Get(VrmCoreVoltage), pwm = Get(CpuFanPwmDc);
    const Answer fan = Get(CpuFanSpeed), core = Get(CpuCoreVoltage);
    const char* const names[] = {"Global Core SVID Voltage", "Cache SVID Voltage", "CPU Cache Ratio",
                                 "CPU Load-line Calibration", "Actual VRM Core Voltage", "CPU fan PWM-DC",
                                 "CPU Fan speed", "CPU Core Voltage"};
    int at = 0;
    for (const Answer* a : {&coreSvid, &cacheSvid, &ratio, &loadLine, &vrm, &pwm, &fan, &core}) {
      EXPECT_EQ(a->status, ItemStatusOk) << names[at++] << "\n" << TailOf(boardsim::Current().DebugText());
    }
    // (sub-index 0, offset index) writes the offset the domain has.
    const std::vector<uint32_t> keepOffset = {0, coreSvid.table.size() > 1 ? coreSvid.table[1] : 0};
    const uint32_t ratioIndex = ratio.value;

    const fs::path script = root_ / "second.txt";
    {
      std::ofstream out(script);
      for (int i = 0; i < rounds / 4; ++i) {
        // Mailbox, fan and SMBus items. (Its SMBus item takes no global
        // lock: one that held the bus while queued for the lock behind this
        // process's threads could outlast a bus wait on a loaded machine.)
        out << "set 0x030D0012 offset=+0mV\nget 0x030D0028\nget 0x06040013\nget 0x03020027\n";
      }
    }
    std::atomic<int> wrong{0}, unanswered{0};
    std::mutex firstGuard;
    // `answered`: the call reported success, so its value must be right.
    auto note = [&](bool answered, const std::string& what) {
      ++(answered ? wrong : unanswered);
      std::lock_guard<std::mutex> hold(firstGuard);
      if (first->size() < 2000) *first += (answered ? "wrong: " : "unanswered: ") + what + "\n";
    };
    auto fail = [&](const std::string& what) { note(false, what); };
    auto succeeded = [](const Answer& a) { return a.status == ItemStatusOk || a.status == ItemStatusOkDefault; };
    auto expectSame = [&](const char* what, const Answer& got, const Answer& want) {
      if (got.status != want.status || got.value != want.value || got.table != want.table)
        note(succeeded(got), std::string(what) + ": status " + std::to_string(got.status) + " value " +
                                 std::to_string(got.value));
    };
    int secondStatus = -1;
    std::string secondOut;
    std::thread second([&] { secondOut = Tool("run '" + script.string() + "'", &secondStatus); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < rounds; ++i) {
          switch ((t + i) % 8) {
            case 0: expectSame("set CPU Cache Ratio", Set(CacheRatio, ratioIndex), Answer{ItemStatusOk, ratioIndex, {}}); break;
            case 1: expectSame("get Global Core SVID Voltage", GetTable(CoreSvid), coreSvid); break;
            case 2: {
              const Answer set = Set(CoreSvid, 0, {keepOffset[0], keepOffset[1], ItemBufferEnd});
              if (set.status != ItemStatusOk) fail("set Global Core SVID Voltage: " + std::to_string(set.status));
              expectSame("get Cache SVID Voltage", GetTable(CacheSvid), cacheSvid);
              break;
            }
            // The load-line items hold the SMBus while queued for the global
            // lock, which on a loaded machine can outlast another user's bus
            // wait: read once a round of eight, the regulator's voltage the
            // rest of the time.
            case 3:
              if (i % 8 == 3) {
                expectSame("get CPU Load-line Calibration", Get(LoadLine), loadLine);
              } else {
                expectSame("get Actual VRM Core Voltage", Get(VrmCoreVoltage), vrm);
              }
              break;
            case 4: expectSame("get Actual VRM Core Voltage", Get(VrmCoreVoltage), vrm); break;
            case 5: expectSame("get CPU fan PWM-DC", Get(CpuFanPwmDc), pwm); break;
            case 6: {
              const Answer speed = Get(CpuFanSpeed);
              if (speed.status != ItemStatusOk || speed.value < fan.value / 2 || speed.value > fan.value * 2)
                note(speed.status == ItemStatusOk, "get CPU Fan speed: status " + std::to_string(speed.status) + " " + std::to_string(speed.value));
              const Answer source = Set(SioFanSource, 0, {0, 40, ItemBufferEnd});
              if (source.status != ItemStatusOk) fail("set SIO Fan Source: " + std::to_string(source.status));
              break;
            }
            case 7: {
              const Answer volts = Get(CpuCoreVoltage);
              if (volts.status != ItemStatusOk || volts.value + 200 < core.value || volts.value > core.value + 200)
                note(volts.status == ItemStatusOk, "get CPU Core Voltage: status " + std::to_string(volts.status) + " " + std::to_string(volts.value));
              break;
            }
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    second.join();
    if (secondStatus != 0) {
      // Its failure lines and their causes.
      std::string lines;
      size_t at = 0;
      while ((at = secondOut.find("boardtune:", at)) != std::string::npos) {
        const size_t end = secondOut.find('\n', at);
        lines += secondOut.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        if (end == std::string::npos) break;
        at = end;
      }
      note(lines.find("is held by another program") == std::string::npos, "the second process: " + lines);
    }
    Outcome outcome;
    outcome.wrong = wrong;
    outcome.unanswered = unanswered;
    return outcome;
  }

  fs::path root_, state_;
  void* library_ = nullptr;
  std::map<uint32_t, ItemhubCallbacks> items_;
};

TEST_F(SharedBuses, ThreadsAProcessTheFirmwareAndAnotherProgramGetNoInterleaving) {
  OpenBoard({"super_io.firmware_period_ms = 3", "other_program.period_ms = 2"});
  Load();
  boardsim::Board& board = boardsim::Current();
  const boardsim::processor::DomainState cores = boardsim::processor::Domain(board, 0);
  boardsim::ClearSharedUse(board);
  std::string first;
  const Outcome outcome = RunEverybody(250, &first);
  EXPECT_EQ(outcome.wrong, 0) << first << Lines(board);
  // Every unanswered call is a wait the board saw time out, and they are rare.
  uint64_t timeouts = 0;
  for (const boardsim::Board::MutexInfo& mutex : board.Mutexes()) timeouts += mutex.timeouts;
  EXPECT_LE(static_cast<uint64_t>(outcome.unanswered), timeouts) << first << Lines(board);
  EXPECT_LE(outcome.unanswered, 8 * 250 / 100) << first << Lines(board);
  const boardsim::SharedUseCounts counts = boardsim::SharedUse(board);
  EXPECT_EQ(counts.Total(), 0u) << Lines(board);
  EXPECT_GT(counts.programTurns, 0u) << "the other program ran";
  const boardsim::processor::DomainState after = boardsim::processor::Domain(board, 0);
  EXPECT_EQ(after.maxRatio, cores.maxRatio);
  EXPECT_EQ(after.voltageTarget, cores.voltageTarget);
  EXPECT_EQ(after.voltageOffset, cores.voltageOffset);
}

// The oracle: a program that takes neither the mutexes nor the lock nor the
// SMBus semaphore is seen getting in the library's way.
TEST_F(SharedBuses, AProgramIgnoringTheMutexesIsCounted) {
  OpenBoard({"other_program.period_ms = 1", "other_program.hold_us = 800", "other_program.ignores_mutexes = true"});
  Load();
  boardsim::Board& board = boardsim::Current();
  boardsim::ClearSharedUse(board);
  for (int i = 0; i < 300; ++i) {
    (void)Get(CpuFanSpeed);
    (void)Set(SioFanSource, 0, {0, 40, ItemBufferEnd});
    (void)Get(VrmCoreVoltage);
  }
  const boardsim::SharedUseCounts counts = boardsim::SharedUse(board);
  EXPECT_GT(counts.superIoInterleaved + counts.superIoUnlocked, 0u) << Lines(board);
  EXPECT_GT(counts.smbusInterleaved, 0u) << Lines(board);
  board.ClearUnmodelled();
}

// A child process that takes `name` (made as another tool makes it) and
// keeps it until killed; returns its pid once it holds the mutex.
pid_t HoldInChild(const fs::path& state, const char* name) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    std::string failure;
    if (!boardsim::OpenState(state.string(), &failure)) _exit(10);
    SeamHandle handle = CreateMutexA(nullptr, 0, name);
    if (!handle || WaitForSingleObject(handle, 1000) != SeamWaitObject0) _exit(11);
    if (write(ready[1], "x", 1) != 1) _exit(12);
    for (;;) pause();
  }
  char byte = 0;
  const bool held = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  close(ready[1]);
  return held ? child : -1;
}

TEST_F(SharedBuses, ABusHeldForEverFailsTheItemWithTheCauseUntilItsHolderGoes) {
  OpenBoard({});
  Load();
  const pid_t holder = HoldInChild(state_, IsaBusMutex);
  ASSERT_GT(holder, 0);
  const auto start = std::chrono::steady_clock::now();
  const Answer held = Get(CpuFanSpeed);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(held.status, ItemStatusInvalid);
  EXPECT_LT(seconds, 1.0);
  EXPECT_NE(boardsim::Current().DebugText().find("the Super I/O is held by another program"), std::string::npos);
  // The tool names the cause.
  int status = 0;
  const std::string out = Tool("get 0x06040013", &status);
  EXPECT_NE(status, 0) << out;
  EXPECT_NE(out.find("cause: the Super I/O is held by another program"), std::string::npos) << out;
  // Killed: its mutex is abandoned, and taken by the next user.
  ASSERT_EQ(kill(holder, SIGKILL), 0);
  ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
  EXPECT_EQ(Get(CpuFanSpeed).status, ItemStatusOk);
  const std::string again = Tool("get 0x06040013", &status);
  EXPECT_EQ(status, 0) << again;
}

// Each mutex of the library's and the buses': a holder killed while it has
// it leaves it abandoned; the next item that needs it works at once.
TEST_F(SharedBuses, AKilledHolderOfAnyMutexWedgesNobody) {
  OpenBoard({});
  struct Case {
    const char* mutex;
    const char* command;
  } cases[] = {
      {"Global\\Access_ISABUS.HTP.Method", "set 0x04060022 0 --buffer 0,40"},
      {"Global\\Access_SMBUS.HTP.Method", "get 0x0E080020"},
      {"Global\\Access_BoardTune.AcpiGlobalLock", "get 0x06040013"},
      {"Global\\Access_BoardTune.OcMailbox", "get 0x030D0028"},
      {"Global\\Access_BoardTune.Variables", "get 0x04060018"},
  };
  for (const Case& c : cases) {
    const pid_t holder = HoldInChild(state_, c.mutex);
    ASSERT_GT(holder, 0) << c.mutex;
    ASSERT_EQ(kill(holder, SIGKILL), 0);
    ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    const std::string out = Tool(c.command, &status);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(status, 0) << c.mutex << "\n" << out;
    EXPECT_LT(seconds, 1.0) << c.mutex;
  }
}

}  // namespace

namespace {

// Another process opening the machine (every tool run does) leaves alone
// what this process writes into the firmware's memory meanwhile: here the
// FACS lock word, changed with compare-and-swap through a mapping, as the
// library takes the lock, without the machine's lock.
TEST_F(SharedBuses, AnOpenElsewhereLeavesTheLockWordThisProcessChanges) {
  OpenBoard({});
  boardsim::Board& board = boardsim::Current();
  uint64_t handle = 0;
  auto* word = static_cast<uint32_t*>(board.Map(boardsim::acpi::GlobalLockAddress, 4, &handle));
  ASSERT_NE(word, nullptr);
  std::atomic<bool> done{false};
  std::atomic<int> undone{0}, flips{0};
  std::thread flipper([&] {
    while (!done) {
      for (const uint32_t from : {0u, 2u}) {
        uint32_t expected = from;
        const uint32_t to = 2u - from;
        if (!__atomic_compare_exchange_n(word, &expected, to, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) continue;
        ++flips;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (__atomic_load_n(word, __ATOMIC_SEQ_CST) != to) ++undone;
      }
    }
  });
  for (int i = 0; i < 15; ++i) {
    int status = 0;
    const std::string out = Tool("board", &status);
    EXPECT_EQ(status, 0) << out;
  }
  done = true;
  flipper.join();
  EXPECT_GT(flips.load(), 0);
  EXPECT_EQ(undone.load(), 0) << "an open put back a lock word from before it ran";
  __atomic_store_n(word, 0u, __ATOMIC_SEQ_CST);
  ASSERT_TRUE(board.Unmap(handle, word));
}

}  // namespace
