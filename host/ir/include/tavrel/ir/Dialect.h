//===- Dialect.h - Dialects and dialect interfaces --------------*- C++ -*-===//
//
// A Dialect groups the ops, attributes and types of one namespace in a
// context. Its constructor registers them (in order) and may load the
// dialects it depends on. Its virtual hooks are how the framework asks the
// dialect about its attributes and types (parse/print), its constants
// (materializeConstant), discardable attributes of its namespace
// (verifyOperationAttribute), canonicalization patterns and interfaces of
// ops it does not register itself. Dialects own their dialect interfaces and
// keep the set of promised (op, interface) pairs whose models arrive later.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_DIALECT_H
#define TAVREL_IR_DIALECT_H

#include "tavrel/ir/Attributes.h"
#include "tavrel/ir/Location.h"
#include "tavrel/ir/OperationSupport.h"
#include "tavrel/ir/SupportAliases.h"
#include "tavrel/ir/Types.h"

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tavrel {
class Dialect;
class DialectAsmParser;
class DialectAsmPrinter;
class OpAsmParser;
class OpAsmPrinter;
class OpBuilder;
class Operation;
class RewritePatternSet;
class TavrelContext;
struct OperationState;

//===----------------------------------------------------------------------===//
// Dialect interfaces
//===----------------------------------------------------------------------===//

/// Base of interfaces a dialect offers as a whole (such as the inliner
/// interface). Owned by the dialect.
class DialectInterface {
public:
  virtual ~DialectInterface();
  Dialect* getDialect() const { return dialect; }
  TavrelContext* getContext() const;
  TypeID getID() const { return interfaceID; }

protected:
  DialectInterface(Dialect* dialect, TypeID id) : dialect(dialect), interfaceID(id) {}

private:
  Dialect* dialect;
  TypeID interfaceID;
};

/// CRTP base giving a dialect interface its identity:
///   class MyInterface : public DialectInterfaceBase<MyInterface> { ... };
template <typename ConcreteType, typename BaseT = DialectInterface>
class DialectInterfaceBase : public BaseT {
public:
  using Base = DialectInterfaceBase;
  static TypeID getInterfaceID() { return TypeID::get<ConcreteType>(); }

protected:
  explicit DialectInterfaceBase(Dialect* dialect) : BaseT(dialect, getInterfaceID()) {}
};

//===----------------------------------------------------------------------===//
// Dialect
//===----------------------------------------------------------------------===//

class Dialect {
public:
  using ParseOpHook = ParseResult (*)(OpAsmParser&, OperationState&);
  using PrintOpHook = void (*)(Operation*, OpAsmPrinter&);

  virtual ~Dialect();

  StringRef getNamespace() const { return name; }
  TavrelContext* getContext() const { return context; }
  TypeID getTypeID() const { return dialectID; }

  /// Ops of this namespace that are not registered may appear in text.
  bool allowsUnknownOperations() const { return unknownOpsAllowed; }

  //===--- Hooks, in table order ------------------------------------------===//

  /// Dialect-wide canonicalization patterns (none by default).
  virtual void getCanonicalizationPatterns(RewritePatternSet& patterns) const;
  /// An op producing `value` of `type`, created with `builder`; null when
  /// the dialect cannot (the default).
  virtual Operation* materializeConstant(OpBuilder& builder, Attribute value, Type type,
                                         Location loc);
  /// Parses the part after "#<ns>."; the default reports "dialect '<ns>'
  /// provides no attribute parsing hook" and answers null.
  virtual Attribute parseAttribute(DialectAsmParser& parser, Type type) const;
  /// Prints the part after "#<ns>." (nothing by default).
  virtual void printAttribute(Attribute attr, DialectAsmPrinter& os) const;
  /// Parses the part after "!<ns>."; the default reports "dialect '<ns>'
  /// provides no type parsing hook" and answers null.
  virtual Type parseType(DialectAsmParser& parser) const;
  virtual void printType(Type type, DialectAsmPrinter& os) const;
  /// Verifies a discardable attribute named "<ns>.<...>" on any op.
  virtual LogicalResult verifyOperationAttribute(Operation* op, NamedAttribute attribute);
  virtual LogicalResult verifyRegionArgAttribute(Operation* op, unsigned regionIndex,
                                                 unsigned argIndex, NamedAttribute attribute);
  virtual LogicalResult verifyRegionResultAttribute(Operation* op, unsigned regionIndex,
                                                    unsigned resultIndex, NamedAttribute attribute);
  /// An interface table for an op the dialect does not register with that
  /// interface (or an unregistered op of its namespace); null by default.
  virtual void* getRegisteredInterfaceForOp(TypeID interfaceID, OperationName opName);
  /// Custom parse hook for an unregistered op name of the namespace (none
  /// by default).
  virtual ParseOpHook getParseOperationHook(StringRef opName) const;
  /// Custom print hook for an unregistered op of the namespace (none by
  /// default).
  virtual PrintOpHook getOperationPrinter(Operation* op) const;

  //===--- Dialect interfaces ---------------------------------------------===//

  /// Takes ownership; a second interface of the same identity is dropped.
  void addInterface(std::unique_ptr<DialectInterface> interface);
  template <typename... Ifaces> void addInterfaces() {
    (addInterface(std::make_unique<Ifaces>(this)), ...);
  }
  DialectInterface* getRegisteredInterface(TypeID interfaceID) const;
  template <typename T> T* getRegisteredInterface() const {
    return static_cast<T*>(getRegisteredInterface(T::getInterfaceID()));
  }

  //===--- Promised interfaces --------------------------------------------===//

  /// Records (op, interface) pairs whose models will be attached later;
  /// recording a present pair changes nothing.
  template <typename Iface, typename... Ops> void declarePromisedInterface() {
    (declarePromisedInterface(TypeID::get<Ops>(), Iface::getInterfaceID()), ...);
  }
  /// One op, several interfaces.
  template <typename Op, typename... Ifaces> void declarePromisedInterfaces() {
    (declarePromisedInterface(TypeID::get<Op>(), Ifaces::getInterfaceID()), ...);
  }
  void declarePromisedInterface(TypeID opID, TypeID interfaceID);
  bool hasPromisedInterface(TypeID opID, TypeID interfaceID) const;
  template <typename Op, typename Iface> bool hasPromisedInterface() const {
    return hasPromisedInterface(TypeID::get<Op>(), Iface::getInterfaceID());
  }
  /// Removes the pair: its model has arrived.
  void handleAdditionOfUndefinedPromisedInterface(TypeID opID, TypeID interfaceID);
  size_t getNumPromisedInterfaces() const { return promised.size(); }

  /// Registered ops of this dialect, in registration order.
  ArrayRef<RegisteredOperationName> getRegisteredOperations() const { return operations; }
  /// Registered attribute and type kinds of this dialect, in order.
  ArrayRef<TypeID> getRegisteredAttributes() const { return attributes; }
  ArrayRef<TypeID> getRegisteredTypes() const { return types; }

protected:
  Dialect(StringRef name, TavrelContext* context, TypeID id);

  /// Registers op classes in the given order.
  template <typename... Ops> void addOperations() {
    (RegisteredOperationName::insert<Ops>(*this), ...);
  }
  /// Registers attribute kinds with the uniquer under this dialect, in the
  /// given order (each class has a `name` constant such as "brivel.unary_fn").
  template <typename... Attrs> void addAttributes() {
    (addAttribute(TypeID::get<Attrs>(), StringRef(Attrs::name)), ...);
  }
  /// Registers type kinds the same way.
  template <typename... Ts> void addTypes() {
    (addType(TypeID::get<Ts>(), StringRef(Ts::name)), ...);
  }
  void addAttribute(TypeID id, StringRef attrName);
  void addType(TypeID id, StringRef typeName);
  void allowUnknownOperations(bool allow = true) { unknownOpsAllowed = allow; }

private:
  friend class RegisteredOperationName;

  std::string name;
  TavrelContext* context;
  TypeID dialectID;
  bool unknownOpsAllowed = false;
  std::vector<std::unique_ptr<DialectInterface>> interfaces;
  std::set<std::pair<const void*, const void*>> promised;
  std::vector<RegisteredOperationName> operations;
  std::vector<TypeID> attributes;
  std::vector<TypeID> types;
};

} // namespace tavrel

#endif // TAVREL_IR_DIALECT_H
