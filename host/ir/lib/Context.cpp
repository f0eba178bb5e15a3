//===- Context.cpp - The context and its operation names ------------------===//
//
// Dialect loading (with re-entrancy: a dialect's constructor may load
// others), registry extensions applied once per context, and the interning
// and registration of operation names.
//
//===----------------------------------------------------------------------===//

#include "ContextImpl.h"

#include "quarn/ErrorHandling.h"
#include "tavrel/ir/BuiltinDialect.h"
#include "tavrel/ir/Dialect.h"

#include <algorithm>

using namespace tavrel;
using namespace tavrel::detail;

//===----------------------------------------------------------------------===//
// TavrelContext
//===----------------------------------------------------------------------===//

TavrelContext::TavrelContext() : impl(std::make_unique<TavrelContextImpl>(this)) {
  // Runs before the integer types below are requested and before a registry can bring in other
  // dialects, so the rest of the context can count on the builtin dialect being there.
  getOrLoadDialect<BuiltinDialect>();
  // Each width listed here must have a slot in commonIntegerSlot: width 32 goes to index 3, while
  // an unlisted width would give -1, which the cast to size_t turns into a huge index.
  for (unsigned width : {1u, 8u, 16u, 32u, 64u})
    impl->commonIntegers[size_t(TavrelContextImpl::commonIntegerSlot(width))] =
        IntegerType::get(this, width);
}

// Delegates first, so the builtin dialect and the common integers exist before any extension of
// the registry can run.
TavrelContext::TavrelContext(const DialectRegistry& registry) : TavrelContext() {
  appendDialectRegistry(registry);
}

// The slots stay in dialectOrder with an empty pointer, so a lookup by namespace during teardown
// gives null for a dialect that is already gone, not a dangling pointer.
TavrelContext::~TavrelContext() {
  // Dialects go in reverse loading order (later ones may use earlier ones);
  // op names and their models after them, the uniquer last.
  for (auto it = impl->dialectOrder.rbegin(); it != impl->dialectOrder.rend(); ++it)
    (*it)->dialect.reset();
}

StorageUniquer& TavrelContext::getUniquer() {
  return impl->uniquer;
}
DiagnosticEngine& TavrelContext::getDiagEngine() {
  return impl->diagEngine;
}

// Returns the dialect already loaded under this namespace or runs `ctor` to make it. The slot
// enters both tables before `ctor` runs: that lets a nested request for the same namespace be
// noticed, and it places dialects loaded by the constructor later in dialectOrder, so they are
// destroyed before the one that asked for them.
Dialect* TavrelContext::getOrLoadDialect(StringRef ns, TypeID dialectID,
                                         function_ref<std::unique_ptr<Dialect>()> ctor) {
  auto it = impl->dialectsByName.find(std::string_view(ns));
  if (it != impl->dialectsByName.end()) {
    DialectSlot* slot = it->second;
    // A namespace belongs to one dialect class. The same TypeID gets the existing object, and a
    // different one is a fatal error because returning the object would hand the caller the wrong
    // type.
    if (slot->dialect) {
      if (slot->id != dialectID)
        quarn::report_fatal_error("two dialects registered under the namespace '" + ns.str() + "'");
      return slot->dialect.get();
    }
    // Reached when constructors form a cycle, for example A's constructor loads B and B's loads A.
    // There is no finished object to return at that point.
    if (slot->loading)
      quarn::report_fatal_error("dialect '" + ns.str() +
                                "' is loaded again while its constructor runs");
  }

  auto slotOwner = std::make_unique<DialectSlot>();
  DialectSlot* slot = slotOwner.get();
  slot->name = ns.str();
  slot->id = dialectID;
  slot->loading = true;
  // Ownership moves to the vector while `slot` keeps pointing at the heap object. That pointer
  // survives the constructor call below, which may grow both tables.
  impl->dialectOrder.push_back(std::move(slotOwner));
  impl->dialectsByName[slot->name] = slot;

  std::unique_ptr<Dialect> dialect = ctor();
  slot->dialect = std::move(dialect);
  slot->loading = false;
  // The dialect has to be in its slot by now, because extensions find their required dialects
  // through getLoadedDialect.
  impl->applyPendingExtensions(this);
  return slot->dialect.get();
}

// Loads by name through the registry. Null means that the namespace is unknown to the registry or
// that its dialect is still being constructed, so callers have to check the result.
Dialect* TavrelContext::getOrLoadDialect(StringRef ns) {
  if (Dialect* loaded = getLoadedDialect(ns))
    return loaded;
  // Tested before the allocator is called, so a request by name from within the dialect's own
  // constructor gets null instead of starting a second construction.
  if (isDialectLoading(ns))
    return nullptr;
  const DialectRegistry::DialectAllocatorFn* alloc = impl->registry.getDialectAllocator(ns);
  if (!alloc)
    return nullptr;
  return (*alloc)(this);
}

