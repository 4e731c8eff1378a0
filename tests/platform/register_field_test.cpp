// The register-field helper: extraction, replacement that keeps the other
// bits, and the fit test, at the edges of the word.
#include <gtest/gtest.h>

#include "platform/register_field.h"

namespace {

using RatioField = RegisterField<uint64_t, 15, 8>;
using TopBit = RegisterBit<uint64_t, 63>;
using WholeMsr = RegisterField<uint64_t, 63, 0>;
using StatusInUse = RegisterBit<uint8_t, 6>;
using LowNibble = RegisterField<uint8_t, 3, 0>;
using VoltageOffset = RegisterField<uint32_t, 31, 21>;

TEST(RegisterField, GetAndSetKeepTheOtherBits) {
  EXPECT_EQ(RatioField::Mask, 0xFF00u);
  EXPECT_EQ(RatioField::Get(0x123456789ABCDEF0ull), 0xDEu);
  EXPECT_EQ(RatioField::Set(0x123456789ABCDEF0ull, 0x2A), 0x123456789ABC2AF0ull);
  // A value wider than the field is cut to it, never spilling into neighbours.
  EXPECT_EQ(RatioField::Set(0, 0x1FF), 0xFF00u);

  EXPECT_EQ(TopBit::Set(0, 1), 0x8000000000000000ull);
  EXPECT_EQ(TopBit::Get(0x8000000000000000ull), 1u);
  EXPECT_EQ(WholeMsr::Mask, ~0ull);
  EXPECT_EQ(WholeMsr::Set(5, 7), 7u);

  EXPECT_EQ(StatusInUse::Set(0xBF, 1), 0xFF);
  EXPECT_EQ(StatusInUse::Set(0xFF, 0), 0xBF);
  EXPECT_EQ(LowNibble::Get(0xA5), 0x5);
  EXPECT_EQ(VoltageOffset::Set(0x001FFFFF, 0x7FF), 0xFFFFFFFFu);
  EXPECT_EQ(VoltageOffset::Get(0xFFE00000u), 0x7FFu);
}

TEST(RegisterField, FitsTellsWhetherAValueIsStoredWhole) {
  EXPECT_TRUE(RatioField::Fits(0xFF));
  EXPECT_FALSE(RatioField::Fits(0x100));
  EXPECT_TRUE(VoltageOffset::Fits(0x7FF));
  EXPECT_FALSE(VoltageOffset::Fits(0x800));
  EXPECT_TRUE(WholeMsr::Fits(~0ull));
  EXPECT_TRUE(TopBit::Fits(1));
  EXPECT_FALSE(TopBit::Fits(2));
}

}  // namespace
