//===- Hashing.h - Hash codes and byte hashing ------------------*- C++ -*-===//
//
// hash_code is the result of hashing; hash_value(x) hashes one value (found by
// argument-dependent lookup for user types, so handles define their own next
// to the class), hash_combine(xs...) mixes several in a fixed order and
// hash_combine_range a run of them. All are deterministic across runs for the
// same input bits (pointers hash by address). xxh3_64bits is the 64-bit XXH3
// byte hash with seed 0.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_HASHING_H
#define QUARN_HASHING_H

#include "quarn/ArrayRef.h"
#include "quarn/StringRef.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace quarn {

class hash_code {
public:
  hash_code() = default;
  hash_code(size_t value) : value(value) {}
  operator size_t() const { return value; }

  friend bool operator==(hash_code a, hash_code b) { return a.value == b.value; }
  friend bool operator!=(hash_code a, hash_code b) { return a.value != b.value; }
  friend hash_code hash_value(hash_code code) { return code; }

private:
  size_t value = 0;
};

uint64_t xxh3_64bits(ArrayRef<uint8_t> data);
inline uint64_t xxh3_64bits(StringRef text) {
  return xxh3_64bits(ArrayRef<uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

namespace detail {
/// Final mix of a 64-bit value (a bijection, so distinct inputs stay distinct).
constexpr uint64_t mix64(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}
/// Order-dependent combination of a running state with one more hash.
constexpr uint64_t combine64(uint64_t state, uint64_t next) {
  return mix64(state * 0x9e3779b97f4a7c15ULL + next + 0x632be59bd9b4e019ULL);
}
/// The state hash_combine starts from; also the hash of no values.
inline constexpr uint64_t hashSeed = 0x2545f4914f6cdd1dULL;
} // namespace detail

template <typename T>
requires(std::is_integral_v<T>) hash_code hash_value(T value) {
  return hash_code(size_t(detail::mix64(uint64_t(value))));
}
template <typename T>
requires(std::is_enum_v<T>) hash_code hash_value(T value) {
  return hash_value(std::underlying_type_t<T>(value));
}
template <typename T> hash_code hash_value(const T* pointer) {
  return hash_code(size_t(detail::mix64(uint64_t(reinterpret_cast<uintptr_t>(pointer)))));
}
inline hash_code hash_value(std::nullptr_t) {
  return hash_value(static_cast<const void*>(nullptr));
}
inline hash_code hash_value(const std::string& text) {
  return hash_value(StringRef(text));
}
inline hash_code hash_value(double value) {
  uint64_t bits;
  static_assert(sizeof(bits) == sizeof(value));
  std::memcpy(&bits, &value, sizeof(bits));
  return hash_value(bits);
}

template <typename A, typename B> hash_code hash_value(const std::pair<A, B>& pair);
template <typename... Ts> hash_code hash_value(const std::tuple<Ts...>& tuple);

namespace detail {
template <typename T> uint64_t hashOne(const T& value) {
  using quarn::hash_value;
  return uint64_t(size_t(hash_value(value)));
}
} // namespace detail

/// Hash of several values, mixed in argument order.
template <typename... Ts> hash_code hash_combine(const Ts&... values) {
  uint64_t state = detail::hashSeed;
  ((state = detail::combine64(state, detail::hashOne(values))), ...);
  return hash_code(size_t(state));
}

/// Hash of the values in [first, last), in order.
template <typename It> hash_code hash_combine_range(It first, It last) {
  uint64_t state = detail::hashSeed;
  size_t count = 0;
  for (; first != last; ++first, ++count)
    state = detail::combine64(state, detail::hashOne(*first));
  return hash_code(size_t(detail::combine64(state, count)));
}
template <typename Range> hash_code hash_combine_range(const Range& range) {
  return hash_combine_range(std::begin(range), std::end(range));
}

template <typename T> hash_code hash_value(ArrayRef<T> values) {
  return hash_combine_range(values.begin(), values.end());
}

template <typename A, typename B> hash_code hash_value(const std::pair<A, B>& pair) {
  return hash_combine(pair.first, pair.second);
}
template <typename... Ts> hash_code hash_value(const std::tuple<Ts...>& tuple) {
  return std::apply([](const auto&... values) { return hash_combine(values...); }, tuple);
}

} // namespace quarn

#endif // QUARN_HASHING_H