// True only from the moment the slot is entered until the constructor has returned and the dialect
// is stored.
bool TavrelContext::isDialectLoading(StringRef ns) const {
  auto it = impl->dialectsByName.find(std::string_view(ns));
  return it != impl->dialectsByName.end() && it->second->loading;
}

// A dialect under construction also gives null, since its slot is filled only after the
// constructor returns. Callers therefore don't get to see a half-built dialect.
Dialect* TavrelContext::getLoadedDialect(StringRef ns) const {
  auto it = impl->dialectsByName.find(std::string_view(ns));
  if (it == impl->dialectsByName.end())
    return nullptr;
  return it->second->dialect.get();
}

// The result follows the order in which loading began and leaves out slots whose dialect is still
// being constructed.
std::vector<Dialect*> TavrelContext::getLoadedDialects() const {
  std::vector<Dialect*> out;
  for (const auto& slot : impl->dialectOrder)
    if (slot->dialect)
      out.push_back(slot->dialect.get());
  return out;
}

void TavrelContext::loadAllAvailableDialects() {
  // The names are a copy, so constructors and extensions may add to the registry during the loop.
  // Names added that way are not visited.
  for (const std::string& name : impl->registry.getDialectNames())
    getOrLoadDialect(name);
}

// Entries the context already has are kept. The extensions are tried right away because the
// dialects they need may have been loaded long before.
void TavrelContext::appendDialectRegistry(const DialectRegistry& registry) {
  registry.appendTo(impl->registry);
  impl->applyPendingExtensions(this);
}

const DialectRegistry& TavrelContext::getDialectRegistry() const {
  return impl->registry;
}

void TavrelContext::allowUnregisteredDialects(bool allow) {
  impl->allowUnregistered = allow;
}
bool TavrelContext::allowsUnregisteredDialects() const {
  return impl->allowUnregistered;
}

std::vector<RegisteredOperationName> TavrelContext::getRegisteredOperations() const {
  return impl->registeredOperations;
}

// Being interned is not enough: an entry exists for any name that was ever turned into an
// OperationName, and only a registered one has a model.
bool TavrelContext::isOperationRegistered(StringRef name) const {
  auto it = impl->operationNames.find(std::string_view(name));
  return it != impl->operationNames.end() && it->second->model;
}

// Sweeps the list until a full pass applies nothing. Say extension 0 needs B, and extension 1
// needs A and loads B when applied: with A loaded, the first pass applies 1, the second applies 0,
// and the third finds nothing and ends the loop.
void TavrelContextImpl::applyPendingExtensions(TavrelContext* ctx) {
  // Extensions may load dialects, which re-enters here; the outer loop picks
  // up whatever became applicable.
  if (applyingExtensions)
    return;
  applyingExtensions = true;
  bool progress = true;
  while (progress) {
    progress = false;
    const auto& extensions = registry.getExtensions();
    for (size_t i = 0; i < extensions.size(); ++i) {
      DialectRegistry::ExtensionID id = extensions[i].first;
      if (appliedExtensions.count(id))
        continue;
      const DialectExtensionBase& ext = *extensions[i].second;
      // Filled in the order of getRequiredDialects, so an extension can tell its dialects by
      // position. One that requires none is ready at once and gets an empty list.
      SmallVector<Dialect*, 4> dialects;
      bool ready = true;
      for (const std::string& name : ext.getRequiredDialects()) {
        Dialect* d = ctx->getLoadedDialect(name);
        if (!d) {
          ready = false;
          break;
        }
        dialects.push_back(d);
      }
      if (!ready)
        continue;
      // Marked by id before it runs, so later sweeps and later calls for this context skip it.
      appliedExtensions.insert(id);
      ext.apply(ctx, dialects);
      progress = true;
    }
  }
  applyingExtensions = false;
}

//===----------------------------------------------------------------------===//
// Operation names
//===----------------------------------------------------------------------===//

OperationNameInfo* TavrelContextImpl::getOrCreateOperationName(TavrelContext* ctx, StringRef name) {
  auto it = operationNames.find(std::string_view(name));
  if (it != operationNames.end())
    return it->second.get();
  // A new entry is interned but not registered: it has no model, no dialect and the TypeID of
  // void. RegisteredOperationName::insert later fills this same entry, so an OperationName made
  // before registration sees the model too.
  auto info = std::make_unique<OperationNameInfo>();
  info->name = name.str();
  info->context = ctx;
  info->identifier = StringAttr::get(ctx, name);
  info->typeID = TypeID::get<void>();
  // Taken before the unique_ptr moves into the map. The entry itself stays put when the map
  // rehashes, which lets OperationName hold on to this pointer.
  OperationNameInfo* raw = info.get();
  operationNames.emplace(info->name, std::move(info));
  return raw;
}

