//===- APFloat.cpp - Binary floating-point values of several formats ------===//
//
// Every format is widened to double exactly; narrowing is one routine that
// rounds a double's significand to nearest-even at the format's precision,
// with gradual underflow and overflow to infinity. f32 text goes through
// strtof (correctly rounded); f16/bf16 text through strtod and one rounding.
//
//===----------------------------------------------------------------------===//

#include "quarn/APFloat.h"
#include "quarn/raw_ostream.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quarn {

namespace {
// Holds each value as the raw bit pattern of its format and does the numeric work in double.
// Arithmetic widens the operands with widenToDouble and stores its result through assignRounded,
// which copies the bits for f64 and calls narrowFromDouble otherwise; formatOf supplies the field
// widths for both directions. Tests for sign, NaN, infinity and zero look at the pattern directly.
// Text parsing also ends in a pattern, and printing parses its short output back to check that
// nothing was lost.
struct Format {
  unsigned exponentBits;
  unsigned mantissaBits;
};

Format formatOf(FloatSemantics semantics) {
  switch (semantics) {
  case FloatSemantics::F16:
    return {5, 10};
  case FloatSemantics::BF16:
    return {8, 7};
  case FloatSemantics::F32:
    return {8, 23};
  case FloatSemantics::F64:
    return {11, 52};
  }
  return {11, 52};
}

uint64_t doubleBits(double value) {
  return std::bit_cast<uint64_t>(value);
}
double bitsDouble(uint64_t bits) {
  return std::bit_cast<double>(bits);
}

/// `value` rounded to the format, ties to even. Sets status flags.
uint64_t narrowFromDouble(double value, Format format, unsigned& status) {
  const unsigned e = format.exponentBits, m = format.mantissaBits;
  const uint64_t input = doubleBits(value);
  const uint64_t sign = (input >> 63) << (e + m);
  const uint64_t exponentField = (input >> 52) & 0x7FF;
  const uint64_t fraction = input & ((uint64_t(1) << 52) - 1);
  const uint64_t allOnesExponent = ((uint64_t(1) << e) - 1) << m;

  // An infinity becomes the target's infinity without a status flag, so an infinite operand is not
  // reported as overflow.
  if (exponentField == 0x7FF) {
    if (fraction == 0)
      return sign | allOnesExponent;
    // NaN: keep the top payload bits and make it quiet.
    uint64_t payload = fraction >> (52 - m);
    if (payload << (52 - m) != fraction)
      status |= APFloat::opInexact;
    // Setting the top fraction bit also keeps a NaN whose kept payload is zero from turning into
    // the encoding of infinity.
    return sign | allOnesExponent | payload | (uint64_t(1) << (m - 1));
  }
  // Zero has to leave here: without a set bit, topBit below would come out as -1.
  if (exponentField == 0 && fraction == 0)
    return sign;

  // value = significand * 2^scale exactly.
  uint64_t significand;
  int scale;
  if (exponentField == 0) {
    significand = fraction;
    scale = 1 - 1023 - 52;
  } else {
    significand = fraction | (uint64_t(1) << 52);
    scale = int(exponentField) - 1023 - 52;
  }
  // The highest set bit gives the true exponent, also for subnormal doubles, whose leading one
  // sits below bit 52. For 1.5 the significand is 3 * 2^51, topBit is 52 and scale is -52, so
  // unbiased is 0.
  const int topBit = 63 - std::countl_zero(significand);
  const int unbiased = topBit + scale;
  const int bias = (1 << (e - 1)) - 1;
  const int minExponent = 1 - bias;
  // Below the smallest normal exponent the quantum stops shrinking, at 2^-24 for f16, so smaller
  // values keep fewer significant bits.
  const bool subnormal = unbiased < minExponent;
  // The value of one unit in the last place of the result.
  const int quantum = (subnormal ? minExponent : unbiased) - int(m);
  const int shift = quantum - scale;

  uint64_t units;
  if (shift <= 0) {
    units = significand << -shift;
  } else if (shift >= 64) {
    units = 0;
    status |= APFloat::opInexact;
  } else {
    // units counts whole quanta and rest is the part cut off. For f16, 2049 is 1024.5 quanta of 2,
    // a tie, and the even 1024 stays; 2051 is 1025.5 quanta and goes up to 1026, giving 2052.
    units = significand >> shift;
    uint64_t rest = significand & ((uint64_t(1) << shift) - 1);
    uint64_t half = uint64_t(1) << (shift - 1);
    if (rest)
      status |= APFloat::opInexact;
    if (rest > half || (rest == half && (units & 1)))
      ++units;
  }

  // A subnormal that fits exactly raises no underflow. The test reads the caller's status, so it
  // has to start without opInexact, as it does in assignRounded.
  if (subnormal) {
    if (status & APFloat::opInexact)
      status |= APFloat::opUnderflow;
    // units == 2^m spills into the exponent field: the smallest normal.
    return sign | units;
  }
  int resultExponent = unbiased;
  // Rounding up can carry into a new bit: 2047 units of f16 become 2048, which is halved to 1024
  // with the exponent raised by one. The bit shifted out is zero.
  if (units >> (m + 1)) {
    units >>= 1;
    ++resultExponent;
  }
  uint64_t biased = uint64_t(resultExponent + bias);
  // The range check follows rounding because rounding itself can overflow. For f16, 65520 is
  // 2047.5 units of 32 and rounds to 2048; the exponent becomes 16, and 16 + 15 reaches the
  // reserved field 31, so the result is infinity.
  if (resultExponent + bias >= (1 << e) - 1) {
    status |= APFloat::opOverflow | APFloat::opInexact;
    return sign | allOnesExponent;
  }
  return sign | (biased << m) | (units & ((uint64_t(1) << m) - 1));
}

/// The exact double for an encoding of the format.
double widenToDouble(uint64_t bits, Format format) {
  const unsigned e = format.exponentBits, m = format.mantissaBits;
  if (e == 11)
    return bitsDouble(bits);
  const bool negative = (bits >> (e + m)) & 1;
  const uint64_t exponentField = (bits >> m) & ((uint64_t(1) << e) - 1);
  const uint64_t fraction = bits & ((uint64_t(1) << m) - 1);
  const uint64_t sign = uint64_t(negative) << 63;
  if (exponentField == (uint64_t(1) << e) - 1) {
    if (fraction == 0)
      return bitsDouble(sign | (uint64_t(0x7FF) << 52));
    return bitsDouble(sign | (uint64_t(0x7FF) << 52) | (fraction << (52 - m)));
  }
  const int bias = (1 << (e - 1)) - 1;
  double magnitude;
  // Subnormals have no implied leading one and share the exponent of field value 1. The f16
  // pattern 0x0001 is 1 * 2^(1 - 15 - 10) = 2^-24.
  if (exponentField == 0)
    magnitude = std::ldexp(double(fraction), 1 - bias - int(m));
  else
    magnitude =
        std::ldexp(double(fraction | (uint64_t(1) << m)), int(exponentField) - bias - int(m));
  return negative ? -magnitude : magnitude;
}

bool equalsInsensitive(StringRef a, StringRef b) {
  return a.equals_insensitive(b);
}
} // namespace

