// The power-cut matrix of a full update of the default board (90.10 to
// 90.20, flags 0): the power fails after the K-th erase or write request,
// for K at both ends of every stage of the sequence and a spread inside it;
// and, for every programmed region, a block that never reads back. Each
// run must end where the fault put it, change nothing outside the
// programmed regions, and leave a board that the user's recovery brings to
// exactly the flash of a clean update, the board's own records included.
//
// The user's recovery: the whole readable image saved before the update
// (what the update library's read-back gives: everything but ME) written
// back by an external programmer straight into the part, then the update
// again.
//
// A cut ends the process, so each cut run is a child process on a state
// directory of its own; the parent reads what the part held.
//
// CI runs the sampled K. With POWER_CUT_EVERY_K=1 each stage runs every K
// of its range and prints one line per K, with what an update without the
// programmer makes of the cut board (scripts/power-cut-matrix.sh).
#include <ctype.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "romflash/regions.h"
#include "tests/romflash/update_fixture.h"

namespace {

using boardsim::flash_functions::Request;
using update_test::Bytes;

constexpr uint32_t MeEnd = 0x500000;
constexpr uint32_t RecordStore = 0x564000;
constexpr uint32_t RecordStoreEnd = 0x568000;
constexpr uint32_t UserVolume = 0x6A0000;
constexpr int PowerCutExit = boardsim::flash_functions::PowerCutExitStatus;

// Ranges no update with flags 0 may change: ME, FV_EVENT_LOG, IGD and
// FV_BACKUP outside the record store.
struct Range {
  const char* name;
  uint32_t from, to;
};
constexpr Range Untouched[] = {
    {"ME", 0x000000, 0x500000},
    {"FV_BACKUP before the record store", 0x560000, RecordStore},
    {"FV_BACKUP after the record store", RecordStoreEnd, 0x570000},
    {"FV_EVENT_LOG", 0x570000, 0x580000},
    {"IGD", 0x580000, 0x590000},
};

// The stages of the sequence, in its order.
const char* const StageNames[] = {"NVRAM pre-erase", "FV_US_MAIN",     "FV_BB",   "FV_FSP_S", "FV_FSP_M",
                                  "FV_FSP_T",        "FV_BB_AFTER_MEMORY_WRAPPER", "FV_DATA", "FV_US_MR_ROM",
                                  "FV_MAIN",         "record store",   "NVRAM_BACKUP", "NVRAM", "signature"};
constexpr int StageCount = sizeof StageNames / sizeof StageNames[0];

int StageOf(const Request& request, size_t number) {
  if (number <= 96) return 0;  // the 96 erases before anything is programmed
  if (request.flashOffset == UserVolume + 0x28 && request.byteCount == 4) return StageCount - 1;
  if (request.flashOffset >= RecordStore && request.flashOffset < RecordStoreEnd) return 10;
  for (int stage = 1; stage < StageCount - 1; ++stage) {
    const RegionEntry* region = FindRegion(StageNames[stage]);
    if (region && request.flashOffset >= region->offset && request.flashOffset < region->offset + region->size)
      return stage;
  }
  return -1;
}

// What a clean update of the default board gives, and its requests.
struct Reference {
  Bytes installed;  // the default board's flash
  Bytes backup;     // the library's read-back of it (ME not read: zeros)
  Bytes updated;    // the flash after a clean update
  std::vector<Request> changes;  // its erase and write requests, K = index + 1
  std::vector<std::pair<uint32_t, uint32_t>> stages;  // first and last K of each stage (0, 0: none)
};

bool SameBytes(const Bytes& a, const Bytes& b, uint32_t from, uint32_t to) {
  return std::equal(a.begin() + from, a.begin() + to, b.begin() + from);
}

// The first offset at which two flashes differ, or -1.
int64_t FirstDifference(const Bytes& a, const Bytes& b) {
  const auto at = std::mismatch(a.begin(), a.end(), b.begin());
  return at.first == a.end() ? -1 : at.first - a.begin();
}

std::string Where(int64_t offset) {
  if (offset < 0) return "nowhere";
  char text[96];
  const RegionEntry* found = nullptr;
  for (const RegionEntry& region : RegionTable)
    if (uint64_t(offset) >= region.offset && uint64_t(offset) < uint64_t(region.offset) + region.size) found = &region;
  snprintf(text, sizeof text, "0x%llX (%s)", static_cast<unsigned long long>(offset), found ? found->name : "?");
  return text;
}

class MatrixTest : public UpdateTest {
 protected:

  static bool EveryK() {
    const char* every = getenv("POWER_CUT_EVERY_K");
    return every != nullptr && strcmp(every, "0") != 0 && *every != 0;
  }

