//===- ValueDefs.h - The definitions bound to one SSA name ------*- C++ -*-===//
//
// What the parser's name table holds per name: the value of each result
// number, where it was defined (or first used) and whether it is still a
// forward reference. Nearly every name has one result, so that definition
// sits inline in two words, its forward-reference mark in the value
// pointer's low bit: a function with a million names writes half the bytes
// it would with a small vector per name. Names of multi-result ops (and
// uses such as `%r#3` before the definition) spill to a heap array.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_ASM_LIB_VALUEDEFS_H
#define TAVREL_ASM_LIB_VALUEDEFS_H

#include "tavrel/ir/Value.h"

#include <bit>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace tavrel {
namespace detail {

struct ValueDef {
  Value value;
  const char* loc = nullptr;
  bool forwardRef = false;
};

class ValueDefs {
public:
  ValueDefs() = default;
  ValueDefs(ValueDefs&& other) noexcept : word(other.word), loc(other.loc) {
    other.word = 0;
    other.loc = nullptr;
  }
  ValueDefs& operator=(ValueDefs&& other) noexcept {
    if (this != &other) {
      release();
      word = other.word;
      loc = other.loc;
      other.word = 0;
      other.loc = nullptr;
    }
    return *this;
  }
  ValueDefs(const ValueDefs&) = delete;
  ValueDefs& operator=(const ValueDefs&) = delete;
  ~ValueDefs() { release(); }

  /// The result numbers with a slot (some may hold no value): one inline.
  size_t size() const { return isSpilled() ? spilled()->size() : 1; }
  /// The definition of result `number`; empty when it has none.
  ValueDef get(size_t number) const {
    if (isSpilled()) {
      const std::vector<ValueDef>& defs = *spilled();
      return number < defs.size() ? defs[number] : ValueDef();
    }
    if (number != 0)
      return ValueDef();
    return ValueDef{valueFromBits(word & ~kForwardRef), loc, (word & kForwardRef) != 0};
  }
  /// Binds result `number`, making room as needed.
  void set(size_t number, const ValueDef& def) {
    if (!isSpilled() && number == 0) {
      word = bitsOf(def.value) | (def.forwardRef ? kForwardRef : 0);
      loc = def.loc;
      return;
    }
    std::vector<ValueDef>& defs = spill();
    if (defs.size() <= number)
      defs.resize(number + 1);
    defs[number] = def;
  }
  /// Back to no definitions.
  void clear() { release(); }

private:
  // Low bits of `word`: value pointers and the heap array are at least
  // 4-byte aligned.
  static constexpr uintptr_t kForwardRef = 1, kSpilled = 2;
  static_assert(sizeof(Value) == sizeof(uintptr_t) && std::is_trivially_copyable_v<Value>);
  static_assert(alignof(ValueImpl) >= 4 && alignof(std::vector<ValueDef>) >= 4);

  static uintptr_t bitsOf(Value value) { return std::bit_cast<uintptr_t>(value); }
  static Value valueFromBits(uintptr_t bits) { return std::bit_cast<Value>(bits); }
  bool isSpilled() const { return word & kSpilled; }
  std::vector<ValueDef>* spilled() const {
    return reinterpret_cast<std::vector<ValueDef>*>(word & ~kSpilled);
  }
  std::vector<ValueDef>& spill() {
    if (isSpilled())
      return *spilled();
    auto* defs = new std::vector<ValueDef>{get(0)};
    word = reinterpret_cast<uintptr_t>(defs) | kSpilled;
    loc = nullptr;
    return *defs;
  }
  void release() {
    if (isSpilled())
      delete spilled();
    word = 0;
    loc = nullptr;
  }

  /// The inline value's bits and mark, or the spilled array's address.
  uintptr_t word = 0;
  /// The inline definition's position.
  const char* loc = nullptr;
};

} // namespace detail
} // namespace tavrel

#endif // TAVREL_ASM_LIB_VALUEDEFS_H
