//===- APInt.h - Fixed-width arbitrary-precision integers -------*- C++ -*-===//
//
// APInt is an integer of a fixed bit width (0 to 2^24 bits) stored in 64-bit
// words, low word first. It has no signedness: operations that care come in
// signed and unsigned forms (sdiv/udiv, slt/ult, ashr/lshr, sext/zext).
// Arithmetic wraps modulo 2^width. Binary operations expect equal widths; an
// operand of another width is first zero-extended or truncated to the left
// operand's width, so mismatches never read out of bounds.
//
// Division by zero does not trap: the quotient is 0 and the remainder is the
// dividend. The signed minimum divided by -1 wraps to the signed minimum.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_APINT_H
#define QUARN_APINT_H

#include "quarn/ArrayRef.h"
#include "quarn/Hashing.h"
#include "quarn/SmallVector.h"
#include "quarn/StringRef.h"
#include "quarn/raw_ostream.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

class APInt {
public:
  static constexpr unsigned maxBitWidth = 1u << 24;
  static constexpr unsigned wordBits = 64;

  /// A one-bit zero.
  APInt() : APInt(1, 0) {}
  /// `value` truncated to `numBits`; with isSigned, widths above 64 are
  /// filled with the sign of `value` (as int64_t).
  APInt(unsigned numBits, uint64_t value, bool isSigned = false);
  /// Words low first; missing words are zero, extra bits are dropped.
  APInt(unsigned numBits, ArrayRef<uint64_t> words);
  /// Parses `text` ("123", "-45"; radix 2, 8, 10, 16 without prefix) and
  /// wraps it to `numBits`. Malformed text gives zero; use fromString to
  /// detect it.
  APInt(unsigned numBits, StringRef text, uint8_t radix);

  APInt(const APInt&) = default;
  APInt& operator=(const APInt&) = default;
  /// A moved-from APInt is a one-bit zero, still safe to read.
  APInt(APInt&& other) noexcept : bitWidth(other.bitWidth), words(std::move(other.words)) {
    other.resetToOneBitZero();
  }
  APInt& operator=(APInt&& other) noexcept {
    if (this != &other) {
      bitWidth = other.bitWidth;
      words = std::move(other.words);
      other.resetToOneBitZero();
    }
    return *this;
  }

  /// Parses like the text constructor; nullopt when `text` is empty or has a
  /// character that is not a digit of `radix`.
  static std::optional<APInt> fromString(unsigned numBits, StringRef text, uint8_t radix = 10);

  static APInt getZero(unsigned numBits) { return APInt(numBits, 0); }
  static APInt getAllOnes(unsigned numBits);
  static APInt getMaxValue(unsigned numBits) { return getAllOnes(numBits); }
  static APInt getMinValue(unsigned numBits) { return getZero(numBits); }
  static APInt getSignedMaxValue(unsigned numBits);
  static APInt getSignedMinValue(unsigned numBits);
  static APInt getOneBitSet(unsigned numBits, unsigned bit);
  static APInt getLowBitsSet(unsigned numBits, unsigned count);
  static APInt getHighBitsSet(unsigned numBits, unsigned count);
  /// Bits [low, high).
  static APInt getBitsSet(unsigned numBits, unsigned low, unsigned high);

  unsigned getBitWidth() const { return bitWidth; }
  unsigned getNumWords() const { return unsigned(words.size()); }
  const uint64_t* getRawData() const { return words.data(); }

  /// The low 64 bits, unsigned.
  uint64_t getZExtValue() const { return words[0]; }
  /// Sign-extended to 64 bits when the width is at most 64; otherwise the
  /// low 64 bits read as signed.
  int64_t getSExtValue() const;
  /// The value, or `limit` when the value (unsigned) exceeds it.
  uint64_t getLimitedValue(uint64_t limit = ~uint64_t(0)) const;

  bool isZero() const;
  bool isOne() const;
  bool isAllOnes() const;
  bool isNegative() const { return bitWidth && (*this)[bitWidth - 1]; }
  bool isNonNegative() const { return !isNegative(); }
  bool isSignBitSet() const { return isNegative(); }
  bool isStrictlyPositive() const { return !isNegative() && !isZero(); }
  bool isMaxValue() const { return isAllOnes(); }
  bool isMinValue() const { return isZero(); }
  bool isMaxSignedValue() const;
  bool isMinSignedValue() const;
  bool isPowerOf2() const { return popcount() == 1; }
  /// True when the unsigned value fits in `n` bits.
  bool isIntN(unsigned n) const { return getActiveBits() <= n; }
  /// True when the signed value fits in `n` bits.
  bool isSignedIntN(unsigned n) const { return getSignificantBits() <= n; }

