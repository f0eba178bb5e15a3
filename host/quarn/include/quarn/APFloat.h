//===- APFloat.h - Binary floating-point values of several formats -*- C++ -*-===//
//
// APFloat holds one IEEE-754 binary value of a FloatSemantics format (f16,
// bf16, f32, f64) as its bit pattern. Narrow formats compute through double,
// which is exact for these widths: + - * / on f32/f16/bf16 operands computed
// in double and rounded once to the format give the correctly rounded result.
// Conversions round to nearest, ties to even, and overflow to infinity.
//
// Text:
//  - fromString accepts decimal text with optional sign, fraction and exponent
//    ("1.0", "-3e5", "2.3283063999999999E-10"), "inf"/"infinity"/"nan" with an
//    optional sign (any case), and hexadecimal bit patterns "0x7FC00000" (the
//    digits are the encoding, at most the format's width). f16/bf16 decimals
//    are rounded through double.
//  - toString prints `%.6e` ("1.000000e+00") when those digits read back to
//    the same value, else 17 significant digits in `%.17G` form
//    ("2.3283063999999999E-10"), with ".0" added if that has neither a point
//    nor an exponent. Infinities print "inf"/"-inf" and NaNs "nan"/"-nan":
//    use bitcastToAPInt to keep a NaN payload.
//
// operator== compares as IEEE does (NaN is unequal to itself, -0 == +0);
// bitwiseIsEqual and hash_value look at format and bits, for uniquing.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_APFLOAT_H
#define QUARN_APFLOAT_H

#include "quarn/APInt.h"
#include "quarn/Hashing.h"
#include "quarn/SmallVector.h"
#include "quarn/StringRef.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

class raw_ostream;

enum class FloatSemantics : uint8_t { F16, BF16, F32, F64 };

/// Total width in bits (16, 16, 32, 64).
unsigned getSizeInBits(FloatSemantics semantics);
/// Significand bits including the implicit leading one (11, 8, 24, 53).
unsigned getPrecision(FloatSemantics semantics);
/// "f16", "bf16", "f32", "f64".
StringRef getSemanticsName(FloatSemantics semantics);

class APFloat {
public:
  /// Bit flags describing what an operation lost.
  enum opStatus : unsigned {
    opOK = 0,
    opInvalidOp = 1,
    opDivByZero = 2,
    opOverflow = 4,
    opUnderflow = 8,
    opInexact = 16,
  };
  enum cmpResult { cmpLessThan, cmpEqual, cmpGreaterThan, cmpUnordered };
  /// Only round-to-nearest-even is provided.
  enum class roundingMode { NearestTiesToEven };
  static constexpr roundingMode rmNearestTiesToEven = roundingMode::NearestTiesToEven;

  /// +0.0 in f64.
  APFloat() : APFloat(0.0) {}
  explicit APFloat(double value);
  explicit APFloat(float value);
  /// `value` rounded to `semantics`.
  APFloat(FloatSemantics semantics, double value);
  /// The encoding `bits` (low getSizeInBits bits used).
  APFloat(FloatSemantics semantics, const APInt& bits);
  /// Parses like fromString; malformed text gives +0.
  APFloat(FloatSemantics semantics, StringRef text);

  static std::optional<APFloat> fromString(FloatSemantics semantics, StringRef text);
  static APFloat fromBits(FloatSemantics semantics, uint64_t bits);

  static APFloat getZero(FloatSemantics semantics, bool negative = false);
  static APFloat getOne(FloatSemantics semantics, bool negative = false);
  static APFloat getInf(FloatSemantics semantics, bool negative = false);
  /// A quiet NaN (payload only the quiet bit).
  static APFloat getNaN(FloatSemantics semantics, bool negative = false);
  static APFloat getQNaN(FloatSemantics semantics, bool negative = false) {
    return getNaN(semantics, negative);
  }
  /// The largest finite magnitude.
  static APFloat getLargest(FloatSemantics semantics, bool negative = false);
  /// The smallest positive (subnormal) magnitude.
  static APFloat getSmallest(FloatSemantics semantics, bool negative = false);
  static APFloat getSmallestNormalized(FloatSemantics semantics, bool negative = false);

  FloatSemantics getSemantics() const { return semantics; }
  unsigned getSizeInBits() const { return quarn::getSizeInBits(semantics); }

  double convertToDouble() const;
  /// Rounded to f32 first when wider.
  float convertToFloat() const;
  APInt bitcastToAPInt() const { return APInt(getSizeInBits(), bits); }
  uint64_t getBits() const { return bits; }

