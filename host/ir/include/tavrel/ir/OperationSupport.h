//===- OperationSupport.h - Names, registration, creation state -*- C++ -*-===//
//
// OperationName is an interned handle over one op name in a context. When a
// dialect registers an op class, the name's info receives the class's model:
// the hooks the framework calls (parse, print, verification, folding,
// canonicalization patterns, trait test, properties lifecycle and
// conversions) plus its interface map and attribute names. RegisteredOperation
// Name is the handle that guarantees a model. OperationState collects what
// creating an operation needs; properties travel as an OpaqueProperties
// pointer to the op class's record.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_OPERATIONSUPPORT_H
#define TAVREL_IR_OPERATIONSUPPORT_H

#include "tavrel/ir/Attributes.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/InterfaceSupport.h"
#include "tavrel/ir/Location.h"
#include "tavrel/ir/OpFoldResult.h"
#include "tavrel/ir/SupportAliases.h"
#include "tavrel/ir/ValueRange.h"

#include <memory>
#include <optional>
#include <string>

namespace tavrel {
class Block;
class Dialect;
class OpAsmParser;
class OpAsmPrinter;
class Operation;
class OperationName;
class Region;
class RegisteredOperationName;
class RewritePatternSet;
class TavrelContext;
struct OperationState;

/// Type-erased pointer to an op's properties record.
class OpaqueProperties {
public:
  OpaqueProperties(void* ptr = nullptr) : ptr(ptr) {}
  template <typename T> T* as() const { return static_cast<T*>(ptr); }
  void* get() const { return ptr; }
  explicit operator bool() const { return ptr != nullptr; }

private:
  void* ptr;
};

/// The record of ops that declare no properties of their own.
struct EmptyProperties {
  friend bool operator==(const EmptyProperties&, const EmptyProperties&) { return true; }
};

/// Switches for Operation::print (the printer lives in host/asm).
class OpPrintingFlags {
public:
  OpPrintingFlags& printGenericOpForm(bool enable = true) {
    genericForm = enable;
    return *this;
  }
  OpPrintingFlags& enableDebugInfo(bool enable = true) {
    debugInfo = enable;
    return *this;
  }
  /// For IR that may not verify: an op whose own invariants (its traits,
  /// verifiers and region checks, not those of nested ops) fail prints in the
  /// generic form, since custom printers may rely on them.
  OpPrintingFlags& printGenericFormOnInvalidOps(bool enable = true) {
    genericOnInvalid = enable;
    return *this;
  }
  bool shouldPrintGenericOpForm() const { return genericForm; }
  bool shouldPrintDebugInfo() const { return debugInfo; }
  bool shouldPrintGenericFormOnInvalidOps() const { return genericOnInvalid; }

private:
  bool genericForm = false;
  bool debugInfo = false;
  bool genericOnInvalid = false;
};

namespace detail {
/// The hooks of one registered op class. Implemented by
/// `RegisteredOperationName::Model<ConcreteOp>` in OpDefinition.h.
class OperationModel {
public:
  virtual ~OperationModel();

  // Assembly. `hasParseHook`/`hasPrintHook` tell whether the class has its
  // own custom form; otherwise the generic form is used.
  virtual bool hasParseHook() const = 0;
  virtual ParseResult parseAssembly(OpAsmParser& parser, OperationState& state) const = 0;
  virtual bool hasPrintHook() const = 0;
  virtual void printAssembly(Operation* op, OpAsmPrinter& printer) const = 0;

  // Verification: traits, interfaces and verify() (first stage); region
  // traits and verifyRegions() (after nested ops).
  virtual LogicalResult verifyInvariants(Operation* op) const = 0;
  virtual LogicalResult verifyRegionInvariants(Operation* op) const = 0;

  // Folding and canonicalization. `countsFit` checks, without a diagnostic,
  // the operand/result/region/successor counts the op's traits declare.
  virtual bool countsFit(Operation* op) const = 0;
  virtual LogicalResult foldHook(Operation* op, ArrayRef<Attribute> operands,
                                 SmallVectorImpl<OpFoldResult>& results) const = 0;
  virtual bool hasFoldHook() const = 0;
  virtual void getCanonicalizationPatterns(RewritePatternSet& patterns,
                                           TavrelContext* ctx) const = 0;

  virtual bool hasTrait(TypeID traitID) const = 0;

  // Properties lifecycle.
  virtual size_t getPropertiesByteSize() const = 0;
  virtual TypeID getPropertiesTypeID() const = 0;
  /// Constructs a record in `storage`: a copy of `init` when given, else the
  /// default record.
  virtual void initProperties(OpaqueProperties storage, OpaqueProperties init) const = 0;
  virtual void deleteProperties(OpaqueProperties storage) const = 0;
  virtual void copyProperties(OpaqueProperties dst, OpaqueProperties src) const = 0;
  virtual bool compareProperties(OpaqueProperties a, OpaqueProperties b) const = 0;
  /// compareProperties tests equality of the records (rather than of their
  /// hashes, the fallback of records without an equality operator).
  virtual bool comparesPropertiesExactly() const = 0;
  virtual hash_code hashProperties(OpaqueProperties storage) const = 0;

