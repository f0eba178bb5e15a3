//===- MathExtras.h - Integer helpers for shapes and affine folds -*- C++ -*-===//
//
// Signed 64-bit division rounded toward +inf or -inf, a modulo with a
// non-negative result, overflow-checked add/sub/mul, and power-of-two
// queries. None of them has undefined behaviour: division by zero answers 0
// and the one overflowing quotient (INT64_MIN / -1) wraps to INT64_MIN.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_MATHEXTRAS_H
#define QUARN_MATHEXTRAS_H

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>

namespace quarn {

namespace detail {
/// Truncating quotient and remainder without the INT64_MIN / -1 trap.
constexpr void truncDivRem(int64_t x, int64_t y, int64_t& q, int64_t& r) {
  if (y == -1) {
    q = int64_t(0 - uint64_t(x));
    r = 0;
    return;
  }
  q = x / y;
  r = x % y;
}
} // namespace detail

/// ceil(x / y), e.g. 7/2 -> 4, -7/2 -> -3, -7/-2 -> 4.
constexpr int64_t divideCeilSigned(int64_t x, int64_t y) {
  if (y == 0)
    return 0;
  int64_t q = 0, r = 0;
  detail::truncDivRem(x, y, q, r);
  if (r != 0 && ((r < 0) == (y < 0)))
    ++q;
  return q;
}

/// floor(x / y), e.g. 7/2 -> 3, -7/2 -> -4.
constexpr int64_t divideFloorSigned(int64_t x, int64_t y) {
  if (y == 0)
    return 0;
  int64_t q = 0, r = 0;
  detail::truncDivRem(x, y, q, r);
  if (r != 0 && ((r < 0) != (y < 0)))
    --q;
  return q;
}

/// x modulo y in [0, |y|) (so -1 mod 4 is 3); 0 when y is 0.
constexpr int64_t mod(int64_t x, int64_t y) {
  if (y == 0)
    return 0;
  int64_t q = 0, r = 0;
  detail::truncDivRem(x, y, q, r);
  if (r < 0)
    r = y < 0 ? r - y : r + y;
  return r;
}

/// The sum, difference or product, or nullopt when it does not fit.
constexpr std::optional<int64_t> checkedAdd(int64_t a, int64_t b) {
  int64_t result = 0;
  if (__builtin_add_overflow(a, b, &result))
    return std::nullopt;
  return result;
}
constexpr std::optional<int64_t> checkedSub(int64_t a, int64_t b) {
  int64_t result = 0;
  if (__builtin_sub_overflow(a, b, &result))
    return std::nullopt;
  return result;
}
constexpr std::optional<int64_t> checkedMul(int64_t a, int64_t b) {
  int64_t result = 0;
  if (__builtin_mul_overflow(a, b, &result))
    return std::nullopt;
  return result;
}

constexpr bool isPowerOf2_64(uint64_t value) {
  return value && !(value & (value - 1));
}
/// floor(log2(value)); -1 for zero.
constexpr int Log2_64(uint64_t value) {
  return value ? 63 - std::countl_zero(value) : -1;
}
/// `value` rounded up to a multiple of `align` (non-zero).
constexpr uint64_t alignTo(uint64_t value, uint64_t align) {
  return align ? (value + align - 1) / align * align : value;
}

} // namespace quarn

#endif // QUARN_MATHEXTRAS_H
