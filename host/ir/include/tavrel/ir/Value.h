//===- Value.h - SSA values, operands and use lists -------------*- C++ -*-===//
//
// A Value is a nullable handle over a value's storage: an operation result
// (stored inline in front of its operation) or a block argument (owned by its
// block). Every value heads an intrusive, doubly linked list of the OpOperands
// that use it, so adding, removing and redirecting one use is O(1) and
// replaceAllUsesWith is linear in the number of uses.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_VALUE_H
#define TAVREL_IR_VALUE_H

#include "quarn/STLExtras.h"
#include "tavrel/ir/Location.h"
#include "tavrel/ir/SupportAliases.h"
#include "tavrel/ir/Types.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <new>
#include <type_traits>

namespace tavrel {
class Block;
class BlockArgument;
class OpOperand;
class OpResult;
class Operation;
class Region;
class TavrelContext;
class Value;

namespace detail {
class OperandStorage;

/// Storage shared by both kinds of values: the type and the head of the use
/// list. The type pointer's three low bits (type storage is 8-byte aligned)
/// tell the kind: a result number 0..5 in the short result form, a result in
/// the long form, or a block argument. Values stay two words that way.
class ValueImpl {
public:
  enum class Kind : uint8_t { OpResult, BlockArgument };

  Type getType() const {
    return Type::getFromOpaquePointer(reinterpret_cast<const void*>(typeAndTag & ~kTagMask));
  }
  void setType(Type newType) {
    typeAndTag = reinterpret_cast<uintptr_t>(newType.getAsOpaquePointer()) | getTag();
  }
  Kind getKind() const {
    return getTag() == kBlockArgumentTag ? Kind::BlockArgument : Kind::OpResult;
  }
  bool hasUses() const { return firstUse != nullptr; }

  /// First operand in the use list (uses are pushed at the front).
  OpOperand* firstUse = nullptr;

  /// Results numbered below this use the short (two-word) form.
  static constexpr unsigned kMaxInlineResults = 6;

protected:
  static constexpr uintptr_t kTagMask = 7;
  static constexpr unsigned kOutOfLineResultTag = kMaxInlineResults;
  static constexpr unsigned kBlockArgumentTag = 7;
  static_assert(alignof(TypeStorage) > kTagMask,
                "the kind tag lives in the type pointer's low bits, which alignment keeps zero");
  static_assert(kOutOfLineResultTag < kBlockArgumentTag && kBlockArgumentTag <= kTagMask,
                "the result tags, the long-form tag and the argument tag are distinct");