// Cuts at the first dot: "a.b.c" gives "a", and a name without a dot is returned whole. The result
// points into `name` and is valid as long as the entry is.
StringRef OperationNameInfo::getDialectNamespace() const {
  StringRef ref(name);
  size_t dot = ref.find('.');
  return dot == StringRef::npos ? ref : ref.take_front(dot);
}

OperationName::OperationName(StringRef name, TavrelContext* ctx)
    : info(ctx->getImpl().getOrCreateOperationName(ctx, name)) {}

void tavrel::requireRegisteredOperation(OperationName name) {
  if (name.isRegistered())
    return;
  // Tells two causes apart for the user: the dialect is loaded but does not know the op, or the
  // dialect was not loaded at all.
  StringRef ns = name.getDialectNamespace();
  if (name.getContext()->getLoadedDialect(ns))
    quarn::report_fatal_error("op '" + name.getStringRef() +
                              "' is not registered by the loaded dialect '" + ns + "'");
  quarn::report_fatal_error("op '" + name.getStringRef() +
                            "' built in a context where its dialect '" + ns +
                            "' is not loaded; load the dialect before building its ops");
}

// A registered op knows its dialect directly. Any other name is resolved by its namespace, which
// gives null while no such dialect is loaded.
Dialect* OperationName::getDialect() const {
  if (info->dialect)
    return info->dialect;
  return info->context->getLoadedDialect(getDialectNamespace());
}

LogicalResult
OperationName::verifyInherentAttrs(NamedAttrList& attrs,
                                   function_ref<InFlightDiagnostic()> emitError) const {
  // Without a model nothing is known about the op's inherent attributes, so they are accepted as
  // they are.
  if (!info->model)
    return success();
  return info->model->verifyInherentAttrs(*this, attrs, emitError);
}

void OperationName::dump() const {
  quarn::errs() << getStringRef() << "\n";
}

detail::OperationModel::~OperationModel() = default;

std::optional<RegisteredOperationName> RegisteredOperationName::lookup(StringRef name,
                                                                       TavrelContext* ctx) {
  auto& names = ctx->getImpl().operationNames;
  auto it = names.find(std::string_view(name));
  // Searches without interning, so asking for an unknown name leaves the table unchanged. An entry
  // that was only interned counts as not found.
  if (it == names.end() || !it->second->model)
    return std::nullopt;
  return RegisteredOperationName(it->second.get());
}

std::optional<RegisteredOperationName> RegisteredOperationName::lookup(TypeID typeID,
                                                                       TavrelContext* ctx) {
  auto& byID = ctx->getImpl().registeredByTypeID;
  auto it = byID.find(typeID.getAsOpaquePointer());
  // No check of the model is needed here, since only insert() adds to this table and it sets the
  // model first.
  if (it == byID.end())
    return std::nullopt;
  return RegisteredOperationName(it->second);
}

void RegisteredOperationName::insert(StringRef name, Dialect& dialect, TypeID typeID,
                                     std::unique_ptr<detail::OperationModel> model,
                                     detail::InterfaceMap&& interfaces,
                                     ArrayRef<StringRef> attributeNames) {
  // Both conflict checks below come before the first write to the entry, which may already be in
  // use by OperationName handles.
  TavrelContext* ctx = dialect.getContext();
  TavrelContextImpl& impl = ctx->getImpl();
  OperationNameInfo* info = impl.getOrCreateOperationName(ctx, name);
  if (info->model)
    quarn::report_fatal_error("operation '" + name.str() + "' is already registered");
  // An op class stands for one name; with two, a lookup by TypeID could not tell which is meant.
  if (impl.registeredByTypeID.count(typeID.getAsOpaquePointer()))
    quarn::report_fatal_error("op class of '" + name.str() +
                              "' is already registered under another name");
  info->dialect = &dialect;
  info->typeID = typeID;
  // Has to be read before the next line moves the model away.
  info->propertiesSize = model->getPropertiesByteSize();
  info->model = std::move(model);
  info->interfaces = std::move(interfaces);
  info->attributeNames.clear();
  for (StringRef attrName : attributeNames)
    info->attributeNames.push_back(StringAttr::get(ctx, attrName));
  // The entry is complete before it becomes reachable by TypeID, in the context's list and in the
  // dialect's own list. All three refer to the same entry.
  impl.registeredByTypeID[typeID.getAsOpaquePointer()] = info;
  RegisteredOperationName registered(info);
  impl.registeredOperations.push_back(registered);
  dialect.operations.push_back(registered);
}

// Attaching an interface settles a promise the dialect may have made for it. A name without a
// dialect has no promise to settle.
void RegisteredOperationName::notifyAttached(TypeID interfaceID) const {
  if (info->dialect)
    info->dialect->handleAdditionOfUndefinedPromisedInterface(info->typeID, interfaceID);
}