unsigned getSizeInBits(FloatSemantics semantics) {
  Format f = formatOf(semantics);
  return 1 + f.exponentBits + f.mantissaBits;
}

unsigned getPrecision(FloatSemantics semantics) {
  return formatOf(semantics).mantissaBits + 1;
}

StringRef getSemanticsName(FloatSemantics semantics) {
  switch (semantics) {
  case FloatSemantics::F16:
    return "f16";
  case FloatSemantics::BF16:
    return "bf16";
  case FloatSemantics::F32:
    return "f32";
  case FloatSemantics::F64:
    return "f64";
  }
  return "f64";
}

//===----------------------------------------------------------------------===//
// Construction
//===----------------------------------------------------------------------===//

APFloat::APFloat(double value) : semantics(FloatSemantics::F64), bits(doubleBits(value)) {}

// Going through uint32_t leaves the upper half of bits zero, which isZero and isInfinity count on
// when they compare the whole field.
APFloat::APFloat(float value)
    : semantics(FloatSemantics::F32), bits(std::bit_cast<uint32_t>(value)) {}

APFloat::APFloat(FloatSemantics semantics, double value) : semantics(semantics), bits(0) {
  (void)assignRounded(value);
}

// The low bits of the pattern are the encoding; the rest is masked off so that whole-field
// comparisons hold. At width 64 the mask is skipped, since a shift by 64 is undefined.
APFloat::APFloat(FloatSemantics semantics, const APInt& pattern) : semantics(semantics), bits(0) {
  unsigned width = getSizeInBits();
  bits = pattern.getZExtValue();
  if (width < 64)
    bits &= (uint64_t(1) << width) - 1;
}

