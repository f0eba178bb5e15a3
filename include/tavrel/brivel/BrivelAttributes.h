//===- BrivelAttributes.h - The enum attributes of the dialect --*- C++ -*-===//
//
// Six attribute kinds, each holding one enumeration value, uniqued in the
// context by that value: UnaryFnAttr, BinaryFnAttr, TernaryFnAttr,
// TypeFnAttr, ElementwiseKindAttr and IteratorTypeAttr. They are the typed
// values of op properties (the `cast` of brivel.copy and the matmul family,
// the `kind` of brivel.elementwise, the `iterator_types` elements of
// brivel.generic).
//
// Text form: `#brivel.<mnemonic><keyword>`, such as
// `#brivel.unary_fn<exp>` or `#brivel.iterator_type<parallel>`. The parser
// also takes the keyword as a quoted string; the printer writes it bare. A
// stored value that is not a case prints as `<>`. The framework reads the
// `#brivel.` prefix, the dialect's hooks the mnemonic, each class the
// `<keyword>` part.
//
// The one list BRIVEL_ENUM_ATTRS gives each kind's class, enumeration,
// mnemonic and the names its parse errors quote; it is also the order in
// which the dialect registers the kinds and its hooks test them.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_BRIVELATTRIBUTES_H
#define TAVREL_BRIVEL_BRIVELATTRIBUTES_H

#include "tavrel/brivel/BrivelEnums.h"

#include "quarn/Hashing.h"
#include "tavrel/ir/Attributes.h"
#include "tavrel/ir/IteratorType.h"

#include <cstdint>
#include <new>

/// X(Class, Enum, Mnemonic, QualifiedEnumName, ParameterOwnerName): the
/// qualified name is quoted by the "expected ... to be one of" error, the
/// owner name by the "failed to parse ... parameter" error.
#define BRIVEL_ENUM_ATTRS(X)                                                                       \
  X(ElementwiseKindAttr, ::tavrel::brivel::ElementwiseKind, "elementwise_kind",                    \
    "::tavrel::brivel::ElementwiseKind", "ElementwiseKindAttr")                                    \
  X(UnaryFnAttr, ::tavrel::brivel::UnaryFn, "unary_fn", "::tavrel::brivel::UnaryFn",               \
    "UnaryFnAttr")                                                                                 \
  X(BinaryFnAttr, ::tavrel::brivel::BinaryFn, "binary_fn", "::tavrel::brivel::BinaryFn",           \
    "BinaryFnAttr")                                                                                \
  X(TernaryFnAttr, ::tavrel::brivel::TernaryFn, "ternary_fn", "::tavrel::brivel::TernaryFn",       \
    "TernaryFnAttr")                                                                               \
  X(TypeFnAttr, ::tavrel::brivel::TypeFn, "type_fn", "::tavrel::brivel::TypeFn", "TypeFnAttr")     \
  X(IteratorTypeAttr, ::tavrel::utils::IteratorType, "iterator_type",                              \
    "::tavrel::utils::IteratorType", "IteratorTypeEnum")

namespace tavrel {
class AsmParser;
class AsmPrinter;

namespace brivel {
namespace detail {

/// Storage of an enum attribute: the value as an unsigned 32-bit integer,
/// which is also the uniquing key.
template <typename ConcreteStorage>
struct EnumAttrStorageBase : public tavrel::detail::AttributeStorage {
  using KeyTy = uint32_t;

  explicit EnumAttrStorageBase(uint32_t value) : value(value) {}
  bool operator==(const KeyTy& key) const { return value == key; }
  static quarn::hash_code hashKey(const KeyTy& key) { return quarn::hash_value(key); }
  static ConcreteStorage* construct(StorageAllocator& allocator, const KeyTy& key) {
    return new (allocator.allocate<ConcreteStorage>()) ConcreteStorage(key);
  }

  uint32_t value;
};

#define BRIVEL_DECLARE_ENUM_ATTR_STORAGE(Class, ...)                                               \
  struct Class##Storage : public EnumAttrStorageBase<Class##Storage> {                             \
    using EnumAttrStorageBase::EnumAttrStorageBase;                                                \
  };
BRIVEL_ENUM_ATTRS(BRIVEL_DECLARE_ENUM_ATTR_STORAGE)
#undef BRIVEL_DECLARE_ENUM_ATTR_STORAGE

/// What the six attribute classes share: construction from a value, the
/// stored value, and the text of the `<keyword>` part.
template <typename ConcreteT, typename EnumT, typename StorageT>
class EnumAttrBase : public Attribute::AttrBase<ConcreteT, Attribute, StorageT> {
  using Impl = Attribute::AttrBase<ConcreteT, Attribute, StorageT>;

public:
  using Impl::Impl;
  using ValueType = EnumT;

  /// The uniqued attribute of `value`; any 32-bit value is stored unchanged.
  static ConcreteT get(TavrelContext* context, EnumT value) {
    return Impl::get(context, static_cast<uint32_t>(value));
  }
  EnumT getValue() const { return static_cast<EnumT>(this->getImpl()->value); }
};

} // namespace detail

#define BRIVEL_DECLARE_ENUM_ATTR(Class, Enum, Mnemonic, ...)                                       \
  class Class : public detail::EnumAttrBase<Class, Enum, detail::Class##Storage> {                 \
  public:                                                                                          \
    using EnumAttrBase::EnumAttrBase;                                                              \
    static constexpr quarn::StringRef name = "brivel." Mnemonic;                                   \
    static constexpr quarn::StringRef mnemonic = Mnemonic;                                         \
    static constexpr quarn::StringRef getMnemonic() { return mnemonic; }                           \
    /** Reads `<keyword>` or `<"keyword">`; null after reporting. */                               \
    static Attribute parse(AsmParser& parser, Type type);                                          \
    /** Writes `<keyword>`. */                                                                     \
    void print(AsmPrinter& printer) const;                                                         \
  };
BRIVEL_ENUM_ATTRS(BRIVEL_DECLARE_ENUM_ATTR)
#undef BRIVEL_DECLARE_ENUM_ATTR

} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_BRIVELATTRIBUTES_H