  /// Bits needed for the unsigned value (0 for zero).
  unsigned getActiveBits() const { return bitWidth - countLeadingZeros(); }
  /// Bits needed for the signed value, sign bit included.
  unsigned getSignificantBits() const;
  unsigned getMinSignedBits() const { return getSignificantBits(); }
  unsigned countLeadingZeros() const;
  unsigned countLeadingOnes() const;
  unsigned countTrailingZeros() const;
  unsigned countTrailingOnes() const;
  unsigned popcount() const;
  /// floor(log2(value)), or -1 for zero.
  int logBase2() const { return int(getActiveBits()) - 1; }
  /// log2 when a power of two, else -1.
  int exactLogBase2() const { return isPowerOf2() ? logBase2() : -1; }

  bool operator[](unsigned bit) const {
    return bit < bitWidth && ((words[bit / 64] >> (bit % 64)) & 1);
  }
  void setBit(unsigned bit);
  void clearBit(unsigned bit);
  void flipBit(unsigned bit);
  void setAllBits();
  void clearAllBits();
  void flipAllBits();
  /// `numBits` bits starting at `position`, as a new integer of that width.
  APInt extractBits(unsigned numBits, unsigned position) const;

  // Arithmetic (wrapping).
  APInt operator+(const APInt& rhs) const;
  APInt operator-(const APInt& rhs) const;
  APInt operator*(const APInt& rhs) const;
  APInt operator+(uint64_t rhs) const { return *this + APInt(bitWidth, rhs); }
  APInt operator-(uint64_t rhs) const { return *this - APInt(bitWidth, rhs); }
  APInt operator*(uint64_t rhs) const { return *this * APInt(bitWidth, rhs); }
  APInt operator-() const;
  APInt& operator+=(const APInt& rhs) { return *this = *this + rhs; }
  APInt& operator-=(const APInt& rhs) { return *this = *this - rhs; }
  APInt& operator*=(const APInt& rhs) { return *this = *this * rhs; }
  APInt& operator+=(uint64_t rhs) { return *this = *this + rhs; }
  APInt& operator-=(uint64_t rhs) { return *this = *this - rhs; }
  APInt& operator++() { return *this += 1; }
  APInt& operator--() { return *this -= 1; }

  APInt udiv(const APInt& rhs) const;
  APInt sdiv(const APInt& rhs) const;
  APInt urem(const APInt& rhs) const;
  APInt srem(const APInt& rhs) const;
  static void udivrem(const APInt& lhs, const APInt& rhs, APInt& quotient, APInt& remainder);
  static void sdivrem(const APInt& lhs, const APInt& rhs, APInt& quotient, APInt& remainder);

  // Arithmetic that also reports signed or unsigned overflow.
  APInt sadd_ov(const APInt& rhs, bool& overflow) const;
  APInt uadd_ov(const APInt& rhs, bool& overflow) const;
  APInt ssub_ov(const APInt& rhs, bool& overflow) const;
  APInt usub_ov(const APInt& rhs, bool& overflow) const;
  APInt smul_ov(const APInt& rhs, bool& overflow) const;
  APInt umul_ov(const APInt& rhs, bool& overflow) const;
  APInt sdiv_ov(const APInt& rhs, bool& overflow) const;

  // Bitwise.
  APInt operator~() const;
  APInt operator&(const APInt& rhs) const;
  APInt operator|(const APInt& rhs) const;
  APInt operator^(const APInt& rhs) const;
  APInt& operator&=(const APInt& rhs) { return *this = *this & rhs; }
  APInt& operator|=(const APInt& rhs) { return *this = *this | rhs; }
  APInt& operator^=(const APInt& rhs) { return *this = *this ^ rhs; }