// Text that fromString rejects becomes positive zero, so a caller who must detect bad input has to
// use fromString.
APFloat::APFloat(FloatSemantics semantics, StringRef text)
    : APFloat(fromString(semantics, text).value_or(getZero(semantics))) {}

APFloat APFloat::fromBits(FloatSemantics semantics, uint64_t bits) {
  return APFloat(semantics, APInt(64, bits));
}

// Brings a double result back into the stored format. semantics must already name the target on
// entry, and the returned flags describe this rounding; an f64 target reports opOK.
APFloat::opStatus APFloat::assignRounded(double value) {
  unsigned status = opOK;
  if (semantics == FloatSemantics::F64)
    bits = doubleBits(value);
  else
    bits = narrowFromDouble(value, formatOf(semantics), status);
  return opStatus(status);
}

// Returns nullopt for text that is not a hex pattern, a decimal, or inf, infinity or nan in any
// letter case. A decimal too large for the format becomes infinity rather than an error.
std::optional<APFloat> APFloat::fromString(FloatSemantics semantics, StringRef text) {
  if (text.empty())
    return std::nullopt;
  StringRef body = text;
  bool negative = false;
  if (body.consume_front("-"))
    negative = true;
  else
    body.consume_front("+");

  // Hexadecimal bit pattern.
  if (!negative && body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X') &&
      text[0] != '+') {
    StringRef digits = body.drop_front(2);
    unsigned width = quarn::getSizeInBits(semantics);
    // A pattern may be shorter than the format but not longer: f16 takes up to 4 digits, so 0x3C00
    // is 1.0 and 0x13C00 is refused.
    if (digits.size() > width / 4)
      return std::nullopt;
    uint64_t pattern;
    if (digits.getAsInteger(16, pattern))
      return std::nullopt;
    return fromBits(semantics, pattern);
  }

  if (equalsInsensitive(body, "inf") || equalsInsensitive(body, "infinity"))
    return getInf(semantics, negative);
  if (equalsInsensitive(body, "nan"))
    return getNaN(semantics, negative);

  // Decimal: digits, an optional fraction and an optional exponent; nothing
  // else (strtod alone would also take hex floats and leading spaces).
  size_t i = 0;
  size_t mantissaDigits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9')
    ++i, ++mantissaDigits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9')
      ++i, ++mantissaDigits;
  }
  if (mantissaDigits == 0)
    return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-'))
      ++i;
    size_t exponentDigits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9')
      ++i, ++exponentDigits;
    if (exponentDigits == 0)
      return std::nullopt;
  }
  if (i != body.size())
    return std::nullopt;

  // strtof and strtod need a null-terminated string. The copy is made from text, not body, so the
  // conversion applies the sign itself and "-0" gives negative zero.
  std::string owned = text.str();
  APFloat result = getZero(semantics);
  if (semantics == FloatSemantics::F32) {
    float value = std::strtof(owned.c_str(), nullptr);
    result.bits = std::bit_cast<uint32_t>(value);
  } else {
    double value = std::strtod(owned.c_str(), nullptr);
    (void)result.assignRounded(value);
  }
  return result;
}

APFloat APFloat::getZero(FloatSemantics semantics, bool negative) {
  APFloat result(semantics, uint64_t(0), 0);
  if (negative)
    result.changeSign();
  return result;
}

APFloat APFloat::getOne(FloatSemantics semantics, bool negative) {
  return APFloat(semantics, negative ? -1.0 : 1.0);
}

APFloat APFloat::getInf(FloatSemantics semantics, bool negative) {
  Format f = formatOf(semantics);
  APFloat result(semantics, ((uint64_t(1) << f.exponentBits) - 1) << f.mantissaBits, 0);
  if (negative)
    result.changeSign();
  return result;
}

APFloat APFloat::getNaN(FloatSemantics semantics, bool negative) {
  Format f = formatOf(semantics);
  APFloat result = getInf(semantics, negative);
  result.bits |= uint64_t(1) << (f.mantissaBits - 1);
  return result;
}