  // What the fixture's rebuild does after the reset, for a board opened
  // from a state directory.
  static void PrepareLibrary() {
    boardsim::secure_flash::SetTrustedKey(Board(), update_test::BoardKey().key);
    ROMX_caller_id = update_test::DirectCaller;
  }

  const Reference& Clean() {
    static Reference reference;
    static bool made = false;
    if (made) return reference;
    Rebuild({});
    reference.installed = Installed();
    reference.backup.assign(update_test::Flash, 0);
    uint32_t size = update_test::Flash;
    EXPECT_EQ(ROMX_get_bios_image(reference.backup.data(), &size), 0u);
    Bytes capsule = update_test::NextCapsule();
    EXPECT_EQ(CheckThenUpdate(capsule, 0), 0u);
    reference.updated = Installed();
    for (const Request& request : Requests())
      if (request.function == 0x22 || request.function == 0x23) reference.changes.push_back(request);
    reference.stages.assign(StageCount, {0, 0});
    for (size_t index = 0; index < reference.changes.size(); ++index) {
      const uint32_t k = static_cast<uint32_t>(index + 1);
      const int stage = StageOf(reference.changes[index], k);
      EXPECT_GE(stage, 0) << "request " << k << " at " << Where(reference.changes[index].flashOffset);
      if (stage < 0) continue;
      if (reference.stages[stage].first == 0) reference.stages[stage].first = k;
      reference.stages[stage].second = k;
    }
    made = true;
    Rebuild({});
    return reference;
  }

  // The K this stage's run covers: both ends and a spread inside, or all.
  std::vector<uint32_t> Samples(int stage) {
    const auto [first, last] = Clean().stages[stage];
    std::set<uint32_t> ks;
    if (first == 0) return {};
    if (EveryK()) {
      // POWER_CUT_SHARD=I/N: only the K with K % N == I, so that a script
      // can spread one long stage over several processes.
      unsigned shard = 0, shards = 1;
      if (const char* spread = getenv("POWER_CUT_SHARD")) {
        if (sscanf(spread, "%u/%u", &shard, &shards) != 2 || shards == 0) shard = 0, shards = 1;
      }
      for (uint32_t k = first; k <= last; ++k)
        if (k % shards == shard) ks.insert(k);
    } else {
      for (uint32_t k : {first, first + 1, first + (last - first) / 3, first + 2 * (last - first) / 3, last})
        ks.insert(std::min(k, last));
    }
    return std::vector<uint32_t>(ks.begin(), ks.end());
  }

  // What an external programmer does: writes the saved image straight into
  // the part, no firmware involved, every region but ME (which the saved
  // image does not hold).
  static void ExternalProgrammer(const Bytes& saved) {
    std::copy(saved.begin() + MeEnd, saved.end(), Board().Flash().begin() + MeEnd);
    Board().SaveFlash(MeEnd, update_test::Flash - MeEnd);
  }

  // Puts `flash` into a fresh board without faults (the board powered up
  // again, or its failing part replaced).
  void PowerUpWith(const Bytes& flash) {
    Rebuild({});
    std::copy(flash.begin(), flash.end(), Board().Flash().begin());
    Board().SaveFlash(0, update_test::Flash);
  }

  // Checks a faulted board's flash, then recovers it as the user will and
  // compares with the clean update. `what` names the run in messages.
  void CheckAndRecover(const Bytes& faulted, const std::string& what, std::string* line) {
    const Reference& clean = Clean();
    for (const Range& range : Untouched)
      EXPECT_TRUE(SameBytes(faulted, clean.installed, range.from, range.to)) << what << ": " << range.name << " changed";

    if (EveryK()) {
      // Without the programmer: what the library alone makes of the board.
      PowerUpWith(faulted);
      Bytes capsule = update_test::NextCapsule();
      const uint32_t status = CheckThenUpdate(capsule, 0);
      char text[96];
      snprintf(text, sizeof text, " plain-update=0x%08X plain-equal=%s", status,
               FirstDifference(Installed(), clean.updated) < 0 ? "yes" : "no");
      *line += text;
    }

    PowerUpWith(faulted);
    ExternalProgrammer(clean.backup);
    Bytes capsule = update_test::NextCapsule();
    const uint32_t status = CheckThenUpdate(capsule, 0);
    EXPECT_EQ(status, 0u) << what << ": the update after recovery, " << Message();
    const Bytes recovered = Installed();
    const int64_t differs = FirstDifference(recovered, clean.updated);
    EXPECT_LT(differs, 0) << what << ": the recovered flash differs from a clean update at " << Where(differs);
    // Named, so that a failure says which of the board's own records went.
    EXPECT_TRUE(SameBytes(recovered, clean.updated, RecordStore, RecordStoreEnd)) << what << ": record store";
    EXPECT_TRUE(SameBytes(recovered, clean.updated, UserVolume, UserVolume + 0x40000)) << what << ": BSA_ volume";
    EXPECT_TRUE(SameBytes(recovered, clean.updated, 0xF00000, 0xF01000)) << what << ": identity block";
    *line += differs < 0 && status == 0 ? " recovered=equal" : " recovered=DIFFERS at " + Where(differs);
  }

