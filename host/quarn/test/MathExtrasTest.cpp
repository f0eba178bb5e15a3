//===- MathExtrasTest.cpp - Integer helper tests --------------------------===//

#include "quarn/MathExtras.h"

#include <gtest/gtest.h>

namespace {

// Compares integer helpers with worked results, concentrating on signs, zero and the ends of the
// 64-bit range, where plain operators would overflow or trap.
TEST(MathExtrasTest, RoundedDivisionInEveryQuadrant) {
  struct Case {
    int64_t x, y, ceil, floor, modulo;
  };
  // The remainder is never negative, even for a negative divisor: 7 and -2 give 1, although the
  // floor of -4 would leave -1. A zero divisor gives 0 in all three columns.
  const Case cases[] = {
      {7, 2, 4, 3, 1},
      {-7, 2, -3, -4, 1},
      {7, -2, -3, -4, 1},
      {-7, -2, 4, 3, 1},
      {6, 3, 2, 2, 0},
      {-6, 3, -2, -2, 0},
      {0, 5, 0, 0, 0},
      {1, 4, 1, 0, 1},
      {-1, 4, 0, -1, 3},
      {INT64_MIN, 1, INT64_MIN, INT64_MIN, 0},
      {INT64_MIN, -1, INT64_MIN, INT64_MIN, 0}, // wraps instead of trapping
      {INT64_MAX, 2, INT64_MAX / 2 + 1, INT64_MAX / 2, 1},
      {INT64_MIN, 2, INT64_MIN / 2, INT64_MIN / 2, 0},
      {5, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quarn::divideCeilSigned(c.x, c.y), c.ceil) << c.x << "/" << c.y;
    EXPECT_EQ(quarn::divideFloorSigned(c.x, c.y), c.floor) << c.x << "/" << c.y;
    EXPECT_EQ(quarn::mod(c.x, c.y), c.modulo) << c.x << " mod " << c.y;
  }
}

TEST(MathExtrasTest, CheckedArithmetic) {
  EXPECT_EQ(quarn::checkedMul(1 << 20, 1 << 20), int64_t(1) << 40);
  // 2^32 times 2^31 is 2^63, one more than INT64_MAX, so no value comes back.
  EXPECT_FALSE(quarn::checkedMul(int64_t(1) << 32, int64_t(1) << 31).has_value());
  EXPECT_FALSE(quarn::checkedMul(INT64_MIN, -1).has_value());
  EXPECT_EQ(quarn::checkedMul(INT64_MIN, 1), INT64_MIN);
  EXPECT_FALSE(quarn::checkedAdd(INT64_MAX, 1).has_value());
  EXPECT_FALSE(quarn::checkedSub(INT64_MIN, 1).has_value());
  // Lands exactly on the minimum, which still fits.
  EXPECT_EQ(quarn::checkedSub(-1, INT64_MAX), INT64_MIN);
  EXPECT_TRUE(quarn::isPowerOf2_64(64));
  EXPECT_FALSE(quarn::isPowerOf2_64(0));
  EXPECT_EQ(quarn::Log2_64(64), 6);
  EXPECT_EQ(quarn::Log2_64(0), -1);
  EXPECT_EQ(quarn::alignTo(13, 8), 16u);
}

} // namespace