APFloat APFloat::getLargest(FloatSemantics semantics, bool negative) {
  APFloat result = getInf(semantics, negative);
  // One below infinity in the encoding is the largest finite value: f16 0x7C00 becomes 0x7BFF, or
  // 65504. The borrow stays below the sign bit, so the negative case works too.
  result.bits -= 1;
  return result;
}

APFloat APFloat::getSmallest(FloatSemantics semantics, bool negative) {
  APFloat result(semantics, uint64_t(1), 0);
  if (negative)
    result.changeSign();
  return result;
}

APFloat APFloat::getSmallestNormalized(FloatSemantics semantics, bool negative) {
  APFloat result(semantics, uint64_t(1) << formatOf(semantics).mantissaBits, 0);
  if (negative)
    result.changeSign();
  return result;
}

//===----------------------------------------------------------------------===//
// Queries and conversions
//===----------------------------------------------------------------------===//

double APFloat::convertToDouble() const {
  return widenToDouble(bits, formatOf(semantics));
}

float APFloat::convertToFloat() const {
  if (semantics == FloatSemantics::F32)
    return std::bit_cast<float>(uint32_t(bits));
  return std::bit_cast<float>(uint32_t(convertedTo(FloatSemantics::F32).bits));
}

bool APFloat::isNaN() const {
  Format f = formatOf(semantics);
  uint64_t exponentField = (bits >> f.mantissaBits) & ((uint64_t(1) << f.exponentBits) - 1);
  uint64_t fraction = bits & ((uint64_t(1) << f.mantissaBits) - 1);
  return exponentField == (uint64_t(1) << f.exponentBits) - 1 && fraction != 0;
}

bool APFloat::isInfinity() const {
  Format f = formatOf(semantics);
  return (bits & ~signMask()) == ((uint64_t(1) << f.exponentBits) - 1) << f.mantissaBits;
}

bool APFloat::isZero() const {
  return (bits & ~signMask()) == 0;
}

bool APFloat::isNegative() const {
  return (bits & signMask()) != 0;
}

bool APFloat::isDenormal() const {
  Format f = formatOf(semantics);
  uint64_t magnitude = bits & ~signMask();
  return magnitude != 0 && (magnitude >> f.mantissaBits) == 0;
}

bool APFloat::isLargest() const {
  return (bits & ~signMask()) == getLargest(semantics).bits;
}

bool APFloat::isSmallest() const {
  return (bits & ~signMask()) == 1;
}

// The argument is rounded to this format first, so an f16 made from 0.1 matches 0.1. The match is
// on encodings, which tells +0.0 from -0.0.
bool APFloat::isExactlyValue(double value) const {
  return bitwiseIsEqual(APFloat(semantics, value));
}

APFloat::opStatus APFloat::convert(FloatSemantics to, bool* losesInfo) {
  // The old value has to be widened before semantics changes, because bits is decoded by the
  // current format.
  double wide = convertToDouble();
  semantics = to;
  opStatus status = assignRounded(wide);
  if (losesInfo)
    *losesInfo = (status & opInexact) != 0;
  return status;
}

APFloat APFloat::convertedTo(FloatSemantics to, bool* losesInfo) const {
  APFloat result(*this);
  (void)result.convert(to, losesInfo);
  return result;
}

//===----------------------------------------------------------------------===//
// Arithmetic and comparison
//===----------------------------------------------------------------------===//

namespace {
// Adds the flags that rounding cannot see. A NaN from operands that were not NaN is an invalid
// operation, such as inf - inf or 0 / 0; a finite nonzero dividend over zero raises opDivByZero
// instead.
unsigned specialStatus(double lhs, double rhs, double result, bool division) {
  unsigned status = APFloat::opOK;
  if (std::isnan(result) && !std::isnan(lhs) && !std::isnan(rhs))
    status |= APFloat::opInvalidOp;
  if (division && rhs == 0.0 && std::isfinite(lhs) && lhs != 0.0)
    status |= APFloat::opDivByZero;
  return status;
}
} // namespace

// rhs is first rounded to this format, and the result stays in it. For the narrower formats
// double's 53 bits are at least 2p + 2, which is 50 for f32, so rounding the double sum again
// equals rounding the exact sum once; subtract, multiply and divide rely on the same fact. Both
// operands are read before assignRounded overwrites bits, so adding a value to itself works.
APFloat::opStatus APFloat::add(const APFloat& rhs, roundingMode) {
  double a = convertToDouble(), b = rhs.convertedTo(semantics).convertToDouble();
  double r = a + b;
  return opStatus(assignRounded(r) | specialStatus(a, b, r, false));
}