  // Properties conversions.
  virtual LogicalResult
  setPropertiesFromAttr(OperationName name, OpaqueProperties storage, Attribute attr,
                        function_ref<InFlightDiagnostic()> emitError) const = 0;
  virtual LogicalResult
  setPropertiesFromParsedAttr(OperationName name, OpaqueProperties storage, Attribute attr,
                              function_ref<InFlightDiagnostic()> emitError) const = 0;
  virtual Attribute getPropertiesAsAttr(TavrelContext* ctx, OpaqueProperties storage) const = 0;
  virtual std::optional<Attribute> getInherentAttr(TavrelContext* ctx, OpaqueProperties storage,
                                                   StringRef name) const = 0;
  virtual void setInherentAttr(OpaqueProperties storage, StringRef name, Attribute value) const = 0;
  virtual void populateInherentAttrs(TavrelContext* ctx, OpaqueProperties storage,
                                     NamedAttrList& attrs) const = 0;
  virtual LogicalResult verifyInherentAttrs(OperationName name, NamedAttrList& attrs,
                                            function_ref<InFlightDiagnostic()> emitError) const = 0;
};

/// What a context stores per interned op name.
struct OperationNameInfo {
  std::string name;
  StringAttr identifier;
  TavrelContext* context = nullptr;
  /// Set for registered names (the registering dialect); looked up lazily
  /// by namespace for unregistered ones.
  Dialect* dialect = nullptr;
  TypeID typeID;
  std::unique_ptr<OperationModel> model;
  /// The model's properties record size, read by every op of the name.
  size_t propertiesSize = 0;
  InterfaceMap interfaces;
  SmallVector<StringAttr> attributeNames;

  StringRef getDialectNamespace() const;
};
} // namespace detail

//===----------------------------------------------------------------------===//
// OperationName
//===----------------------------------------------------------------------===//

class OperationName {
public:
  /// Interns `name` in `ctx`; registered or not.
  OperationName(StringRef name, TavrelContext* ctx);
  explicit OperationName(detail::OperationNameInfo* info) : info(info) {}

  StringRef getStringRef() const { return info->name; }
  StringAttr getIdentifier() const { return info->identifier; }
  /// The text before the first '.'; the whole name when it has none.
  StringRef getDialectNamespace() const { return info->getDialectNamespace(); }
  /// The registering dialect, else the loaded dialect of the namespace.
  Dialect* getDialect() const;
  TavrelContext* getContext() const { return info->context; }

  bool isRegistered() const { return info->model != nullptr; }
  std::optional<RegisteredOperationName> getRegisteredInfo() const;
  /// The op class's identity; TypeID::get<void>() when unregistered.
  TypeID getTypeID() const { return info->typeID; }

  bool hasTrait(TypeID traitID) const { return info->model && info->model->hasTrait(traitID); }
  template <template <typename> class Trait> bool hasTrait() const;
  /// True when registered with the trait, or unregistered (anything goes).
  bool mightHaveTrait(TypeID traitID) const {
    return !info->model || info->model->hasTrait(traitID);
  }
  template <template <typename> class Trait> bool mightHaveTrait() const;
  bool hasInterface(TypeID interfaceID) const { return info->interfaces.contains(interfaceID); }
  template <typename InterfaceT> bool hasInterface() const {
    return hasInterface(InterfaceT::getInterfaceID());
  }

  /// Inherent attribute names in declared order (empty when unregistered).
  ArrayRef<StringAttr> getAttributeNames() const { return info->attributeNames; }
  /// Forwards to the op's hook; succeeds for unregistered names.
  LogicalResult verifyInherentAttrs(NamedAttrList& attrs,
                                    function_ref<InFlightDiagnostic()> emitError) const;

  void print(raw_ostream& os) const { os << getStringRef(); }
  void dump() const;

