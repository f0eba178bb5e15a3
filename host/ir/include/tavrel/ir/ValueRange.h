//===- ValueRange.h - Cheap views over values, types, regions ---*- C++ -*-===//
//
// Non-owning, copyable ranges: ValueRange and TypeRange view any contiguous
// source (an array of values or types, an operation's operands or results)
// without copying; OperandRange, ResultRange, RegionRange and BlockRange view
// one operation's parts. All are random access and never own what they show.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_VALUERANGE_H
#define TAVREL_IR_VALUERANGE_H

#include "tavrel/ir/Value.h"

#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace tavrel {
// Passes lists of IR objects around as a base plus a count. For value, type and region ranges,
// iteration hands the base and an index to the range's static dereference; where several layouts
// are possible, a kind stored beside the pointer selects how to step. Slicing moves the base and
// changes the count without touching the elements. A type range made from values keeps the values'
// base and asks each value for its type when read. The source must therefore stay alive and in
// place while a view is used, and indices and slice bounds are the caller's responsibility.
class Block;
class Region;
class TypeRange;
class ValueRange;

namespace detail {
/// Random-access iterator over (base, index) that asks `RangeT` to
/// dereference; shared by every range below.
template <typename RangeT, typename BaseT, typename ValueT> class IndexedIterator {
public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = ValueT;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = ValueT;

  IndexedIterator() = default;
  IndexedIterator(BaseT base, std::ptrdiff_t index) : base(base), index(index) {}

  // The element is returned by value, since a result handle or an operand's type exists nowhere as
  // an object to refer to. Writing to what the iterator yields does not change the source.
  ValueT operator*() const { return RangeT::dereference(base, index); }
  // Relative to the current position: on an iterator at index 2, it[3] reads element 5.
  ValueT operator[](std::ptrdiff_t n) const { return RangeT::dereference(base, index + n); }
  IndexedIterator& operator++() {
    ++index;
    return *this;
  }
  IndexedIterator operator++(int) {
    IndexedIterator copy = *this;
    ++index;
    return copy;
  }
  IndexedIterator& operator--() {
    --index;
    return *this;
  }
  IndexedIterator operator--(int) {
    IndexedIterator copy = *this;
    --index;
    return copy;
  }
  IndexedIterator& operator+=(std::ptrdiff_t n) {
    index += n;
    return *this;
  }
  IndexedIterator& operator-=(std::ptrdiff_t n) {
    index -= n;
    return *this;
  }
  friend IndexedIterator operator+(IndexedIterator it, std::ptrdiff_t n) {
    it.index += n;
    return it;
  }
  friend IndexedIterator operator+(std::ptrdiff_t n, IndexedIterator it) {
    it.index += n;
    return it;
  }
  friend IndexedIterator operator-(IndexedIterator it, std::ptrdiff_t n) {
    it.index -= n;
    return it;
  }
  // Constant time, so std::distance over these iterators does not walk the elements.
  friend std::ptrdiff_t operator-(const IndexedIterator& a, const IndexedIterator& b) {
    return a.index - b.index;
  }
  // Like the other comparisons, this looks at the index alone. Iterators of two different ranges
  // at the same position compare equal, so only compare iterators taken from one range.
  friend bool operator==(const IndexedIterator& a, const IndexedIterator& b) {
    return a.index == b.index;
  }
  friend bool operator!=(const IndexedIterator& a, const IndexedIterator& b) {
    return a.index != b.index;
  }
  friend bool operator<(const IndexedIterator& a, const IndexedIterator& b) {
    return a.index < b.index;
  }
  friend bool operator>(const IndexedIterator& a, const IndexedIterator& b) {
    return a.index > b.index;
  }
  friend bool operator<=(const IndexedIterator& a, const IndexedIterator& b) {
    return a.index <= b.index;
  }
  friend bool operator>=(const IndexedIterator& a, const IndexedIterator& b) {
    return a.index >= b.index;
  }
  // Moving the iterator changes only the index, so getBase still answers the range's first element
  // and the current element is base plus index.
  std::ptrdiff_t getIndex() const { return index; }
  BaseT getBase() const { return base; }

private:
  // Value-initialized so that a pointer base starts out null in a default-constructed iterator.
  BaseT base{};
  std::ptrdiff_t index = 0;
};

/// A tagged pointer to the first element of one of the sources a ValueRange
/// or TypeRange can view.
struct RangeBase {
  // The element layout behind ptr. It must match what ptr was taken from, because both offset and
  // the dereference functions cast by it without a check.
  enum class Kind : uint8_t { Values, Operands, Results, Types };
  const void* ptr = nullptr;
  Kind kind = Kind::Values;

