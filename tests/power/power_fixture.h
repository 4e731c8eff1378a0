// The fixture of the power tests: a fresh in-memory board per test (with the
// options the test names) and the item library as loaded, and helpers that
// run the group chains, call items through their slots, and read and write
// the board's MSRs and variable fields. The library is reset again when the
// test ends.
#ifndef TESTS_POWER_POWER_FIXTURE_H
#define TESTS_POWER_POWER_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/itemhub/itemhub_registry.h"
#include "tests/support/item_calls.h"
#include "itemcore/item_init.h"
#include "itemcore/library_state.h"
#include "sim/board.h"
#include "sim/firmware/variable_service.h"

namespace power_testing {

constexpr const char* OcmrGuid = "A3A3B874-7636-4182-BA1E-F52C584494E3";
constexpr const char* OcmrName = "VARSTORE_OCMR_SETTINGS_NAME";
constexpr const char* ApDataName = "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME";
constexpr const char* SetupGuid = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";
constexpr const char* CpuSetupGuid = "B08F97FF-E6E8-4193-A997-5E9E9B0ADB32";
constexpr const char* PchSetupGuid = "4570B7F1-ADE8-4943-8DC3-406472842384";
constexpr const char* SaSetupGuid = "72C5E28C-7783-43A1-8767-FAD73FCCAFA4";

// Package power MSRs, by number.
constexpr uint32_t PowerUnitMsr = 0x606;
constexpr uint32_t PowerLimitMsr = 0x610;
constexpr uint32_t EnergyStatusMsr = 0x611;
constexpr uint32_t PowerInfoMsr = 0x614;

// Fields of MSR 0x610 in raw form.
inline uint32_t Limit1(uint64_t msr) { return static_cast<uint32_t>(msr & 0x7FFF); }
inline uint32_t Limit2(uint64_t msr) { return static_cast<uint32_t>(msr >> 32 & 0x7FFF); }
inline bool Limit1Enabled(uint64_t msr) { return (msr >> 15 & 1) != 0; }
inline bool Limit2Enabled(uint64_t msr) { return (msr >> 47 & 1) != 0; }
// Every bit of MSR 0x610 but the two limits and their enables.
constexpr uint64_t OtherLimitBits = ~0x0000FFFF0000FFFFull;

}  // namespace power_testing

class PowerTest : public ::testing::Test, public ItemCalls {
 public:
  using Options = std::vector<std::pair<std::string, std::string>>;
  // A variable set the service handled, as (name, offset, value).
  struct VariableSet {
    std::string name;
    uint32_t offset, value;
    bool operator==(const VariableSet& other) const {
      return name == other.name && offset == other.offset && value == other.value;
    }
  };

 protected:

  void SetUp() override { Build({}); }
  void TearDown() override {
    ItemLibraryReset();
    ItemhubClear();
  }

  // Rebuilds the board with `options` and resets what the library kept.
  void Build(const Options& options) {
    boardsim::BoardOptions board;
    for (const auto& option : options) board.Set(option.first, option.second);
    boardsim::OpenEphemeral(board);
    ItemLibraryReset();
    ItemhubClear();
    Board().SetTraceEnabled(true);
    ClearRecords();
  }

  // Runs a group chain; the log, the trace and the variable requests start
  // afresh after it.
  void Load(ItemLink first) {
    RunChain(first);
    ClearRecords();
  }
  void LoadPowerGroup() { Load(FirstLinkPower()); }

  static void ClearRecords() {
    Board().ClearTrace();
    Board().ClearDebug();
    boardsim::ClearVariableServiceRequests();
  }

  static boardsim::Board& Board() { return boardsim::Current(); }

  // A field of a board variable, little-endian (0 when it lies outside).
  static uint32_t Field(const char* guid, const char* name, uint32_t offset, uint32_t size) {
    boardsim::Variable* variable = Board().FindVariable(guid, name);
    uint32_t value = 0;
    if (variable == nullptr) return 0;
    for (uint32_t index = 0; index < size && offset + index < variable->data.size(); ++index) {
      value |= static_cast<uint32_t>(variable->data[offset + index]) << (8 * index);
    }
    return value;
  }
  static void SetField(const char* guid, const char* name, uint32_t offset, uint32_t size, uint32_t value) {
    boardsim::Variable* variable = Board().FindVariable(guid, name);
    ASSERT_NE(variable, nullptr) << name;
    ASSERT_LE(offset + size, variable->data.size()) << name;
    for (uint32_t index = 0; index < size; ++index) {
      variable->data[offset + index] = static_cast<uint8_t>(value >> (8 * index));
    }
  }
  static uint32_t Ocmr(uint32_t offset, uint32_t size = 1) {
    return Field(power_testing::OcmrGuid, power_testing::OcmrName, offset, size);
  }
  static uint32_t ApData(uint32_t offset, uint32_t size = 1) {
    return Field(power_testing::OcmrGuid, power_testing::ApDataName, offset, size);
  }
  static void SetOcmr(uint32_t offset, uint32_t size, uint32_t value) {
    SetField(power_testing::OcmrGuid, power_testing::OcmrName, offset, size, value);
  }
  static void SetApData(uint32_t offset, uint32_t size, uint32_t value) {
    SetField(power_testing::OcmrGuid, power_testing::ApDataName, offset, size, value);
  }

  static uint64_t Msr(uint32_t index) { return Board().GetMsr(index); }

  // Values written to MSR `index` since the last ClearTrace.
  static std::vector<uint64_t> MsrWrites(uint32_t index) {
    std::vector<uint64_t> values;
    for (const boardsim::Access& access : Board().Trace(boardsim::AccessKind::MsrWrite)) {
      if (access.address == index) values.push_back(access.value);
    }
    return values;
  }
  static size_t MsrReads(uint32_t index) {
    size_t reads = 0;
    for (const boardsim::Access& access : Board().Trace(boardsim::AccessKind::MsrRead)) {
      if (access.address == index) ++reads;
    }
    return reads;
  }

  // Variable sets since the last clear.
  static std::vector<VariableSet> VariableSets() {
    std::vector<VariableSet> sets;
    for (const boardsim::VariableServiceRequest& request : boardsim::VariableServiceRequests()) {
      if (request.command == 0x80000007) sets.push_back({request.name, request.offset, request.value});
    }
    return sets;
  }

  // The debug lines since the last ClearDebug, without their CR LF.
  static std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (std::string text : Board().DebugStrings()) {
      if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
      lines.push_back(text);
    }
    return lines;
  }
};

inline std::ostream& operator<<(std::ostream& out, const PowerTest::VariableSet& set) {
  return out << set.name << "[0x" << std::hex << set.offset << "] = 0x" << set.value << std::dec;
}

#endif  // TESTS_POWER_POWER_FIXTURE_H