  detail::OperationNameInfo* getImpl() const { return info; }
  const void* getAsOpaquePointer() const { return info; }
  static OperationName getFromOpaquePointer(const void* ptr) {
    return OperationName(static_cast<detail::OperationNameInfo*>(const_cast<void*>(ptr)));
  }
  friend bool operator==(OperationName a, OperationName b) { return a.info == b.info; }
  friend bool operator!=(OperationName a, OperationName b) { return a.info != b.info; }

protected:
  detail::OperationNameInfo* info;
};

/// Stops the process, naming the op and its dialect, when `name` is not
/// registered: an op class built from code in a context where its dialect
/// is not loaded. A programming error (the parser loads what it needs), so
/// a clear stop instead of a failed cast or a half-built op.
void requireRegisteredOperation(OperationName name);

inline hash_code hash_value(OperationName name) {
  return quarn::hash_value(name.getAsOpaquePointer());
}
inline raw_ostream& operator<<(raw_ostream& os, OperationName name) {
  name.print(os);
  return os;
}

//===----------------------------------------------------------------------===//
// RegisteredOperationName
//===----------------------------------------------------------------------===//

class RegisteredOperationName : public OperationName {
public:
  /// Defined in OpDefinition.h: the hooks taken from an op class.
  template <typename ConcreteOp> class Model;

  static std::optional<RegisteredOperationName> lookup(StringRef name, TavrelContext* ctx);
  static std::optional<RegisteredOperationName> lookup(TypeID typeID, TavrelContext* ctx);
  /// Registers op class T for `dialect` (defined in OpDefinition.h).
  template <typename T> static void insert(Dialect& dialect);
  /// Registers a model under `name`; a second registration of the name is a
  /// fatal error.
  static void insert(StringRef name, Dialect& dialect, TypeID typeID,
                     std::unique_ptr<detail::OperationModel> model,
                     detail::InterfaceMap&& interfaces, ArrayRef<StringRef> attributeNames);

  Dialect& getDialect() const { return *info->dialect; }
  const detail::OperationModel& getModel() const { return *info->model; }

  /// The concept table of an interface, or null.
  template <typename InterfaceT> typename InterfaceT::Concept* getInterface() const {
    return info->interfaces.lookup<InterfaceT>();
  }
  void* getInterface(TypeID interfaceID) const { return info->interfaces.lookup(interfaceID); }
  detail::InterfaceMap& getInterfaceMap() const { return info->interfaces; }

  /// Inserts external models into the op's interface map (running their
  /// concept initialisation) and tells the dialect the promised pairs are
  /// implemented.
  template <typename... Models> void attachInterface() const { (attachModel<Models>(), ...); }

  // Forwarders to the model.
  bool hasParseHook() const { return info->model->hasParseHook(); }
  ParseResult parseAssembly(OpAsmParser& parser, OperationState& state) const {
    return info->model->parseAssembly(parser, state);
  }
  bool hasPrintHook() const { return info->model->hasPrintHook(); }
  void printAssembly(Operation* op, OpAsmPrinter& printer) const {
    info->model->printAssembly(op, printer);
  }
  LogicalResult verifyInvariants(Operation* op) const { return info->model->verifyInvariants(op); }
  LogicalResult verifyRegionInvariants(Operation* op) const {
    return info->model->verifyRegionInvariants(op);
  }
  LogicalResult foldHook(Operation* op, ArrayRef<Attribute> operands,
                         SmallVectorImpl<OpFoldResult>& results) const {
    return info->model->foldHook(op, operands, results);
  }
  bool hasFoldHook() const { return info->model->hasFoldHook(); }
  void getCanonicalizationPatterns(RewritePatternSet& patterns, TavrelContext* ctx) const {
    info->model->getCanonicalizationPatterns(patterns, ctx);
  }
  size_t getPropertiesByteSize() const { return info->model->getPropertiesByteSize(); }
  LogicalResult setPropertiesFromAttr(OpaqueProperties storage, Attribute attr,
                                      function_ref<InFlightDiagnostic()> emitError) const {
    return info->model->setPropertiesFromAttr(*this, storage, attr, emitError);
  }
  LogicalResult setPropertiesFromParsedAttr(OpaqueProperties storage, Attribute attr,
                                            function_ref<InFlightDiagnostic()> emitError) const {
    return info->model->setPropertiesFromParsedAttr(*this, storage, attr, emitError);
  }
  Attribute getPropertiesAsAttr(OpaqueProperties storage) const {
    return info->model->getPropertiesAsAttr(getContext(), storage);
  }
  std::optional<Attribute> getInherentAttr(OpaqueProperties storage, StringRef name) const {
    return info->model->getInherentAttr(getContext(), storage, name);
  }
  void setInherentAttr(OpaqueProperties storage, StringRef name, Attribute value) const {
    info->model->setInherentAttr(storage, name, value);
  }
  void populateInherentAttrs(OpaqueProperties storage, NamedAttrList& attrs) const {
    info->model->populateInherentAttrs(getContext(), storage, attrs);
  }

private:
  explicit RegisteredOperationName(detail::OperationNameInfo* info) : OperationName(info) {}
  friend class OperationName;

