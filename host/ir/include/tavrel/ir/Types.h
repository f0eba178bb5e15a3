//===- Types.h - The Type handle and type definition support ----*- C++ -*-===//
//
// A Type is a nullable, pointer-sized handle over a storage uniqued in the
// context, so two types are equal exactly when their handles are. Each
// storage points at its kind's AbstractType (identity, name, dialect,
// context). Concrete types derive from `Type::TypeBase<Concrete, Base,
// Storage>`, which supplies `classof`, `get(ctx, args...)` through the
// uniquer and the static `getTypeID()`. Concrete classes declare
// `static constexpr StringRef name = "dialect.mnemonic";`.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_TYPES_H
#define TAVREL_IR_TYPES_H

#include "tavrel/ir/StorageUniquer.h"
#include "tavrel/ir/SupportAliases.h"

#include <cstdint>

namespace tavrel {
class Dialect;
class TavrelContext;
class Type;

//===----------------------------------------------------------------------===//
// AbstractType
//===----------------------------------------------------------------------===//

/// What every type of one kind shares: identity, name, dialect and context.
class AbstractType {
public:
  AbstractType(TypeID typeID, StringRef name, Dialect* dialect, TavrelContext* context)
      : typeID(typeID), name(name), dialect(dialect), context(context) {}

  TypeID getTypeID() const { return typeID; }
  /// "dialect.mnemonic", e.g. "builtin.tensor".
  StringRef getName() const { return name; }
  /// The owning dialect; looked up by the name's prefix when it was not
  /// loaded at registration time. Null for a dialect never loaded.
  Dialect* getDialect() const;
  TavrelContext* getContext() const { return context; }
  /// Types answer no trait query (no type traits are modelled).
  bool hasTrait(TypeID) const { return false; }

private:
  friend class StorageUniquer;
  TypeID typeID;
  StringRef name;
  mutable Dialect* dialect;
  TavrelContext* context;
};

namespace detail {
/// Base of every type storage.
class TypeStorage : public BaseStorage {
public:
  const AbstractType& getAbstractType() const { return *abstractType; }
  void initializeAbstractType(const AbstractType& abstract) { abstractType = &abstract; }

  TypeStorage() = default;

private:
  const AbstractType* abstractType = nullptr;
};

template <typename ConcreteT, typename BaseT, typename StorageT> class TypeBaseImpl;
} // namespace detail

//===----------------------------------------------------------------------===//
// Type
//===----------------------------------------------------------------------===//

class Type {
public:
  using ImplType = detail::TypeStorage;

  template <typename ConcreteT, typename BaseT, typename StorageT>
  using TypeBase = detail::TypeBaseImpl<ConcreteT, BaseT, StorageT>;

  constexpr Type() = default;
  constexpr Type(const ImplType* impl) : impl(const_cast<ImplType*>(impl)) {}

  bool operator==(Type other) const { return impl == other.impl; }
  bool operator!=(Type other) const { return impl != other.impl; }
  explicit operator bool() const { return impl != nullptr; }
  bool operator!() const { return impl == nullptr; }

  /// Identity of the concrete kind; a null type has none (answers a null id).
  TypeID getTypeID() const {
    // Inline: every isa<> and classof asks it.
    return impl ? impl->getAbstractType().getTypeID() : TypeID();
  }
  TavrelContext* getContext() const;
  Dialect* getDialect() const;
  const AbstractType& getAbstractType() const { return impl->getAbstractType(); }
  ImplType* getImpl() const { return impl; }

  /// Text form (builtin forms of the host syntax; `!ns.` + hook otherwise).
  void print(raw_ostream& os) const;
  void dump() const;

  //===--- Builtin queries (false on a null type) -------------------------===//

  bool isIndex() const;
  bool isF16() const;
  bool isBF16() const;
  bool isF32() const;
  bool isF64() const;
  /// Any integer type (signless, signed or unsigned); not index.
  bool isInteger() const;
  /// An integer of width `width`, any signedness.
  bool isInteger(unsigned width) const;
  bool isSignlessInteger() const;
  bool isSignlessInteger(unsigned width) const;
  bool isSignedInteger() const;
  bool isSignedInteger(unsigned width) const;
  bool isUnsignedInteger() const;
  bool isUnsignedInteger(unsigned width) const;
  /// Signless integer or index.
  bool isSignlessIntOrIndex() const;
  bool isSignlessIntOrIndexOrFloat() const;
  /// Any integer or index.
  bool isIntOrIndex() const;
  bool isIntOrFloat() const;
  bool isIntOrIndexOrFloat() const;
  /// Width of an integer or float type; 0 for anything else.
  unsigned getIntOrFloatBitWidth() const;

  const void* getAsOpaquePointer() const { return impl; }
  static Type getFromOpaquePointer(const void* pointer) {
    return Type(static_cast<const ImplType*>(pointer));
  }

  /// Every handle is a Type.
  static bool classof(Type) { return true; }

protected:
  ImplType* impl = nullptr;
};

inline hash_code hash_value(Type type) {
  return quarn::hash_value(type.getAsOpaquePointer());
}

raw_ostream& operator<<(raw_ostream& os, Type type);

namespace detail {
/// CRTP base of concrete types. `StorageT` is `TypeStorage` for kinds
/// without parameters (one type per context).
template <typename ConcreteT, typename BaseT, typename StorageT> class TypeBaseImpl : public BaseT {
public:
  using Base = TypeBaseImpl;
  using ImplType = StorageT;
  using BaseT::BaseT;
  TypeBaseImpl() = default;
  /// Explicit re-typing of a handle (what `cast` uses); the caller checked
  /// the kind.
  explicit TypeBaseImpl(Type type) : BaseT(type.getImpl()) {}

  static TypeID getTypeID() { return TypeID::get<ConcreteT>(); }

  static bool classof(Type type) { return type && type.getTypeID() == TypeID::get<ConcreteT>(); }

  template <typename... Args> static ConcreteT get(TavrelContext* ctx, Args&&... args) {
    StorageUniquer& uniquer = getContextUniquer(ctx);
    // Only a new storage needs the kind's description: a lookup of an
    // existing one finds the kind's table once, in the uniquer.
    auto init = [&uniquer](StorageT* storage) {
      storage->initializeAbstractType(
          uniquer.getOrRegisterAbstractType(getTypeID(), ConcreteT::name));
    };
    if constexpr (std::is_same_v<StorageT, TypeStorage>) {
      static_assert(sizeof...(Args) == 0, "a type without storage takes no key");
      return ConcreteT(uniquer.template getSingleton<StorageT>(init, getTypeID()));
    } else {
      return ConcreteT(
          uniquer.template get<StorageT>(init, getTypeID(), std::forward<Args>(args)...));
    }
  }

  /// The concrete storage.
  StorageT* getImpl() const { return static_cast<StorageT*>(this->impl); }
};
} // namespace detail

} // namespace tavrel

#endif // TAVREL_IR_TYPES_H
