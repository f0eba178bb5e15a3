//===- APInt.cpp - Fixed-width arbitrary-precision integers ---------------===//
//
// Word-array arithmetic for APInt. The top word keeps the bits above the width
// clear, so word-wise equality, hashing and comparisons need no masking.
// Widths of at most 64 bits take native fast paths.
//
//===----------------------------------------------------------------------===//

#include "quarn/APInt.h"

#include <algorithm>
#include <bit>

namespace quarn {

namespace {
using u128 = unsigned __int128;

// Widths above maxBitWidth are capped silently, so bitWidth may end up below the width asked for.
// Methods that compute with numBits themselves, such as getHighBitsSet and sext, clamp it first to
// agree with the constructors.
unsigned clampWidth(unsigned numBits) {
  return std::min(numBits, APInt::maxBitWidth);
}

// Other characters give 99, above the largest radix of 36, so the one digit >= radix test in
// fromString rejects both foreign characters and digits too large for the radix.
unsigned digitOf(char c) {
  if (c >= '0' && c <= '9')
    return unsigned(c - '0');
  if (c >= 'a' && c <= 'z')
    return unsigned(c - 'a' + 10);
  if (c >= 'A' && c <= 'Z')
    return unsigned(c - 'A' + 10);
  return 99;
}
} // namespace

//===----------------------------------------------------------------------===//
// Construction
//===----------------------------------------------------------------------===//

APInt::APInt(unsigned numBits, uint64_t value, bool isSigned) : bitWidth(clampWidth(numBits)) {
  unsigned n = wordsFor(bitWidth);
  // A negative signed value fills the upper words with ones, so -5 at 128 bits stays -5; other
  // input fills them with zeros.
  uint64_t fill = (isSigned && int64_t(value) < 0) ? ~uint64_t(0) : 0;
  words.assign(n, fill);
  words[0] = value;
  clearUnusedBits();
}

// Missing source words read as zero and surplus ones are dropped, which lets zext use this
// constructor for widening and truncation alike.
APInt::APInt(unsigned numBits, ArrayRef<uint64_t> source) : bitWidth(clampWidth(numBits)) {
  unsigned n = wordsFor(bitWidth);
  words.assign(n, 0);
  for (unsigned i = 0; i < n && i < source.size(); ++i)
    words[i] = source[i];
  clearUnusedBits();
}

// Returns nullopt for empty text, a lone sign, a radix outside 2 to 36 or a bad digit. A value too
// large for the width is not an error but wraps modulo 2^numBits: "300" at 8 bits gives 44.
std::optional<APInt> APInt::fromString(unsigned numBits, StringRef text, uint8_t radix) {
  APInt result(numBits, 0);
  bool negative = false;
  if (text.consume_front("-"))
    negative = true;
  else
    text.consume_front("+");
  if (text.empty() || radix < 2 || radix > 36)
    return std::nullopt;
  // result = result * radix^k + chunk for chunks of k digits that fit one
  // word, over the words that may be nonzero yet: the cost grows with the
  // digits, not with the width. Wrapping at the width is the same whether
  // done per digit or per chunk.
  unsigned n = result.getNumWords();
  unsigned used = 1;
  size_t pos = 0;
  while (pos < text.size()) {
    uint64_t chunk = 0, multiplier = 1;
    // Stops before multiplier * radix could overflow, and chunk stays below multiplier, so neither
    // wraps. Radix 10 takes up to 19 digits per chunk, radix 16 takes 15.
    for (; pos < text.size() && multiplier <= ~uint64_t(0) / radix; ++pos) {
      unsigned digit = digitOf(text[pos]);
      if (digit >= radix)
        return std::nullopt;
      chunk = chunk * radix + digit;
      multiplier *= radix;
    }
    uint64_t carry = chunk;
    for (unsigned i = 0; i < used; ++i) {
      u128 product = u128(result.words[i]) * multiplier + carry;
      result.words[i] = uint64_t(product);
      carry = uint64_t(product >> 64);
    }
    // The carry fits one word, so used grows by at most one per chunk. Once the top word is in
    // use, a carry out of it lies above the width and is dropped.
    if (carry && used < n)
      result.words[used++] = carry;
    if (used == n)
      result.clearUnusedBits();
  }
  if (negative)
    result = -result;
  return result;
}

APInt::APInt(unsigned numBits, StringRef text, uint8_t radix)
    : APInt(fromString(numBits, text, radix).value_or(APInt(numBits, 0))) {}

APInt APInt::getAllOnes(unsigned numBits) {
  return APInt(numBits, ~uint64_t(0), /*isSigned=*/true);
}

APInt APInt::getSignedMaxValue(unsigned numBits) {
  APInt result = getAllOnes(numBits);
  if (result.bitWidth)
    result.clearBit(result.bitWidth - 1);
  return result;
}

APInt APInt::getSignedMinValue(unsigned numBits) {
  APInt result(numBits, 0);
  if (result.bitWidth)
    result.setBit(result.bitWidth - 1);
  return result;
}

APInt APInt::getOneBitSet(unsigned numBits, unsigned bit) {
  APInt result(numBits, 0);
  result.setBit(bit);
  return result;
}

// Sets the half-open range [low, high): width 8 with 2 and 5 gives 0x1C. An empty or reversed
// range gives zero.
APInt APInt::getBitsSet(unsigned numBits, unsigned low, unsigned high) {
  APInt result(numBits, 0);
  high = std::min(high, result.bitWidth);
  for (unsigned bit = low; bit < high; ++bit)
    result.setBit(bit);
  return result;
}

APInt APInt::getLowBitsSet(unsigned numBits, unsigned count) {
  return getBitsSet(numBits, 0, count);
}

APInt APInt::getHighBitsSet(unsigned numBits, unsigned count) {
  unsigned width = clampWidth(numBits);
  // Without this limit, width - count would wrap below zero. Width 8 with count 3 gives 0xE0.
  count = std::min(count, width);
  return getBitsSet(width, width - count, width);
}

// Operations that can set bits above the width, such as addition, multiplication, left shift and
// complement, end with this call; countLeadingZeros and popcount would otherwise count stray bits.
void APInt::clearUnusedBits() {
  if (bitWidth == 0) {
    words[0] = 0;
    return;
  }
  unsigned used = bitWidth % 64;
  // A width that is a multiple of 64 uses the whole top word; without the test the mask would be 0
  // and erase it.
  if (used)
    words.back() &= (uint64_t(1) << used) - 1;
}

// Binary operations take the width of the left operand. A narrower right operand is zero-extended,
// so 8-bit 0xFF becomes 255 at width 16, and a wider one loses its high bits.
APInt APInt::matchWidth(const APInt& rhs) const {
  return rhs.zextOrTrunc(bitWidth);
}

// Saturates at bitWidth, the amount from which shl and lshr return zero, so a huge shift amount
// does not wrap to a small one.
unsigned APInt::clampShift(const APInt& amount) const {
  if (amount.getActiveBits() > 32)
    return bitWidth;
  return unsigned(std::min<uint64_t>(amount.getZExtValue(), bitWidth));
}

//===----------------------------------------------------------------------===//
// Queries
//===----------------------------------------------------------------------===//

int64_t APInt::getSExtValue() const {
  if (bitWidth == 0)
    return 0;
  if (bitWidth >= 64)
    return int64_t(words[0]);
  // Moves the sign bit up to bit 63 and shifts back arithmetically: 8-bit 0xFF moves by 56 and
  // returns as -1.
  unsigned shift = 64 - bitWidth;
  return int64_t(words[0] << shift) >> shift;
}

uint64_t APInt::getLimitedValue(uint64_t limit) const {
  if (getActiveBits() > 64)
    return limit;
  return std::min(words[0], limit);
}

bool APInt::isZero() const {
  return std::all_of(words.begin(), words.end(), [](uint64_t w) { return w == 0; });
}

bool APInt::isOne() const {
  if (bitWidth == 0 || words[0] != 1)
    return false;
  return std::all_of(words.begin() + 1, words.end(), [](uint64_t w) { return w == 0; });
}

bool APInt::isAllOnes() const {
  return popcount() == bitWidth;
}

bool APInt::isMaxSignedValue() const {
  return bitWidth && !isNegative() && countTrailingOnes() == bitWidth - 1;
}

bool APInt::isMinSignedValue() const {
  return bitWidth && isNegative() && countTrailingZeros() == bitWidth - 1;
}

unsigned APInt::countLeadingZeros() const {
  unsigned total = 0;
  unsigned top = getNumWords() - 1;
  for (unsigned i = top + 1; i-- > 0;) {
    // The top word holds bitWidth - 64 * top usable bits, 6 at width 70, so its 58 unused bits are
    // taken off the count. The value 1 at that width gives 6 + 63 = 69.
    unsigned bitsHere = i == top ? bitWidth - 64 * top : 64;
    if (words[i] == 0) {
      total += bitsHere;
      continue;
    }
    total += unsigned(std::countl_zero(words[i])) - (64 - bitsHere);
    break;
  }
  return total;
}

unsigned APInt::countLeadingOnes() const {
  return (~*this).countLeadingZeros();
}

unsigned APInt::countTrailingZeros() const {
  unsigned total = 0;
  for (uint64_t w : words) {
    if (w == 0) {
      total += 64;
      continue;
    }
    total += unsigned(std::countr_zero(w));
    break;
  }
  // A zero value counts whole words, 128 at width 70, so the sum is limited to the width.
  return std::min(total, bitWidth);
}

unsigned APInt::countTrailingOnes() const {
  return (~*this).countTrailingZeros();
}

unsigned APInt::popcount() const {
  unsigned total = 0;
  for (uint64_t w : words)
    total += unsigned(std::popcount(w));
  return total;
}

// Gives the smallest signed width that holds the value by dropping the repeated sign bits except
// one. At width 8, 5 has 5 leading zeros and needs 4 bits; -1 has 8 leading ones and needs 1.
unsigned APInt::getSignificantBits() const {
  unsigned signBits = isNegative() ? countLeadingOnes() : countLeadingZeros();
  return bitWidth - signBits + 1;
}

//===----------------------------------------------------------------------===//
// Bits
//===----------------------------------------------------------------------===//

void APInt::setBit(unsigned bit) {
  // An index outside the width is ignored, as in clearBit and flipBit, so these neither touch the
  // unused bits nor run past the array.
  if (bit < bitWidth)
    words[bit / 64] |= uint64_t(1) << (bit % 64);
}

void APInt::clearBit(unsigned bit) {
  if (bit < bitWidth)
    words[bit / 64] &= ~(uint64_t(1) << (bit % 64));
}

void APInt::flipBit(unsigned bit) {
  if (bit < bitWidth)
    words[bit / 64] ^= uint64_t(1) << (bit % 64);
}

void APInt::setAllBits() {
  std::fill(words.begin(), words.end(), ~uint64_t(0));
  clearUnusedBits();
}

void APInt::clearAllBits() {
  std::fill(words.begin(), words.end(), 0);
}

void APInt::flipAllBits() {
  for (uint64_t& w : words)
    w = ~w;
  clearUnusedBits();
}

APInt APInt::extractBits(unsigned numBits, unsigned position) const {
  return lshr(position).zextOrTrunc(numBits);
}

//===----------------------------------------------------------------------===//
// Arithmetic
//===----------------------------------------------------------------------===//

APInt APInt::operator+(const APInt& rhsIn) const {
  // The recursion goes one level deep, because matchWidth returns the width of *this; the other
  // binary operators use the same pattern.
  if (rhsIn.bitWidth != bitWidth)
    return *this + matchWidth(rhsIn);
  APInt result(*this);
  uint64_t carry = 0;
  for (unsigned i = 0; i < getNumWords(); ++i) {
    u128 sum = u128(words[i]) + rhsIn.words[i] + carry;
    result.words[i] = uint64_t(sum);
    carry = uint64_t(sum >> 64);
  }
  result.clearUnusedBits();
  return result;
}

APInt APInt::operator-(const APInt& rhsIn) const {
  if (rhsIn.bitWidth != bitWidth)
    return *this - matchWidth(rhsIn);
  APInt result(*this);
  uint64_t borrow = 0;
  for (unsigned i = 0; i < getNumWords(); ++i) {
    uint64_t a = words[i], b = rhsIn.words[i];
    uint64_t diff = a - b - borrow;
    // With equal words, an incoming borrow still takes the difference below zero. In 128-bit 0 - 1
    // both words end up all ones: the low one borrows through a < b, the high one through a == b.
    borrow = (a < b) || (a == b && borrow) ? 1 : 0;
    result.words[i] = diff;
  }
  result.clearUnusedBits();
  return result;
}

APInt APInt::operator*(const APInt& rhsIn) const {
  if (rhsIn.bitWidth != bitWidth)
    return *this * matchWidth(rhsIn);
  unsigned n = getNumWords();
  if (n == 1) {
    APInt result(bitWidth, words[0] * rhsIn.words[0]);
    return result;
  }
  APInt result(bitWidth, 0);
  for (unsigned i = 0; i < n; ++i) {
    if (words[i] == 0)
      continue;
    uint64_t carry = 0;
    // Partial products from word n upward are multiples of 2^(64n) and vanish at this width. The
    // u128 cannot overflow: (2^64 - 1)^2 plus two more words of 2^64 - 1 is exactly 2^128 - 1.
    for (unsigned j = 0; i + j < n; ++j) {
      u128 product = u128(words[i]) * rhsIn.words[j] + result.words[i + j] + carry;
      result.words[i + j] = uint64_t(product);
      carry = uint64_t(product >> 64);
    }
  }
  result.clearUnusedBits();
  return result;
}

APInt APInt::operator-() const {
  return APInt(bitWidth, 0) - *this;
}

// Division by zero gives quotient 0 and remainder lhs instead of trapping. quotient must not be
// the same object as lhs, because it is assigned while lhs is still to be read.
void APInt::udivrem(const APInt& lhs, const APInt& rhsIn, APInt& quotient, APInt& remainder) {
  unsigned width = lhs.bitWidth;
  APInt rhs = lhs.matchWidth(rhsIn);
  if (rhs.isZero()) {
    quotient = APInt(width, 0);
    remainder = lhs;
    return;
  }
  if (lhs.getNumWords() == 1) {
    quotient = APInt(width, lhs.words[0] / rhs.words[0]);
    remainder = APInt(width, lhs.words[0] % rhs.words[0]);
    return;
  }
  if (rhs.getActiveBits() <= 64) {
    // One-word divisor: schoolbook from the top word down.
    uint64_t divisor = rhs.words[0];
    APInt q(width, 0);
    uint64_t rem = 0;
    for (unsigned i = lhs.getNumWords(); i-- > 0;) {
      // rem is below divisor, so the quotient of this two-word value fits one word and the cast
      // loses nothing.
      u128 current = (u128(rem) << 64) | lhs.words[i];
      q.words[i] = uint64_t(current / divisor);
      rem = uint64_t(current % divisor);
    }
    quotient = q;
    remainder = APInt(width, rem);
    return;
  }
  // Wide divisor: restoring division, one bit at a time. The running
  // remainder gets one spare bit since doubling it may pass 2^width.
  APInt q(width, 0);
  APInt r(width + 1, 0);
  APInt wideRhs = rhs.zext(width + 1);
  // Higher bits of lhs are zero and would leave r at zero, so the loop starts at its top set bit.
  // Each step doubles r, brings in the next bit and subtracts the divisor if it fits, which leaves
  // r below the divisor. In miniature, 7 by 2 takes r to 1, then 3 less 2 with quotient bit 1,
  // then 3 less 2 with bit 0: quotient 3, remainder 1.
  for (unsigned bit = lhs.getActiveBits(); bit-- > 0;) {
    r = r.shl(1);
    if (lhs[bit])
      r.words[0] |= 1;
    if (r.uge(wideRhs)) {
      r = r - wideRhs;
      q.setBit(bit);
    }
  }
  quotient = q;
  remainder = r.trunc(width);
}

// Truncates toward zero, and the remainder takes the sign of the dividend: -7 by 2 gives -3 and
// -1. The signed minimum by -1 wraps back to the minimum.
void APInt::sdivrem(const APInt& lhs, const APInt& rhsIn, APInt& quotient, APInt& remainder) {
  APInt rhs = lhs.matchWidth(rhsIn);
  if (rhs.isZero()) {
    quotient = APInt(lhs.bitWidth, 0);
    remainder = lhs;
    return;
  }
  bool lhsNegative = lhs.isNegative();
  bool rhsNegative = rhs.isNegative();
  // Magnitudes as unsigned values; the signed minimum is its own magnitude.
  APInt lhsMagnitude = lhsNegative ? -lhs : lhs;
  APInt rhsMagnitude = rhsNegative ? -rhs : rhs;
  udivrem(lhsMagnitude, rhsMagnitude, quotient, remainder);
  if (lhsNegative != rhsNegative)
    quotient = -quotient;
  if (lhsNegative)
    remainder = -remainder;
}

APInt APInt::udiv(const APInt& rhs) const {
  APInt q, r;
  udivrem(*this, rhs, q, r);
  return q;
}
APInt APInt::urem(const APInt& rhs) const {
  APInt q, r;
  udivrem(*this, rhs, q, r);
  return r;
}
APInt APInt::sdiv(const APInt& rhs) const {
  APInt q, r;
  sdivrem(*this, rhs, q, r);
  return q;
}
APInt APInt::srem(const APInt& rhs) const {
  APInt q, r;
  sdivrem(*this, rhs, q, r);
  return r;
}

APInt APInt::sadd_ov(const APInt& rhsIn, bool& overflow) const {
  APInt rhs = matchWidth(rhsIn);
  APInt result = *this + rhs;
  // A sum overflows when both operands share a sign and the result does not: at width 8, 100 + 100
  // becomes -56.
  overflow = isNonNegative() == rhs.isNonNegative() && result.isNonNegative() != isNonNegative();
  return result;
}
APInt APInt::uadd_ov(const APInt& rhsIn, bool& overflow) const {
  APInt rhs = matchWidth(rhsIn);
  APInt result = *this + rhs;
  // A wrapped sum is smaller than either operand: 200 + 100 at width 8 gives 44.
  overflow = result.ult(rhs);
  return result;
}
APInt APInt::ssub_ov(const APInt& rhsIn, bool& overflow) const {
  APInt rhs = matchWidth(rhsIn);
  APInt result = *this - rhs;
  // Operands of equal sign cannot overflow here. At width 8, -100 - 100 wraps to 56, whose sign
  // differs from the left operand's.
  overflow = isNonNegative() != rhs.isNonNegative() && result.isNonNegative() != isNonNegative();
  return result;
}
APInt APInt::usub_ov(const APInt& rhsIn, bool& overflow) const {
  APInt rhs = matchWidth(rhsIn);
  overflow = ult(rhs);
  return *this - rhs;
}
APInt APInt::smul_ov(const APInt& rhsIn, bool& overflow) const {
  APInt rhs = matchWidth(rhsIn);
  APInt result = *this * rhs;
  // Divides the wrapped product back; a result other than *this means bits were lost. The minimum
  // times -1 needs its own test, since the product wraps to the minimum and dividing by -1 wraps
  // to it again. Zero is excluded first because division by it gives 0, which would look like an
  // overflow.
  overflow = !isZero() && !rhs.isZero() &&
             (result.sdiv(rhs) != *this || (isMinSignedValue() && rhs.isAllOnes()));
  return result;
}
APInt APInt::umul_ov(const APInt& rhsIn, bool& overflow) const {
  APInt rhs = matchWidth(rhsIn);
  APInt result = *this * rhs;
  overflow = !isZero() && !rhs.isZero() && result.udiv(rhs) != *this;
  return result;
}
APInt APInt::sdiv_ov(const APInt& rhsIn, bool& overflow) const {
  APInt rhs = matchWidth(rhsIn);
  overflow = isMinSignedValue() && rhs.isAllOnes();
  return sdiv(rhs);
}

//===----------------------------------------------------------------------===//
// Bitwise operations and shifts
//===----------------------------------------------------------------------===//

APInt APInt::operator~() const {
  APInt result(*this);
  result.flipAllBits();
  return result;
}

APInt APInt::operator&(const APInt& rhsIn) const {
  if (rhsIn.bitWidth != bitWidth)
    return *this & matchWidth(rhsIn);
  APInt result(*this);
  // No clearing is needed afterwards: the unused bits are zero in both operands, and AND, OR and
  // XOR keep them zero.
  for (unsigned i = 0; i < getNumWords(); ++i)
    result.words[i] &= rhsIn.words[i];
  return result;
}

APInt APInt::operator|(const APInt& rhsIn) const {
  if (rhsIn.bitWidth != bitWidth)
    return *this | matchWidth(rhsIn);
  APInt result(*this);
  for (unsigned i = 0; i < getNumWords(); ++i)
    result.words[i] |= rhsIn.words[i];
  return result;
}

APInt APInt::operator^(const APInt& rhsIn) const {
  if (rhsIn.bitWidth != bitWidth)
    return *this ^ matchWidth(rhsIn);
  APInt result(*this);
  for (unsigned i = 0; i < getNumWords(); ++i)
    result.words[i] ^= rhsIn.words[i];
  return result;
}

APInt APInt::shl(unsigned amount) const {
  APInt result(bitWidth, 0);
  if (amount >= bitWidth)
    return result;
  unsigned n = getNumWords();
  unsigned wordShift = amount / 64, bitShift = amount % 64;
  for (unsigned i = n; i-- > wordShift;) {
    uint64_t value = words[i - wordShift] << bitShift;
    // Brings in the high bits of the word below. With bitShift 0 the right shift would be by 64,
    // which is undefined, and the lowest source word has no word below it.
    if (bitShift && i - wordShift > 0)
      value |= words[i - wordShift - 1] >> (64 - bitShift);
    result.words[i] = value;
  }
  result.clearUnusedBits();
  return result;
}

// Needs no clearUnusedBits, since bits move down and zeros enter from the top.
APInt APInt::lshr(unsigned amount) const {
  APInt result(bitWidth, 0);
  if (amount >= bitWidth)
    return result;
  unsigned n = getNumWords();
  unsigned wordShift = amount / 64, bitShift = amount % 64;
  for (unsigned i = 0; i + wordShift < n; ++i) {
    uint64_t value = words[i + wordShift] >> bitShift;
    if (bitShift && i + wordShift + 1 < n)
      value |= words[i + wordShift + 1] << (64 - bitShift);
    result.words[i] = value;
  }
  return result;
}

APInt APInt::ashr(unsigned amount) const {
  if (!isNegative())
    return lshr(amount);
  if (amount >= bitWidth)
    return getAllOnes(bitWidth);
  // Fills the vacated high bits with the sign: 8-bit 0x90 by 2 is 0x24 | 0xC0 = 0xE4.
  return lshr(amount) | getHighBitsSet(bitWidth, amount);
}

APInt APInt::rotl(unsigned amount) const {
  if (bitWidth == 0)
    return *this;
  amount %= bitWidth;
  if (amount == 0)
    return *this;
  // The two shifts cover disjoint bits: 8-bit 0x81 by 1 is 0x02 | 0x01 = 0x03.
  return shl(amount) | lshr(bitWidth - amount);
}

APInt APInt::rotr(unsigned amount) const {
  if (bitWidth == 0)
    return *this;
  amount %= bitWidth;
  return rotl(bitWidth - amount);
}

//===----------------------------------------------------------------------===//
// Comparisons and width changes
//===----------------------------------------------------------------------===//

int APInt::compareUnsigned(const APInt& rhsIn) const {
  if (rhsIn.bitWidth != bitWidth)
    return compareUnsigned(matchWidth(rhsIn));
  for (unsigned i = getNumWords(); i-- > 0;)
    if (words[i] != rhsIn.words[i])
      return words[i] < rhsIn.words[i] ? -1 : 1;
  return 0;
}

int APInt::compareSigned(const APInt& rhsIn) const {
  if (rhsIn.bitWidth != bitWidth)
    return compareSigned(matchWidth(rhsIn));
  bool lhsNegative = isNegative(), rhsNegative = rhsIn.isNegative();
  if (lhsNegative != rhsNegative)
    return lhsNegative ? -1 : 1;
  // Same sign: two's complement order matches unsigned order.
  return compareUnsigned(rhsIn);
}

APInt APInt::zext(unsigned numBits) const {
  return APInt(numBits, ArrayRef<uint64_t>(words.data(), words.size()));
}

APInt APInt::sext(unsigned numBits) const {
  // The fill count below uses the clamped width too, so it matches what zext produced. 8-bit 0x80
  // taken to 16 bits becomes 0x0080 | 0xFF00.
  numBits = clampWidth(numBits);
  APInt result = zext(numBits);
  if (numBits > bitWidth && isNegative())
    result = result | getHighBitsSet(numBits, numBits - bitWidth);
  return result;
}

APInt APInt::trunc(unsigned numBits) const {
  return zext(numBits);
}
APInt APInt::zextOrTrunc(unsigned numBits) const {
  return zext(numBits);
}
APInt APInt::sextOrTrunc(unsigned numBits) const {
  return numBits > bitWidth ? sext(numBits) : trunc(numBits);
}

//===----------------------------------------------------------------------===//
// Text and hashing
//===----------------------------------------------------------------------===//

void APInt::toString(SmallVectorImpl<char>& out, unsigned radix, bool isSigned) const {
  if (radix < 2 || radix > 36)
    radix = 10;
  if (isZero()) {
    out.push_back('0');
    return;
  }
  APInt magnitude = *this;
  if (isSigned && isNegative()) {
    out.push_back('-');
    // The signed minimum negates to itself, but its digits are then read as unsigned, so the 8-bit
    // pattern 0x80 prints as -128.
    magnitude = -*this;
  }
  if (magnitude.getNumWords() == 1 || magnitude.getActiveBits() <= 64) {
    uint64_t value = magnitude.words[0];
    char digits[64];
    unsigned count = 0;
    while (value) {
      digits[count++] = "0123456789abcdefghijklmnopqrstuvwxyz"[value % radix];
      value /= radix;
    }
    while (count)
      out.push_back(digits[--count]);
    return;
  }
  // Peel off as many digits per division as fit in one word, dividing only
  // the words still nonzero: the cost grows with the value, not the width.
  uint64_t chunk = radix;
  unsigned digitsPerChunk = 1;
  // For radix 10 this ends with chunk at 10^19 and 19 digits, the largest power that fits 64 bits.
  while (chunk <= ~uint64_t(0) / radix) {
    chunk *= radix;
    ++digitsPerChunk;
  }
  SmallVector<uint64_t, 8> rest(magnitude.words.begin(),
                                magnitude.words.begin() + (magnitude.getActiveBits() + 63) / 64);
  SmallVector<char, 64> reversed;
  while (!rest.empty()) {
    uint64_t remainder = 0;
    for (size_t i = rest.size(); i-- > 0;) {
      u128 current = (u128(remainder) << 64) | rest[i];
      rest[i] = uint64_t(current / chunk);
      remainder = uint64_t(current % chunk);
    }
    while (!rest.empty() && rest.back() == 0)
      rest.pop_back();
    uint64_t part = remainder;
    // Lower chunks must keep their leading zeros, while the top one drops them. For 3 * 10^19 + 5
    // the first pass pushes 5 and then 18 zeros, and the last pushes 3; reversed, the zeros stand
    // between the two.
    bool last = rest.empty();
    for (unsigned d = 0; d < digitsPerChunk; ++d) {
      if (last && part == 0)
        break;
      reversed.push_back("0123456789abcdefghijklmnopqrstuvwxyz"[part % radix]);
      part /= radix;
    }
  }
  for (unsigned i = unsigned(reversed.size()); i-- > 0;)
    out.push_back(reversed[i]);
}

std::string APInt::toString(bool isSigned, unsigned radix) const {
  SmallVector<char, 40> text;
  toString(text, radix, isSigned);
  return std::string(text.data(), text.size());
}

void APInt::print(raw_ostream& os, bool isSigned) const {
  os << toString(isSigned, 10);
}

// The width goes into the hash along with the words, and equal values of one width hash alike
// because their unused bits are zero.
hash_code hash_value(const APInt& value) {
  return hash_combine(value.bitWidth, hash_combine_range(value.words.begin(), value.words.end()));
}

} // namespace quarn
