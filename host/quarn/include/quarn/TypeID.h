//===- TypeID.h - Process-wide identities of C++ types ----------*- C++ -*-===//
//
// tavrel::TypeID::get<T>() is one identity per type T for the whole process,
// also when T is instantiated both in a program and in a shared library it
// loads: the identity is the interned compiler spelling of T, kept in one
// mutex-protected registry (TypeID.cpp) and cached per T and module in a
// function-local static, so concurrent first use is safe and later calls are a load.
//
// Types that cannot be shared between modules (anonymous-namespace types,
// lambdas, GCC-spelled local classes) take a per-type address instead, so two
// such types with the same spelling never share an identity. Clang spells a
// local class like a namespace-scope one: do not give a TypeID to a local
// class whose name clashes with another type.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_TYPEID_H
#define QUARN_TYPEID_H

#include "quarn/Hashing.h"
#include "quarn/StringRef.h"

#include <functional>

namespace tavrel {

namespace detail {
/// The canonical identity for a type spelling (stable address for the
/// lifetime of the process).
const void* internTypeIdName(quarn::StringRef spelling);

template <typename T> quarn::StringRef typeIdSpelling() {
  return __PRETTY_FUNCTION__;
}
template <typename T> struct TypeIdMarker { static inline const char tag = 0; };
template <typename T> struct TypeIdCache;
/// True when a spelling names a type private to one translation unit.
bool isModuleLocalTypeSpelling(quarn::StringRef spelling);
} // namespace detail

class TypeID {
public:
  /// A null identity (no type).
  TypeID() = default;

  template <typename T> static TypeID get();

  const void* getAsOpaquePointer() const { return storage; }
  static TypeID getFromOpaquePointer(const void* pointer) { return TypeID(pointer); }
  explicit operator bool() const { return storage != nullptr; }

  friend bool operator==(TypeID a, TypeID b) { return a.storage == b.storage; }
  friend bool operator!=(TypeID a, TypeID b) { return a.storage != b.storage; }
  friend bool operator<(TypeID a, TypeID b) {
    return std::less<const void*>()(a.storage, b.storage);
  }
  friend quarn::hash_code hash_value(TypeID id) { return quarn::hash_value(id.storage); }

private:
  template <typename T> friend struct detail::TypeIdCache;
  explicit TypeID(const void* storage) : storage(storage) {}

  template <typename T> static TypeID resolve() {
    quarn::StringRef spelling = detail::typeIdSpelling<T>();
    if (detail::isModuleLocalTypeSpelling(spelling))
      return TypeID(&detail::TypeIdMarker<T>::tag);
    return TypeID(detail::internTypeIdName(spelling));
  }

  const void* storage = nullptr;
};

namespace detail {
/// The identity of T, resolved once per module. The class is hidden so that
/// its static stays inside each module (programs and the library each keep a
/// copy of the one identity) instead of costing an exported symbol per type.
template <typename T> struct __attribute__((visibility("hidden"))) TypeIdCache {
  static TypeID get() {
    static const TypeID id = TypeID::resolve<T>();
    return id;
  }
};
} // namespace detail

template <typename T> TypeID TypeID::get() {
  return detail::TypeIdCache<T>::get();
}

} // namespace tavrel

#endif // QUARN_TYPEID_H