  ValueImpl(Type type, unsigned tag)
      : typeAndTag(reinterpret_cast<uintptr_t>(type.getAsOpaquePointer()) | tag) {}
  unsigned getTag() const { return unsigned(typeAndTag & kTagMask); }

private:
  uintptr_t typeAndTag;
};

/// A result stored before its operation, results running downwards in
/// memory from the op: first the short-form results 0..5 (16 bytes each, the
/// number in the tag), then the long-form ones (which also carry their
/// number). The owner is found from the number alone.
class OpResultImpl : public ValueImpl {
public:
  inline unsigned getResultNumber() const;
  inline Operation* getOwner() const;
  /// The result `offset` positions after this one.
  inline OpResultImpl* getNextResultAtOffset(std::ptrdiff_t offset);
  /// Result `index` of `op`, which must have more than `index` results.
  static inline OpResultImpl* getFromOwner(const Operation* op, unsigned index);
  /// Bytes in front of an op with `numResults` results.
  static constexpr size_t getPrefixSize(unsigned numResults);
  /// Constructs result `index` at the place getFromOwner answers.
  static inline void construct(void* mem, Type type, unsigned index);
  static bool classof(const ValueImpl* v) { return v->getKind() == Kind::OpResult; }

protected:
  OpResultImpl(Type type, unsigned tag) : ValueImpl(type, tag) {}
  bool isInline() const { return getTag() < kOutOfLineResultTag; }
};

/// Short form of the first kMaxInlineResults results.
class InlineOpResult : public OpResultImpl {
public:
  InlineOpResult(Type type, unsigned index) : OpResultImpl(type, index) {}
};

/// Long form: results numbered kMaxInlineResults and beyond.
class OutOfLineOpResult : public OpResultImpl {
public:
  OutOfLineOpResult(Type type, unsigned index)
      : OpResultImpl(type, kOutOfLineResultTag), index(index) {}
  unsigned index;
};

static_assert(sizeof(void*) != 8 || sizeof(InlineOpResult) == 16, "short results are two words");
static_assert(sizeof(void*) != 8 || sizeof(OutOfLineOpResult) == 24, "long results grew");

constexpr size_t OpResultImpl::getPrefixSize(unsigned numResults) {
  if (numResults <= kMaxInlineResults)
    return numResults * sizeof(InlineOpResult);
  return kMaxInlineResults * sizeof(InlineOpResult) +
         (numResults - kMaxInlineResults) * sizeof(OutOfLineOpResult);
}

inline unsigned OpResultImpl::getResultNumber() const {
  if (isInline())
    return getTag();
  return static_cast<const OutOfLineOpResult*>(this)->index;
}

inline Operation* OpResultImpl::getOwner() const {
  // The op starts where the results end; the number says how far that is.
  char* self = reinterpret_cast<char*>(const_cast<OpResultImpl*>(this));
  return reinterpret_cast<Operation*>(self + getPrefixSize(getResultNumber() + 1));
}

inline OpResultImpl* OpResultImpl::getFromOwner(const Operation* op, unsigned index) {
  char* base = reinterpret_cast<char*>(const_cast<Operation*>(op));
  return reinterpret_cast<OpResultImpl*>(base - getPrefixSize(index + 1));
}

inline OpResultImpl* OpResultImpl::getNextResultAtOffset(std::ptrdiff_t offset) {
  if (!offset)
    return this;
  std::ptrdiff_t target = std::ptrdiff_t(getResultNumber()) + offset;
  if (isInline() && target < std::ptrdiff_t(kMaxInlineResults))
    return static_cast<InlineOpResult*>(this) - offset;
  return getFromOwner(getOwner(), unsigned(target));
}

inline void OpResultImpl::construct(void* mem, Type type, unsigned index) {
  if (index < kMaxInlineResults)
    new (mem) InlineOpResult(type, index);
  else
    new (mem) OutOfLineOpResult(type, index);
}

/// A block argument; owned by its block. A block keeps its first few
/// arguments in slots laid out right after a pointer to itself
/// (InlineBlockArgumentSlots), so those find their owner from the slot
/// number; the rest are allocated one by one and carry the owner
/// (OutOfLineBlockArgument).
class BlockArgumentImpl : public ValueImpl {
public:
  /// `inlineSlot` of an argument allocated on its own.
  static constexpr uint8_t kNotInline = 0xff;

  static bool classof(const ValueImpl* v) { return v->getKind() == Kind::BlockArgument; }
  inline Block* getOwner() const;