  RangeBase offset(std::ptrdiff_t n) const;
};

// Moves the base by n elements of its own kind. The target is only addressed, not read, so n may
// equal the element count, as when drop_front removes everything.
inline RangeBase RangeBase::offset(std::ptrdiff_t n) const {
  switch (kind) {
  case Kind::Values:
    return {static_cast<const Value*>(ptr) + n, kind};
  case Kind::Operands:
    return {static_cast<const OpOperand*>(ptr) + n, kind};
  case Kind::Results:
    // Results run downwards in memory and come in two sizes, so plain pointer arithmetic does not
    // work. With 64-bit pointers, result 5 starts 96 bytes before its op and result 6 starts 120
    // bytes before it. Stepping reads the tag of the result at ptr, and the test on n keeps a null
    // base of an empty range from being followed.
    return {n ? const_cast<OpResultImpl*>(static_cast<const OpResultImpl*>(ptr))
                    ->getNextResultAtOffset(n)
              : ptr,
            kind};
  case Kind::Types:
    return {static_cast<const Type*>(ptr) + n, kind};
  }
  // Reached only by a kind outside the enumerators; the base is then left unmoved.
  return *this;
}
inline Value dereferenceValue(const RangeBase& base, std::ptrdiff_t index) {
  switch (base.kind) {
  case RangeBase::Kind::Values:
    return static_cast<const Value*>(base.ptr)[index];
  case RangeBase::Kind::Operands:
    // Reads the operand slot at the time of the call, so a later OpOperand::set shows through an
    // existing view.
    return static_cast<const OpOperand*>(base.ptr)[index].get();
  case RangeBase::Kind::Results:
    // The base must be a real result even for index 0, since this calls a member on it. Iterating
    // an empty range never gets here because begin equals end.
    return Value(const_cast<OpResultImpl*>(static_cast<const OpResultImpl*>(base.ptr))
                     ->getNextResultAtOffset(index));
  // A type has no value behind it, so a base of types answers the null Value.
  case RangeBase::Kind::Types:
    break;
  }
  return Value();
}
inline Type dereferenceType(const RangeBase& base, std::ptrdiff_t index) {
  // Types are read straight from the array; the other kinds go through the value first.
  if (base.kind == RangeBase::Kind::Types)
    return static_cast<const Type*>(base.ptr)[index];
  Value v = dereferenceValue(base, index);
  // A null operand yields a null Type instead of being skipped, so positions in a type range keep
  // matching positions in the value range it came from.
  return v ? v.getType() : Type();
}

/// What ValueRange and TypeRange share: a tagged base and a count, random
/// access and slicing. `DerivedT::dereference(base, i)` reads an element.
template <typename DerivedT, typename ElementT> class TaggedRange {
public:
  using iterator = IndexedIterator<DerivedT, RangeBase, ElementT>;
  using value_type = ElementT;

  iterator begin() const { return iterator(base, 0); }
  // The end is just an index, so no address past the last element has to be formed, which matters
  // for results with their uneven layout.
  iterator end() const { return iterator(base, std::ptrdiff_t(count)); }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  ElementT operator[](size_t i) const { return DerivedT::dereference(base, std::ptrdiff_t(i)); }
  ElementT front() const { return (*this)[0]; }
  // Needs a non-empty range: count is unsigned, so count - 1 wraps around at zero.
  ElementT back() const { return (*this)[count - 1]; }
  // Keeps the kind and moves the base, without checking that start + n stays within count. On
  // eight results, slice(5, 2) sets the base to result 5, the last short one, and its element 1 is
  // then found through the owner as result 6, the first long one.
  DerivedT slice(size_t start, size_t n) const {
    DerivedT result;
    // Filling in the shared part through this reference means DerivedT only has to offer a default
    // constructor.
    TaggedRange& view = result;
    view.base = base.offset(std::ptrdiff_t(start));
    view.count = n;
    return result;
  }
  // n must not exceed size(), or the unsigned count - n wraps. Of five elements, drop_front(2) is
  // slice(2, 3), elements 2 to 4, and drop_back(2) is slice(0, 3), elements 0 to 2.
  DerivedT drop_front(size_t n = 1) const { return slice(n, count - n); }
  DerivedT drop_back(size_t n = 1) const { return slice(0, count - n); }
  DerivedT take_front(size_t n = 1) const { return slice(0, n); }

protected:
  TaggedRange() = default;
  TaggedRange(RangeBase base, size_t count) : base(base), count(count) {}

  RangeBase base;
  size_t count = 0;
};
} // namespace detail