  bool isNaN() const;
  bool isInfinity() const;
  bool isZero() const;
  bool isNegative() const;
  bool isFinite() const { return !isNaN() && !isInfinity(); }
  bool isFiniteNonZero() const { return isFinite() && !isZero(); }
  bool isDenormal() const;
  bool isNormal() const { return isFiniteNonZero() && !isDenormal(); }
  bool isPosZero() const { return isZero() && !isNegative(); }
  bool isNegZero() const { return isZero() && isNegative(); }
  bool isPosInfinity() const { return isInfinity() && !isNegative(); }
  bool isNegInfinity() const { return isInfinity() && isNegative(); }
  bool isLargest() const;
  bool isSmallest() const;
  /// Bitwise equal to `value` rounded to this format (so -0.0 != 0.0).
  bool isExactlyValue(double value) const;

  /// Rounds this value to `to`, in place.
  opStatus convert(FloatSemantics to, bool* losesInfo = nullptr);
  opStatus convert(FloatSemantics to, roundingMode, bool* losesInfo) {
    return convert(to, losesInfo);
  }
  /// A copy rounded to `to`.
  APFloat convertedTo(FloatSemantics to, bool* losesInfo = nullptr) const;

  // Arithmetic in this value's format; the other operand is converted to it.
  opStatus add(const APFloat& rhs, roundingMode = rmNearestTiesToEven);
  opStatus subtract(const APFloat& rhs, roundingMode = rmNearestTiesToEven);
  opStatus multiply(const APFloat& rhs, roundingMode = rmNearestTiesToEven);
  opStatus divide(const APFloat& rhs, roundingMode = rmNearestTiesToEven);
  /// fmod: the remainder with the sign of this value.
  opStatus mod(const APFloat& rhs);
  void changeSign() { bits ^= signMask(); }
  void clearSign() { bits &= ~signMask(); }
  APFloat operator-() const {
    APFloat result(*this);
    result.changeSign();
    return result;
  }
  APFloat operator+(const APFloat& rhs) const;
  APFloat operator-(const APFloat& rhs) const;
  APFloat operator*(const APFloat& rhs) const;
  APFloat operator/(const APFloat& rhs) const;
  APFloat& operator+=(const APFloat& rhs) {
    add(rhs);
    return *this;
  }
  APFloat& operator-=(const APFloat& rhs) {
    subtract(rhs);
    return *this;
  }
  APFloat& operator*=(const APFloat& rhs) {
    multiply(rhs);
    return *this;
  }
  APFloat& operator/=(const APFloat& rhs) {
    divide(rhs);
    return *this;
  }

  cmpResult compare(const APFloat& rhs) const;
  bool bitwiseIsEqual(const APFloat& rhs) const {
    return semantics == rhs.semantics && bits == rhs.bits;
  }
  friend bool operator==(const APFloat& a, const APFloat& b) { return a.compare(b) == cmpEqual; }
  friend bool operator!=(const APFloat& a, const APFloat& b) { return !(a == b); }
  friend bool operator<(const APFloat& a, const APFloat& b) { return a.compare(b) == cmpLessThan; }
  friend bool operator>(const APFloat& a, const APFloat& b) {
    return a.compare(b) == cmpGreaterThan;
  }
  friend bool operator<=(const APFloat& a, const APFloat& b) {
    cmpResult r = a.compare(b);
    return r == cmpLessThan || r == cmpEqual;
  }
  friend bool operator>=(const APFloat& a, const APFloat& b) {
    cmpResult r = a.compare(b);
    return r == cmpGreaterThan || r == cmpEqual;
  }

  std::string toString() const;
  void toString(SmallVectorImpl<char>& out) const;
  void print(raw_ostream& os) const;

  friend hash_code hash_value(const APFloat& value) {
    return hash_combine(unsigned(value.semantics), value.bits);
  }

private:
  APFloat(FloatSemantics semantics, uint64_t bits, int) : semantics(semantics), bits(bits) {}
  uint64_t signMask() const { return uint64_t(1) << (getSizeInBits() - 1); }
  /// Stores `value` rounded to this format; answers the status.
  opStatus assignRounded(double value);

  FloatSemantics semantics;
  uint64_t bits;
};

raw_ostream& operator<<(raw_ostream& os, const APFloat& value);

} // namespace quarn

#endif // QUARN_APFLOAT_H
