//===- STLExtras.h - Range helpers ------------------------------*- C++ -*-===//
//
// Small algorithms over whole ranges (any_of, find_if, is_contained, ...),
// range adaptors (enumerate, zip, reverse, drop_begin, seq,
// make_early_inc_range) and the interleave helpers printers use to join
// elements with separators.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_STLEXTRAS_H
#define QUARN_STLEXTRAS_H

#include "quarn/SmallVector.h"
#include "quarn/StringRef.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <tuple>
#include <type_traits>
#include <utility>

namespace quarn {

//===----------------------------------------------------------------------===//
// iterator_range
//===----------------------------------------------------------------------===//

template <typename It> class iterator_range {
public:
  iterator_range(It first, It last) : first(std::move(first)), last(std::move(last)) {}
  // Stores only the container's iterators, so the container must outlive the range and must not
  // invalidate them. The constraint stops this forwarding constructor from taking over copies of
  // an iterator_range itself.
  template <typename Container>
  requires(!std::is_same_v<std::remove_cvref_t<Container>, iterator_range>)
      iterator_range(Container&& container)
      : first(std::begin(container)), last(std::end(container)) {}

  It begin() const { return first; }
  It end() const { return last; }
  bool empty() const { return first == last; }

private:
  It first, last;
};

// Both bounds deduce the same It, so an iterator and a const_iterator of one container do not mix
// here.
template <typename It> iterator_range<It> make_range(It first, It last) {
  return iterator_range<It>(std::move(first), std::move(last));
}
// Accepts the iterator pair that lookups such as std::equal_range return.
template <typename It> iterator_range<It> make_range(std::pair<It, It> bounds) {
  return iterator_range<It>(std::move(bounds.first), std::move(bounds.second));
}

namespace detail {
// Asks for begin() of an lvalue (Range&) whatever Range was deduced as, which matches how the
// functions below use their named parameter.
template <typename Range> using IterOf = decltype(std::begin(std::declval<Range&>()));
// The element type without reference or const, so containers built from it own copies of the
// elements.
template <typename Range>
using ValueOf = std::remove_cvref_t<decltype(*std::begin(std::declval<Range&>()))>;
} // namespace detail

//===----------------------------------------------------------------------===//
// Algorithms over whole ranges
//===----------------------------------------------------------------------===//

template <typename R, typename P> bool any_of(R&& range, P pred) {
  return std::any_of(std::begin(range), std::end(range), pred);
}
// True for an empty range, as is none_of; any_of answers false there.
template <typename R, typename P> bool all_of(R&& range, P pred) {
  return std::all_of(std::begin(range), std::end(range), pred);
}
template <typename R, typename P> bool none_of(R&& range, P pred) {
  return std::none_of(std::begin(range), std::end(range), pred);
}
// Answers an iterator into `range`, equal to its end when nothing matches. Test against end before
// dereferencing, and do not keep the result of searching a temporary container. The same holds for
// find_if_not and find.
template <typename R, typename P> auto find_if(R&& range, P pred) {
  return std::find_if(std::begin(range), std::end(range), pred);
}
template <typename R, typename P> auto find_if_not(R&& range, P pred) {
  return std::find_if_not(std::begin(range), std::end(range), pred);
}
template <typename R, typename T> auto find(R&& range, const T& value) {
  return std::find(std::begin(range), std::end(range), value);
}
// The result has the iterator's signed difference type, as in count; cast it before comparing with
// a size_t.
template <typename R, typename P> auto count_if(R&& range, P pred) {
  return std::count_if(std::begin(range), std::end(range), pred);
}
template <typename R, typename T> auto count(R&& range, const T& value) {
  return std::count(std::begin(range), std::end(range), value);
}
// A linear scan with ==, even over containers that have a faster lookup of their own.
template <typename R, typename T> bool is_contained(R&& range, const T& value) {
  return std::find(std::begin(range), std::end(range), value) != std::end(range);
}
// A braced list cannot deduce R&&, so is_contained({a, b}, x) needs this overload. The list
// elements and `value` must have exactly the same type T, since both take part in deduction.
template <typename T> bool is_contained(std::initializer_list<T> values, const T& value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}
// Elements that compare equal keep their relative order, which sort() below does not promise.
// `cmp` must be a strict weak ordering (less, not less-or-equal) in both.
template <typename R, typename Cmp = std::less<>> void stable_sort(R&& range, Cmp cmp = Cmp()) {
  std::stable_sort(std::begin(range), std::end(range), cmp);
}
template <typename R, typename Cmp = std::less<>> void sort(R&& range, Cmp cmp = Cmp()) {
  std::sort(std::begin(range), std::end(range), cmp);
}
template <typename R, typename Cmp = std::less<>> bool is_sorted(R&& range, Cmp cmp = Cmp()) {
  return std::is_sorted(std::begin(range), std::end(range), cmp);
}
// Answers an iterator, equal to end for an empty range, so check before dereferencing. Among equal
// maxima it is the first one; min_element behaves likewise for minima.
template <typename R, typename Cmp = std::less<>> auto max_element(R&& range, Cmp cmp = Cmp()) {
  return std::max_element(std::begin(range), std::end(range), cmp);
}
template <typename R, typename Cmp = std::less<>> auto min_element(R&& range, Cmp cmp = Cmp()) {
  return std::min_element(std::begin(range), std::end(range), cmp);
}
// The four-iterator form of std::equal also compares lengths, so {1, 2} and {1, 2, 3} are unequal
// and neither range is read past its end.
template <typename A, typename B> bool equal(A&& a, B&& b) {
  return std::equal(std::begin(a), std::end(a), std::begin(b), std::end(b));
}
// `out` must have room for one result per element, or be an inserter such as std::back_inserter.
// Answers the position after the last result written.
template <typename R, typename O, typename F> O transform(R&& range, O out, F fn) {
  return std::transform(std::begin(range), std::end(range), out, fn);
}
// Folds left to right. The running value is moved into `fn` at each step, so `fn` must return the
// new state; an empty range answers `init` unchanged.
template <typename R, typename T, typename F> T accumulate(R&& range, T init, F fn) {
  for (auto&& value : range)
    init = fn(std::move(init), value);
  return init;
}
/// Removes from `container` every element matching `pred`.
template <typename C, typename P> void erase_if(C& container, P pred) {
  // remove_if shifts the kept elements to the front in their old order and answers the new logical
  // end; erase then drops the leftover tail. Without the erase the size would not change.
  container.erase(std::remove_if(container.begin(), container.end(), pred), container.end());
}
template <typename R> bool hasSingleElement(R&& range) {
  // Looks at no more than the first two positions, so it stays cheap on long lists; std::next is
  // reached only once the range is known to be non-empty.
  auto it = std::begin(range), end = std::end(range);
  return it != end && std::next(it) == end;
}
// Constant time for random-access iterators; otherwise it walks the whole range.
template <typename R> size_t range_size(R&& range) {
  return size_t(std::distance(std::begin(range), std::end(range)));
}

// `range` should not be part of `container`: standard containers do not allow inserting a range of
// their own elements this way.
template <typename C, typename R> void append_range(C& container, R&& range) {
  container.insert(container.end(), std::begin(range), std::end(range));
}

template <unsigned N, typename R> auto to_vector(R&& range) {
  return SmallVector<detail::ValueOf<R>, N>(std::begin(range), std::end(range));
}
template <typename R> auto to_vector(R&& range) {
  return SmallVector<detail::ValueOf<R>>(std::begin(range), std::end(range));
}
/// The results of `fn` over `range`, in order.
template <typename R, typename F> auto map_to_vector(R&& range, F fn) {
  using Out = std::remove_cvref_t<decltype(fn(*std::begin(range)))>;
  // Out drops references and const from the result of `fn`, so a function returning const T&
  // yields a vector of copies, not of references.
  SmallVector<Out> out;
  for (auto&& value : range)
    out.push_back(fn(value));
  return out;
}

//===----------------------------------------------------------------------===//
// Range adaptors
//===----------------------------------------------------------------------===//

/// `range` back to front (bidirectional ranges, with or without rbegin()).
template <typename R> auto reverse(R&& range) {
  // Prefers the range's own reverse iterators and wraps begin/end only when there are none. Either
  // way the result holds just iterators, so `range` must outlive it.
  if constexpr (requires { std::rbegin(range); })
    return make_range(std::rbegin(range), std::rend(range));
  else
    return make_range(std::make_reverse_iterator(std::end(range)),
                      std::make_reverse_iterator(std::begin(range)));
}

/// `range` without its first `n` elements (all of them when shorter).
template <typename R> auto drop_begin(R&& range, size_t n = 1) {
  // Steps one element at a time and checks for the end before each step, so forward iterators
  // suffice and a large `n` yields an empty range instead of running past the end.
  auto first = std::begin(range);
  auto last = std::end(range);
  for (; n > 0 && first != last; --n)
    ++first;
  return make_range(first, last);
}
template <typename R> auto drop_end(R&& range, size_t n = 1) {
  auto first = std::begin(range);
  auto last = std::end(range);
  size_t size = size_t(std::distance(first, last));
  // Clamping `n` to the size keeps the unsigned subtraction from wrapping: with 5 elements, n = 2
  // keeps the first 3, while n = 9 becomes 5 and keeps none.
  return make_range(first, std::next(first, std::ptrdiff_t(size - std::min(n, size))));
}

/// Integers [begin, end).
template <typename T> class seq_iterator {
public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = const T*;
  using reference = T;

  seq_iterator() = default;
  explicit seq_iterator(T value) : value(value) {}
  // Returns by value because no stored element exists to refer to; `reference` is therefore plain
  // T.
  T operator*() const { return value; }
  // The cast back to T is needed because adding a ptrdiff_t widens narrower types.
  T operator[](difference_type n) const { return T(value + n); }
  seq_iterator& operator++() {
    ++value;
    return *this;
  }
  seq_iterator operator++(int) {
    seq_iterator old = *this;
    ++value;
    return old;
  }
  seq_iterator& operator--() {
    --value;
    return *this;
  }
  seq_iterator operator--(int) {
    seq_iterator old = *this;
    --value;
    return old;
  }
  seq_iterator& operator+=(difference_type n) {
    value = T(value + n);
    return *this;
  }
  seq_iterator& operator-=(difference_type n) {
    value = T(value - n);
    return *this;
  }
  friend seq_iterator operator+(seq_iterator it, difference_type n) { return it += n; }
  friend seq_iterator operator+(difference_type n, seq_iterator it) { return it += n; }
  friend seq_iterator operator-(seq_iterator it, difference_type n) { return it -= n; }
  // Converts each side before subtracting, so an unsigned T gives a signed distance: 2u - 5u
  // answers -3 instead of wrapping.
  friend difference_type operator-(seq_iterator a, seq_iterator b) {
    return difference_type(a.value) - difference_type(b.value);
  }
  // Range-based for needs !=, which C++20 rewrites from this ==.
  friend bool operator==(seq_iterator a, seq_iterator b) { return a.value == b.value; }
  friend auto operator<=>(seq_iterator a, seq_iterator b) { return a.value <=> b.value; }

private:
  T value{};
};

template <typename T> iterator_range<seq_iterator<T>> seq(T begin, T end) {
  // Loops stop on equality, so a start beyond the end would never meet it by counting up. Clamping
  // makes seq(5, 3) the empty range [5, 5).
  if (end < begin)
    end = begin;
  return make_range(seq_iterator<T>(begin), seq_iterator<T>(end));
}
// Starts at 0; a negative `end` gives an empty range through the clamp above.
template <typename T> iterator_range<seq_iterator<T>> seq(T end) {
  return seq<T>(T(0), end);
}
// seq_inclusive(2, 4) becomes seq(2, 5) and yields 2, 3, 4. `end` must be below the largest T,
// because the exclusive bound is end + 1.
template <typename T> iterator_range<seq_iterator<T>> seq_inclusive(T begin, T end) {
  return seq<T>(begin, T(end + 1));
}

/// One element of enumerate(): its position and a reference to it.
/// Supports `auto [index, value]` as well as index() and value().
template <typename Ref> class enumerate_item {
public:
  enumerate_item(size_t position, Ref ref) : position(position), ref(std::forward<Ref>(ref)) {}
  size_t index() const { return position; }
  Ref value() const { return ref; }

  // The accessor structured bindings call, together with the std::tuple_size and
  // std::tuple_element specialisations at the end of the file. Index 0 is a copy of the position.
  // Index 1 keeps the type Ref, so for an lvalue reference, assigning to the bound name changes
  // the element in the range.
  template <size_t I> decltype(auto) get() const {
    if constexpr (I == 0)
      return position;
    else
      return static_cast<Ref>(ref);
  }

private:
  size_t position;
  Ref ref;
};

template <typename It> class enumerate_iterator {
public:
  using Ref = decltype(*std::declval<It&>());
  using iterator_category = std::forward_iterator_tag;
  using value_type = enumerate_item<Ref>;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = value_type;

  enumerate_iterator(It it, size_t position) : it(it), position(position) {}
  value_type operator*() const { return value_type(position, *it); }
  enumerate_iterator& operator++() {
    ++it;
    ++position;
    return *this;
  }
  enumerate_iterator operator++(int) {
    enumerate_iterator old = *this;
    ++*this;
    return old;
  }
  // Ignores the position: end() is built with position 0, while an iterator that has walked 3
  // elements holds 3. Comparing positions too would keep the loop from ending.
  friend bool operator==(const enumerate_iterator& a, const enumerate_iterator& b) {
    return a.it == b.it;
  }

private:
  It it;
  size_t position;
};

/// (index, element) pairs over `range`. A temporary range is kept alive for
/// the loop.
template <typename R> class enumerate_range {
public:
  explicit enumerate_range(R&& range) : range(std::forward<R>(range)) {}
  auto begin() { return enumerate_iterator(std::begin(range), 0); }
  auto end() { return enumerate_iterator(std::end(range), 0); }

private:
  // For an lvalue argument R is deduced as a reference, so this refers to the caller's range; for
  // a temporary R is a plain type and the range is moved in here. Iterators point into this
  // member, so they must not outlive the enumerate_range.
  R range;
};
template <typename R> enumerate_range<R> enumerate(R&& range) {
  return enumerate_range<R>(std::forward<R>(range));
}

/// Pairs of elements of two ranges, stopping at the shorter.
template <typename A, typename B> class zip_iterator {
public:
  using value_type = std::tuple<decltype(*std::declval<A&>()), decltype(*std::declval<B&>())>;
  using iterator_category = std::forward_iterator_tag;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = value_type;

  zip_iterator(A a, B b) : a(a), b(b) {}
  // A tuple of whatever the two iterators yield, usually references, so `auto [x, y]` still names
  // the original elements rather than copies.
  value_type operator*() const { return value_type(*a, *b); }
  zip_iterator& operator++() {
    ++a;
    ++b;
    return *this;
  }
  zip_iterator operator++(int) {
    zip_iterator old = *this;
    ++*this;
    return old;
  }
  /// Equal when either side reached the other's position (the end sentinel).
  friend bool operator==(const zip_iterator& x, const zip_iterator& y) {
    // With lengths 2 and 3, two steps bring `a` to its end while `b` still has an element; the ||
    // stops there. Requiring both to match would step past the end of the shorter range.
    return x.a == y.a || x.b == y.b;
  }

private:
  A a;
  B b;
};

template <typename RA, typename RB> class zip_range {
public:
  zip_range(RA&& a, RB&& b) : a(std::forward<RA>(a)), b(std::forward<RB>(b)) {}
  auto begin() { return zip_iterator(std::begin(a), std::begin(b)); }
  auto end() { return zip_iterator(std::end(a), std::end(b)); }

private:
  // As in enumerate_range, each member is a reference for an lvalue argument and an owned object
  // for a temporary, independently of the other.
  RA a;
  RB b;
};
template <typename RA, typename RB> zip_range<RA, RB> zip(RA&& a, RB&& b) {
  return zip_range<RA, RB>(std::forward<RA>(a), std::forward<RB>(b));
}
template <typename RA, typename RB> zip_range<RA, RB> zip_equal(RA&& a, RB&& b) {
  return zip_range<RA, RB>(std::forward<RA>(a), std::forward<RB>(b));
}

/// Advances before handing out each element, so the loop body may erase the
/// current element.
template <typename It> class early_inc_iterator {
public:
  using iterator_category = std::input_iterator_tag;
  using value_type = typename std::iterator_traits<It>::value_type;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = decltype(*std::declval<It&>());

  explicit early_inc_iterator(It it) : it(it) {}
  // Moves the stored iterator on before the element is handed out, so erasing that element leaves
  // the loop with a position already past it. Dereference exactly once per step: a second * would
  // skip an element.
  reference operator*() {
    It current = it;
    ++it;
    return *current;
  }
  // Does nothing, because operator* has already advanced; advancing here as well would visit only
  // every other element.
  early_inc_iterator& operator++() { return *this; }
  friend bool operator==(const early_inc_iterator& a, const early_inc_iterator& b) {
    return a.it == b.it;
  }

private:
  It it;
};
template <typename R> auto make_early_inc_range(R&& range) {
  using It = detail::IterOf<R>;
  // The end is taken once, up front. The body may erase the current element only if that leaves
  // the following position and the end valid, as std::list does.
  return make_range(early_inc_iterator<It>(std::begin(range)),
                    early_inc_iterator<It>(std::end(range)));
}

//===----------------------------------------------------------------------===//
// interleave
//===----------------------------------------------------------------------===//

template <typename It, typename Each, typename Between>
void interleave(It first, It last, Each each, Between between) {
  if (first == last)
    return;
  // Handling the first element outside the loop places `between` only between neighbours: three
  // elements give three calls of `each` and two of `between`, and a single element gives no
  // separator.
  each(*first);
  for (++first; first != last; ++first) {
    between();
    each(*first);
  }
}
/// Calls `each` on every element and `between` between neighbours.
template <typename R, typename Each, typename Between>
requires(std::is_invocable_v<Between>) void interleave(R&& range, Each each, Between between) {
  // The constraint on Between keeps this overload away from (range, os, ", ") calls, whose third
  // argument is text and not callable.
  interleave(std::begin(range), std::end(range), each, between);
}
/// Streams each element through `each`, writing `separator` between them.
template <typename R, typename Stream, typename Each>
requires(!std::is_invocable_v<Each>) void interleave(R&& range, Stream& os, Each each,
                                                     StringRef separator) {
  // `each` receives only the element and must write to the stream itself, usually through a
  // capture; `os` here serves the separators alone.
  interleave(std::begin(range), std::end(range), each, [&] { os << separator; });
}
/// Streams the elements with `os << element`, `separator` between them.
template <typename R, typename Stream>
requires(!std::is_invocable_v<Stream&>) void interleave(R&& range, Stream& os,
                                                        StringRef separator) {
  interleave(
      std::begin(range), std::end(range), [&](const auto& value) { os << value; },
      [&] { os << separator; });
}
template <typename R, typename Stream> void interleaveComma(R&& range, Stream& os) {
  interleave(std::forward<R>(range), os, StringRef(", "));
}
template <typename R, typename Stream, typename Each>
void interleaveComma(R&& range, Stream& os, Each each) {
  // `each` does its own writing here too; only the ", " goes through `os`.
  interleave(std::begin(range), std::end(range), each, [&] { os << ", "; });
}

} // namespace quarn

namespace std {
template <typename Ref>
struct tuple_size<quarn::enumerate_item<Ref>> : std::integral_constant<size_t, 2> {};
template <typename Ref> struct tuple_element<0, quarn::enumerate_item<Ref>> {
  using type = size_t;
};
// Keeps Ref as it is, reference included, to agree with what get<1>() returns; a stripped type
// would make structured bindings name copies.
template <typename Ref> struct tuple_element<1, quarn::enumerate_item<Ref>> { using type = Ref; };
} // namespace std

#endif // QUARN_STLEXTRAS_H