//===----------------------------------------------------------------------===//
// OperandRange
//===----------------------------------------------------------------------===//

/// The values of a run of an operation's operands.
class OperandRange {
public:
  using iterator = detail::IndexedIterator<OperandRange, OpOperand*, Value>;
  using value_type = Value;

  OperandRange() = default;
  // beginIndex is carried along only for getBeginOperandIndex; element access uses first alone.
  // The caller must keep the two in step.
  OperandRange(OpOperand* first, unsigned count, unsigned beginIndex)
      : first(first), count(count), beginIndex(beginIndex) {}

  iterator begin() const { return iterator(first, 0); }
  iterator end() const { return iterator(first, count); }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  Value operator[](size_t i) const { return first[i].get(); }
  Value front() const { return (*this)[0]; }
  Value back() const { return (*this)[count - 1]; }

  /// Index of the first operand of the range in the owner's operand list.
  unsigned getBeginOperandIndex() const { return beginIndex; }
  TypeRange getTypes() const;
  TypeRange getType() const;
  // Advances the pointer and the operand index together. Slicing (1, 2) from a range that begins
  // at operand 2 gives operands 3 and 4 with a begin index of 3.
  OperandRange slice(size_t start, size_t n) const {
    return OperandRange(first + start, unsigned(n), beginIndex + unsigned(start));
  }
  OperandRange drop_front(size_t n = 1) const { return slice(n, count - n); }
  OperandRange drop_back(size_t n = 1) const { return slice(0, count - n); }
  OperandRange take_front(size_t n = 1) const { return slice(0, n); }
  // The slots themselves, through which a caller can reach the OpOperand and not just its value.
  // If the operand storage grows and its operands are relocated, this pointer and the range are
  // stale.
  OpOperand* getBase() const { return first; }

  static Value dereference(OpOperand* base, std::ptrdiff_t i) { return base[i].get(); }

private:
  OpOperand* first = nullptr;
  unsigned count = 0;
  unsigned beginIndex = 0;
};

//===----------------------------------------------------------------------===//
// ResultRange
//===----------------------------------------------------------------------===//

/// A run of an operation's results.
class ResultRange {
public:
  using iterator = detail::IndexedIterator<ResultRange, detail::OpResultImpl*, OpResult>;
  using value_type = OpResult;

  ResultRange() = default;
  ResultRange(detail::OpResultImpl* first, unsigned count) : first(first), count(count) {}

  iterator begin() const { return iterator(first, 0); }
  iterator end() const { return iterator(first, count); }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  // Goes through dereference because first[i] would step upwards by one fixed size, while results
  // lie downwards in two sizes.
  OpResult operator[](size_t i) const { return dereference(first, std::ptrdiff_t(i)); }
  OpResult front() const { return (*this)[0]; }
  OpResult back() const { return (*this)[count - 1]; }

  TypeRange getTypes() const;
  TypeRange getType() const;
  ResultRange slice(size_t start, size_t n) const {
    // A default-constructed range has a null first, and stepping from it by a non-zero start would
    // read its tag. The null is passed on instead.
    return ResultRange(first ? first->getNextResultAtOffset(std::ptrdiff_t(start)) : nullptr,
                       unsigned(n));
  }
  ResultRange drop_front(size_t n = 1) const { return slice(n, count - n); }
  ResultRange take_front(size_t n = 1) const { return slice(0, n); }