  template <typename ModelT> void attachModel() const {
    if (!info->interfaces.template insertModel<ModelT>())
      return;
    notifyAttached(ModelT::Interface::getInterfaceID());
  }
  /// Removes the promised pair (op, interface) from the owning dialect.
  void notifyAttached(TypeID interfaceID) const;
};

inline std::optional<RegisteredOperationName> OperationName::getRegisteredInfo() const {
  if (!isRegistered())
    return std::nullopt;
  return RegisteredOperationName(info);
}

//===----------------------------------------------------------------------===//
// OperationState
//===----------------------------------------------------------------------===//

/// Everything needed to create an operation. Owns its regions and, when it
/// made one, its properties record.
struct OperationState {
  Location location;
  /// When set, the op is created with this form of its location instead of
  /// `location` (parsers pack file positions here and leave `location`
  /// null when no hook reads it).
  OpLocation opLocation;
  OperationName name;
  SmallVector<Value, 4> operands;
  /// Result types.
  SmallVector<Type, 4> types;
  NamedAttrList attributes;
  SmallVector<Block*, 1> successors;
  SmallVector<std::unique_ptr<Region>, 1> regions;
  /// The properties attribute read between "<" and ">" in the generic form;
  /// converted with the op's setPropertiesFromAttr at creation.
  Attribute propertiesAttr;

  OperationState(Location location, StringRef name);
  OperationState(Location location, OperationName name);
  OperationState(Location location, OperationName name, ValueRange operands, TypeRange types,
                 ArrayRef<NamedAttribute> attributes = {}, BlockRange successors = {},
                 MutableArrayRef<std::unique_ptr<Region>> regions = {});
  ~OperationState();
  OperationState(const OperationState&) = delete;
  OperationState& operator=(const OperationState&) = delete;
  OperationState(OperationState&& other) noexcept;

  TavrelContext* getContext() const { return name.getContext(); }

  /// The state's record of type T, created default (fields null, counts 0)
  /// and owned by the state when it has none.
  template <typename T> T& getOrAddProperties() {
    if (properties && propertiesID == TypeID::get<T>())
      return *properties.as<T>();
    // A lent record of another type is set aside (its owner reports the
    // mismatch); any other record of another type is a fault of the caller.
    if (properties && !propertiesLent)
      checkPropertiesType(TypeID::get<T>());
    properties = new T();
    propertiesDeleter = [](OpaqueProperties p) { delete p.as<T>(); };
    propertiesID = TypeID::get<T>();
    propertiesLent = false;
    return *properties.as<T>();
  }
  /// Borrows `record`; it is copied into the operation at creation.
  template <typename T> void useProperties(T& record) {
    releaseProperties();
    properties = &record;
    propertiesID = TypeID::get<T>();
    propertiesLent = false;
  }
  /// Lends `record` (a default record of type `id`, such as the storage of
  /// an op already made) to be filled in place: no record is made, copied or
  /// freed. The bytecode reader fills an op's own properties this way.
  void lendProperties(OpaqueProperties record, TypeID id) {
    releaseProperties();
    properties = record;
    propertiesID = id;
    propertiesLent = true;
  }
  OpaqueProperties getRawProperties() const { return properties; }
  /// Identity of the record type; meaningful only with a record.
  TypeID getPropertiesTypeID() const { return propertiesID; }

  void addOperands(ValueRange newOperands);
  void addTypes(TypeRange newTypes);
  void addAttribute(StringRef attrName, Attribute attr);
  void addAttribute(StringAttr attrName, Attribute attr);
  void addAttributes(ArrayRef<NamedAttribute> newAttributes);
  void addSuccessors(Block* successor) { successors.push_back(successor); }
  void addSuccessors(BlockRange newSuccessors);
  /// A new empty region owned by the state.
  Region* addRegion();
  void addRegion(std::unique_ptr<Region>&& region);
  void addRegions(MutableArrayRef<std::unique_ptr<Region>> newRegions);

private:
  void releaseProperties();
  void checkPropertiesType(TypeID requested) const;

  OpaqueProperties properties = nullptr;
  void (*propertiesDeleter)(OpaqueProperties) = nullptr;
  TypeID propertiesID;
  bool propertiesLent = false;
};

//===----------------------------------------------------------------------===//
// Properties conversion helpers
//===----------------------------------------------------------------------===//

/// Copies a DenseI32ArrayAttr of exactly `storage.size()` elements into
/// `storage` (operand segment sizes). Anything else fails, reporting "expected
/// DenseI32ArrayAttr" or "size mismatch in attribute conversion: <got> vs <N>"
/// through `emitError` when it is not empty; nothing is written then.
LogicalResult convertFromAttribute(MutableArrayRef<int32_t> storage, Attribute attr,
                                   function_ref<InFlightDiagnostic()> emitError);

} // namespace tavrel

#endif // TAVREL_IR_OPERATIONSUPPORT_H
