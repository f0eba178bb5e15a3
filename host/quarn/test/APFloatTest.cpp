//===- APFloatTest.cpp - Floating-point value tests -----------------------===//

#include "quarn/APFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using quarn::APFloat;
using quarn::APInt;
using quarn::FloatSemantics;

namespace {

// Checks of APFloat's printing, parsing, rounding, special values and arithmetic across four
// formats. Most expectations are raw bit patterns, because comparing values would treat the two
// zeros as equal and a NaN as unequal to itself. Fixed tables pin down chosen cases, while the
// read-back test sends a wide spread of patterns through toString and fromString. The formats
// listed here drive that test and the special-value test, so a format added to the list is covered
// by both.
const FloatSemantics allSemantics[] = {FloatSemantics::F16, FloatSemantics::BF16,
                                       FloatSemantics::F32, FloatSemantics::F64};

// One expected printing: the pattern sits in the low bits of the 64-bit field, whatever the width
// of the format.
struct PrintCase {
  FloatSemantics semantics;
  uint64_t bits;
  const char* text;
};

// Exact printed forms, chosen to hit both the six-digit and the 17-digit form.
const PrintCase printCases[] = {
    {FloatSemantics::F32, 0x3F800000, "1.000000e+00"},
    {FloatSemantics::F32, 0xBF800000, "-1.000000e+00"},
    {FloatSemantics::F32, 0x3DCCCCCD, "1.000000e-01"},
    {FloatSemantics::F32, 0x00000000, "0.000000e+00"},
    {FloatSemantics::F32, 0x80000000, "-0.000000e+00"},
    {FloatSemantics::F32, 0x7F800000, "inf"},
    {FloatSemantics::F32, 0xFF800000, "-inf"},
    {FloatSemantics::F32, 0x7FC00000, "nan"},
    {FloatSemantics::F32, 0x3F9E0652, "1.2345678806304932"},
    {FloatSemantics::F32, 0x7F7FFFFF, "3.4028234663852886E+38"},
    {FloatSemantics::F64, 0x3DF0000000000000, "2.3283064365386963E-10"},
    {FloatSemantics::F64, 0x3DEFFFFFF79322D5, "2.3283063999999999E-10"},
    {FloatSemantics::F64, 0x3FB999999999999A, "1.000000e-01"},
    {FloatSemantics::F64, 0x7FEFFFFFFFFFFFFF, "1.7976931348623157E+308"},
    {FloatSemantics::F64, 0x4340000000000001, "9007199254740994.0"},
    {FloatSemantics::F16, 0x3C00, "1.000000e+00"},
    {FloatSemantics::F16, 0x7BFF, "6.550400e+04"},
    {FloatSemantics::F16, 0x0001, "5.960464e-08"},
    {FloatSemantics::F16, 0x3555, "3.332520e-01"},
    {FloatSemantics::BF16, 0x3F80, "1.000000e+00"},
    {FloatSemantics::BF16, 0x7F7F, "3.389531e+38"},
    {FloatSemantics::BF16, 0x3E80, "2.500000e-01"},
};

TEST(APFloatTest, PrintsKnownForms) {
  for (const PrintCase& c : printCases) {
    APFloat value = APFloat::fromBits(c.semantics, c.bits);
    // The expected text is exact, so a change of exponent case or digit count fails too: the short
    // form writes e+00, the long one E+38.
    EXPECT_EQ(value.toString(), c.text)
        << quarn::getSemanticsName(c.semantics).str() << " bits " << std::hex << c.bits;
  }
}

TEST(APFloatTest, PrintedTextReadsBackBitExact) {
  // Walk a spread of bit patterns in every format (NaNs excluded: their
  // payload is not printed).
  for (FloatSemantics semantics : allSemantics) {
    unsigned width = quarn::getSizeInBits(semantics);
    // Each step repeats a 16-bit 1 across the width, so the nth pattern has n in every 16-bit
    // group. The top group thus runs through the sign and exponent values while the low bits vary
    // as well. For 32 bits, n = 0x3F80 gives 0x3F803F80.
    uint64_t step = width == 16 ? 1 : (width == 32 ? 0x10001 : 0x1000100010001ULL);
    // Shifting a 64-bit one by 64 is undefined, so the widest format takes its all-ones limit
    // directly.
    uint64_t limit = width == 64 ? ~0ULL : (uint64_t(1) << width) - 1;
    unsigned checked = 0;
    // Comparing with limit - step keeps bits += step from wrapping past 2^64, which would restart
    // the walk. Each format yields 65535 patterns, below the cap of 70000; the all-ones pattern
    // left out is a NaN.
    for (uint64_t bits = 0; bits <= limit - step && checked < 70000; bits += step, ++checked) {
      APFloat value = APFloat::fromBits(semantics, bits);
      if (value.isNaN())
        continue;
      std::string text = value.toString();
      std::optional<APFloat> back = APFloat::fromString(semantics, text);
      ASSERT_TRUE(back.has_value()) << text;
      // Bitwise equality is needed here: operator== would accept a negative zero that came back
      // positive.
      ASSERT_TRUE(back->bitwiseIsEqual(value))
          << quarn::getSemanticsName(semantics).str() << " " << text;
    }
  }
}

TEST(APFloatTest, ParsesDecimalSpecialAndHexText) {
  struct Case {
    FloatSemantics semantics;
    const char* text;
    uint64_t bits;
  };
  // Text with 0x gives the raw bits, so 0x7FC00001 keeps a NaN payload that plain nan cannot name.
  // Decimal text is rounded: 65504 is the largest finite f16, and 65520, halfway to 65536, becomes
  // infinity.
  const Case cases[] = {
      {FloatSemantics::F64, "2.3283063999999999E-10", 0x3DEFFFFFF79322D5ULL},
      {FloatSemantics::F64, "1.0", 0x3FF0000000000000ULL},
      {FloatSemantics::F64, "-3e5", 0xC1124F8000000000ULL},
      {FloatSemantics::F32, "0.1", 0x3DCCCCCD},
      {FloatSemantics::F32, "1e39", 0x7F800000},
      {FloatSemantics::F32, "inf", 0x7F800000},
      {FloatSemantics::F32, "-INF", 0xFF800000},
      {FloatSemantics::F32, "nan", 0x7FC00000},
      {FloatSemantics::F32, "0x7FC00001", 0x7FC00001},
      {FloatSemantics::F16, "0x7C00", 0x7C00},
      {FloatSemantics::F16, "65504", 0x7BFF},
      {FloatSemantics::F16, "65520", 0x7C00},
      {FloatSemantics::BF16, "1.0", 0x3F80},
      {FloatSemantics::F16, "+2", 0x4000},
      {FloatSemantics::F16, ".5", 0x3800},
  };
  for (const Case& c : cases) {
    std::optional<APFloat> value = APFloat::fromString(c.semantics, c.text);
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(value->getBits(), c.bits) << c.text;
  }
  // Parsing must use up the whole text, so leading spaces and trailing letters fail. Hex text
  // takes no sign, point or exponent, needs at least one digit and must fit the format: 0x1FFFF
  // needs 17 bits, one more than f16 has.
  for (const char* bad :
       {"", "1.0x", " 1.0", "e5", "1e", "0x", "0x1FFFF", "0x1.8p3", "--1", "1.0.0", "-0x10"})
    EXPECT_FALSE(APFloat::fromString(FloatSemantics::F16, bad).has_value()) << bad;
}

TEST(APFloatTest, NarrowingRoundsToNearestEven) {
  struct Case {
    FloatSemantics semantics;
    double value;
    uint64_t bits;
    bool inexact;
  };
  // Halfway values go to the neighbour whose last bit is 0. In f32, 16777217 lies between 16777216
  // and 16777218 and goes down, while 16777219 goes up to 16777220. The f16 value 2^-25 is half
  // the smallest subnormal and goes to zero, but 1.5 * 2^-25 is past the middle and goes up.
  const Case cases[] = {
      // 1 + 2^-11 is halfway between f16 1.0 and its successor: ties to even.
      {FloatSemantics::F16, 1.0 + std::ldexp(1.0, -11), 0x3C00, true},
      {FloatSemantics::F16, 1.0 + 3 * std::ldexp(1.0, -11), 0x3C02, true},
      {FloatSemantics::F16, 1.0 + std::ldexp(1.0, -11) + std::ldexp(1.0, -20), 0x3C01, true},
      // Subnormals and underflow.
      {FloatSemantics::F16, std::ldexp(1.0, -24), 0x0001, false},
      {FloatSemantics::F16, std::ldexp(1.0, -25), 0x0000, true},
      {FloatSemantics::F16, std::ldexp(1.5, -25), 0x0001, true},
      {FloatSemantics::F16, -std::ldexp(1.0, -26), 0x8000, true},
      // Rounding up into the smallest normal and into infinity.
      {FloatSemantics::F16, std::ldexp(1.0, -14) - std::ldexp(1.0, -26), 0x0400, true},
      {FloatSemantics::F16, 65519.0, 0x7BFF, true},
      {FloatSemantics::F16, 65520.0, 0x7C00, true},
      {FloatSemantics::BF16, 1.00390625, 0x3F80, true},
      {FloatSemantics::BF16, 1.01171875, 0x3F82, true},
      {FloatSemantics::F32, 16777217.0, 0x4B800000, true},
      {FloatSemantics::F32, 16777219.0, 0x4B800002, true},
      {FloatSemantics::F32, 0.5, 0x3F000000, false},
  };
  for (const Case& c : cases) {
    APFloat value(c.value);
    bool losesInfo = false;
    (void)value.convert(c.semantics, &losesInfo);
    // convert changes value in place, so its bits, its format and the loss flag are all checked
    // after the one call.
    EXPECT_EQ(value.getBits(), c.bits) << c.value;
    EXPECT_EQ(losesInfo, c.inexact) << c.value;
    EXPECT_EQ(value.getSemantics(), c.semantics);
  }
}

TEST(APFloatTest, SpecialValuesOfEachFormat) {
  for (FloatSemantics semantics : allSemantics) {
    SCOPED_TRACE(quarn::getSemanticsName(semantics).str());
    EXPECT_TRUE(APFloat::getInf(semantics).isInfinity());
    EXPECT_TRUE(APFloat::getInf(semantics, true).isNegative());
    EXPECT_TRUE(APFloat::getNaN(semantics).isNaN());
    EXPECT_TRUE(APFloat::getZero(semantics, true).isNegZero());
    EXPECT_EQ(APFloat::getOne(semantics).convertToDouble(), 1.0);
    EXPECT_EQ(APFloat::getOne(semantics, true).convertToDouble(), -1.0);
    APFloat largest = APFloat::getLargest(semantics);
    EXPECT_TRUE(largest.isFinite());
    EXPECT_TRUE(largest.isLargest());
    EXPECT_TRUE(APFloat::getLargest(semantics, true).isNegative());
    EXPECT_TRUE((largest + largest).isInfinity()) << "overflow to infinity";
    EXPECT_TRUE(APFloat::getSmallest(semantics).isDenormal());
    EXPECT_FALSE(APFloat::getSmallestNormalized(semantics).isDenormal());
    APFloat nan = APFloat::getNaN(semantics);
    // A NaN is unequal to itself under operator== and unordered under compare, yet its bits match;
    // the two zeros behave the other way round.
    EXPECT_FALSE(nan == nan);
    EXPECT_TRUE(nan.bitwiseIsEqual(nan));
    EXPECT_EQ(nan.compare(APFloat::getOne(semantics)), APFloat::cmpUnordered);
    EXPECT_TRUE(APFloat::getZero(semantics) == APFloat::getZero(semantics, true));
    // Rebuilding a value from its own bit pattern must give the same bits back.
    EXPECT_EQ(APFloat(semantics, APFloat::getOne(semantics).bitcastToAPInt()).getBits(),
              APFloat::getOne(semantics).getBits());
  }
  EXPECT_EQ(APFloat::getLargest(FloatSemantics::F16).convertToDouble(), 65504.0);
  EXPECT_EQ(APFloat::getLargest(FloatSemantics::F32).convertToDouble(),
            double(std::numeric_limits<float>::max()));
  EXPECT_EQ(APFloat::getLargest(FloatSemantics::F64).convertToDouble(),
            std::numeric_limits<double>::max());
  // The bf16 maximum is compared by bits, as it has no matching numeric_limits type among those
  // used above.
  EXPECT_EQ(APFloat::getLargest(FloatSemantics::BF16).getBits(), 0x7F7Fu);
}

TEST(APFloatTest, ArithmeticRoundsToTheFormat) {
  APFloat a(FloatSemantics::F16, 1.0);
  APFloat tiny(FloatSemantics::F16, std::ldexp(1.0, -11));
  EXPECT_EQ((a + tiny).getBits(), 0x3C00u) << "tie to even stays at 1.0";
  // Each addition rounds on its own, so the two halves of a step never add up. One rounding of the
  // exact sum, 1 + 2^-10, would give 0x3C01.
  EXPECT_EQ((a + tiny + tiny).getBits(), 0x3C00u);
  APFloat third = APFloat(FloatSemantics::F32, 1.0) / APFloat(FloatSemantics::F32, 3.0);
  EXPECT_EQ(third.convertToFloat(), 1.0f / 3.0f);
  APFloat product = APFloat(FloatSemantics::BF16, 3.0) * APFloat(FloatSemantics::BF16, 1.1);
  EXPECT_EQ(product.getSemantics(), FloatSemantics::BF16);
  // The expected value starts from 1.1 already rounded to bf16. The double product of such short
  // significands is exact, so only the final rounding to bf16 remains.
  EXPECT_EQ(product.getBits(), APFloat(FloatSemantics::BF16,
                                       3.0 * APFloat(FloatSemantics::BF16, 1.1).convertToDouble())
                                   .getBits());
  APFloat x(FloatSemantics::F32, 2.0);
  // divide stores the quotient in x and returns the status, so the infinity is checked on x
  // afterwards.
  EXPECT_EQ(x.divide(APFloat(FloatSemantics::F32, 0.0)), APFloat::opDivByZero);
  EXPECT_TRUE(x.isInfinity());
  EXPECT_TRUE(APFloat(FloatSemantics::F32, 1.0) < APFloat(FloatSemantics::F32, 2.0));
  EXPECT_EQ(APFloat(2.5).convertToDouble(), 2.5);
  // A float 0.1 differs from the double 0.1, so this holds only if the argument is rounded to the
  // value's format before comparing.
  EXPECT_TRUE(APFloat(FloatSemantics::F32, 0.1).isExactlyValue(0.1));
  EXPECT_FALSE(APFloat(FloatSemantics::F32, 0.1).isExactlyValue(0.2));
}

} // namespace