  /// True when no result has a use.
  bool use_empty() const;
  /// Every user of every result, once per use.
  std::vector<Operation*> getUsers() const;
  /// Replaces result i's uses with values[i]; the counts must agree.
  void replaceAllUsesWith(ValueRange values) const;
  /// Replaces result i's uses with op's result i.
  void replaceAllUsesWith(Operation* op) const;
  void replaceUsesWithIf(ValueRange values, function_ref<bool(OpOperand&)> shouldReplace) const;
  detail::OpResultImpl* getBase() const { return first; }

  static OpResult dereference(detail::OpResultImpl* base, std::ptrdiff_t i) {
    // Takes the number of the base result from its storage and adds i, so the base need not be
    // result 0 and slices work the same way.
    return OpResult(base->getNextResultAtOffset(i));
  }

private:
  detail::OpResultImpl* first = nullptr;
  unsigned count = 0;
};

//===----------------------------------------------------------------------===//
// ValueRange
//===----------------------------------------------------------------------===//

/// A view of values from an array of values, operands or results.
class ValueRange : public detail::TaggedRange<ValueRange, Value> {
  using Kind = detail::RangeBase::Kind;

public:
  ValueRange() = default;
  // Lets a caller pass std::nullopt for "no values"; the range is empty.
  ValueRange(std::nullopt_t) {}
  // Stores the address of the caller's Value, not a copy of the handle. That suits a function
  // argument, but a range kept in a variable dangles if it was built from a temporary.
  ValueRange(const Value& value) : TaggedRange({&value, Kind::Values}, 1) {}
  ValueRange(ArrayRef<Value> values) : TaggedRange({values.data(), Kind::Values}, values.size()) {}
  // The array is then stepped through as Values. This works because BlockArgument adds no data to
  // Value, so both have the same size; a new field there would break it.
  ValueRange(ArrayRef<BlockArgument> values)
      : TaggedRange({static_cast<const Value*>(values.data()), Kind::Values}, values.size()) {}
  // Relies on OpResult adding no data to Value, as with block arguments above.
  ValueRange(ArrayRef<OpResult> values)
      : TaggedRange({static_cast<const Value*>(values.data()), Kind::Values}, values.size()) {}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"
#endif
  // The list's backing array normally ends with the caller's full expression, so such a range is
  // for passing as an argument and not for keeping.
  ValueRange(std::initializer_list<Value> values)
      : TaggedRange({values.begin(), Kind::Values}, values.size()) {}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  // Refers to the operand slots themselves, so the OperandRange passed in may go away.
  ValueRange(OperandRange values)
      : TaggedRange({values.getBase(), Kind::Operands}, values.size()) {}
  ValueRange(ResultRange values) : TaggedRange({values.getBase(), Kind::Results}, values.size()) {}
  /// Any container viewable as ArrayRef<Value> (SmallVector, std::vector).
  template <typename Arg,
            typename = std::enable_if_t<std::is_constructible_v<ArrayRef<Value>, const Arg&> &&
                                        !std::is_convertible_v<const Arg&, Value> &&
                                        !std::is_same_v<std::decay_t<Arg>, ArrayRef<Value>>>>
  ValueRange(const Arg& arg) : ValueRange(ArrayRef<Value>(arg)) {}
  // Takes vectors of derived handles, such as SmallVector<OpResult>, whose elements are then read
  // as Values. SmallVector<Value> itself is excluded here and uses the container constructor
  // above.
  template <typename T, unsigned N>
  ValueRange(const quarn::SmallVector<T, N>& values) requires(std::is_base_of_v<Value, T> &&
                                                              !std::is_same_v<T, Value>)
      : TaggedRange({static_cast<const Value*>(values.data()), Kind::Values}, values.size()) {}

