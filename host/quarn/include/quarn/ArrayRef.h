//===- ArrayRef.h - Non-owning views of contiguous elements -----*- C++ -*-===//
//
// ArrayRef<T> is a read-only pointer-and-length view; MutableArrayRef<T> is
// its writable twin. Both are cheap to copy and never own their elements, so a
// view must not outlive the storage it was built from (an initializer list
// lives only until the end of its full expression).
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_ARRAYREF_H
#define QUARN_ARRAYREF_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <type_traits>
#include <vector>

namespace quarn {

namespace detail {
/// A container whose data() points at elements viewable as `const T`
/// (qualification conversions only: no derived-to-base slicing).
template <typename C, typename T>
concept ContiguousOf = requires(C& c) {
  {c.data()};
  { c.size() } -> std::convertible_to<size_t>;
}
&&std::is_convertible_v<std::remove_pointer_t<decltype(std::declval<C&>().data())> (*)[], T (*)[]>;
} // namespace detail

// Every view is a pointer plus a length. The sub-view methods with fixed counts all go through the
// two-argument slice, so they clamp, while element access is unchecked: operator[] needs index <
// size(), and front and back need a non-empty view.
template <typename T> class ArrayRef {
public:
  using value_type = T;
  using pointer = const T*;
  using const_pointer = const T*;
  using reference = const T&;
  using const_reference = const T&;
  using iterator = const T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;

  constexpr ArrayRef() = default;
  constexpr ArrayRef(std::nullopt_t) {}
  // Stores the address of `one` and makes a view of length 1, so a temporary passed here must not
  // be viewed after its full expression ends.
  constexpr ArrayRef(const T& one) : ptr(&one), len(1) {}
  constexpr ArrayRef(const T* data, size_t length) : ptr(data), len(length) {}
  // Half-open range [from, to). `to` must not precede `from`, since a negative difference would
  // become a huge size_t length.
  constexpr ArrayRef(const T* from, const T* to) : ptr(from), len(size_t(to - from)) {}
  // N counts the whole array, so a view of the char array "ab" has 3 elements, including the
  // terminating NUL.
  template <size_t N> constexpr ArrayRef(const T (&array)[N]) : ptr(array), len(N) {}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"
#endif
  // The list's array lives until the end of the caller's full expression,
  // which is what passing `{1, 2}` to an ArrayRef parameter needs.
  constexpr ArrayRef(const std::initializer_list<T>& values)
      : ptr(values.begin() == values.end() ? nullptr : values.begin()), len(values.size()) {}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  /// Any contiguous container: std::vector, std::array, SmallVector, ...
  template <typename C>
  requires(detail::ContiguousOf<const C, const T> &&
           !std::is_same_v<std::remove_cvref_t<C>, ArrayRef>) constexpr ArrayRef(const C& container)
      : ptr(container.data()), len(size_t(container.size())) {}
  /// ArrayRef<U*> viewed as ArrayRef<const U*>.
  template <typename U>
  requires(std::is_convertible_v<U (*)[], T (*)[]> &&
           !std::is_same_v<U, T>) constexpr ArrayRef(const ArrayRef<U>& other)
      : ptr(other.data()), len(other.size()) {}

  constexpr iterator begin() const {
    return ptr;
  }
  constexpr iterator end() const {
    return ptr + len;
  }
  constexpr reverse_iterator rbegin() const {
    return reverse_iterator(end());
  }
  constexpr reverse_iterator rend() const {
    return reverse_iterator(begin());
  }
  constexpr const T* data() const {
    return ptr;
  }
  constexpr size_t size() const {
    return len;
  }
  constexpr bool empty() const {
    return len == 0;
  }
  constexpr const T& operator[](size_t index) const {
    return ptr[index];
  }
  constexpr const T& front() const {
    return ptr[0];
  }
  // On an empty view len - 1 wraps around, so callers check empty() first.
  constexpr const T& back() const {
    return ptr[len - 1];
  }

  /// Elements [start, start + n). Out-of-range requests are clamped.
  constexpr ArrayRef slice(size_t start, size_t n) const {
    // Clamping start first keeps len - start from wrapping below zero, and comparing n with what
    // remains avoids computing start + n, which could overflow. With len 5, slice(3, 10) yields
    // elements 3 and 4, and slice(9, 2) yields an empty view at the end.
    start = std::min(start, len);
    return ArrayRef(ptr + start, std::min(n, len - start));
  }
  // Passing len as the count asks for too much on purpose; the clamp cuts it to the elements left
  // after start.
  constexpr ArrayRef slice(size_t start) const {
    return slice(start, len);
  }
  constexpr ArrayRef drop_front(size_t n = 1) const {
    return slice(n);
  }
  // The min stops the subtraction from wrapping: with len 3, drop_back(5) becomes slice(0, 0), an
  // empty view.
  constexpr ArrayRef drop_back(size_t n = 1) const {
    return slice(0, len - std::min(n, len));
  }
  constexpr ArrayRef take_front(size_t n = 1) const {
    return slice(0, n);
  }
  // The early return covers n >= len, where len - n would wrap. With len 5, take_back(2) is
  // drop_front(3), leaving elements 3 and 4.
  constexpr ArrayRef take_back(size_t n = 1) const {
    return n >= len ? *this : drop_front(len - n);
  }
  // The view starts at the first element that fails `pred`, and is empty when none fails. Later
  // elements are not tested, even if they would satisfy `pred`.
  template <typename Pred> ArrayRef drop_while(Pred pred) const {
    return ArrayRef(std::find_if_not(begin(), end(), pred), end());
  }
  template <typename Pred> ArrayRef take_while(Pred pred) const {
    return ArrayRef(begin(), std::find_if_not(begin(), end(), pred));
  }

  // Copies the elements into a vector that owns them, so the result may outlive the viewed
  // storage.
  std::vector<T> vec() const {
    return std::vector<T>(begin(), end());
  }
  // Implicit, so passing a view where a vector is expected copies all elements.
  operator std::vector<T>() const {
    return vec();
  }

  // Lengths must be compared first: this form of std::equal takes no end for the second range and
  // would read past a shorter `other`.
  bool equals(ArrayRef other) const {
    return len == other.len && std::equal(begin(), end(), other.begin());
  }

  friend bool operator==(ArrayRef a, ArrayRef b) {
    return a.equals(b);
  }
  friend bool operator!=(ArrayRef a, ArrayRef b) {
    return !a.equals(b);
  }

private:
  const T* ptr = nullptr;
  size_t len = 0;
};

// For a vector or std::array argument the more specialized guides below win over this one, so the
// view covers the container's elements instead of being a one-element view of the container.
template <typename T> ArrayRef(const T&) -> ArrayRef<T>;
template <typename T> ArrayRef(const T*, size_t) -> ArrayRef<T>;
template <typename T> ArrayRef(const T*, const T*) -> ArrayRef<T>;
template <typename T, size_t N> ArrayRef(const T (&)[N]) -> ArrayRef<T>;
template <typename T> ArrayRef(const std::vector<T>&) -> ArrayRef<T>;
template <typename T, size_t N> ArrayRef(const std::array<T, N>&) -> ArrayRef<T>;
template <typename T> ArrayRef(const std::initializer_list<T>&) -> ArrayRef<T>;

// Adds no storage of its own: the base keeps the pointer as const T*, and the accessors here hide
// the base ones to give back writable access. Hiding is not virtual, so code using it as an
// ArrayRef<T> sees read-only elements. drop_while and take_while are inherited unchanged and
// return a read-only ArrayRef.
template <typename T> class MutableArrayRef : public ArrayRef<T> {
public:
  using iterator = T*;
  using reverse_iterator = std::reverse_iterator<iterator>;

  constexpr MutableArrayRef() = default;
  constexpr MutableArrayRef(std::nullopt_t) {}
  constexpr MutableArrayRef(T& one) : ArrayRef<T>(one) {}
  constexpr MutableArrayRef(T* data, size_t length) : ArrayRef<T>(data, length) {}
  constexpr MutableArrayRef(T* from, T* to) : ArrayRef<T>(from, to) {}
  template <size_t N> constexpr MutableArrayRef(T (&array)[N]) : ArrayRef<T>(array) {}
  // The exact match on T rejects containers whose data() yields const elements. Excluding types
  // derived from ArrayRef<T> keeps a read-only view from becoming writable and leaves copies to
  // the copy constructor.
  template <typename C>
  requires(requires(C& c) {
    { c.data() } -> std::convertible_to<T*>;
    { c.size() } -> std::convertible_to<size_t>;
  } && std::is_same_v<std::remove_pointer_t<decltype(std::declval<C&>().data())>, T> &&
           !std::is_base_of_v<ArrayRef<T>,
                              std::remove_cvref_t<C>>) constexpr MutableArrayRef(C& container)
      : ArrayRef<T>(container.data(), size_t(container.size())) {}

  // Casting const away is sound because each constructor takes its elements through a non-const T
  // pointer or reference. Constness is shallow: a const MutableArrayRef still gives writable
  // elements.
  constexpr T* data() const { return const_cast<T*>(ArrayRef<T>::data()); }
  constexpr iterator begin() const { return data(); }
  constexpr iterator end() const { return data() + this->size(); }
  constexpr reverse_iterator rbegin() const { return reverse_iterator(end()); }
  constexpr reverse_iterator rend() const { return reverse_iterator(begin()); }
  constexpr T& operator[](size_t index) const { return data()[index]; }
  constexpr T& front() const { return data()[0]; }
  constexpr T& back() const { return data()[this->size() - 1]; }

  // Repeats the base clamping so that the result stays writable; the base slice would return an
  // ArrayRef.
  constexpr MutableArrayRef slice(size_t start, size_t n) const {
    start = std::min(start, this->size());
    return MutableArrayRef(data() + start, std::min(n, this->size() - start));
  }
  constexpr MutableArrayRef slice(size_t start) const { return slice(start, this->size()); }
  constexpr MutableArrayRef drop_front(size_t n = 1) const { return slice(n); }
  constexpr MutableArrayRef drop_back(size_t n = 1) const {
    return slice(0, this->size() - std::min(n, this->size()));
  }
  constexpr MutableArrayRef take_front(size_t n = 1) const { return slice(0, n); }
  constexpr MutableArrayRef take_back(size_t n = 1) const {
    return n >= this->size() ? *this : drop_front(this->size() - n);
  }
};

template <typename T> MutableArrayRef(T&) -> MutableArrayRef<T>;
template <typename T> MutableArrayRef(T*, size_t) -> MutableArrayRef<T>;
template <typename T, size_t N> MutableArrayRef(T (&)[N]) -> MutableArrayRef<T>;
template <typename T> MutableArrayRef(std::vector<T>&) -> MutableArrayRef<T>;
template <typename T, size_t N> MutableArrayRef(std::array<T, N>&) -> MutableArrayRef<T>;

template <typename T> ArrayRef<T> makeArrayRef(const T* data, size_t length) {
  return ArrayRef<T>(data, length);
}
// Borrows the vector's buffer, so the view dangles once the vector reallocates or is destroyed.
template <typename T> ArrayRef<T> makeArrayRef(const std::vector<T>& values) {
  return ArrayRef<T>(values);
}

} // namespace quarn

#endif // QUARN_ARRAYREF_H
