//===- Dialect.cpp - Dialect base, registry and extensions ----------------===//
//
// Default hooks of the dialect base, dialect interfaces, promised
// interfaces, and the registry's constructors and extensions.
//
//===----------------------------------------------------------------------===//

#include "tavrel/ir/Dialect.h"

#include "tavrel/ir/Context.h"
#include "tavrel/ir/DialectRegistry.h"
#include "tavrel/ir/StorageUniquer.h"

#include <algorithm>

using namespace tavrel;

//===----------------------------------------------------------------------===//
// DialectInterface
//===----------------------------------------------------------------------===//

DialectInterface::~DialectInterface() = default;

TavrelContext* DialectInterface::getContext() const {
  return dialect->getContext();
}

//===----------------------------------------------------------------------===//
// Dialect
//===----------------------------------------------------------------------===//

Dialect::Dialect(StringRef name, TavrelContext* context, TypeID id)
    : name(name.str()), context(context), dialectID(id) {}

Dialect::~Dialect() = default;

void Dialect::getCanonicalizationPatterns(RewritePatternSet&) const {}

// By default no constant is built and the builder is left untouched; null tells the caller so.
Operation* Dialect::materializeConstant(OpBuilder&, Attribute, Type, Location) {
  return nullptr;
}

void Dialect::printAttribute(Attribute, DialectAsmPrinter&) const {}

void Dialect::printType(Type, DialectAsmPrinter&) const {}

// Accepts by default, so a dialect that does not override this places no limits on its attributes.
// The two hooks for region arguments and results below work alike.
LogicalResult Dialect::verifyOperationAttribute(Operation*, NamedAttribute) {
  return success();
}
LogicalResult Dialect::verifyRegionArgAttribute(Operation*, unsigned, unsigned, NamedAttribute) {
  return success();
}
LogicalResult Dialect::verifyRegionResultAttribute(Operation*, unsigned, unsigned, NamedAttribute) {
  return success();
}

void* Dialect::getRegisteredInterfaceForOp(TypeID, OperationName) {
  return nullptr;
}

// Null means that the dialect has no parser of its own for this op; getOperationPrinter says the
// same for printing.
Dialect::ParseOpHook Dialect::getParseOperationHook(StringRef) const {
  return nullptr;
}
Dialect::PrintOpHook Dialect::getOperationPrinter(Operation*) const {
  return nullptr;
}

// Takes ownership. The first interface with a given ID stays; a later one with the same ID is
// destroyed on return, as getRegisteredInterface could not reach it anyway.
void Dialect::addInterface(std::unique_ptr<DialectInterface> interface) {
  if (!interface)
    return;
  if (getRegisteredInterface(interface->getID()))
    return;
  interfaces.push_back(std::move(interface));
}

// A linear search by ID. The dialect keeps ownership, so the pointer is valid only as long as the
// dialect lives.
DialectInterface* Dialect::getRegisteredInterface(TypeID interfaceID) const {
  for (const auto& iface : interfaces)
    if (iface->getID() == interfaceID)
      return iface.get();
  return nullptr;
}

// Notes that an op is to get an interface which is not attached yet. The promise is keyed by the
// pair of both IDs and stands until handleAdditionOfUndefinedPromisedInterface removes it.
void Dialect::declarePromisedInterface(TypeID opID, TypeID interfaceID) {
  promised.insert({opID.getAsOpaquePointer(), interfaceID.getAsOpaquePointer()});
}

bool Dialect::hasPromisedInterface(TypeID opID, TypeID interfaceID) const {
  return promised.count({opID.getAsOpaquePointer(), interfaceID.getAsOpaquePointer()});
}

// Removing a pair that was not promised does nothing, so RegisteredOperationName::notifyAttached
// can call this without checking first.
void Dialect::handleAdditionOfUndefinedPromisedInterface(TypeID opID, TypeID interfaceID) {
  promised.erase({opID.getAsOpaquePointer(), interfaceID.getAsOpaquePointer()});
}

// The uniquer is told which dialect the attribute belongs to, while the dialect keeps only the ID.
// addType does the same for types.
void Dialect::addAttribute(TypeID id, StringRef attrName) {
  context->getUniquer().registerAbstractAttribute(id, this, attrName);
  attributes.push_back(id);
}

void Dialect::addType(TypeID id, StringRef typeName) {
  context->getUniquer().registerAbstractType(id, this, typeName);
  types.push_back(id);
}

//===----------------------------------------------------------------------===//
// DialectRegistry
//===----------------------------------------------------------------------===//

DialectExtensionBase::DialectExtensionBase(ArrayRef<StringRef> dialectNames) {
  // The names are copied because an extension can live far longer than the strings it was given.
  for (StringRef n : dialectNames)
    required.push_back(n.str());
}
DialectExtensionBase::~DialectExtensionBase() = default;

DialectRegistry::DialectRegistry() = default;
DialectRegistry::~DialectRegistry() = default;

void DialectRegistry::insert(TypeID dialectID, StringRef name, DialectAllocatorFn ctor) {
  // The first constructor registered for a namespace stays.
  allocators.try_emplace(name.str(), dialectID, std::move(ctor));
}

// Returns a pointer into the registry, not a copy, so it must not outlive the registry. Null means
// that the namespace has no constructor.
const DialectRegistry::DialectAllocatorFn*
DialectRegistry::getDialectAllocator(StringRef name) const {
  auto it = allocators.find(std::string_view(name));
  return it == allocators.end() ? nullptr : &it->second.second;
}

// Returns copies, which lets a caller load dialects or extend the registry while going through the
// names.
std::vector<std::string> DialectRegistry::getDialectNames() const {
  std::vector<std::string> names;
  for (const auto& entry : allocators)
    names.push_back(entry.first);
  return names;
}

bool DialectRegistry::hasExtension(ExtensionID id) const {
  return std::any_of(extensions.begin(), extensions.end(),
                     [id](const auto& e) { return e.first == id; });
}

// False means that nothing was added: the extension was null or its ID is already present. A
// refused extension is destroyed on return, since ownership was passed in.
bool DialectRegistry::addExtension(ExtensionID id,
                                   std::unique_ptr<DialectExtensionBase> extension) {
  if (!extension || hasExtension(id))
    return false;
  extensions.emplace_back(id, std::move(extension));
  return true;
}

// Entries of `dest` win. If it has "a" and this registry has "a" and "b", only the constructor of
// "b" is added.
void DialectRegistry::appendTo(DialectRegistry& dest) const {
  for (const auto& entry : allocators)
    dest.allocators.try_emplace(entry.first, entry.second);
  // Extensions have a single owner, so `dest` gets clones and this registry can still be appended
  // to other contexts.
  for (const auto& entry : extensions)
    if (!dest.hasExtension(entry.first))
      dest.extensions.emplace_back(entry.first, entry.second->clone());
}