  std::filesystem::path Scratch(const std::string& name) {
    const std::filesystem::path path =
        std::filesystem::path(::testing::TempDir()) / ("power-cut-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::remove_all(path);
    return path;
  }

  // One update cut after request K, in a child process on `state`. Returns
  // the child's exit status (-1 when it did not exit) and leaves its
  // standard error in `errors`.
  int CutRun(const std::filesystem::path& state, uint32_t k, const std::filesystem::path& errors) {
    update_test::NextCapsule();  // signed here, once, not in every child
    fflush(stdout);
    fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
      const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) dup2(fd, 2);
      std::string error;
      UpdateLibraryReset();
      if (!boardsim::OpenState(state.string(), &error)) _Exit(20);  // makes the directory
      std::ofstream(state / "board.conf", std::ios::app) << "flash.power_cut_after = " << k << "\n";
      UpdateLibraryReset();
      if (!boardsim::OpenState(state.string(), &error)) _Exit(21);
      PrepareLibrary();
      Bytes capsule = update_test::NextCapsule();
      const uint32_t status = CheckThenUpdate(capsule, 0);
      _Exit(status == 0 ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  // The flash a state directory holds.
  Bytes FlashOf(const std::filesystem::path& state) {
    Rebuild({});
    UpdateLibraryReset();
    std::string error;
    if (!boardsim::OpenState(state.string(), &error)) {
      ADD_FAILURE() << error;
      return Bytes(update_test::Flash, 0xFF);
    }
    const Bytes flash = Installed();
    Rebuild({});
    return flash;
  }
};

class PowerCutTest : public MatrixTest, public ::testing::WithParamInterface<int> {
 public:
  static std::string StageName(const ::testing::TestParamInfo<int>& info) {
    std::string name = StageNames[info.param];
    for (char& c : name)
      if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return std::to_string(info.param) + "_" + name;
  }
};

TEST_P(PowerCutTest, ACutAfterAnyRequestIsRecoveredToACleanUpdate) {
  const int stage = GetParam();
  const std::vector<uint32_t> ks = Samples(stage);
  if (ks.empty()) GTEST_SKIP() << StageNames[stage] << ": the update sends no request here";
  const std::filesystem::path state = Scratch("state"), errors = Scratch("stderr.txt");
  for (uint32_t k : ks) {
    const Request& request = Clean().changes[k - 1];
    char head[160];
    snprintf(head, sizeof head, "K=%u stage=%s request=%s@0x%X", k, StageNames[stage],
             request.function == 0x22 ? "erase" : "write", request.flashOffset);
    std::string line = head;
    std::filesystem::remove_all(state);
    const int exit = CutRun(state, k, errors);
    std::ifstream in(errors);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(exit, PowerCutExit) << head << ": the run did not end with the cut; " << said;
    EXPECT_NE(said.find("power cut after flash request " + std::to_string(k)), std::string::npos) << head << said;
    line += " cut=yes";
    CheckAndRecover(FlashOf(state), head, &line);
    if (EveryK()) printf("%s\n", line.c_str());
  }
  std::filesystem::remove_all(state);
  std::filesystem::remove_all(errors);
}

// A block that never reads back, in the first block each programmed region
// writes: the update reports the verification failure, and the board,
// with the part working again, recovers as from a cut. One process for all
// regions (the runs are short and share the clean update).
using FailingBlockTest = MatrixTest;

TEST_F(FailingBlockTest, ABlockThatNeverReadsBackInAnyRegionIsRecoveredToACleanUpdate) {
  // The programmed regions: the pre-erase writes nothing, and the
  // signature lies in the user volume's first block.
  for (int stage = 1; stage < StageCount - 1; ++stage) {
    const uint32_t first = Clean().stages[stage].first;
    ASSERT_NE(first, 0u) << StageNames[stage] << ": the update sends no request here";
    const uint32_t block = Clean().changes[first - 1].flashOffset & ~0xFFFu;
    char sector[32];
    snprintf(sector, sizeof sector, "0x%X:always", block);
    Rebuild({{"flash.failing_sectors", sector}});
    Bytes capsule = update_test::NextCapsule();
    EXPECT_EQ(CheckThenUpdate(capsule, 0), 0x80000030u) << sector;
    EXPECT_EQ(Message(), "Flash verification failed.") << sector;
    std::string line = std::string("sector=") + sector + " stage=" + StageNames[stage];
    CheckAndRecover(Installed(), line, &line);
    if (EveryK()) printf("%s\n", line.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, PowerCutTest, ::testing::Range(0, StageCount), PowerCutTest::StageName);

}  // namespace
