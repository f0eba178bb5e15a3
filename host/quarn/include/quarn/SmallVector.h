//===- SmallVector.h - Vector with inline storage ---------------*- C++ -*-===//
//
// SmallVector<T, N> keeps up to N elements in the object itself and moves to
// the heap beyond that. SmallVectorImpl<T> is the size-independent base: take
// it by reference for out-parameters so callers choose N. Elements stay
// contiguous, so both convert to ArrayRef and MutableArrayRef.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_SMALLVECTOR_H
#define QUARN_SMALLVECTOR_H

#include "quarn/ArrayRef.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace quarn {

namespace detail {
/// Default inline element count: about 64 bytes of elements, at least one.
template <typename T> constexpr unsigned defaultInlineElements() {
  // Integer division rounds down, so a 4-byte T gets 16 slots and a 24-byte T gets 2. A T of 64
  // bytes or more still gets one.
  constexpr size_t budget = 64;
  return sizeof(T) >= budget ? 1u : unsigned(budget / sizeof(T));
}
// Tells the range constructor of SmallVector to stand aside for ArrayRef and MutableArrayRef
// arguments.
template <typename R> inline constexpr bool isArrayRef = false;
template <typename U> inline constexpr bool isArrayRef<ArrayRef<U>> = true;
template <typename U> inline constexpr bool isArrayRef<MutableArrayRef<U>> = true;
} // namespace detail

// Declared ahead because SmallVectorImpl uses SmallVector<T, 0> as a temporary. The default for N
// must stay here, since the definition below may not repeat it.
template <typename T, unsigned N = detail::defaultInlineElements<T>()> class SmallVector;

