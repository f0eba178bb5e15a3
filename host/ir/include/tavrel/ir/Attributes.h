//===- Attributes.h - The Attribute handle and definition support -*- C++ -*-===//
//
// An Attribute is a nullable, pointer-sized handle over a storage uniqued in
// the context: equal attributes are the same pointer. Each storage points at
// its kind's AbstractAttribute (identity, name, dialect, context). Concrete
// attributes derive from `Attribute::AttrBase<Concrete, Base, Storage>`,
// which supplies `classof`, `get(ctx, args...)` through the uniquer and the
// static `getTypeID()`; they declare `static constexpr StringRef name =
// "dialect.mnemonic";`. Dialect attributes print as "#ns." followed by their
// dialect's printAttribute hook. NamedAttribute pairs a StringAttr name with
// a value; NamedAttrList (BuiltinAttributes.h) builds attribute dictionaries.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_ATTRIBUTES_H
#define TAVREL_IR_ATTRIBUTES_H

#include "tavrel/ir/StorageUniquer.h"
#include "tavrel/ir/SupportAliases.h"
#include "tavrel/ir/Types.h"

#include <cstdint>

namespace tavrel {
class Attribute;
class Dialect;
class StringAttr;
class TavrelContext;

//===----------------------------------------------------------------------===//
// AbstractAttribute
//===----------------------------------------------------------------------===//

/// What every attribute of one kind shares. Attributes carry no traits and
/// no interfaces of their own: the trait test answers no, sub-element walks
/// visit nothing and replacing sub-elements answers the same attribute.
class AbstractAttribute {
public:
  AbstractAttribute(TypeID typeID, StringRef name, Dialect* dialect, TavrelContext* context)
      : typeID(typeID), name(name), dialect(dialect), context(context) {}

  TypeID getTypeID() const { return typeID; }
  /// "dialect.mnemonic", e.g. "brivel.unary_fn".
  StringRef getName() const { return name; }
  /// The owning dialect; looked up by the name's prefix when it was not
  /// loaded at registration. Null for a dialect never loaded.
  Dialect* getDialect() const;
  TavrelContext* getContext() const { return context; }
  bool hasTrait(TypeID) const { return false; }
  bool hasInterface(TypeID) const { return false; }

private:
  friend class StorageUniquer;
  TypeID typeID;
  StringRef name;
  mutable Dialect* dialect;
  TavrelContext* context;
};

namespace detail {
/// Base of every attribute storage (no destructor ever runs).
class AttributeStorage : public BaseStorage {
public:
  const AbstractAttribute& getAbstractAttribute() const { return *abstractAttribute; }
  void initializeAbstractAttribute(const AbstractAttribute& abstract) {
    abstractAttribute = &abstract;
  }

  AttributeStorage() = default;

private:
  const AbstractAttribute* abstractAttribute = nullptr;
};

template <typename ConcreteT, typename BaseT, typename StorageT> class AttrBaseImpl;
} // namespace detail

/// The allocator handed to `construct` of attribute storages.
using AttributeStorageAllocator = StorageAllocator;

//===----------------------------------------------------------------------===//
// Attribute
//===----------------------------------------------------------------------===//

class Attribute {
public:
  using ImplType = detail::AttributeStorage;

  template <typename ConcreteT, typename BaseT, typename StorageT>
  using AttrBase = detail::AttrBaseImpl<ConcreteT, BaseT, StorageT>;

  constexpr Attribute() = default;
  constexpr Attribute(const ImplType* impl) : impl(const_cast<ImplType*>(impl)) {}

  bool operator==(Attribute other) const { return impl == other.impl; }
  bool operator!=(Attribute other) const { return impl != other.impl; }
  explicit operator bool() const { return impl != nullptr; }
  bool operator!() const { return impl == nullptr; }

  /// Identity of the concrete kind; a null id for a null attribute.
  TypeID getTypeID() const {
    // Inline: every isa<> and classof asks it.
    return impl ? impl->getAbstractAttribute().getTypeID() : TypeID();
  }
  TavrelContext* getContext() const;
  Dialect* getDialect() const;
  const AbstractAttribute& getAbstractAttribute() const { return impl->getAbstractAttribute(); }
  ImplType* getImpl() const { return impl; }

  /// Text form; `elideType` drops the " : type" of integers and floats.
  void print(raw_ostream& os, bool elideType = false) const;
  void dump() const;

  const void* getAsOpaquePointer() const { return impl; }
  static Attribute getFromOpaquePointer(const void* pointer) {
    return Attribute(static_cast<const ImplType*>(pointer));
  }

  static bool classof(Attribute) { return true; }

protected:
  ImplType* impl = nullptr;
};

inline hash_code hash_value(Attribute attr) {
  return quarn::hash_value(attr.getAsOpaquePointer());
}

raw_ostream& operator<<(raw_ostream& os, Attribute attr);

namespace detail {
/// CRTP base of concrete attributes. `StorageT` is `AttributeStorage` for
/// kinds without parameters (one attribute per context).
template <typename ConcreteT, typename BaseT, typename StorageT> class AttrBaseImpl : public BaseT {
public:
  using Base = AttrBaseImpl;
  using ImplType = StorageT;
  using BaseT::BaseT;
  AttrBaseImpl() = default;
  /// Explicit re-typing of a handle (what `cast` uses).
  explicit AttrBaseImpl(Attribute attr) : BaseT(attr.getImpl()) {}

  static TypeID getTypeID() { return TypeID::get<ConcreteT>(); }

  static bool classof(Attribute attr) {
    return attr && attr.getTypeID() == TypeID::get<ConcreteT>();
  }

  template <typename... Args> static ConcreteT get(TavrelContext* ctx, Args&&... args) {
    StorageUniquer& uniquer = getContextUniquer(ctx);
    // Only a new storage needs the kind's description: a lookup of an
    // existing one finds the kind's table once, in the uniquer.
    auto init = [&uniquer](StorageT* storage) {
      storage->initializeAbstractAttribute(
          uniquer.getOrRegisterAbstractAttribute(getTypeID(), ConcreteT::name));
    };
    if constexpr (std::is_same_v<StorageT, AttributeStorage>) {
      static_assert(sizeof...(Args) == 0, "an attribute without storage takes no key");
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

//===----------------------------------------------------------------------===//
// NamedAttribute
//===----------------------------------------------------------------------===//

/// A (name, value) pair; ordered by the name's text in byte order.
class NamedAttribute {
public:
  NamedAttribute() = default;
  NamedAttribute(StringAttr name, Attribute value);

  StringAttr getName() const;
  Attribute getValue() const { return value; }
  void setName(StringAttr newName);
  void setValue(Attribute newValue) { value = newValue; }
  /// The name's text.
  StringRef getNameStr() const;

  /// Byte order of the names (value ignored).
  bool operator<(const NamedAttribute& other) const;
  bool operator<(StringRef otherName) const;
  bool operator==(const NamedAttribute& other) const {
    return name == other.name && value == other.value;
  }
  bool operator!=(const NamedAttribute& other) const { return !(*this == other); }

private:
  /// A StringAttr kept as its base handle so this header needs no
  /// definition of StringAttr.
  Attribute name;
  Attribute value;
};

hash_code hash_value(const NamedAttribute& attr);

} // namespace tavrel

#endif // TAVREL_IR_ATTRIBUTES_H