APFloat::opStatus APFloat::subtract(const APFloat& rhs, roundingMode) {
  double a = convertToDouble(), b = rhs.convertedTo(semantics).convertToDouble();
  double r = a - b;
  return opStatus(assignRounded(r) | specialStatus(a, b, r, false));
}

APFloat::opStatus APFloat::multiply(const APFloat& rhs, roundingMode) {
  double a = convertToDouble(), b = rhs.convertedTo(semantics).convertToDouble();
  double r = a * b;
  return opStatus(assignRounded(r) | specialStatus(a, b, r, false));
}

APFloat::opStatus APFloat::divide(const APFloat& rhs, roundingMode) {
  double a = convertToDouble(), b = rhs.convertedTo(semantics).convertToDouble();
  double r = a / b;
  return opStatus(assignRounded(r) | specialStatus(a, b, r, true));
}

// fmod is exact and keeps the dividend's sign, so -7 and 2 give -1. A zero divisor yields NaN and
// counts as opInvalidOp, hence the false for division.
APFloat::opStatus APFloat::mod(const APFloat& rhs) {
  double a = convertToDouble(), b = rhs.convertedTo(semantics).convertToDouble();
  double r = std::fmod(a, b);
  return opStatus(assignRounded(r) | specialStatus(a, b, r, false));
}

APFloat APFloat::operator+(const APFloat& rhs) const {
  APFloat result(*this);
  (void)result.add(rhs);
  return result;
}
APFloat APFloat::operator-(const APFloat& rhs) const {
  APFloat result(*this);
  (void)result.subtract(rhs);
  return result;
}
APFloat APFloat::operator*(const APFloat& rhs) const {
  APFloat result(*this);
  (void)result.multiply(rhs);
  return result;
}
APFloat APFloat::operator/(const APFloat& rhs) const {
  APFloat result(*this);
  (void)result.divide(rhs);
  return result;
}

// The operands may differ in format, since both widen to double exactly. A NaN on either side
// gives cmpUnordered, and +0.0 equals -0.0.
APFloat::cmpResult APFloat::compare(const APFloat& rhs) const {
  double a = convertToDouble(), b = rhs.convertToDouble();
  if (std::isnan(a) || std::isnan(b))
    return cmpUnordered;
  if (a < b)
    return cmpLessThan;
  if (a > b)
    return cmpGreaterThan;
  return cmpEqual;
}

//===----------------------------------------------------------------------===//
// Text
//===----------------------------------------------------------------------===//

void APFloat::toString(SmallVectorImpl<char>& out) const {
  auto append = [&](StringRef text) { out.append(text.begin(), text.end()); };
  if (isNaN()) {
    append(isNegative() ? "-nan" : "nan");
    return;
  }
  if (isInfinity()) {
    append(isNegative() ? "-inf" : "inf");
    return;
  }
  double value = convertToDouble();
  char text[64];
  int n = std::snprintf(text, sizeof(text), "%.6e", value);
  // Seven significant digits are enough if they parse back to the same bits. f32 0.1 prints as
  // 1.000000e-01, while f64 1/3 fails the check and falls through to 17 digits.
  std::optional<APFloat> back = fromString(semantics, StringRef(text, size_t(n)));
  if (back && back->bitwiseIsEqual(*this)) {
    append(StringRef(text, size_t(n)));
    return;
  }
  n = std::snprintf(text, sizeof(text), "%.17G", value);
  StringRef printed(text, size_t(n));
  append(printed);
  // %G can print a bare integer, as for f64 16777217; the suffix makes it 16777217.0, so it still
  // reads as floating point.
  if (!printed.contains('.') && !printed.contains('E'))
    append(".0");
}

std::string APFloat::toString() const {
  SmallVector<char, 32> text;
  toString(text);
  return std::string(text.data(), text.size());
}

void APFloat::print(raw_ostream& os) const {
  os << toString();
}

raw_ostream& operator<<(raw_ostream& os, const APFloat& value) {
  value.print(os);
  return os;
}

} // namespace quarn