  Location loc;
  unsigned index;
  /// Which of the owner's inline slots holds the argument, or kNotInline.
  uint8_t inlineSlot;

protected:
  BlockArgumentImpl(Type type, unsigned index, Location loc, uint8_t inlineSlot)
      : ValueImpl(type, kBlockArgumentTag), loc(loc), index(index), inlineSlot(inlineSlot) {}
};

/// An argument in one of its block's inline slots.
class InlineBlockArgument : public BlockArgumentImpl {
public:
  InlineBlockArgument(Type type, unsigned index, Location loc, uint8_t slot)
      : BlockArgumentImpl(type, index, loc, slot) {}
};

/// An argument beyond the block's inline slots.
class OutOfLineBlockArgument : public BlockArgumentImpl {
public:
  OutOfLineBlockArgument(Type type, Block* owner, unsigned index, Location loc)
      : BlockArgumentImpl(type, index, loc, kNotInline), owner(owner) {}
  Block* owner;
};

/// A block's storage for its first `N` arguments: the owner's address, then
/// the slots, with nothing in between (getOwner counts back from a slot).
template <unsigned N> struct InlineBlockArgumentSlots {
  Block* owner;
  alignas(InlineBlockArgument) unsigned char slots[N * sizeof(InlineBlockArgument)];

  InlineBlockArgument* slot(unsigned i) {
    return reinterpret_cast<InlineBlockArgument*>(slots + i * sizeof(InlineBlockArgument));
  }
};

static_assert(sizeof(void*) != 8 || sizeof(InlineBlockArgument) == 32,
              "inline block arguments grew (the slot number sits in the index's padding)");
static_assert(sizeof(void*) != 8 || sizeof(OutOfLineBlockArgument) == 40,
              "allocated block arguments grew");
static_assert(std::is_trivially_destructible_v<InlineBlockArgument>,
              "inline block arguments are released without a destructor call");

inline Block* BlockArgumentImpl::getOwner() const {
  if (inlineSlot == kNotInline)
    return static_cast<const OutOfLineBlockArgument*>(this)->owner;
  const char* firstSlot =
      reinterpret_cast<const char*>(this) - inlineSlot * sizeof(InlineBlockArgument);
  return *reinterpret_cast<Block* const*>(firstSlot - sizeof(Block*));
}
} // namespace detail

//===----------------------------------------------------------------------===//
// Use iteration
//===----------------------------------------------------------------------===//

/// Iterates the OpOperands of one value's use list.
class ValueUseIterator {
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = OpOperand;
  using difference_type = std::ptrdiff_t;
  using pointer = OpOperand*;
  using reference = OpOperand&;

  ValueUseIterator(OpOperand* use = nullptr) : current(use) {}
  OpOperand& operator*() const { return *current; }
  OpOperand* operator->() const { return current; }
  inline ValueUseIterator& operator++();
  ValueUseIterator operator++(int) {
    ValueUseIterator copy = *this;
    ++*this;
    return copy;
  }
  /// The operation holding the current use.
  inline Operation* getUser() const;
  friend bool operator==(const ValueUseIterator& a, const ValueUseIterator& b) {
    return a.current == b.current;
  }
  friend bool operator!=(const ValueUseIterator& a, const ValueUseIterator& b) {
    return a.current != b.current;
  }

private:
  OpOperand* current;
};

/// Iterates the owners of the uses (an operation appears once per use).
class ValueUserIterator {
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Operation*;
  using difference_type = std::ptrdiff_t;
  using pointer = Operation**;
  using reference = Operation*;

  ValueUserIterator(ValueUseIterator it = {}) : it(it) {}
  Operation* operator*() const { return it.getUser(); }
  ValueUserIterator& operator++() {
    ++it;
    return *this;
  }
  ValueUserIterator operator++(int) {
    ValueUserIterator copy = *this;
    ++it;
    return copy;
  }
  friend bool operator==(const ValueUserIterator& a, const ValueUserIterator& b) {
    return a.it == b.it;
  }
  friend bool operator!=(const ValueUserIterator& a, const ValueUserIterator& b) {
    return a.it != b.it;
  }

private:
  ValueUseIterator it;
};

/// Ranges of iterators (quarn's).
template <typename IteratorT> using IteratorRange = quarn::iterator_range<IteratorT>;

using use_range = IteratorRange<ValueUseIterator>;
using user_range = IteratorRange<ValueUserIterator>;

//===----------------------------------------------------------------------===//
// Value
//===----------------------------------------------------------------------===//

class Value {
public:
  constexpr Value(std::nullptr_t = nullptr) : impl(nullptr) {}
  Value(detail::ValueImpl* impl) : impl(impl) {}