// At any time `first` points either to the inline buffer of the derived object or to a heap block
// owned by this vector. Slots below `count` hold live objects and slots from `count` up to `cap`
// are raw memory, so new elements are made by placement new or the uninitialized algorithms, never
// by assignment.
template <typename T> class SmallVectorImpl {
public:
  using value_type = T;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  // A memberwise copy would leave `first` pointing into the other object's buffer.
  SmallVectorImpl(const SmallVectorImpl&) = delete;

  ~SmallVectorImpl() {
    destroyRange(first, first + count);
    if (!isInline())
      ::operator delete(static_cast<void*>(first), std::align_val_t(alignof(T)));
  }

  // Access.
  iterator begin() { return first; }
  iterator end() { return first + count; }
  const_iterator begin() const { return first; }
  const_iterator end() const { return first + count; }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  T* data() { return first; }
  const T* data() const { return first; }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  size_t capacity() const { return cap; }
  T& operator[](size_t index) { return first[index]; }
  const T& operator[](size_t index) const { return first[index]; }
  T& front() { return first[0]; }
  const T& front() const { return first[0]; }
  T& back() { return first[count - 1]; }
  const T& back() const { return first[count - 1]; }

  // Growth.
  void reserve(size_t wanted) {
    // Grows to exactly `wanted`, without the doubling of nextCapacity, so calling this with size()
    // + 1 in a loop reallocates every time.
    if (wanted > cap)
      growTo(wanted);
  }
  void push_back(const T& value) {
    if (count == cap) {
      // `value` may live in this vector; copy it before reallocating.
      T copy(value);
      growTo(nextCapacity(count + 1));
      ::new (static_cast<void*>(first + count)) T(std::move(copy));
    } else {
      ::new (static_cast<void*>(first + count)) T(value);
    }
    ++count;
  }
  void push_back(T&& value) {
    if (count == cap) {
      // `value` may refer to an element here, and growTo destroys the old elements, so it is moved
      // out first.
      T moved(std::move(value));
      growTo(nextCapacity(count + 1));
      ::new (static_cast<void*>(first + count)) T(std::move(moved));
    } else {
      ::new (static_cast<void*>(first + count)) T(std::move(value));
    }
    ++count;
  }
  template <typename... Args> T& emplace_back(Args&&... args) {
    if (count == cap) {
      // The arguments may refer to elements of this vector, so the new element is built before
      // growTo invalidates them.
      T built(std::forward<Args>(args)...);
      growTo(nextCapacity(count + 1));
      ::new (static_cast<void*>(first + count)) T(std::move(built));
    } else {
      ::new (static_cast<void*>(first + count)) T(std::forward<Args>(args)...);
    }
    return first[count++];
  }
  // The vector must not be empty: `count` is unsigned and would wrap.
  void pop_back() {
    --count;
    first[count].~T();
  }
  T pop_back_val() {
    T value(std::move(back()));
    pop_back();
    return value;
  }

  // Excluding integral types keeps append(3, 7) on a vector of int from being taken as an iterator
  // pair; it reaches the count-and-value overload instead.
  template <typename It, typename = std::enable_if_t<!std::is_integral_v<It>>>
  void append(It from, It to) {
    // Forward iterators can be walked twice, so the length is measured first and the vector grows
    // at most once. Single-pass iterators would be used up by measuring, so their elements are
    // added one by one.
    if constexpr (std::is_base_of_v<std::forward_iterator_tag,
                                    typename std::iterator_traits<It>::iterator_category>) {
      size_t extra = size_t(std::distance(from, to));
      if (count + extra > cap) {
        if (mayAlias(from)) {
          // The source may live in this vector: copy it out before growing.
          SmallVector<T, 0> copies;
          copies.reserve(extra);
          // The reserve above makes everything fit, so this nested call takes the path without
          // growth and does not recurse further.
          copies.append(from, to);
          growTo(nextCapacity(count + extra));
          std::uninitialized_move(copies.begin(), copies.end(), first + count);
          count += extra;
          return;
        }
        growTo(nextCapacity(count + extra));
      }
      std::uninitialized_copy(from, to, first + count);
      // Raised only after construction has succeeded, so the destructor never meets a slot without
      // an object.
      count += extra;
    } else {
      for (; from != to; ++from)
        emplace_back(*from);
    }
  }
  void append(size_t n, const T& value) {
    if (count + n > cap) {
      // `value` may be an element of this vector, and growTo would destroy it before the fill
      // reads it.
      T copy(value);
      growTo(nextCapacity(count + n));
      std::uninitialized_fill_n(first + count, n, copy);
    } else {
      std::uninitialized_fill_n(first + count, n, value);
    }
    count += n;
  }
  void append(std::initializer_list<T> values) { append(values.begin(), values.end()); }
  template <typename Range, typename = decltype(std::begin(std::declval<Range&>()))>
  void append(Range&& range) {
    append(std::begin(range), std::end(range));
  }

  void assign(size_t n, const T& value) {
    // Copied before clear(), which would destroy `value` if it lives in this vector.
    T copy(value);
    clear();
    append(n, copy);
  }
  template <typename It, typename = std::enable_if_t<!std::is_integral_v<It>>>
  void assign(It from, It to) {
    // The range may lie in this vector, so it is copied out before clear() ends those elements;
    // the copies are then moved in.
    SmallVector<T, 0> copies(from, to);
    clear();
    append(std::make_move_iterator(copies.begin()), std::make_move_iterator(copies.end()));
  }
  void assign(std::initializer_list<T> values) {
    clear();
    append(values.begin(), values.end());
  }
  template <typename Range, typename = decltype(std::begin(std::declval<Range&>()))>
  void assign(Range&& range) {
    assign(std::begin(range), std::end(range));
  }

  // Keeps the current buffer and capacity, so refilling to the same size does not allocate.
  void clear() {
    destroyRange(first, first + count);
    count = 0;
  }
  void resize(size_t n) {
    if (n < count) {
      destroyRange(first + n, first + count);
      count = n;
      return;
    }
    reserve(n);
    // `count` advances with each element, so if a constructor throws, exactly the finished
    // elements are destroyed later.
    for (; count < n; ++count)
      ::new (static_cast<void*>(first + count)) T();
  }
  void resize(size_t n, const T& value) {
    if (n < count) {
      destroyRange(first + n, first + count);
      count = n;
      return;
    }
    append(n - count, value);
  }
  void truncate(size_t n) {
    if (n < count)
      resize(n);
  }

  iterator erase(const_iterator position) { return erase(position, position + 1); }
  iterator erase(const_iterator from, const_iterator to) {
    T* start = const_cast<T*>(from);
    T* stop = const_cast<T*>(to);
    // Moves the tail down over the erased range, then destroys the leftover slots. Erasing
    // positions 1 and 2 of [a, b, c, d, e] moves d and e to slots 1 and 2, destroys slots 3 and 4
    // and leaves a count of 3.
    T* newEnd = std::move(stop, end(), start);
    destroyRange(newEnd, end());
    count = size_t(newEnd - first);
    return start;
  }

  iterator insert(const_iterator position, const T& value) {
    return insert(position, size_t(1), value);
  }
  iterator insert(const_iterator position, T&& value) {
    // Kept as an index because growth in emplace_back would invalidate `position`.
    size_t index = size_t(position - first);
    T moved(std::move(value));
    emplace_back(std::move(moved));
    std::rotate(first + index, first + count - 1, first + count);
    return first + index;
  }
  iterator insert(const_iterator position, size_t n, const T& value) {
    size_t index = size_t(position - first);
    append(n, value);
    // The new elements are appended at the end and rotated into place. Inserting x at index 1 of
    // [a, b, c] gives [a, b, c, x], and the rotation turns that into [a, x, b, c].
    std::rotate(first + index, first + count - n, first + count);
    return first + index;
  }
  template <typename It, typename = std::enable_if_t<!std::is_integral_v<It>>>
  iterator insert(const_iterator position, It from, It to) {
    size_t index = size_t(position - first);
    size_t oldCount = count;
    append(from, to);
    std::rotate(first + index, first + oldCount, first + count);
    return first + index;
  }
  iterator insert(const_iterator position, std::initializer_list<T> values) {
    return insert(position, values.begin(), values.end());
  }
  template <typename... Args> iterator emplace(const_iterator position, Args&&... args) {
    // The temporary is complete before any element shifts, so the arguments may refer to elements
    // of this vector.
    return insert(position, T(std::forward<Args>(args)...));
  }

  void swap(SmallVectorImpl& other) {
    if (this == &other)
      return;
    // Two heap buffers can trade owners without touching an element. `inlineStorage` and
    // `inlineCap` are not swapped, as they describe each object's own buffer.
    if (!isInline() && !other.isInline()) {
      std::swap(first, other.first);
      std::swap(count, other.count);
      std::swap(cap, other.cap);
      return;
    }
    // At least one side is inline, and its elements cannot change owner by pointer, so the
    // contents go round through a temporary.
    SmallVector<T, 0> temp(std::move(*this));
    *this = std::move(other);
    other = std::move(temp);
  }

  SmallVectorImpl& operator=(const SmallVectorImpl& other) {
    if (this != &other) {
      clear();
      append(other.begin(), other.end());
    }
    return *this;
  }
  // A heap buffer is taken over whole, so pointers to its elements stay valid but now belong to
  // this vector. Inline elements live inside `other` and have to be moved one at a time. Either
  // way `other` ends up empty and usable.
  SmallVectorImpl& operator=(SmallVectorImpl&& other) noexcept {
    if (this == &other)
      return *this;
    if (!other.isInline()) {
      // Steal the heap buffer.
      destroyRange(first, first + count);
      if (!isInline())
        ::operator delete(static_cast<void*>(first), std::align_val_t(alignof(T)));
      first = other.first;
      count = other.count;
      cap = other.cap;
      // Without this, both vectors would free the same block.
      other.resetToInline();
      return *this;
    }
    clear();
    reserve(other.count);
    // clear() has left the slots raw, so elements are constructed here, not assigned.
    std::uninitialized_move(other.begin(), other.end(), first);
    count = other.count;
    // Moved-from elements are still live objects and must be destroyed.
    other.clear();
    return *this;
  }
  SmallVectorImpl& operator=(std::initializer_list<T> values) {
    assign(values);
    return *this;
  }

  friend bool operator==(const SmallVectorImpl& a, const SmallVectorImpl& b) {
    return a.count == b.count && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator!=(const SmallVectorImpl& a, const SmallVectorImpl& b) { return !(a == b); }
  friend bool operator<(const SmallVectorImpl& a, const SmallVectorImpl& b) {
    // The first differing element decides, and a prefix sorts before the longer vector: [1, 2] is
    // less than [1, 2, 0], which is less than [1, 3].
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator>(const SmallVectorImpl& a, const SmallVectorImpl& b) { return b < a; }
  friend bool operator<=(const SmallVectorImpl& a, const SmallVectorImpl& b) { return !(b < a); }
  friend bool operator>=(const SmallVectorImpl& a, const SmallVectorImpl& b) { return !(a < b); }

protected:
  // Only records the address. The buffer is a member of the derived class, whose members are
  // initialized after this base.
  SmallVectorImpl(T* inlineBuffer, size_t inlineCapacity)
      : first(inlineBuffer), count(0), cap(inlineCapacity), inlineStorage(inlineBuffer),
        inlineCap(inlineCapacity) {}

  // Decides whether `first` must be freed, so each place that replaces or releases the buffer has
  // to ask this first.
  bool isInline() const { return first == inlineStorage; }
  void resetToInline() {
    first = inlineStorage;
    count = 0;
    cap = inlineCap;
  }

private:
  template <typename It> bool mayAlias(It it) const {
    if constexpr (std::is_pointer_v<It> &&
                  std::is_same_v<std::remove_cv_t<std::remove_pointer_t<It>>, T>) {
      // std::less gives a total order even for pointers into unrelated arrays, where the built-in
      // operators promise none. Testing the start is enough, because a valid range that begins
      // outside this buffer cannot run into it.
      std::less_equal<const T*> le;
      std::less<const T*> lt;
      return le(first, it) && lt(it, first + count);
    } else {
      // Other iterators (adapters over our elements included) are copied
      // conservatively.
      return !std::is_pointer_v<It>;
    }
  }
  size_t nextCapacity(size_t minimum) const {
    // The added one lets a capacity of 0 grow: 0 becomes 1, 4 becomes 9, 9 becomes 19. A bulk
    // append can need more: from 4 with a minimum of 20, the result is 20.
    size_t grown = cap * 2 + 1;
    return grown > minimum ? grown : minimum;
  }
  // `newCap` must be at least `count`. Every pointer, reference and iterator to the elements is
  // invalid afterwards.
  void growTo(size_t newCap) {
    // Allocated with explicit alignment, so each matching delete must pass the same alignment.
    T* fresh = static_cast<T*>(::operator new(newCap * sizeof(T), std::align_val_t(alignof(T))));
    std::uninitialized_move(first, first + count, fresh);
    destroyRange(first, first + count);
    if (!isInline())
      ::operator delete(static_cast<void*>(first), std::align_val_t(alignof(T)));
    first = fresh;
    cap = newCap;
  }
  static void destroyRange(T* from, T* to) {
    if constexpr (!std::is_trivially_destructible_v<T>)
      for (; from != to; ++from)
        from->~T();
  }

  T* first;
  size_t count;
  size_t cap;
  // Set once at construction; it stays the same while the vector is on the heap, so resetToInline
  // can return to it.
  T* inlineStorage;
  size_t inlineCap;
};

template <typename T, unsigned N> class SmallVector : public SmallVectorImpl<T> {
  using Impl = SmallVectorImpl<T>;

public:
  SmallVector() : Impl(inlineBuffer(), N) {}
  // Like the other constructors, delegates to the default one first. The object then counts as
  // constructed, so its destructor cleans up if filling it throws.
  explicit SmallVector(size_t n) : SmallVector() { this->resize(n); }
  SmallVector(size_t n, const T& value) : SmallVector() { this->append(n, value); }
  template <typename It, typename = std::enable_if_t<!std::is_integral_v<It>>>
  SmallVector(It from, It to) : SmallVector() {
    this->append(from, to);
  }
  SmallVector(std::initializer_list<T> values) : SmallVector() {
    this->append(values.begin(), values.end());
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U, T>>>
  SmallVector(ArrayRef<U> values) : SmallVector() {
    this->append(values.begin(), values.end());
  }
  /// Any other range whose elements convert to T.
  template <typename Range,
            typename = std::enable_if_t<!std::is_base_of_v<Impl, std::remove_cvref_t<Range>> &&
                                        !detail::isArrayRef<std::remove_cvref_t<Range>> &&
                                        !std::is_convertible_v<Range, size_t>>,
            typename = decltype(std::begin(std::declval<Range&>()))>
  explicit SmallVector(Range&& range) : SmallVector() {
    this->append(std::begin(range), std::end(range));
  }

  // Needed beside the constructor from Impl: that one is not a copy constructor, and the implicit
  // one would be deleted because the base cannot be copied.
  SmallVector(const SmallVector& other) : SmallVector() {
    this->append(other.begin(), other.end());
  }
  SmallVector(const Impl& other) : SmallVector() { this->append(other.begin(), other.end()); }
  SmallVector(SmallVector&& other) noexcept : SmallVector() {
    Impl::operator=(std::move(static_cast<Impl&>(other)));
  }
  SmallVector(Impl&& other) noexcept : SmallVector() { Impl::operator=(std::move(other)); }

  // Goes through the base alone. A memberwise assignment would also copy the raw bytes of
  // `storage` over the live elements.
  SmallVector& operator=(const SmallVector& other) {
    Impl::operator=(other);
    return *this;
  }
  SmallVector& operator=(const Impl& other) {
    Impl::operator=(other);
    return *this;
  }
  SmallVector& operator=(SmallVector&& other) noexcept {
    Impl::operator=(std::move(static_cast<Impl&>(other)));
    return *this;
  }
  SmallVector& operator=(Impl&& other) {
    Impl::operator=(std::move(other));
    return *this;
  }
  SmallVector& operator=(std::initializer_list<T> values) {
    this->assign(values);
    return *this;
  }

private:
  T* inlineBuffer() { return reinterpret_cast<T*>(storage); }

  // Raw bytes, so no T is constructed until an element is added. With N of 0 one byte remains,
  // since an array cannot have zero length, while the capacity is still 0.
  alignas(T) unsigned char storage[N ? N * sizeof(T) : 1];
};

// Lets SmallVector(from, to) deduce T from the iterators, with N taking its default.
template <typename It>
SmallVector(It, It) -> SmallVector<typename std::iterator_traits<It>::value_type>;
template <typename T> SmallVector(ArrayRef<T>) -> SmallVector<T>;

// With these guides, ArrayRef(v) and MutableArrayRef(v) deduce the element type from a vector of
// any inline size.
template <typename T> ArrayRef(const SmallVectorImpl<T>&) -> ArrayRef<T>;
template <typename T, unsigned N> ArrayRef(const SmallVector<T, N>&) -> ArrayRef<T>;
template <typename T> MutableArrayRef(SmallVectorImpl<T>&) -> MutableArrayRef<T>;
template <typename T, unsigned N> MutableArrayRef(SmallVector<T, N>&) -> MutableArrayRef<T>;

} // namespace quarn

#endif // QUARN_SMALLVECTOR_H