  /// Shifts by `amount` bits; amounts of the width or more give 0 (or all
  /// sign bits for ashr).
  APInt shl(unsigned amount) const;
  APInt lshr(unsigned amount) const;
  APInt ashr(unsigned amount) const;
  APInt shl(const APInt& amount) const { return shl(clampShift(amount)); }
  APInt lshr(const APInt& amount) const { return lshr(clampShift(amount)); }
  APInt ashr(const APInt& amount) const { return ashr(clampShift(amount)); }
  APInt operator<<(unsigned amount) const { return shl(amount); }
  APInt& operator<<=(unsigned amount) { return *this = shl(amount); }
  APInt rotl(unsigned amount) const;
  APInt rotr(unsigned amount) const;

  // Comparisons.
  bool eq(const APInt& rhs) const { return compareUnsigned(rhs) == 0; }
  bool ne(const APInt& rhs) const { return !eq(rhs); }
  bool ult(const APInt& rhs) const { return compareUnsigned(rhs) < 0; }
  bool ule(const APInt& rhs) const { return compareUnsigned(rhs) <= 0; }
  bool ugt(const APInt& rhs) const { return compareUnsigned(rhs) > 0; }
  bool uge(const APInt& rhs) const { return compareUnsigned(rhs) >= 0; }
  bool slt(const APInt& rhs) const { return compareSigned(rhs) < 0; }
  bool sle(const APInt& rhs) const { return compareSigned(rhs) <= 0; }
  bool sgt(const APInt& rhs) const { return compareSigned(rhs) > 0; }
  bool sge(const APInt& rhs) const { return compareSigned(rhs) >= 0; }
  bool ult(uint64_t rhs) const { return ult(APInt(bitWidth, rhs)); }
  bool ugt(uint64_t rhs) const { return ugt(APInt(bitWidth, rhs)); }
  bool slt(int64_t rhs) const { return slt(APInt(bitWidth, uint64_t(rhs), true)); }
  bool sgt(int64_t rhs) const { return sgt(APInt(bitWidth, uint64_t(rhs), true)); }
  /// -1, 0 or 1.
  int compareUnsigned(const APInt& rhs) const;
  int compareSigned(const APInt& rhs) const;

  /// Same width and same bits.
  friend bool operator==(const APInt& a, const APInt& b) {
    return a.bitWidth == b.bitWidth && a.words == b.words;
  }
  friend bool operator!=(const APInt& a, const APInt& b) { return !(a == b); }
  /// Same value as the unsigned `value` (which must fit the width).
  bool operator==(uint64_t value) const { return getActiveBits() <= 64 && words[0] == value; }
  bool operator!=(uint64_t value) const { return !(*this == value); }

  // Width changes.
  APInt zext(unsigned numBits) const;
  APInt sext(unsigned numBits) const;
  APInt trunc(unsigned numBits) const;
  APInt zextOrTrunc(unsigned numBits) const;
  APInt sextOrTrunc(unsigned numBits) const;

  /// Text of the value in `radix` (2 to 36), with a '-' when isSigned and
  /// negative; no prefix.
  std::string toString(bool isSigned, unsigned radix = 10) const;
  void toString(SmallVectorImpl<char>& out, unsigned radix, bool isSigned) const;
  std::string toStringUnsigned(unsigned radix = 10) const { return toString(false, radix); }
  std::string toStringSigned(unsigned radix = 10) const { return toString(true, radix); }
  void print(raw_ostream& os, bool isSigned) const;

  friend hash_code hash_value(const APInt& value);

private:
  static unsigned wordsFor(unsigned numBits) { return numBits == 0 ? 1 : (numBits + 63) / 64; }
  void resetToOneBitZero() {
    bitWidth = 1;
    words.assign(1, 0);
  }
  /// Clears the bits above the width in the top word.
  void clearUnusedBits();
  /// `rhs` with this value's width.
  APInt matchWidth(const APInt& rhs) const;
  unsigned clampShift(const APInt& amount) const;

  unsigned bitWidth;
  SmallVector<uint64_t, 1> words;
};

/// The signed value as text (the usual way to print an APInt).
inline std::string toString(const APInt& value, unsigned radix, bool isSigned) {
  return value.toString(isSigned, radix);
}

inline raw_ostream& operator<<(raw_ostream& os, const APInt& value) {
  value.print(os, /*isSigned=*/true);
  return os;
}
} // namespace quarn

#endif // QUARN_APINT_H