  explicit operator bool() const { return impl != nullptr; }
  friend bool operator==(Value a, Value b) { return a.impl == b.impl; }
  friend bool operator!=(Value a, Value b) { return a.impl != b.impl; }
  static bool classof(Value) { return true; }

  // The read-only queries answer for the null value too (no type, no uses),
  // so that code reading a missing operand of unverified IR sees "nothing".
  Type getType() const { return impl ? impl->getType() : Type(); }
  /// Changes the type in place; users are not re-verified.
  void setType(Type type) { impl->setType(type); }
  TavrelContext* getContext() const { return getType().getContext(); }

  /// A result's location is its op's; a block argument carries its own.
  Location getLoc() const;
  void setLoc(Location loc);

  /// The op producing this value, null for a block argument.
  Operation* getDefiningOp() const;
  template <typename OpTy> OpTy getDefiningOp() const {
    Operation* op = getDefiningOp();
    return op ? dyn_cast<OpTy>(op) : OpTy();
  }
  /// The block holding the defining op, or owning the argument.
  Block* getParentBlock() const;
  Region* getParentRegion() const;

  // Uses.
  ValueUseIterator use_begin() const { return ValueUseIterator(impl ? impl->firstUse : nullptr); }
  ValueUseIterator use_end() const { return ValueUseIterator(nullptr); }
  use_range getUses() const { return use_range(use_begin(), use_end()); }
  ValueUserIterator user_begin() const { return ValueUserIterator(use_begin()); }
  ValueUserIterator user_end() const { return ValueUserIterator(use_end()); }
  user_range getUsers() const { return user_range(user_begin(), user_end()); }
  bool use_empty() const { return !impl || impl->firstUse == nullptr; }
  bool hasOneUse() const;
  /// True when some use lies outside `block` (nested regions count as
  /// inside).
  bool isUsedOutsideOfBlock(Block* block) const;

  /// Drops every use (the operands become null).
  void dropAllUses() const;
  /// Redirects every use to `newValue`; O(1) per use.
  void replaceAllUsesWith(Value newValue) const;
  /// Redirects every use whose owner is not `exceptedUser`.
  void replaceAllUsesExcept(Value newValue, Operation* exceptedUser) const;
  /// Redirects the uses for which `shouldReplace` answers true.
  void replaceUsesWithIf(Value newValue, function_ref<bool(OpOperand&)> shouldReplace) const;

  /// Prints the value's defining op or a description of the argument
  /// (defined by the text printer in host/asm).
  void print(raw_ostream& os) const;
  void dump() const;

  void* getAsOpaquePointer() const { return impl; }
  static Value getFromOpaquePointer(const void* ptr) {
    return Value(static_cast<detail::ValueImpl*>(const_cast<void*>(ptr)));
  }
  detail::ValueImpl* getImpl() const { return impl; }

protected:
  detail::ValueImpl* impl;
};

inline hash_code hash_value(Value v) {
  return quarn::hash_value(static_cast<const void*>(v.getAsOpaquePointer()));
}

/// Prints the value (defined by the text printer in host/asm).
raw_ostream& operator<<(raw_ostream& os, Value value);

/// A result of an operation.
class OpResult : public Value {
public:
  constexpr OpResult(std::nullptr_t = nullptr) : Value(nullptr) {}
  OpResult(detail::OpResultImpl* impl) : Value(impl) {}
  explicit OpResult(Value v) : Value(v) {}
  static bool classof(Value v) {
    return v && v.getImpl()->getKind() == detail::ValueImpl::Kind::OpResult;
  }
  Operation* getOwner() const { return getResultImpl()->getOwner(); }
  unsigned getResultNumber() const { return getResultImpl()->getResultNumber(); }
  detail::OpResultImpl* getResultImpl() const { return static_cast<detail::OpResultImpl*>(impl); }
};

/// An argument of a block.
class BlockArgument : public Value {
public:
  constexpr BlockArgument(std::nullptr_t = nullptr) : Value(nullptr) {}
  BlockArgument(detail::BlockArgumentImpl* impl) : Value(impl) {}
  explicit BlockArgument(Value v) : Value(v) {}
  static bool classof(Value v) {
    return v && v.getImpl()->getKind() == detail::ValueImpl::Kind::BlockArgument;
  }
  Block* getOwner() const { return getArgImpl()->getOwner(); }
  unsigned getArgNumber() const { return getArgImpl()->index; }
  Location getLoc() const { return getArgImpl()->loc; }
  void setLoc(Location loc) { getArgImpl()->loc = loc; }
  detail::BlockArgumentImpl* getArgImpl() const {
    return static_cast<detail::BlockArgumentImpl*>(impl);
  }
};

//===----------------------------------------------------------------------===//
// OpOperand
//===----------------------------------------------------------------------===//

/// One operand slot of an operation: the used value and the links of the
/// value's use list. Compared by identity.
class OpOperand {
public:
  OpOperand(const OpOperand&) = delete;
  OpOperand& operator=(const OpOperand&) = delete;