  TypeRange getTypes() const;
  TypeRange getType() const;
  /// Element-wise comparison with any range of values.
  template <typename OtherT> bool equals(const OtherT& other) const {
    // Comparing the lengths first keeps the indexing below within count. The other range is walked
    // twice, so its iterators must allow more than one pass.
    if (size_t(std::distance(other.begin(), other.end())) != count)
      return false;
    size_t i = 0;
    // Handles compare by storage identity: two different values of the same type are unequal.
    for (Value v : other)
      if ((*this)[i++] != v)
        return false;
    return true;
  }
  // Lets TypeRange take over the pointer together with its kind.
  const detail::RangeBase& getBase() const {
    return base;
  }

  static Value dereference(const detail::RangeBase& base, std::ptrdiff_t i) {
    return detail::dereferenceValue(base, i);
  }
};

//===----------------------------------------------------------------------===//
// TypeRange
//===----------------------------------------------------------------------===//

/// A view of types: an array of types, or the types of a value range.
class TypeRange : public detail::TaggedRange<TypeRange, Type> {
  using Kind = detail::RangeBase::Kind;

public:
  TypeRange() = default;
  TypeRange(std::nullopt_t) {}
  // Holds the address of the caller's handle, so the same lifetime rule applies as for a
  // ValueRange of a single Value.
  TypeRange(const Type& type) : TaggedRange({&type, Kind::Types}, 1) {}
  TypeRange(ArrayRef<Type> types) : TaggedRange({types.data(), Kind::Types}, types.size()) {}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"
#endif
  TypeRange(std::initializer_list<Type> types)
      : TaggedRange({types.begin(), Kind::Types}, types.size()) {}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  // The temporary ValueRange may die at once, because only its base, which points at the operand
  // slots, is kept.
  explicit TypeRange(OperandRange values) : TypeRange(ValueRange(values)) {}
  explicit TypeRange(ResultRange values) : TypeRange(ValueRange(values)) {}
  // Copies no types: the base keeps its kind of Values, Operands or Results, and each read asks
  // the value. A later Value::setType is therefore visible through this range.
  explicit TypeRange(ValueRange values) : TaggedRange(values.getBase(), values.size()) {}
  explicit TypeRange(ArrayRef<Value> values) : TypeRange(ValueRange(values)) {}
  explicit TypeRange(ArrayRef<BlockArgument> values) : TypeRange(ValueRange(values)) {}
  /// Any container viewable as ArrayRef<Type>.
  template <typename Arg,
            typename = std::enable_if_t<std::is_constructible_v<ArrayRef<Type>, const Arg&> &&
                                        !std::is_convertible_v<const Arg&, Type> &&
                                        !std::is_same_v<std::decay_t<Arg>, ArrayRef<Type>>>>
  TypeRange(const Arg& arg) : TypeRange(ArrayRef<Type>(arg)) {}
  /// Arrays of derived type handles (e.g. SmallVector<RankedTensorType>).
  template <typename T, unsigned N>
  TypeRange(const quarn::SmallVector<T, N>& types) requires(std::is_base_of_v<Type, T> &&
                                                            !std::is_same_v<T, Type> &&
                                                            sizeof(T) == sizeof(Type))
      : TaggedRange({static_cast<const Type*>(types.data()), Kind::Types}, types.size()) {}

  /// Copies the types into a vector.
  SmallVector<Type> vec() const {
    // The vector is a snapshot: it stays valid when the source goes away and does not follow later
    // type changes.
    return SmallVector<Type>(begin(), end());
  }

  static Type dereference(const detail::RangeBase& base, std::ptrdiff_t i) {
    return detail::dereferenceType(base, i);
  }
};

/// Element-wise equality of two type ranges.
bool operator==(const TypeRange& a, const TypeRange& b);
inline bool operator!=(const TypeRange& a, const TypeRange& b) {
  return !(a == b);
}
/// Prints the types joined by ", ".
raw_ostream& operator<<(raw_ostream& os, const TypeRange& types);

