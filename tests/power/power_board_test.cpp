// The board's package power registers on their own: the units, limits and
// power figures of each profile, the energy counter over board time with
// its wrap, the power that follows the limits and the load, and the lock
// bit of the limit register.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "sim/board.h"
#include "sim/devices/package_power_board.h"

namespace {

using boardsim::Board;
namespace package_power = boardsim::package_power;

constexpr uint32_t PowerUnitMsr = 0x606;
constexpr uint32_t PowerLimitMsr = 0x610;
constexpr uint32_t EnergyStatusMsr = 0x611;
constexpr uint32_t PowerInfoMsr = 0x614;
constexpr const char* OcmrGuid = "A3A3B874-7636-4182-BA1E-F52C584494E3";

class PackagePowerBoardTest : public ::testing::Test {
 protected:
  void SetUp() override { Build({}); }
  void Build(const std::vector<std::pair<std::string, std::string>>& options) {
    boardsim::BoardOptions board;
    for (const auto& option : options) board.Set(option.first, option.second);
    boardsim::OpenEphemeral(board);
  }
  static Board& B() { return boardsim::Current(); }

  // Energy units counted over `milliseconds` of board time.
  static uint32_t CountOver(uint32_t milliseconds) {
    const uint32_t before = static_cast<uint32_t>(B().MsrRead(EnergyStatusMsr));
    B().SleepMs(milliseconds);
    return static_cast<uint32_t>(B().MsrRead(EnergyStatusMsr)) - before;
  }
};

struct ProfileCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> options;
  uint64_t units;   // MSR 0x606
  uint64_t info;    // MSR 0x614 without the time window (bits 53:48)
  uint32_t limit1, limit2;
  bool locked;
  uint32_t ctdpLimit1, ctdpLimit2;  // AP data 0x0C, 0x0E
};

class PackagePowerProfileTest : public PackagePowerBoardTest,
                                public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(PackagePowerProfileTest, RegistersFollowTheProfile) {
  const ProfileCase& c = GetParam();
  Build(c.options);
  EXPECT_EQ(B().MsrRead(PowerUnitMsr), c.units);
  EXPECT_EQ(B().MsrRead(PowerInfoMsr) & ~(0x3Full << 48), c.info);
  const uint64_t limits = B().MsrRead(PowerLimitMsr);
  EXPECT_EQ(limits & 0x7FFF, c.limit1);
  EXPECT_EQ(limits >> 32 & 0x7FFF, c.limit2);
  EXPECT_EQ(limits & (1ull << 15 | 1ull << 47), 1ull << 15 | 1ull << 47) << "both limits enabled";
  EXPECT_EQ((limits >> 63) != 0, c.locked);
  boardsim::Variable* apData = B().FindVariable(OcmrGuid, "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME");
  ASSERT_NE(apData, nullptr);
  EXPECT_EQ(apData->data[0x0C] | apData->data[0x0D] << 8, static_cast<int>(c.ctdpLimit1));
  EXPECT_EQ(apData->data[0x0E] | apData->data[0x0F] << 8, static_cast<int>(c.ctdpLimit2));
  EXPECT_TRUE(B().Unmodelled().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, PackagePowerProfileTest,
    ::testing::Values(
        // 125 W desktop part: 1/8 W, 1/16384 J, 1/1024 s; minimum 35 W, no maximum.
        ProfileCase{"Desktop", {}, 0xA0E03, 280ull << 16 | 1000, 1000, 2024, false, 125, 253},
        // The 65 W part: minimum 25 W, maximum and PL2 202 W.
        ProfileCase{"LockedPart", {{"cpu.locked", "true"}}, 0xA0E03,
                    1616ull << 32 | 200ull << 16 | 520, 520, 1616, false, 65, 202},
        // Whole watts.
        ProfileCase{"PowerUnit0", {{"power.unit", "0"}}, 0xA0E00, 35ull << 16 | 125, 125, 253, false, 125, 253},
        // 1/256 W: PL2 is held to its 15-bit field.
        ProfileCase{"PowerUnit8", {{"power.unit", "8"}}, 0xA0E08, 8960ull << 16 | 32000, 32000, 0x7FFF, false,
                    125, 253},
        ProfileCase{"LimitLocked", {{"power.limit_locked", "on"}}, 0xA0E03, 280ull << 16 | 1000, 1000, 2024, true,
                    125, 253}),
    [](const ::testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

TEST_F(PackagePowerBoardTest, EnergyCounterIntegratesThePowerHeldToTheLimits) {
  // Full load asks more than PL1 (125 W): 125 W over a second is
  // 125 * 16384 units.
  EXPECT_NEAR(package_power::PackageWatts(B()), 125.0, 1e-9);
  EXPECT_NEAR(CountOver(1000), 125.0 * 16384, 16);

  // A lower limit shows from the write on.
  const uint64_t limits = B().MsrRead(PowerLimitMsr);
  B().MsrWrite(PowerLimitMsr, (limits & ~0x7FFFull) | 520);
  EXPECT_NEAR(CountOver(2000), 65.0 * 2 * 16384, 16);

  // Without an enabled limit the package draws what the load asks; with no
  // load it idles.
  B().MsrWrite(PowerLimitMsr, limits & ~(1ull << 15 | 1ull << 47));
  EXPECT_GT(package_power::DemandWatts(B()), 200.0);
  EXPECT_NEAR(CountOver(1000), package_power::DemandWatts(B()) * 16384, 16);
  package_power::SetLoad(B(), 0);
  EXPECT_NEAR(CountOver(1000), 10.0 * 16384, 16);
}

TEST_F(PackagePowerBoardTest, EnergyCounterWrapsAt32Bits) {
  package_power::SetEnergyCounter(B(), 0xFFFFFF00u);
  EXPECT_NEAR(static_cast<double>(B().MsrRead(EnergyStatusMsr)), 0xFFFFFF00u, 16);
  B().SleepMs(1000);
  const uint64_t after = B().MsrRead(EnergyStatusMsr);
  EXPECT_LT(after, 125u * 16384) << "wrapped";
  EXPECT_NEAR(static_cast<double>(after + 0x100), 125.0 * 16384, 16);
}

TEST_F(PackagePowerBoardTest, LockedLimitRegisterDropsWrites) {
  Build({{"power.limit_locked", "true"}});
  const uint64_t limits = B().MsrRead(PowerLimitMsr);
  B().MsrWrite(PowerLimitMsr, (limits & ~0x7FFFull) | 520);
  EXPECT_EQ(B().MsrRead(PowerLimitMsr), limits);
  EXPECT_NEAR(package_power::PackageWatts(B()), 125.0, 1e-9);
  EXPECT_TRUE(B().Unmodelled().empty()) << "the part drops the write; it is not unmodelled";
}

TEST_F(PackagePowerBoardTest, ReadOnlyRegistersRefuseWrites) {
  for (uint32_t msr : {PowerUnitMsr, EnergyStatusMsr, PowerInfoMsr}) {
    const uint64_t before = B().MsrRead(msr);
    B().MsrWrite(msr, 0);
    EXPECT_EQ(B().Unmodelled().size(), 1u) << std::hex << msr;
    B().ClearUnmodelled();
    if (msr != EnergyStatusMsr) {
      EXPECT_EQ(B().MsrRead(msr), before);
    }
  }
}

}  // namespace