  Value get() const { return Value(value); }
  /// Points the operand at `newValue` (null drops the use).
  void set(Value newValue) {
    removeFromCurrent();
    value = newValue.getImpl();
    insertIntoCurrent();
  }
  /// Drops the use; the operand becomes null.
  void drop() { set(Value()); }
  /// True when the operand uses `other`.
  bool is(Value other) const { return value == other.getImpl(); }
  Operation* getOwner() const { return owner; }
  /// Position among the owner's operands.
  unsigned getOperandNumber() const;
  OpOperand* getNextOperandUsingThisValue() const { return nextUse; }

  friend bool operator==(const OpOperand& a, const OpOperand& b) { return &a == &b; }
  friend bool operator!=(const OpOperand& a, const OpOperand& b) { return &a != &b; }

private:
  friend class Operation;
  friend class Value;
  friend class detail::OperandStorage;

  OpOperand(Operation* owner, Value v) : value(v.getImpl()), owner(owner) { insertIntoCurrent(); }
  ~OpOperand() { removeFromCurrent(); }

  void insertIntoCurrent() {
    if (!value)
      return;
    nextUse = value->firstUse;
    back = &value->firstUse;
    if (nextUse)
      nextUse->back = &nextUse;
    value->firstUse = this;
  }
  void removeFromCurrent() {
    if (!back)
      return;
    *back = nextUse;
    if (nextUse)
      nextUse->back = back;
    back = nullptr;
    nextUse = nullptr;
  }
  /// Makes the operand null, leaving its neighbours' links alone, while its
  /// value's whole list is dropped; answers the next use.
  OpOperand* detachFromDroppedList() {
    OpOperand* next = nextUse;
    value = nullptr;
    nextUse = nullptr;
    back = nullptr;
    return next;
  }
  /// Re-seats this operand's links at a new address (storage growth).
  void relocateFrom(OpOperand& old) {
    value = old.value;
    owner = old.owner;
    nextUse = old.nextUse;
    back = old.back;
    if (back)
      *back = this;
    if (nextUse)
      nextUse->back = &nextUse;
    old.back = nullptr;
    old.nextUse = nullptr;
    old.value = nullptr;
  }

  detail::ValueImpl* value = nullptr;
  OpOperand* nextUse = nullptr;
  OpOperand** back = nullptr;
  Operation* owner = nullptr;
};

inline ValueUseIterator& ValueUseIterator::operator++() {
  current = current->getNextOperandUsingThisValue();
  return *this;
}
inline Operation* ValueUseIterator::getUser() const {
  return current->getOwner();
}

} // namespace tavrel

/// Values as keys of standard unordered containers.
template <> struct std::hash<tavrel::Value> {
  size_t operator()(tavrel::Value v) const {
    return std::hash<const void*>()(v.getAsOpaquePointer());
  }
};

#endif // TAVREL_IR_VALUE_H