// Defined down here because TypeRange is still an incomplete type where OperandRange is declared.
inline TypeRange OperandRange::getTypes() const {
  return TypeRange(*this);
}
// Despite the singular name, this answers the whole list of types, also for a range of one value.
inline TypeRange OperandRange::getType() const {
  return getTypes();
}
inline TypeRange ResultRange::getTypes() const {
  return TypeRange(*this);
}
inline TypeRange ResultRange::getType() const {
  return getTypes();
}
inline TypeRange ValueRange::getTypes() const {
  return TypeRange(*this);
}
inline TypeRange ValueRange::getType() const {
  return getTypes();
}

//===----------------------------------------------------------------------===//
// RegionRange and BlockRange
//===----------------------------------------------------------------------===//

/// A view of regions: an operation's inline regions, an array of region
/// pointers, or the regions an OperationState owns.
class RegionRange {
public:
  struct Base {
    // Inline is for Region objects side by side, Pointers for an array of Region*, and Owned for
    // an array of unique_ptr. The kind must match the pointer, since the elements differ in how a
    // Region* is obtained.
    enum class Kind : uint8_t { Inline, Pointers, Owned };
    const void* ptr = nullptr;
    Kind kind = Kind::Inline;
  };
  using iterator = detail::IndexedIterator<RegionRange, Base, Region*>;
  using value_type = Region*;

  RegionRange() = default;
  /// Regions stored contiguously (an operation's own regions).
  RegionRange(MutableArrayRef<Region> regions);
  RegionRange(ArrayRef<Region*> regions)
      : base{regions.data(), Base::Kind::Pointers}, count(regions.size()) {}
  // Only looks at the owning pointers. The regions stay with the array, and moving a region out of
  // it leaves a null element in the view.
  RegionRange(ArrayRef<std::unique_ptr<Region>> regions)
      : base{regions.data(), Base::Kind::Owned}, count(regions.size()) {}
  // Allows implicit conversion from such a vector. Going through ArrayRef would take two
  // user-defined conversions, and the language applies at most one implicitly.
  template <unsigned N>
  RegionRange(const quarn::SmallVector<std::unique_ptr<Region>, N>& regions)
      : base{regions.data(), Base::Kind::Owned}, count(regions.size()) {}

  iterator begin() const { return iterator(base, 0); }
  iterator end() const { return iterator(base, std::ptrdiff_t(count)); }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  Region* operator[](size_t i) const { return dereference(base, i); }
  Region* front() const { return (*this)[0]; }

  // Only declared here: Region is incomplete in this header, and stepping over inline regions
  // needs its size.
  static Region* dereference(const Base& base, std::ptrdiff_t i);

private:
  Base base;
  size_t count = 0;
};

/// A view of block pointers (successor lists).
class BlockRange {
public:
  using iterator = Block* const*;
  using value_type = Block*;

  // Every source is a plain array of block pointers, so unlike the ranges above this one needs no
  // kind and its iterators are raw pointers.
  BlockRange() = default;
  BlockRange(ArrayRef<Block*> blocks) : first(blocks.data()), count(blocks.size()) {}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"
#endif
  // The list lives until the end of the caller's full expression, which is
  // what passing `{b1, b2}` as an argument needs.
  BlockRange(std::initializer_list<Block*> blocks) : first(blocks.begin()), count(blocks.size()) {}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  // Accepts containers such as std::vector<Block*> directly. The container must outlive the range
  // and must not reallocate while it is in use.
  template <typename Arg,
            typename = std::enable_if_t<std::is_constructible_v<ArrayRef<Block*>, const Arg&> &&
                                        !std::is_same_v<std::decay_t<Arg>, ArrayRef<Block*>>>>
  BlockRange(const Arg& arg) : BlockRange(ArrayRef<Block*>(arg)) {}

  iterator begin() const {
    return first;
  }
  iterator end() const {
    // For a default range this is null plus zero, equal to begin(), so loops over it do nothing.
    return first + count;
  }
  size_t size() const {
    return count;
  }
  bool empty() const {
    return count == 0;
  }
  Block* operator[](size_t i) const {
    return first[i];
  }

private:
  // The const protects the list entries, not the blocks: a successor cannot be replaced through
  // this view, but the Block it names can be modified.
  Block* const* first = nullptr;
  size_t count = 0;
};
using SuccessorRange = BlockRange;

} // namespace tavrel

#endif // TAVREL_IR_VALUERANGE_H
