//===- OpFoldResult.h - An attribute or a value ------------------*- C++ -*-===//
//
// OpFoldResult holds either a constant Attribute or an SSA Value (or
// nothing): the answer of a fold hook, and the entries of mixed
// static/dynamic size lists. One tagged pointer; `is<T>()`, `get<T>()`,
// `dyn_cast<T>()` and the free isa/dyn_cast/cast work for Attribute, Value
// and their derived handles (`dyn_cast<IntegerAttr>(ofr)`).
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_OPFOLDRESULT_H
#define TAVREL_IR_OPFOLDRESULT_H

#include "tavrel/ir/Attributes.h"
#include "tavrel/ir/Value.h"

#include <cstdint>
#include <type_traits>

namespace tavrel {

class OpFoldResult {
  // Storages are at least 8-byte aligned: bit 0 tells values apart.
  static constexpr uintptr_t kValueTag = 1;

public:
  OpFoldResult() = default;
  OpFoldResult(std::nullptr_t) {}
  OpFoldResult(Attribute attr) : bits(reinterpret_cast<uintptr_t>(attr.getAsOpaquePointer())) {}
  OpFoldResult(Value value)
      : bits(value ? reinterpret_cast<uintptr_t>(value.getAsOpaquePointer()) | kValueTag : 0) {}
  /// Derived handles (IntegerAttr, OpResult, ...) convert through their base.
  template <typename T>
  requires(std::is_base_of_v<Attribute, T> && !std::is_same_v<T, Attribute>) OpFoldResult(T attr)
      : OpFoldResult(Attribute(attr)) {}
  template <typename T>
  requires(std::is_base_of_v<Value, T> && !std::is_same_v<T, Value>) OpFoldResult(T value)
      : OpFoldResult(Value(value)) {}

  bool isNull() const { return bits == 0; }
  explicit operator bool() const { return bits != 0; }

  /// True when the held entity is a T (Attribute, Value, or a derived
  /// handle accepted by its classof).
  template <typename T> bool is() const {
    if (isNull())
      return false;
    if constexpr (std::is_same_v<T, Attribute>)
      return !isValue();
    else if constexpr (std::is_same_v<T, Value>)
      return isValue();
    else if constexpr (std::is_base_of_v<Attribute, T>)
      return !isValue() && T::classof(getAttribute());
    else
      return isValue() && T::classof(getValue());
  }
  /// The held entity as T; it must be one.
  template <typename T> T get() const {
    if constexpr (std::is_same_v<T, Attribute>)
      return getAttribute();
    else if constexpr (std::is_same_v<T, Value>)
      return getValue();
    else if constexpr (std::is_base_of_v<Attribute, T>)
      return T(getAttribute());
    else
      return T(getValue());
  }
  /// The held entity as T, or a null T.
  template <typename T> T dyn_cast() const { return is<T>() ? get<T>() : T(); }
  template <typename T> T dyn_cast_or_null() const { return dyn_cast<T>(); }

  const void* getOpaqueValue() const { return reinterpret_cast<const void*>(bits); }
  static OpFoldResult getFromOpaqueValue(const void* ptr) {
    OpFoldResult r;
    r.bits = reinterpret_cast<uintptr_t>(ptr);
    return r;
  }

  friend bool operator==(const OpFoldResult& a, const OpFoldResult& b) { return a.bits == b.bits; }
  friend bool operator!=(const OpFoldResult& a, const OpFoldResult& b) { return a.bits != b.bits; }

  /// Prints the attribute, or the value (through the text printer).
  void print(raw_ostream& os) const;
  void dump() const;

private:
  bool isValue() const { return (bits & kValueTag) != 0; }
  Attribute getAttribute() const {
    return Attribute::getFromOpaquePointer(reinterpret_cast<const void*>(bits));
  }
  Value getValue() const {
    return Value::getFromOpaquePointer(reinterpret_cast<const void*>(bits & ~kValueTag));
  }

  uintptr_t bits = 0;
};

inline hash_code hash_value(const OpFoldResult& ofr) {
  return quarn::hash_value(ofr.getOpaqueValue());
}
raw_ostream& operator<<(raw_ostream& os, const OpFoldResult& ofr);

} // namespace tavrel

namespace quarn {
/// isa / cast / dyn_cast on OpFoldResult.
template <typename To> struct CastInfo<To, tavrel::OpFoldResult, void> {
  static bool isPossible(const tavrel::OpFoldResult& from) { return from.template is<To>(); }
  static To doCast(const tavrel::OpFoldResult& from) { return from.template get<To>(); }
  static To castFailed() { return To(); }
};
} // namespace quarn

#endif // TAVREL_IR_OPFOLDRESULT_H
